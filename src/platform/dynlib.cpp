#include "platform/dynlib.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hm {

#ifdef _WIN32

namespace {
// A missing or broken DLL must not pop up a system dialog over the window.
HMODULE load_quietly(const wchar_t* name) {
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
    HMODULE h = LoadLibraryExW(name, nullptr, 0);
    SetThreadErrorMode(old_mode, nullptr);
    return h;
}
}  // namespace

LibHandle load_library_file(const std::filesystem::path& path) {
    return load_quietly(path.c_str());
}

LibHandle load_library_by_name(const std::string& name) {
    std::wstring wide(name.begin(), name.end());
    // The application folder and the system folders only: never the current
    // folder, where anyone's download could have put a library of that name.
    DWORD old_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode);
    HMODULE h = LoadLibraryExW(wide.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetThreadErrorMode(old_mode, nullptr);
    return h;
}

void* library_symbol(LibHandle lib, const char* name) {
    if (!lib) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
}

std::string library_file_name(const std::string& stem) { return stem + ".dll"; }

#else

LibHandle load_library_file(const std::filesystem::path& path) {
    // dlopen treats a name without a slash as a search by name; a file
    // candidate must be loaded from exactly where it was found.
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) return nullptr;
    return dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
}

LibHandle load_library_by_name(const std::string& name) {
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* library_symbol(LibHandle lib, const char* name) {
    if (!lib) return nullptr;
    return dlsym(lib, name);
}

std::string library_file_name(const std::string& stem) { return "lib" + stem + ".so"; }

#endif

}  // namespace hm
