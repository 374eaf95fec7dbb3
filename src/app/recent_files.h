// "最近使ったファイル": the last documents opened or saved, newest first,
// kept as paths only (one UTF-8 path a line) in the user's state folder, and
// handed to the desktop's own recent list where it has one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace hm {

struct AppState;

inline constexpr std::size_t RECENT_LIMIT = 10;

struct RecentFiles {
    std::vector<std::filesystem::path> paths;  // newest first
    // Whether each path was missing when the list was last checked (loaded,
    // changed, or its menu opened), so a frame never asks the disk.
    std::vector<bool> missing;
    // Where the list is kept; empty: not kept (tests, no state folder).
    std::filesystem::path file;
    // The desktop's recent list (GTK on Linux); may be empty.
    std::function<void(const std::filesystem::path&)> tell_desktop;
    // Paths not yet handed to it: the window hands them on once a frame is
    // on screen, since the first call starts the toolkit (tens of ms).
    std::vector<std::filesystem::path> desktop_owed;
};

// `path` first, once (the same file under its same name), at most RECENT_LIMIT.
std::vector<std::filesystem::path> with_recent(std::vector<std::filesystem::path> list,
                                               const std::filesystem::path& path);
// The kept form and back: absolute paths only, blank and relative lines
// skipped, duplicates dropped, at most RECENT_LIMIT.
std::string recent_text(const std::vector<std::filesystem::path>& list);
std::vector<std::filesystem::path> parse_recent(std::string_view text);

// $XDG_STATE_HOME/hanamori-layout/recent, %LOCALAPPDATA%\Hanamori Layout\recent.
Result<std::filesystem::path> recent_list_file();

// Reads the kept list (a missing or unreadable file is an empty list).
void load_recent(RecentFiles& recent);
// Checks which entries are missing now.
void check_recent(RecentFiles& recent);
// A document was opened or saved at `path`: first in the list, written out.
// A failed write is said in the status line; the list in the window stays.
void note_recent(AppState& state, const std::filesystem::path& path);
// Hands the owed paths to the desktop's list.
void tell_desktop_owed(RecentFiles& recent);
// The entry `index` chosen: opens it (asking first about unsaved work), or,
// when the file is gone, takes it off the list and says so.
void open_recent(AppState& state, std::size_t index);

}  // namespace hm
