/*
 * Keeps the recent documents in memory and mirrors them to a text file. note_recent and
 * open_recent change the list, then refresh the missing flags and save; load_recent fills it again
 * through parse_recent. The flags run parallel to the paths, so check_recent has to follow every
 * change of the list. Paths for the desktop wait in desktop_owed until tell_desktop_owed is
 * called.
 */
#include "app/recent_files.h"

#include <algorithm>
#include <utility>

#include "app/commands.h"
#include "app/frame.h"
#include "base/paths.h"
#include "platform/files.h"
#include "platform/state_folder.h"

namespace hm {

namespace fs = std::filesystem;

namespace {

// The list's file holds paths, nothing more: a few kilobytes at most.
constexpr std::uint64_t RECENT_FILE_LIMIT = 64 * 1024;

// Compares spelling only, without the disk: "/a/./b" equals "/a/b", but a link and its target stay
// two entries.
bool same_entry(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

void save_list(AppState& state) {
    RecentFiles& r = state.recent;
    if (r.file.empty()) return;
    if (Status made = make_private_folder(r.file.parent_path()); !made) {
        set_status(state, "最近使ったファイルの一覧を保存できませんでした: " + made.error().text);
        return;
    }
    const std::string text = recent_text(r.paths);
    if (Status st = write_file_atomic(r.file, ByteVec(text.begin(), text.end())); !st)
        set_status(state, "最近使ったファイルの一覧を保存できませんでした: " + st.error().text);
}

}  // namespace

std::vector<fs::path> with_recent(std::vector<fs::path> list, const fs::path& path) {
    // Erasing first makes a known path move to the front: a full list of 10 goes to 9 and back to
    // 10. A new path makes 11, and the resize drops the oldest.
    std::erase_if(list, [&](const fs::path& p) { return same_entry(p, path); });
    list.insert(list.begin(), path);
    if (list.size() > RECENT_LIMIT) list.resize(RECENT_LIMIT);
    return list;
}

std::string recent_text(const std::vector<fs::path>& list) {
    std::string out;
    for (const fs::path& p : list) {
        const std::string line = path_text(p);
        // A name with a line break cannot be kept in a list of lines.
        if (line.find_first_of("\r\n") != std::string::npos) continue;
        out += line;
        out += '\n';
    }
    return out;
}

std::vector<fs::path> parse_recent(std::string_view text) {
    std::vector<fs::path> out;
    // The limit counts kept entries, so skipped lines use up no place.
    while (!text.empty() && out.size() < RECENT_LIMIT) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a break must end the loop here: npos + 1 wraps to 0 and would read
        // the same line forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const fs::path p = path_from_utf8(line);
        if (!p.is_absolute()) continue;
        if (std::none_of(out.begin(), out.end(), [&](const fs::path& q) { return same_entry(p, q); }))
            out.push_back(p);
    }
    return out;
}

Result<fs::path> recent_list_file() {
    // Beside the recovery copies, in the program's own state folder.
    Result<fs::path> recovery = recovery_folder();
    if (!recovery) return recovery.error();
    return recovery->parent_path() / "recent";
}

void load_recent(RecentFiles& recent) {
    recent.paths.clear();
    if (!recent.file.empty()) {
        if (Result<ByteVec> bytes = read_file(recent.file, RECENT_FILE_LIMIT))
            recent.paths = parse_recent(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    check_recent(recent);
}

void check_recent(RecentFiles& recent) {
    recent.missing.assign(recent.paths.size(), false);
    for (std::size_t i = 0; i < recent.paths.size(); ++i) {
        std::error_code ec;
        // The error_code overload does not throw; a failed check counts as missing, and so does a
        // folder.
        recent.missing[i] = !fs::is_regular_file(recent.paths[i], ec);
    }
}

void note_recent(AppState& state, const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec) full = path;
    state.recent.paths = with_recent(std::move(state.recent.paths), full);
    state.recent.missing.insert(state.recent.missing.begin(), false);
    state.recent.missing.resize(state.recent.paths.size(), false);
    check_recent(state.recent);
    save_list(state);
    if (state.recent.tell_desktop) state.recent.desktop_owed.push_back(full);
}

void tell_desktop_owed(RecentFiles& recent) {
    // The queue is emptied before the first call, so a path added meanwhile waits for the next
    // round instead of changing the vector being walked.
    for (const fs::path& p : std::exchange(recent.desktop_owed, {}))
        if (recent.tell_desktop) recent.tell_desktop(p);
}

void open_recent(AppState& state, std::size_t index) {
    RecentFiles& r = state.recent;
    if (index >= r.paths.size()) return;
    // A copy, since the erase below would invalidate a reference and the message and the callback
    // still need the path.
    const fs::path path = r.paths[index];
    std::error_code ec;
    // Asks the disk again, as the stored flag may be out of date.
    if (!fs::is_regular_file(path, ec)) {
        r.paths.erase(r.paths.begin() + static_cast<std::ptrdiff_t>(index));
        check_recent(r);
        save_list(state);
        state.message = "ファイルが見つかりません:\n" + path_text(path) + "\n\n最近使ったファイルの一覧から削除しました。";
        return;
    }
    ask_before_replacing(state, [path](AppState& s) { open_package_path(s, path); });
}

}  // namespace hm
