// A window that cannot start says why where the user looks: a double-click
// on the program shows no terminal, so standard error alone says nothing.
#pragma once

#include <string>

namespace hm {

// Writes `message` to standard error and shows it in a message box: the
// system's own on Windows, a GTK dialog on Linux when a display can show one.
void report_start_failure(const std::string& message);

}  // namespace hm
