/*
 * Converts between UTF-8 text and file paths, and takes a title from a file name. On Windows both
 * directions go through UTF-16 with two calls, one to measure and one to fill; elsewhere the bytes
 * pass unchanged.
 */
#include "base/paths.h"

#include "base/utf8.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace hm {

std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
    // MultiByteToWideChar fails on a zero length, so empty text returns early.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return std::filesystem::path(std::move(wide));
#else
    return std::filesystem::path(std::string(utf8));
#endif
}

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
#else
    return path.native();
#endif
}

std::optional<std::string> title_from_path(const std::filesystem::path& path) {
    // stem() treats a leading dot as part of the name, so ".pdf" comes back whole.
    std::string stem = path_text(path.filename().stem());
    if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

}  // namespace hm
