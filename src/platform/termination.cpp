#include "platform/termination.h"

#include <csignal>
#include <initializer_list>

#ifndef _WIN32
#include <signal.h>
#endif

namespace hm {

namespace {

// The one thing a signal handler may touch; process-wide by nature.
volatile std::sig_atomic_t requested = 0;

#ifndef _WIN32
extern "C" void note_termination(int) { requested = requested + 1; }
#endif

}  // namespace

void watch_termination_signals() {
#ifndef _WIN32
    struct sigaction sa {};
    sa.sa_handler = note_termination;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
#endif
}

int termination_requests() { return static_cast<int>(requested); }

}  // namespace hm
