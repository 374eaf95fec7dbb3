// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP on
// Linux): noted by a signal handler, read where the program can end cleanly,
// also from inside a modal dialog's loop.
#pragma once

namespace hm {

// Installs the handlers (once; later calls do nothing). Where there are no
// such signals it does nothing.
void watch_termination_signals();

// How many of them arrived since the handlers were installed: a caller
// compares with the count it saw last.
int termination_requests();

}  // namespace hm
