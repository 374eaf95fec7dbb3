#include "platform/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hm {

namespace fs = std::filesystem;

#ifdef _WIN32

Result<fs::path> make_private_temp_dir(const std::string& prefix) {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return make_error(ErrorKind::Unwritable, std::system_category().message(static_cast<int>(GetLastError())));
    fs::path base(std::wstring(buf, n));
    // The user's temporary folder is already private to them; a name that
    // CreateDirectoryW refuses when it exists keeps us off anyone's folder.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long salt = (static_cast<unsigned long long>(GetTickCount64()) << 16) ^ (++counter * 2654435761u);
        fs::path dir = base / fs::path(prefix + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(salt));
        if (CreateDirectoryW(dir.wstring().c_str(), nullptr)) return dir;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return make_error(ErrorKind::Unwritable, std::system_category().message(static_cast<int>(GetLastError())), path_text(dir));
    }
    return make_error(ErrorKind::Unwritable, std::system_category().message(ERROR_ALREADY_EXISTS), path_text(base));
}

#else

Result<fs::path> make_private_temp_dir(const std::string& prefix) {
    const char* env = std::getenv("TMPDIR");
    fs::path base = (env && *env) ? fs::path(env) : fs::path("/tmp");
    std::string templ = (base / (prefix + "XXXXXX")).string();
    // mkdtemp creates the folder itself with mode 0700 and fails if the name
    // is taken.
    if (!mkdtemp(templ.data())) return make_error(ErrorKind::Unwritable, std::generic_category().message(errno), templ);
    return fs::path(templ);
}

#endif

void remove_tree(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace hm
