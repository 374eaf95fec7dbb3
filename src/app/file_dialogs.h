// The platform's own modal open and save dialogs, behind the FileDialogs
// interface of the state: GTK's native chooser (which goes through the
// desktop portal where there is one) on Linux, the common dialogs on Windows.
#pragma once

#include "app/state.h"

namespace hm {

FileDialogs native_file_dialogs();

// The patterns of a filter, each extension in either letter case
// ("png" → "*.[pP][nN][gG]"), since the chooser compares case-sensitively.
std::vector<std::string> filter_patterns(const FileFilter& filter);

}  // namespace hm
