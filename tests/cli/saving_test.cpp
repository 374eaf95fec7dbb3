// What every output of the command-line tool does to the file it replaces:
// a link is written through, a file keeps its mode and owner, a read-only
// file, a pipe, a device or a folder is refused, an output that is the input
// is refused, a full disk is named and leaves the old file, and temporary
// files of killed saves are cleaned up by the next save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "model/package.h"
#include "platform/files.h"
#include "test_util.h"

using namespace hm;
using namespace hm::test;

namespace {

CommandResult cli(const std::string& args) {
    // A hang is a failure, not a stuck test.
    return run("timeout 20 " + quote(HM_CLI_PATH) + " " + args);
}

const std::string ORIGINAL_KEPT = "元のファイルはそのまま残っています。";

// The three kinds of output, each written to `out` from the fixtures in `dir`.
struct Output {
    const char* what;
    const char* failed;  // the command's own heading of a failure
    std::string (*command)(const fs::path& dir, const fs::path& out);
};

const Output OUTPUTS[] = {
    {"package", "保存失敗",
     [](const fs::path&, const fs::path& out) { return "template 1 " + quote(out); }},
    {"pdf", "PDF出力エラー",
     [](const fs::path& dir, const fs::path& out) { return "export " + quote(dir / "in.hmly") + " " + quote(out); }},
    {"print", "PDF出力エラー",
     [](const fs::path& dir, const fs::path& out) {
         return "export " + quote(dir / "in.hmly") + " " + quote(out) + " --print";
     }},
    {"png", "PNGを書き込めませんでした",
     [](const fs::path& dir, const fs::path& out) { return "render " + quote(dir / "in.pdf") + " 0 0.2 " + quote(out); }},
};

// The start of each output kind, to tell the new file from the old.
bool looks_written(const Output& o, const fs::path& p) {
    const std::string head = read_text(p).substr(0, 8);
    if (std::string(o.what) == "package") return head.substr(0, 2) == "PK";
    if (std::string(o.what) == "pdf" || std::string(o.what) == "print") return head.substr(0, 5) == "%PDF-";
    return head.substr(1, 3) == "PNG";
}

struct Fixtures {
    TempDir dir{"hm_cli_saving_"};
    Fixtures() {
        EXPECT_EQ(cli("template 0 " + quote(dir / "in.hmly")).exit_code, 0);
        EXPECT_EQ(cli("template 0 " + quote(dir / "in.pdf")).exit_code, 0);
    }
};

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

struct stat stat_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
}

TEST(CliSaving, ThroughALinkKeepingModeAndOwner) {
    Fixtures f;
    for (const Output& o : OUTPUTS) {
        SCOPED_TRACE(o.what);
        const fs::path folder = f.dir / o.what;
        fs::create_directories(folder / "real");
        const fs::path target = folder / "real" / "out", link = folder / "link";
        write_bytes(target, ByteVec{'o', 'l', 'd'});
        fs::create_symlink(fs::path("real") / "out", link);  // relative, as users make them
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        const bool root = ::geteuid() == 0;
        if (root) ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);

        CommandResult r = cli(o.command(f.dir.path, link));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(looks_written(o, target));
        const struct stat st = stat_of(target);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        if (root) {
            EXPECT_EQ(st.st_uid, 4321u);
            EXPECT_EQ(st.st_gid, 8765u);
        }
        EXPECT_EQ(entries(folder / "real"), 1u);  // no temporary file left
    }
}

