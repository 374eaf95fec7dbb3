#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "support/test_support.h"

namespace {

using namespace hm;
using hm::test_support::TempDir;
namespace fs = std::filesystem;

TEST(ReadFile, KindsTellMissingFromUnreadable) {
    TempDir dir("hm_files_");
    auto missing = read_file(dir / "missing.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text, "ファイルまたはフォルダーが見つかりません");
    EXPECT_NE(missing.error().cause.find("missing.bin"), std::string::npos);

    auto folder = read_file(dir.path);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ErrorKind::NotRegular);
    EXPECT_EQ(folder.error().text, "通常のファイルではありません");

    std::ofstream(dir / "three.bin", std::ios::binary) << "abc";
    auto three = read_file(dir / "three.bin");
    ASSERT_TRUE(three);
    EXPECT_EQ(*three, (ByteVec{'a', 'b', 'c'}));
}

TEST(ReadFile, WholeFilesOfEveryKind) {
    TempDir dir("hm_files_");
    std::ofstream(dir / "empty.bin", std::ios::binary).flush();
    auto empty = read_file(dir / "empty.bin");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // A large file lands in a buffer of exactly its size.
    ByteVec big(5 << 20);
    // The pattern repeats only every 2 MiB, so a block landing at a smaller wrong offset changes
    // the contents.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    std::ofstream(dir / "big.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    auto read = read_file(dir / "big.bin");
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == big);
    // Growing the buffer step by step could leave spare capacity.
    EXPECT_EQ(read->capacity(), big.size());

    // A file that reports no size still reads to its end.
    auto status = read_file("/proc/self/status");
    ASSERT_TRUE(status);
    std::string text(status->begin(), status->end());
    EXPECT_NE(text.find("Umask:"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(WriteFile, FailureIsUnwritableAndLeavesNoTemporaryFile) {
    TempDir dir("hm_files_");
    Status st = write_file_atomic(dir / "no" / "such" / "x.bin", ByteVec{1});
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, ErrorKind::NotFound);
    ASSERT_TRUE(write_file_atomic(dir / "x.bin", ByteVec{1, 2}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

#ifndef _WIN32  // permission bits and the umask are POSIX
// Setting a file's permissions must not touch the process umask: another
// thread creating a file meanwhile would get a world-writable one.
TEST(NewFilePermissions, NeverChangeTheUmaskOtherThreadsSee) {
    TempDir dir("hm_umask_");
    const mode_t old = ::umask(022);
    const fs::path target = dir / "new" / "a.bin";
    fs::create_directories(target.parent_path());
    std::atomic<bool> stop{false};
    // Each write makes a new file, so each reads the umask for its mode.
    std::thread flipper([&] {
        while (!stop) {
            (void)write_file_atomic(target, ByteVec{1});
            if (!stop) fs::remove(target);
        }
    });
    int world_writable = 0;
    for (int i = 0; i < 3000; ++i) {
        fs::path p = dir / ("f" + std::to_string(i));
        std::ofstream(p) << "x";
        struct stat st {};
        ::stat(p.c_str(), &st);
        if (st.st_mode & S_IWOTH) ++world_writable;
        fs::remove(p);
    }
    stop = true;
    flipper.join();
    // The thread's last turn may have removed its file after the write.
    ASSERT_TRUE(write_file_atomic(target, ByteVec{1}));
    ::umask(old);
    EXPECT_EQ(world_writable, 0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
#endif


#ifndef _WIN32
// Readers take regular files only, at once, and stop at their limit.
TEST(ReadFile, PipesAndDevicesAtOnceAndNothingPastTheLimit) {
    TempDir dir("hm_files_special_");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // nobody writes: an open would wait
    for (const fs::path& p : {dir / "pipe", fs::path("/dev/zero"), fs::path("/dev/null")}) {
        auto r = read_file(p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().kind, ErrorKind::NotRegular) << p;
        EXPECT_EQ(r.error().text, "通常のファイルではありません") << p;
    }
    std::ofstream(dir / "ten.bin", std::ios::binary) << "0123456789";
    EXPECT_TRUE(read_file(dir / "ten.bin", 10));
    auto over = read_file(dir / "ten.bin", 9);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);
    // A file that tells no size is cut off while read.
    auto proc = read_file("/proc/self/status", 16);
    ASSERT_FALSE(proc);
    EXPECT_EQ(proc.error().kind, ErrorKind::TooLarge);
}

TEST(WriteFile, LinksAreWrittenThroughAndLoopsRefused) {
    TempDir dir("hm_files_links_");
    // A link to a file not there yet makes the file; the link stays.
    fs::create_symlink("made.bin", dir / "dangling");
    ASSERT_TRUE(write_file_atomic(dir / "dangling", ByteVec{1}));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(fs::file_size(dir / "made.bin"), 1u);
    // A chain of links ends at the file.
    fs::create_symlink("dangling", dir / "chain");
    ASSERT_TRUE(write_file_atomic(dir / "chain", ByteVec{1, 2}));
    EXPECT_EQ(fs::file_size(dir / "made.bin"), 2u);
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    Status st = write_file_atomic(dir / "loop-a", ByteVec{1});
    ASSERT_FALSE(st);
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 5);
}
#endif

}  // namespace
