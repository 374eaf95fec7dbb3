// Running another program as a child process: an argument vector, never a
// shell, so no argument is ever interpreted.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace hm {

// Starts `program` with `args` (not including the program itself), inheriting
// the working directory and the environment, and waits for it to end. With a
// `time_limit` above zero a child still running then is killed and the call
// fails with ErrorKind::TimedOut; zero waits as long as it takes. With an
// `output` path the child reads nothing and writes its
// standard output and standard error into that file (made anew), so its
// messages stay off ours; without one it shares our standard streams.
// Returns its exit code; a child ended by a signal reports 128 + the signal
// number. Fails only when the program cannot be started (text: the system's
// description).
Result<int> run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                        const std::filesystem::path& output = {},
                        std::chrono::milliseconds time_limit = std::chrono::milliseconds::zero());

#ifdef _WIN32
// One argument quoted for CreateProcessW's command line so the child's
// argument parser gives it back unchanged.
std::wstring quote_windows_arg(const std::wstring& arg);
#endif

}  // namespace hm
