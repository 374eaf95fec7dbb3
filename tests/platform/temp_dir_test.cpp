// Working folders that go with their job: on every way out, at an exit that
// runs no destructors, and, for a process that was killed, at the next job.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/process_identity.h"
#include "platform/temp_dir.h"
#include "support/test_support.h"

namespace {

using namespace hm;
using hm::test_support::TempDir;
namespace fs = std::filesystem;

// The "pid-start" part of a folder name: pid 12 with start 345 gives "12-345".
std::string stamp_text(const ProcessStamp& s) { return std::to_string(s.pid) + "-" + std::to_string(s.start); }

// The stamp of a process that has ended.
ProcessStamp ended_process() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child drops its own copy of the write end first; while it held one, its read could
        // never see end of input and it would not exit.
        char c;
        ::close(fds[1]);
        (void)::read(fds[0], &c, 1);
        ::_exit(0);
    }
    ::close(fds[0]);
    // Taken while the child still waits in read, so there is a live process to stamp; closing the
    // write end then lets it end, and waitpid reaps it before the stamp is returned.
    const ProcessStamp stamp = process_stamp(static_cast<std::uint64_t>(pid));
    ::close(fds[1]);
    ::waitpid(pid, nullptr, 0);
    return stamp;
}

// Points TMPDIR at a folder for one scope. Declare it after the TempDir it names, so that TMPDIR
// is put back before that folder goes.
struct ScopedTmpdir {
    std::optional<std::string> old;
    explicit ScopedTmpdir(const fs::path& p) {
        // Copied before setenv, which may invalidate getenv's pointer; left empty when TMPDIR was
        // unset, so the destructor unsets it again.
        if (const char* v = std::getenv("TMPDIR")) old = v;
        ::setenv("TMPDIR", p.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (old) ::setenv("TMPDIR", old->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
};

TEST(TempFolder, GoesWithItsScopeOrAtAnAbruptExit) {
    TempDir dir("hm_tempfolder_");
    ScopedTmpdir tmpdir(dir.path);
    fs::path made;
    {
        TempFolder f;
        ASSERT_TRUE(make_temp_folder("hmly_import_", f));
        made = f.path;
        EXPECT_EQ(made.parent_path(), dir.path);
        // rfind from position 0 can match only at the start, so 0 means the name begins with
        // prefix, stamp and underscore.
        EXPECT_EQ(made.filename().string().rfind("hmly_import_" + stamp_text(current_process()) + "_", 0), 0u) << made;
        struct stat st {};
        ASSERT_EQ(::lstat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // With a file inside, removing the folder must be recursive.
        std::ofstream(made / "inside") << "x";
    }
    EXPECT_FALSE(fs::exists(made));

    // An exit that runs no destructors takes the live ones along.
    auto* held = new TempFolder;
    // On the heap, so no destructor has run when the folder is checked; the delete below then
    // meets a folder already gone.
    ASSERT_TRUE(make_temp_folder("hmly_import_", *held));
    made = held->path;
    remove_live_temp_folders();
    EXPECT_FALSE(fs::exists(made));
    delete held;
}

TEST(TempFolder, FoldersOfEndedProcessesGoAtTheNextMakeOthersStay) {
    TempDir dir("hm_tempfolder_");
    ScopedTmpdir tmpdir(dir.path);
    const fs::path ended = dir / ("hmly_import_" + stamp_text(ended_process()) + "_AbCdEf");
    const fs::path running = dir / ("hmly_import_" + stamp_text(process_stamp(::getppid())) + "_GhIjKl");
    const fs::path other_prefix = dir / ("other_" + stamp_text(ended_process()) + "_MnOpQr");
    // Has the prefix but no full stamp, so it names no process to check.
    const fs::path unnamed = dir / "hmly_import_12345";
    for (const fs::path& p : {ended, running, other_prefix, unnamed}) fs::create_directories(p / "profile");
    std::optional<fs::path> theirs;
    // Only root can give a folder to another user; otherwise this case is left out.
    if (::geteuid() == 0) {
        theirs = dir / ("hmly_import_" + stamp_text(ended_process()) + "_StUvWx");
        fs::create_directories(*theirs);
        ASSERT_EQ(::chown(theirs->c_str(), 4321, 4321), 0);
    }
    TempFolder f;
    ASSERT_TRUE(make_temp_folder("hmly_import_", f));
    EXPECT_FALSE(fs::exists(ended));
    for (const fs::path& p : {running, other_prefix, unnamed}) EXPECT_TRUE(fs::exists(p)) << p;
    if (theirs) EXPECT_TRUE(fs::exists(*theirs));
}

}  // namespace
#endif