TEST(CliSaving, ReadOnlyFilesAndWhatIsNoFileAreRefusedAndLeftAsTheyWere) {
    Fixtures f;
    const bool root = ::geteuid() == 0;
    for (const Output& o : OUTPUTS) {
        SCOPED_TRACE(o.what);
        const fs::path folder = f.dir / o.what;
        fs::create_directories(folder / "a folder");
        write_bytes(folder / "read-only", ByteVec{'o', 'l', 'd'});
        ASSERT_EQ(::chmod((folder / "read-only").c_str(), 0444), 0);
        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
        struct Case {
            std::string name;
            std::string text;
            mode_t type;
        };
        std::vector<Case> cases = {
            {"read-only", "読み取り専用のファイルには保存できません", S_IFREG},
            {"pipe", "通常のファイルではありません", S_IFIFO},
            {"a folder", "通常のファイルではありません", S_IFDIR},
        };
        // A device of the test's own (the one /dev/full is): saving to it
        // once replaced the node with a regular file.
        if (root) {
            ASSERT_EQ(::mknod((folder / "device").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
            cases.push_back({"device", "通常のファイルではありません", S_IFCHR});
        }
        const std::size_t before = entries(folder);
        for (const Case& c : cases) {
            CommandResult r = cli(o.command(f.dir.path, folder / c.name));
            EXPECT_EQ(r.exit_code, 1) << c.name;
            EXPECT_EQ(r.err, std::string(o.failed) + ": " + c.text + "\n") << c.name;
            EXPECT_EQ(stat_of(folder / c.name).st_mode & S_IFMT, c.type) << c.name;
        }
        EXPECT_EQ(read_text(folder / "read-only"), "old");
        EXPECT_EQ(entries(folder), before);
    }
}

TEST(CliSaving, AnOutputThatIsTheInputIsRefused) {
    Fixtures f;
    const fs::path in = f.dir / "in.hmly", pdf = f.dir / "in.pdf";
    fs::create_hard_link(in, f.dir / "other-name.hmly");
    fs::create_symlink(in, f.dir / "link.hmly");
    const ByteVec package = read_bytes(in), pdf_bytes = read_bytes(pdf);
    const std::string SAME = "入力ファイルと同じ名前には書き出せません";
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {"export " + quote(in) + " " + quote(in), "PDF出力エラー: " + SAME},
        {"export " + quote(in) + " " + quote(in) + " --print", "PDF出力エラー: " + SAME},
        // The same file under another name or through a link.
        {"export " + quote(in) + " " + quote(f.dir / "other-name.hmly"), "PDF出力エラー: " + SAME},
        {"export " + quote(f.dir / "link.hmly") + " " + quote(in), "PDF出力エラー: " + SAME},
        {"open-pdf " + quote(pdf) + " " + quote(pdf), "保存失敗: " + SAME},
        {"render " + quote(pdf) + " 0 1 " + quote(pdf), "PNGを書き込めませんでした: " + SAME},
        {"pictures " + quote(in) + " " + quote(in), "保存失敗: " + SAME},
    };
    for (const auto& c : cases) {
        CommandResult r = cli(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_EQ(r.err, c.err + "\n") << c.args;
    }
    EXPECT_EQ(read_bytes(in), package);
    EXPECT_EQ(read_bytes(pdf), pdf_bytes);
}

// A full disk, on a small file system of the test's own in a private mount
// namespace: the message names it, the old file stays, no temporary file.
TEST(CliSaving, AFullDiskIsNamedAndTheOldFileStays) {
    Fixtures f;
    for (const Output& o : OUTPUTS) {
        SCOPED_TRACE(o.what);
        const fs::path disk = f.dir / (std::string("disk-") + o.what), out = disk / "out";
        fs::create_directories(disk);
        const std::string script = "mount -t tmpfs -o size=512k tmpfs " + quote(disk) + " && " +
                                   "printf old > " + quote(out) + " && " +
                                   "{ dd if=/dev/zero of=" + quote(disk / "fill") + " bs=4k 2>/dev/null; " +
                                   quote(HM_CLI_PATH) + " " + o.command(f.dir.path, out) + "; echo \"exit $?\"; " +
                                   "cat " + quote(out) + "; echo; ls -a " + quote(disk) + "; }";
        const char* unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
        CommandResult r = run(std::string("timeout 60 ") + unshare + " sh -c " + quote(script));
        EXPECT_EQ(r.err, std::string(o.failed) + ": " +
                             (std::string(o.what) == "pdf" || std::string(o.what) == "print" ? "PDFファイルを書き込めませんでした（ディスクの空き領域が不足しています）。"
                                                           : "ディスクの空き領域が不足しています。") +
                             ORIGINAL_KEPT + "\n");
        EXPECT_EQ(r.out, "exit 1\nold\n.\n..\nfill\nout\n");
    }
}

// A file system mounted read-only: the place is named, not the file.
TEST(CliSaving, AReadOnlyPlaceIsNamedAndTheOldFileStays) {
    Fixtures f;
    for (const Output& o : OUTPUTS) {
        SCOPED_TRACE(o.what);
        const fs::path disk = f.dir / (std::string("ro-") + o.what), out = disk / "out";
        fs::create_directories(disk);
        const std::string script = "mount -t tmpfs -o size=512k tmpfs " + quote(disk) + " && " +
                                   "printf old > " + quote(out) + " && mount -o remount,ro " + quote(disk) + " && { " +
                                   quote(HM_CLI_PATH) + " " + o.command(f.dir.path, out) + "; echo \"exit $?\"; " +
                                   "cat " + quote(out) + "; echo; ls -a " + quote(disk) + "; }";
        const char* unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
        CommandResult r = run(std::string("timeout 60 ") + unshare + " sh -c " + quote(script));
        EXPECT_EQ(r.err, std::string(o.failed) + ": 読み取り専用の場所です。" + ORIGINAL_KEPT + "\n");
        EXPECT_EQ(r.out, "exit 1\nold\n.\n..\nout\n");
    }
}

// A save killed half-way leaves its temporary file; the next save into the
// folder removes ours once they are a day old, never a fresh one (a save
// under way) nor another user's.
TEST(CliSaving, TheNextSaveRemovesStaleTemporaryFiles) {
    TempDir dir("hm_cli_stale_");
    const fs::path out = dir / "doc.hmly";
    const fs::path stale = dir / ".doc.hmly.hmtmp.Ab12Cd", fresh = dir / ".doc.hmly.hmtmp.Ef34Gh",
                   others = dir / ".doc.hmly.hmtmp.Ij56Kl", not_ours = dir / ".doc.hmly.XyZ123";
    const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const fs::path& p : {stale, fresh, others, not_ours}) write_bytes(p, ByteVec(1000, 'x'));
    for (const fs::path& p : {stale, others, not_ours}) fs::last_write_time(p, two_days_ago);
    const bool root = ::geteuid() == 0;
    if (root) ASSERT_EQ(::chown(others.c_str(), 4321, 4321), 0);

    CommandResult r = cli("template 0 " + quote(out));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(not_ours));
    if (root) EXPECT_TRUE(fs::exists(others));
    EXPECT_TRUE(load_package(out));
}

