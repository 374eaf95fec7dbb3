/*
 * Identifies a process by its id together with its start time and later tells whether that same
 * process still runs. process_stamp and current_process take the pair, and process_running looks
 * the id up again and compares start times, so a reused id is not mistaken for the old process.
 * Windows asks through process handles, other systems through signal 0 and /proc. A start of 0
 * means unknown and leaves the id alone to decide. local_time_text stands apart and only formats
 * times.
 */
#include "platform/process_identity.h"

#include <cstdio>
#include <optional>
#include <ctime>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <algorithm>
#include <charconv>
#include <signal.h>
#include <unistd.h>

#include "platform/files.h"
#endif

namespace hm {

#ifdef _WIN32

namespace {

// Joins the two 32-bit halves of the FILETIME into one number; 0 stands for a failed query.
std::uint64_t creation_time(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessStamp current_process() {
    return {GetCurrentProcessId(), creation_time(GetCurrentProcess())};
}

ProcessStamp process_stamp(std::uint64_t pid) {
    // A larger id would be cut to 32 bits by the cast below and could name some other process.
    if (pid == 0 || pid > 0xFFFFFFFFu) return {pid, 0};
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return {pid, 0};
    const std::uint64_t start = creation_time(h);
    CloseHandle(h);
    return {pid, start};
}

bool process_running(const ProcessStamp& stamp) {
    if (stamp.pid == 0 || stamp.pid > 0xFFFFFFFFu) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(stamp.pid));
    // Being denied access shows that the process exists, so it counts as running.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while a handle to it remains, so opening it
    // proves nothing and the exit code is checked too.
    bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    if (running && stamp.start != 0) {
        const std::uint64_t start = creation_time(h);
        if (start != 0 && start != stamp.start) running = false;
    }
    CloseHandle(h);
    return running;
}

std::string local_time_text(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (localtime_s(&tm, &t) != 0) return "?";
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

#else

namespace {

struct ProcStat {
    char state = '?';
    std::uint64_t start = 0;
};

// Fields 3 (the state) and 22 (the start time in clock ticks since boot) of
// /proc/<pid>/stat. The command name (field 2) may hold spaces and
// parentheses, so fields are counted from its last ')'.
std::optional<ProcStat> proc_stat(std::uint64_t pid) {
    Result<ByteVec> stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(stat->data()), stat->size());
    // For "42 (a) b) S 1 ..." the last ')' is the one after b, so the next field read is S, the
    // state.
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    ProcStat out;
    std::size_t at = close + 1;
    // If the text ends early, at and end both stop at its size, and the empty range makes
    // from_chars fail at field 22, giving nullopt.
    for (int field = 3; field <= 22; ++field) {
        while (at < text.size() && text[at] == ' ') ++at;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (field == 3 && end > at) out.state = text[at];
        if (field == 22) {
            auto [p, ec] = std::from_chars(text.data() + at, text.data() + end, out.start);
            if (ec != std::errc() || p != text.data() + end) return std::nullopt;
            return out;
        }
        at = end;
    }
    return std::nullopt;
}

}  // namespace

// Going through process_stamp keeps our own stamp in the same unit as the one process_running
// reads later.
ProcessStamp current_process() { return process_stamp(static_cast<std::uint64_t>(::getpid())); }

ProcessStamp process_stamp(std::uint64_t pid) {
    const auto stat = proc_stat(pid);
    return {pid, stat ? stat->start : 0};
}

bool process_running(const ProcessStamp& stamp) {
    // kill treats 0 and negative ids as process groups, and a value above INT32_MAX could turn
    // negative in the cast to pid_t.
    if (stamp.pid == 0 || stamp.pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
    // Signal 0 delivers nothing and only tests whether the id exists; EPERM means it does but
    // belongs to someone else.
    if (::kill(static_cast<pid_t>(stamp.pid), 0) != 0 && errno != EPERM) return false;
    const auto stat = proc_stat(stamp.pid);
    // Without /proc the id is all there is to go by.
    if (!stat) return true;
    // A process that has ended but is not yet reaped writes nothing more.
    if (stat->state == 'Z' || stat->state == 'X') return false;
    return stamp.start == 0 || stat->start == stamp.start;
}

std::string local_time_text(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return "?";
    // The usual text is 19 characters; even a ten-digit year makes only 25 plus the terminator.
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

#endif

}  // namespace hm
