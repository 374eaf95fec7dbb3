// hanamori-cli recover: listing the recovery copies and saving one as a
// package, run as a program against a private state folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "model/package.h"
#include "recovery/recovery_support.h"
#include "test_util.h"

using namespace hm;
using namespace hm::test;
using hm::recovery_test::ChildProcess;
using hm::recovery_test::sample_document;
using hm::recovery_test::write_copy_of;

namespace {

// The state folder is the test's own; times print in UTC.
CommandResult recover(const fs::path& state, const std::string& args) {
    // The arguments join the shell line as they are, so one string can carry several of them and
    // callers must quote each path themselves. The two variables are set for this one command
    // only.
    return run("TZ=UTC XDG_STATE_HOME=" + quote(state) + " " + quote(HM_CLI_PATH) + " recover " + args);
}

// Four copies left by one ended process: two intact, one with a cut package and one with a broken
// record. The constructor checks with EXPECT because ASSERT returns from its function, which a
// constructor does not allow.
struct Copies {
    // Must stay declared before the two paths below, whose initialisers use it in declaration
    // order.
    TempDir dir{"hm_cli_recover_"};
    fs::path state = dir / "state";
    fs::path folder = state / "hanamori-layout" / "recovery";
    ProcessStamp dead;
    RecoverySlot named, unnamed, cut, bad_record;

    Copies() {
        ChildProcess gone;
        // The stamp is taken before the child ends, and the child ends before any listing, which
        // therefore reports this pid as not running.
        dead = gone.stamp();
        gone.end();
        // Shifting the start value gives four different stamps under one pid, so each copy gets
        // its own slot while the listing shows the same pid for all four.
        const auto with_start = [&](std::uint64_t k) { return ProcessStamp{dead.pid, dead.start + k}; };
        named = recovery_slot(folder, with_start(1));
        unnamed = recovery_slot(folder, with_start(2));
        cut = recovery_slot(folder, with_start(3));
        bad_record = recovery_slot(folder, with_start(4));
        // The last argument is the saved time in seconds since 1970: 300 here is listed as
        // 00:05:00.
        EXPECT_TRUE(write_copy_of(folder, with_start(1), sample_document("チラシ"), fs::path("/home/u/チラシ.hmly"), 300));
        EXPECT_TRUE(write_copy_of(folder, with_start(2), sample_document("無題"), std::nullopt, 200));
        EXPECT_TRUE(write_copy_of(folder, with_start(3), sample_document("切れた"), std::nullopt, 100));
        EXPECT_TRUE(write_copy_of(folder, with_start(4), sample_document("記録なし"), std::nullopt, 50));
        // A ZIP keeps its directory at the end, so the first 100 bytes cannot be opened. The
        // record is untouched and still supplies the title and time.
        fs::resize_file(copy_package_path(cut), 100);
        std::ofstream(copy_record_path(bad_record)) << "not a record\n";
        // Its package's time stands in for the record's.
        fs::last_write_time(copy_package_path(bad_record),
                            std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(50))));
    }
};

}  // namespace