// Readers open regular files only, at once: a pipe that nobody writes to
// would block an open, a device would be read without end.
TEST(CliSaving, ReadersRefusePipesDevicesAndFoldersAtOnce) {
    TempDir dir("hm_cli_special_");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    const std::string NOT_REGULAR = "通常のファイルではありません";
    const std::string out = quote(dir / "out");
    for (const std::string input : {"pipe", "folder", "/dev/zero"}) {
        const std::string in_path = input[0] == '/' ? input : (dir / input).string(), in = quote(in_path);
        const struct {
            std::string args;
            std::string err;
        } cases[] = {
            {"check " + in, "開くのに失敗しました: ファイルを開けませんでした（" + NOT_REGULAR + "）"},
            {"export " + in + " " + out, "PDF出力エラー: ファイルを開けませんでした（" + NOT_REGULAR + "）"},
            {"open-pdf " + in + " " + out, "PDFを開けませんでした: " + NOT_REGULAR},
            {"render " + in + " 0 1 " + out, "PDFを開けませんでした: " + NOT_REGULAR},
            {"pictures " + out + " " + in, "画像を読み込めませんでした: " + in_path + ": " + NOT_REGULAR},
        };
        for (const auto& c : cases) {
            const auto start = std::chrono::steady_clock::now();
            CommandResult r = cli(c.args);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.args;
            EXPECT_EQ(r.exit_code, 1) << c.args;
            EXPECT_EQ(r.err, c.err + "\n") << c.args;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A file beyond a reader's limit (sparse: it costs no disk) is refused
    // before anything is read.
    const fs::path huge = dir / "huge";
    std::ofstream(huge).flush();
    fs::resize_file(huge, MAX_PACKAGE_FILE + 1);
    const struct {
        std::string args;
        std::string err;
    } cases[] = {
        {"check " + quote(huge), "開くのに失敗しました: ファイルを開けませんでした（ファイルが大きすぎます）"},
        {"open-pdf " + quote(huge) + " " + out, "PDFを開けませんでした: ファイルが大きすぎます"},
        {"pictures " + out + " " + quote(huge), "画像を読み込めませんでした: " + huge.string() + ": ファイルが大きすぎます"},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        CommandResult r = cli(c.args);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.args;
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_EQ(r.err, c.err + "\n") << c.args;
    }
}

}  // namespace
