// ASCII case folding for names and file extensions (locale-free: other
// bytes, UTF-8 included, stay as they are).
#pragma once

#include <string>
#include <string_view>

namespace hm {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string s) {
    for (char& c : s) c = ascii_lower(c);
    return s;
}

// Whether s ends with `suffix` (given in lower case), ASCII letters in any case.
inline bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (ascii_lower(s[s.size() - suffix.size() + i]) != suffix[i]) return false;
    return true;
}

}  // namespace hm