TEST(CliRecover, ListsEveryCopyWithItsStateAndErrors) {
    Copies c;
    const Document own = sample_document("開いている窓");
    // The fifth copy belongs to the test process itself, which covers the running case. Its time,
    // 400, is the latest, so it heads the list.
    ASSERT_TRUE(write_copy(recovery_slot(c.folder), own, RecoveryRecord{std::nullopt, own.title, 400, current_process()}));

    CommandResult r = recover(c.state, "--list");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string pid = std::to_string(c.dead.pid), self = std::to_string(current_process().pid);
    // Newest first: 400, 300, 200, 100, 50. A damaged package adds an error line and a damaged
    // record adds a record line, yet both copies stay listed and the exit code is 0.
    const std::string expected =
        "recovery folder: " + c.folder.string() + "\n" +
        "copies: 5\n" +
        copy_package_path(recovery_slot(c.folder)).string() + "\n" +
        "  title: 開いている窓\n  file: 未保存の文書\n  time: 1970-01-01 00:06:40\n  pid: " + self +
        "\n  process: running\n" +
        copy_package_path(c.named).string() + "\n" +
        "  title: チラシ\n  file: /home/u/チラシ.hmly\n  time: 1970-01-01 00:05:00\n  pid: " + pid +
        "\n  process: not running\n" +
        copy_package_path(c.unnamed).string() + "\n" +
        "  title: 無題\n  file: 未保存の文書\n  time: 1970-01-01 00:03:20\n  pid: " + pid +
        "\n  process: not running\n" +
        copy_package_path(c.cut).string() + "\n" +
        "  title: 切れた\n  file: 未保存の文書\n  time: 1970-01-01 00:01:40\n  pid: " + pid +
        "\n  process: not running\n  error: hmlyファイル(ZIP)の読み込みに失敗しました\n" +
        copy_package_path(c.bad_record).string() + "\n" +
        "  title: 記録なし\n  file: 未保存の文書\n  time: 1970-01-01 00:00:50\n  pid: " + pid +
        "\n  process: not running\n  record: 復元用の記録が壊れています\n";
    EXPECT_EQ(r.out, expected);

    // An empty or missing folder lists nothing, successfully.
    TempDir empty("hm_cli_recover_");
    // Nothing was created under this state folder, so the recovery folder itself is missing.
    r = recover(empty.path, "--list");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("copies: 0\n"), std::string::npos);
}

TEST(CliRecover, SavesACopyAsAPackage) {
    Copies c;
    const fs::path out = c.dir / "戻した.hmly";
    CommandResult r = recover(c.state, quote(copy_package_path(c.named)) + " " + quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The second line appears because this record holds an original path; the unnamed copy below
    // has none and prints only the first.
    EXPECT_EQ(r.out, "保存しました: " + out.string() + "\n元のファイル: /home/u/チラシ.hmly\n");
    Result<Document> saved = load_package(out);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(same_content(*saved, sample_document("チラシ")));
    EXPECT_TRUE(fs::exists(copy_package_path(c.named)));  // the copy stays until the window discards it

    // By its name in the recovery folder; the record's path need not be there.
    const fs::path out2 = c.dir / "無題.hmly";
    r = recover(c.state, quote(c.unnamed.id + ".hmly") + " " + quote(out2));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "保存しました: " + out2.string() + "\n");

    // A damaged record still lets the document out, with a word about it.
    const fs::path out3 = c.dir / "記録なし.hmly";
    // Here the record's path is given instead of the package's. The warning names the package, and
    // the exit code stays 0.
    r = recover(c.state, quote(copy_record_path(c.bad_record)) + " " + quote(out3));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, copy_package_path(c.bad_record).string() + ": 復元用の記録が壊れています\n");
    EXPECT_TRUE(load_package(out3));
}

// Exit code 1 means the file could not be opened; 2 means the arguments were wrong.
TEST(CliRecover, FailuresAndUsage) {
    Copies c;
    CommandResult r = recover(c.state, quote(copy_package_path(c.cut)) + " " + quote(c.dir / "x.hmly"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "開くのに失敗しました: hmlyファイル(ZIP)の読み込みに失敗しました\n");
    EXPECT_FALSE(fs::exists(c.dir / "x.hmly"));

    r = recover(c.state, quote(c.dir / "none.hmly") + " " + quote(c.dir / "x.hmly"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "開くのに失敗しました: ファイルを開けませんでした\n");

    // No arguments, one too many after --list, a file without an output, and an unknown option
    // where FILE belongs. The last has the right count, so counting arguments alone would let it
    // through.
    for (const char* args : {"", "--list extra", "one", "--all x.hmly"}) {
        r = recover(c.state, args);
        EXPECT_EQ(r.exit_code, 2) << args;
        EXPECT_EQ(r.err, "usage: hanamori-cli recover --list | recover FILE OUT.hmly\n") << args;
    }
}
