// The open file's advisory lock and stamp: a lock held by another process
// (and another holder in this one), and what counts as changed on disk.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>

#include "platform/file_lock.h"
#include "support/test_support.h"

namespace {

using namespace hm;
using hm::test_support::TempDir;
namespace fs = std::filesystem;

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(FileStamp, WhatCountsAsChangedOnDisk) {
    TempDir dir("hm_stamp_");
    const fs::path file = dir / "a.hmly";
    write_text(file, "one");
    const std::optional<FileStamp> noted = file_stamp(file);
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->size, 3u);
    EXPECT_FALSE(changed_on_disk(noted, file_stamp(file)));
    // Same size, another time; and another size at the same time.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_TRUE(changed_on_disk(noted, file_stamp(file)));
    const auto time = fs::last_write_time(file);
    const std::optional<FileStamp> later = file_stamp(file);
    write_text(file, "one more");
    fs::last_write_time(file, time);
    EXPECT_TRUE(changed_on_disk(later, file_stamp(file)));
    // Gone, never noted, a folder: nothing to compare, so not "changed".
    fs::remove(file);
    EXPECT_FALSE(file_stamp(file));
    EXPECT_FALSE(changed_on_disk(noted, file_stamp(file)));
    EXPECT_FALSE(changed_on_disk(std::nullopt, noted));
    EXPECT_FALSE(file_stamp(dir.path));
}

TEST(FileLock, TwoHoldersInOneProcessAndTheLoaderClosingItsOwnDescriptor) {
    TempDir dir("hm_lock_");
    const fs::path file = dir / "a.hmly";
    write_text(file, "x");
    FileLock first, second;
    EXPECT_FALSE(locked_elsewhere(file));
    ASSERT_EQ(try_lock_file(file, first), LockOutcome::Locked);
    EXPECT_TRUE(first.held());
    // Another window of this process is refused too.
    EXPECT_EQ(try_lock_file(file, second), LockOutcome::HeldElsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(locked_elsewhere(file));
    // Reading the file elsewhere in the process (as the loader does) and
    // closing it keeps the lock.
    { std::ifstream(file).get(); }
    EXPECT_TRUE(locked_elsewhere(file));
    // Moved: the lock moves along; released: free again.
    FileLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(locked_elsewhere(file));
    moved.release();
    EXPECT_FALSE(locked_elsewhere(file));
    EXPECT_EQ(try_lock_file(file, second), LockOutcome::Locked);
    // Nothing there: nothing to lock.
    FileLock none;
    EXPECT_EQ(try_lock_file(dir / "missing.hmly", none), LockOutcome::NotLocked);
    EXPECT_FALSE(locked_elsewhere(dir / "missing.hmly"));
}

#ifndef _WIN32
TEST(FileLock, AChildProcessHoldsItUntilItEnds) {
    TempDir dir("hm_lock_child_");
    const fs::path file = dir / "a.hmly";
    write_text(file, "x");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        close(release[1]);
        FileLock lock;
        const char got = try_lock_file(file, lock) == LockOutcome::Locked ? 'y' : 'n';
        (void)!write(ready[1], &got, 1);
        char c;
        (void)!read(release[0], &c, 1);  // until the parent closes its end
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    ASSERT_EQ(got, 'y');
    EXPECT_TRUE(locked_elsewhere(file));
    FileLock mine;
    EXPECT_EQ(try_lock_file(file, mine), LockOutcome::HeldElsewhere);
    // A file we may only read still tells that it is held.
    fs::permissions(file, fs::perms::owner_read);
    if (geteuid() != 0) {
        EXPECT_EQ(try_lock_file(file, mine), LockOutcome::HeldElsewhere);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(ready[0]);
    // The holder ended: its lock went with it.
    EXPECT_FALSE(locked_elsewhere(file));
    EXPECT_EQ(try_lock_file(file, mine), LockOutcome::Locked);
}
#endif

}  // namespace
