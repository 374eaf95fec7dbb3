// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP on
// Linux): noted by a signal handler, read where the program can end cleanly,
// also from inside a modal dialog's loop.
#pragma once

namespace hm {

// Installs the handlers (once; later calls do nothing). Where there are no
// such signals it does nothing.
void watch_termination_signals();

// Whether one of them arrived since the handlers were installed.
bool termination_requested();

}  // namespace hm
