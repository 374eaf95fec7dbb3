// The platform's own modal open and save dialogs, behind the FileDialogs
// interface of the state: GTK's native chooser (which goes through the
// desktop portal where there is one) on Linux, the common dialogs on Windows.
#pragma once

#include "app/state.h"

namespace hm {

// A dialog gives way (answers as cancelled) when the program is asked to end
// while it is open: SIGTERM, or the main window closed. What was typed or
// clicked at the main window meanwhile is dropped from SDL's queue.
FileDialogs native_file_dialogs();

// GTK started on this display (once, at the first call); false where there
// is none (Windows: always true).
bool toolkit_ready();
// Once a frame in the window: GTK's pending work once it was started, such as
// another program asking for what we put on the clipboard.
void pump_toolkit();

// Puts a document on the desktop's own recent list (GtkRecentManager,
// starting GTK if it was not yet); nothing where there is no such list.
void add_to_desktop_recent(const std::filesystem::path& path);

// The input that reached the window while a modal dialog ran: SDL's queued
// keys, text, pointer and touch events. Quit and window events stay.
void drop_queued_window_input();

// The patterns of a filter, each extension in either letter case
// ("png" → "*.[pP][nN][gG]"), since the chooser compares case-sensitively.
std::vector<std::string> filter_patterns(const FileFilter& filter);

}  // namespace hm
