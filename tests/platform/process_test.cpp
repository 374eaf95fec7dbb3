#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

using hm::test_support::TempDir;
namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifndef _WIN32
// Both of the child's streams land in the file, in order; it reads nothing
// (a child waiting for input ends at once); the exit code comes back.
TEST(RunProcess, OutputFileTakesBothStreamsAndInputIsEmpty) {
    TempDir dir("hm_process_");
    const fs::path log = dir / "child.log";
    std::ofstream(log) << "old text that must go\n";
    auto code = hm::run_process("/bin/sh", {"-c", "echo out; echo err >&2; cat; exit 3"}, log);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 3);
    EXPECT_EQ(read_all(log), "out\nerr\n");
}

TEST(RunProcess, FailuresToStart) {
    TempDir dir("hm_process_");
    auto missing = hm::run_process(dir / "no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, hm::ErrorKind::ToolFailed);
    // An output file that cannot be made keeps the child from starting.
    auto no_log = hm::run_process("/bin/true", {}, dir / "no" / "such" / "folder.log");
    ASSERT_FALSE(no_log);
    EXPECT_EQ(no_log.error().kind, hm::ErrorKind::ToolFailed);
}

// A child past its time is killed and reaped, and the call says so; one that
// ends in time gives its code as without a limit.
TEST(RunProcess, TimeLimit) {
    using namespace std::chrono_literals;
    TempDir dir("hm_process_");
    const fs::path pid_file = dir / "pid";
    const auto start = std::chrono::steady_clock::now();
    auto slow = hm::run_process("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pid_file.string()}, {}, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, hm::ErrorKind::TimedOut);
    EXPECT_NE(slow.error().cause.find("300 ms"), std::string::npos) << slow.error().cause;
    EXPECT_LT(took, 10s);
    const pid_t pid = std::stoi(read_all(pid_file));
    EXPECT_EQ(kill(pid, 0), -1) << "the child is still there";
    EXPECT_EQ(errno, ESRCH);

    auto quick = hm::run_process("/bin/sh", {"-c", "exit 4"}, {}, 5000ms);
    ASSERT_TRUE(quick) << quick.error().text;
    EXPECT_EQ(*quick, 4);
}

#else
// Windows: the same behaviours with a child of our own (tests/platform/child).

const fs::path kChild = HM_PROCESS_CHILD;

TEST(RunProcess, OutputFileTakesBothStreamsAndInputIsEmpty) {
    TempDir dir("hm_process_");
    const fs::path log = dir / "child.log";
    std::ofstream(log) << "old text that must go\n";
    auto code = hm::run_process(kChild, {"streams", "3"}, log);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 3);
    EXPECT_EQ(read_all(log), "out\nerr\n");
}

TEST(RunProcess, FailuresToStart) {
    TempDir dir("hm_process_");
    auto missing = hm::run_process(dir / "no-such-program.exe", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, hm::ErrorKind::ToolFailed);
    auto no_log = hm::run_process(kChild, {"streams", "0"}, dir / "no" / "such" / "folder.log");
    ASSERT_FALSE(no_log);
    EXPECT_EQ(no_log.error().kind, hm::ErrorKind::ToolFailed);
}

// Arguments reach the child unchanged through CreateProcessW's one command line.
TEST(RunProcess, ArgumentsArriveUnchanged) {
    TempDir dir("hm_process_");
    const fs::path out = dir / "args.txt";
    const std::vector<std::string> args = {"plain", "two words", "say \"hi\"", "C:\\dir\\", "back\\\\\"slash", ""};
    std::vector<std::string> call = {"args", out.string()};
    call.insert(call.end(), args.begin(), args.end());
    auto code = hm::run_process(kChild, call);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 0);
    std::string want;
    for (const auto& a : args) want += a + "\n";
    EXPECT_EQ(read_all(out), want);
}

// A child past its time is terminated and waited for, and the call says so;
// one that ends in time gives its code as without a limit.
TEST(RunProcess, TimeLimit) {
    using namespace std::chrono_literals;
    TempDir dir("hm_process_");
    const fs::path pid_file = dir / "pid";
    const auto start = std::chrono::steady_clock::now();
    auto slow = hm::run_process(kChild, {"sleep", pid_file.string()}, {}, 1000ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, hm::ErrorKind::TimedOut);
    EXPECT_NE(slow.error().cause.find("1000 ms"), std::string::npos) << slow.error().cause;
    EXPECT_LT(took, 10s);
    const DWORD pid = static_cast<DWORD>(std::stoul(read_all(pid_file)));
    if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "the child is still running";
        CloseHandle(h);
    }

    auto quick = hm::run_process(kChild, {"streams", "4"}, {}, 5000ms);
    ASSERT_TRUE(quick) << quick.error().text;
    EXPECT_EQ(*quick, 4);
}
#endif

}  // namespace
