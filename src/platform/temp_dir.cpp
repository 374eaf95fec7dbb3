/*
 * Makes private temporary folders and clears them away, including those a process left behind when
 * it ended early. make_temp_folder puts the process's stamp in the folder's name, sweeps out
 * folders whose stamped process has ended (not on Windows), and records the new one in a set
 * guarded by a mutex. A TempFolder deletes its folder when destroyed; remove_live_temp_folders
 * deletes the recorded ones without waiting for those destructors.
 */
#include "platform/temp_dir.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "platform/process_identity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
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
        // The counter changes the salt on every try, so two calls within one clock tick ask for
        // different names.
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
    // mkdtemp replaces the six X's in place, so this string becomes the real folder name.
    std::string templ = (base / (prefix + "XXXXXX")).string();
    // mkdtemp creates the folder itself with mode 0700 and fails if the name
    // is taken.
    if (!mkdtemp(templ.data())) return make_error(ErrorKind::Unwritable, std::generic_category().message(errno), templ);
    return fs::path(templ);
}

#endif

void remove_tree(const fs::path& dir) {
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing it, which lets the destructor
    // call this; a folder already gone is no error.
    fs::remove_all(dir, ec);
}

namespace {

// The folders of live TempFolders, for remove_live_temp_folders.
struct LiveFolders {
    std::mutex mutex;
    std::set<fs::path> paths;
};

LiveFolders& live_folders() {
    static LiveFolders live;
    return live;
}

std::string stamp_text(const ProcessStamp& s) { return std::to_string(s.pid) + "-" + std::to_string(s.start); }

#ifndef _WIN32
// The stamp in a name made by make_temp_folder, after the prefix.
std::optional<ProcessStamp> stamp_in(std::string_view rest) {
    // For "1234-5678_AbCdEf" dash is 4 and under is 9, giving pid 1234 and start 5678. Both
    // numbers must fill their ranges exactly, or the name is not taken for a stamp.
    const std::size_t dash = rest.find('-'), under = rest.find('_');
    if (dash == std::string_view::npos || under == std::string_view::npos || dash > under) return std::nullopt;
    ProcessStamp s;
    auto [p1, e1] = std::from_chars(rest.data(), rest.data() + dash, s.pid);
    auto [p2, e2] = std::from_chars(rest.data() + dash + 1, rest.data() + under, s.start);
    if (e1 != std::errc() || e2 != std::errc() || p1 != rest.data() + dash || p2 != rest.data() + under || s.pid == 0)
        return std::nullopt;
    return s;
}

void remove_ended_folders(const fs::path& base, const std::string& prefix) {
    std::error_code ec;
    // Gathered first and removed after the walk, since deleting entries during it leaves what the
    // iterator sees unspecified.
    std::vector<fs::path> ended;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::optional<ProcessStamp> owner = stamp_in(std::string_view(name).substr(prefix.size()));
        struct stat st;
        // lstat keeps a symbolic link from passing as a folder, and the owner check leaves other
        // users' folders alone.
        if (!owner || ::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (!process_running(*owner)) ended.push_back(it->path());
    }
    for (const fs::path& p : ended) remove_tree(p);
}
#else
// The user's temporary folder is private to them; a folder left behind is
// removed by the system's own cleaning.
void remove_ended_folders(const fs::path&, const std::string&) {}
#endif

}  // namespace

TempFolder::~TempFolder() {
    if (path.empty()) return;
    // The entry is erased after the tree, so the folder stays on the list until its removal has
    // been tried.
    remove_tree(path);
    LiveFolders& live = live_folders();
    std::lock_guard lock(live.mutex);
    live.paths.erase(path);
}

Status make_temp_folder(const std::string& prefix, TempFolder& folder) {
    const std::string named = prefix + stamp_text(current_process()) + "_";
    Result<fs::path> made = make_private_temp_dir(named);
    if (!made) return made.error();
    // The new folder lies in the same base but carries this running process's stamp, so the sweep
    // passes over it.
    remove_ended_folders(made->parent_path(), prefix);
    folder.path = *made;
    LiveFolders& live = live_folders();
    std::lock_guard lock(live.mutex);
    live.paths.insert(folder.path);
    return {};
}

void remove_live_temp_folders() {
    LiveFolders& live = live_folders();
    std::lock_guard lock(live.mutex);
    // The TempFolder objects keep their paths; their destructors later find nothing left, which
    // remove_tree and erase both accept.
    for (const fs::path& p : live.paths) remove_tree(p);
    live.paths.clear();
}

}  // namespace hm
