/*
 * Works out where recovery copies belong and creates that folder so that only its user can enter
 * it. The two rule functions build a path purely from the values passed in, and on non-Windows
 * systems recovery_folder feeds the Linux rule from the environment. Finding the folder touches no
 * disk; make_private_folder is the separate step that creates it and, outside Windows, also checks
 * its type, owner and mode.
 */
#include "platform/state_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/paths.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_FOLDER_TEXT = "復元用のフォルダーが決められません";

}  // namespace

fs::path linux_recovery_folder(const std::optional<std::string>& xdg_state_home,
                               const std::optional<std::string>& home) {
    // An unset, empty or relative value fails this test, so a relative XDG_STATE_HOME falls back
    // to HOME and never resolves against the working directory.
    const auto absolute = [](const std::optional<std::string>& v) { return v && !v->empty() && (*v)[0] == '/'; };
    fs::path base;
    if (absolute(xdg_state_home)) base = fs::path(*xdg_state_home);
    else if (absolute(home)) base = fs::path(*home) / ".local" / "state";
    else return {};
    return base / "hanamori-layout" / "recovery";
}

std::string windows_recovery_folder(const std::optional<std::string>& localappdata) {
    if (!localappdata || localappdata->empty()) return {};
    std::string base = *localappdata;
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    return base + "Hanamori Layout\\recovery";
}

#ifdef _WIN32

Result<fs::path> recovery_folder() {
    // The wide variable, so a folder name outside the code page survives.
    const wchar_t* v = _wgetenv(L"LOCALAPPDATA");
    if (!v || !*v) return make_error(ErrorKind::NotFound, NO_FOLDER_TEXT, "LOCALAPPDATA is not set");
    return fs::path(v) / L"Hanamori Layout" / L"recovery";
}

Status make_private_folder(const fs::path& folder) {
    // The user's local application data is private to them already.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error(error_kind_of(ec.value(), ErrorKind::Unwritable), system_error_text(ec.value()),
                              path_text(folder) + ": " + ec.message());
    if (!fs::is_directory(folder, ec)) return make_error(ErrorKind::Unwritable, system_error_text(ENOTDIR), path_text(folder));
    return {};
}

#else

Result<fs::path> recovery_folder() {
    // Keeps an unset variable (nullopt) apart from an empty one, and copies the value out of the
    // environment.
    const auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    fs::path folder = linux_recovery_folder(env("XDG_STATE_HOME"), env("HOME"));
    if (folder.empty()) return make_error(ErrorKind::NotFound, NO_FOLDER_TEXT, "neither XDG_STATE_HOME nor HOME is an absolute path");
    return folder;
}

Status make_private_folder(const fs::path& folder) {
    // Each missing component is made 0700, as the state folder itself should
    // be; existing parents are left as they are.
    fs::path at;
    // For /home/u/x the loop tries /, /home, /home/u and /home/u/x in turn. EEXIST also comes back
    // for a plain file or a link, so it only lets the loop go on; the checks after it judge the
    // final path.
    for (const fs::path& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
        const int err = errno;
        return make_error(error_kind_of(err, ErrorKind::Unwritable), system_error_text(err),
                          path_text(at) + ": " + std::generic_category().message(err));
    }
    struct stat st;
    // lstat describes a link itself, not its target, so a link in place of the folder fails the
    // directory test below.
    if (::lstat(folder.c_str(), &st) != 0) {
        const int err = errno;
        return make_error(error_kind_of(err, ErrorKind::Unwritable), system_error_text(err), path_text(folder));
    }
    if (!S_ISDIR(st.st_mode))
        return make_error(ErrorKind::Unwritable, system_error_text(ENOTDIR), path_text(folder) + ": not a folder");
    // Checked before the mode is changed: a folder owned by someone else stays under that user's
    // control whatever its mode is.
    if (st.st_uid != ::geteuid())
        return make_error(ErrorKind::Unwritable, system_error_text(EACCES), path_text(folder) + ": owned by another user");
    // The mask takes in the set-id and sticky bits, so 0755 and 01700 are both reset to 0700. This
    // also repairs a folder just made under a umask that removed owner bits.
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        const int err = errno;
        return make_error(ErrorKind::Unwritable, system_error_text(err), path_text(folder));
    }
    return {};
}

#endif

}  // namespace hm
