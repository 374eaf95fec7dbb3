// Telling whether the process that wrote something still runs. A process id
// alone is not enough: the system hands ids out again, so the process's start
// time goes with it.
#pragma once

#include <cstdint>
#include <string>

namespace hm {

struct ProcessStamp {
    std::uint64_t pid = 0;
    // When the process started, in the system's own unit (clock ticks since
    // boot on Linux, a FILETIME on Windows); 0 when it could not be told.
    std::uint64_t start = 0;
    friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

ProcessStamp current_process();
// The stamp of the running process with this id; start 0 when it cannot be told.
ProcessStamp process_stamp(std::uint64_t pid);

// True while a process with this id runs and, when both start times are
// known, started at the same moment. A process that exists but may not be
// queried (another user's) counts as running.
bool process_running(const ProcessStamp& stamp);

// A Unix time (seconds since 1970 UTC) as local "YYYY-MM-DD HH:MM:SS".
std::string local_time_text(std::int64_t unix_seconds);

}  // namespace hm
