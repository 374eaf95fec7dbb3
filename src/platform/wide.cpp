/*
 * Converts text by calling the system converter twice, first to measure, then to fill a string of
 * exactly that size.
 */
#include "platform/wide.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

namespace hm {

std::wstring widen(const std::string& utf8) {
    // The converter reports a length of 0 as an error, so empty text returns early.
    if (utf8.empty()) return {};
    // The explicit length keeps a terminator out of the count: the two bytes of é give n = 1.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::vector<std::string> utf8_arguments() {
    std::vector<std::string> out;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return out;
    for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i]));
    // Frees the array and its strings, already copied by narrow.
    LocalFree(argv);
    return out;
}

}  // namespace hm
#endif
