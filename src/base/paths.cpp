#include "base/paths.h"

#include "base/utf8.h"

namespace hm {

std::optional<std::string> title_from_path(const std::filesystem::path& path) {
    std::string stem;
#ifdef _WIN32
    try {
        auto u8 = path.filename().stem().u8string();
        stem.assign(u8.begin(), u8.end());
    } catch (...) {
        return std::nullopt;
    }
#else
    stem = path.filename().stem().native();
#endif
    if (stem.empty() || !is_valid_utf8(stem)) return std::nullopt;
    return stem;
}

}  // namespace hm

namespace hm {

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
    try {
        auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    } catch (...) {
        return path.string();
    }
#else
    return path.native();
#endif
}

}  // namespace hm
