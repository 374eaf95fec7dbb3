/*
 * Finds the executable's folder from the system's own record of the running process, and derives
 * the private library folder from it.
 */
#include "platform/exe_path.h"

#ifdef _WIN32
#include <windows.h>
#include <vector>
#endif

namespace hm {

#ifdef _WIN32

std::optional<std::filesystem::path> executable_dir() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A full buffer means the path was cut off, so only a shorter result is accepted. Sizes
        // double from 260 up to 33280, then the search gives up.
        if (n < buf.size()) {
            std::filesystem::path exe(std::wstring(buf.data(), n));
            if (!exe.has_parent_path()) return std::nullopt;
            return exe.parent_path();
        }
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

#else

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

#endif

std::optional<std::filesystem::path> private_lib_dir() {
#ifdef _WIN32
    return std::nullopt;
#else
    auto dir = executable_dir();
    if (!dir) return std::nullopt;
    // With the program in /opt/x/bin this gives /opt/x/lib/hanamori-layout; whether the folder
    // exists is not checked.
    return dir->parent_path() / "lib" / "hanamori-layout";
#endif
}

}  // namespace hm
