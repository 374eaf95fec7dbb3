/*
 * Starts a child process, waits for it and turns its end into an exit code or an error, once for
 * Windows and once for POSIX systems. Both versions of run_process go through the same stages:
 * prepare the arguments, redirect the standard streams if an output path is given, start the
 * child, then wait with or without a limit. A child that overruns its limit is killed and waited
 * for before the timeout is reported, so it is no longer running when the caller sees that error.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/paths.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace hm {

namespace {

Error ran_too_long(const std::filesystem::path& program, std::chrono::milliseconds limit) {
    return make_error(ErrorKind::TimedOut, "処理に時間がかかりすぎたため中止しました",
                      path_text(program) + " ran longer than " + std::to_string(limit.count()) + " ms");
}

}  // namespace

#ifdef _WIN32

namespace {

// Reads the calling thread's last error, which later system calls may overwrite, so it has to run
// before any clean-up that follows a failure.
std::string last_error_text() {
    return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace

// The child's runtime splits its command line with the usual rules: quotes
// group, and backslashes are literal unless they precede a quote.
std::wstring quote_windows_arg(const std::wstring& arg) {
    // An empty argument still needs quotes, since without them it would vanish from the command
    // line and shift the ones after it.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Each round takes a run of backslashes plus the character after it, because that character
    // decides how the run is written. For a\"b the run of one precedes a quote, so 1 * 2 + 1 = 3
    // backslashes are written and then the quote: "a\\\"b". In a\b c the backslash stays single.
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++backslashes;
            ++i;
        }
        // The closing quote comes right after a trailing run, so the run is doubled to keep that
        // quote from being read as a literal one.
        if (i == arg.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out.push_back(L'"');
        } else {
            out.append(backslashes, L'\\');
            out.push_back(arg[i]);
        }
    }
    out.push_back(L'"');
    return out;
}

Result<int> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& output, std::chrono::milliseconds time_limit) {
    std::wstring cmd = quote_windows_arg(program.wstring());
    for (const auto& a : args) cmd += L" " + quote_windows_arg(widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE out = INVALID_HANDLE_VALUE, in = INVALID_HANDLE_VALUE;
    if (!output.empty()) {
        // A child can only use handles marked inheritable, and CreateProcessW below is told to
        // pass such handles on.
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
            std::string why = last_error_text();
            if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
            if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
            return make_error(ErrorKind::ToolFailed, why, path_text(output));
        }
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in;
        si.hStdOutput = out;
        si.hStdError = out;
    }
    PROCESS_INFORMATION pi{};
    // The command line is handed over as a writable buffer because CreateProcessW may modify it in
    // place.
    const BOOL started = CreateProcessW(program.wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &si, &pi);
    // Fetched before the handles are closed, as closing them could replace the error code.
    const std::string why = started ? std::string() : last_error_text();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!started) return make_error(ErrorKind::ToolFailed, why, path_text(program));
    CloseHandle(pi.hThread);
    // INFINITE is the largest DWORD, so a longer limit is capped one below it; otherwise the cast
    // could wrap it to a short wait or make it endless.
    const DWORD wait_ms = time_limit.count() > 0 ? static_cast<DWORD>(std::min<long long>(time_limit.count(), INFINITE - 1))
                                                 : INFINITE;
    if (WaitForSingleObject(pi.hProcess, wait_ms) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        // TerminateProcess only requests the end; this wait lasts until the child is really gone.
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        return ran_too_long(program, time_limit);
    }
    DWORD code = 1;
    BOOL got = GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    if (!got) return make_error(ErrorKind::ToolFailed, last_error_text(), path_text(program));
    return static_cast<int>(code);
}

#else

Result<int> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& output, std::chrono::milliseconds time_limit) {
    std::string prog = path_text(program);
    std::vector<char*> argv;
    argv.push_back(prog.data());
    // argv needs writable char pointers, so the arguments are copied. The vector must not change
    // or go out of scope before the spawn, as argv points into its strings.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child opens the file itself, so nothing is left open here.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return make_error(ErrorKind::ToolFailed, std::generic_category().message(ENOMEM), prog);
    const std::string out = path_text(output);
    if (!output.empty()) {
        // The actions run in the child in the order added: descriptor 1 must be open on the file
        // before it is duplicated onto 2. Sharing one open file also gives both streams one write
        // position, so they don't overwrite each other.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = 0;
    int err = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (err != 0) return make_error(ErrorKind::ToolFailed, std::generic_category().message(err), prog);

    int status = 0;
    if (time_limit.count() > 0) {
        // Polled, so no signal handler of ours is needed: short children are
        // seen within a millisecond, longer ones within 5 ms.
        const auto deadline = std::chrono::steady_clock::now() + time_limit;
        // The pause doubles from 200 µs through 400, 800, 1600 and 3200 µs, and then stays at 5
        // ms.
        auto pause = std::chrono::microseconds(200);
        for (;;) {
            // With WNOHANG the result is 0 while the child still runs, which falls through to the
            // deadline check. Asking before checking the deadline means a child that ended during
            // the last pause still reports its own status.
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) break;
            if (got < 0 && errno != EINTR) {
                const int why = errno;
                kill(pid, SIGKILL);
                return make_error(ErrorKind::ToolFailed, std::generic_category().message(why), prog);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                // The killed child is still reaped, or it would stay behind as a zombie; a signal
                // arriving meanwhile only restarts the wait.
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return ran_too_long(program, time_limit);
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
        }
    } else {
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return make_error(ErrorKind::ToolFailed, std::generic_category().message(errno), prog);
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

#endif

}  // namespace hm
