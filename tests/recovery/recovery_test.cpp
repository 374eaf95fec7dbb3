// Recovery copies on disk: the folder, the record, writing, listing,
// restoring and the damaged cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>

#include "model/package.h"
#include "platform/state_folder.h"
#include "recovery/recovery.h"
#include "recovery_support.h"

namespace {

using namespace hm;
using namespace hm::recovery_test;
namespace fs = std::filesystem;

// ---- The folder -----------------------------------------------------------

TEST(RecoveryFolder, LinuxRules) {
    // nullopt stands for a variable that is not set, which differs from one set to an empty
    // string.
    struct Case {
        std::optional<std::string> xdg, home;
        std::string expected;
    };
    // An absolute first value wins even when there is no home. If it is unset, empty or relative,
    // the folder is built under home with .local/state. When home is missing or relative as well,
    // the answer is an empty path instead of one that depends on the current folder.
    const Case cases[] = {
        {"/x/state", "/home/u", "/x/state/hanamori-layout/recovery"},
        {std::nullopt, "/home/u", "/home/u/.local/state/hanamori-layout/recovery"},
        {"", "/home/u", "/home/u/.local/state/hanamori-layout/recovery"},
        {"relative/state", "/home/u", "/home/u/.local/state/hanamori-layout/recovery"},
        {"/x/state", std::nullopt, "/x/state/hanamori-layout/recovery"},
        {std::nullopt, std::nullopt, ""},
        {std::nullopt, "relative", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linux_recovery_folder(c.xdg, c.home).string(), c.expected)
            << (c.xdg ? *c.xdg : "(unset)") << " / " << (c.home ? *c.home : "(unset)");
}

TEST(RecoveryFolder, WindowsRules) {
    EXPECT_EQ(windows_recovery_folder("C:\\Users\\花子\\AppData\\Local"),
              "C:\\Users\\花子\\AppData\\Local\\Hanamori Layout\\recovery");
    // A backslash already at the end is not doubled, so "C:\\Local\\" and "C:\\Local" would lead
    // to the same folder name.
    EXPECT_EQ(windows_recovery_folder("C:\\Local\\"), "C:\\Local\\Hanamori Layout\\recovery");
    EXPECT_EQ(windows_recovery_folder(std::nullopt), "");
    EXPECT_EQ(windows_recovery_folder(""), "");
}

TEST(RecoveryFolder, FollowsTheEnvironment) {
    // Both variables are replaced for this test only. The destructors put back the values found
    // here, even after the set() calls further down.
    ScopedEnv xdg("XDG_STATE_HOME", "/tmp/hm-state");
    ScopedEnv home("HOME", "/tmp/hm-home");
    Result<fs::path> with_xdg = recovery_folder();
    ASSERT_TRUE(with_xdg);
    EXPECT_EQ(with_xdg->string(), "/tmp/hm-state/hanamori-layout/recovery");

    xdg.set(std::nullopt);
    Result<fs::path> without = recovery_folder();
    ASSERT_TRUE(without);
    EXPECT_EQ(without->string(), "/tmp/hm-home/.local/state/hanamori-layout/recovery");

    // With neither variable to go by, the function reports an error, where the pure rule above
    // gives an empty path.
    home.set(std::nullopt);
    Result<fs::path> none = recovery_folder();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "復元用のフォルダーが決められません");
}

TEST(RecoveryFolder, CopiesArePrivateWhateverTheUmask) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir.path / "state" / "hanamori-layout" / "recovery";
    // The umask belongs to the whole process, so it is put back right after the write and before
    // the first ASSERT, which could leave the test early. With a umask of 0 the system takes no
    // rights away, so the modes below must come from the writing code itself.
    const mode_t old = ::umask(0);  // the loosest: nothing taken away
    Status st = write_copy(recovery_slot(folder), sample_document("私的"), make_record(sample_document("私的"), {}));
    ::umask(old);
    ASSERT_TRUE(st) << st.error().text;
    // The outer folder did not exist either, so folders created on the way to the last one must be
    // private too.
    EXPECT_EQ(mode_of(dir.path / "state"), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(copy_package_path(recovery_slot(folder))), 0600u);
    EXPECT_EQ(mode_of(copy_record_path(recovery_slot(folder))), 0600u);

    // A folder that exists with wider rights is narrowed.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The folder stands at 0755 here, and the call has to bring it back to 0700.
    ASSERT_TRUE(make_private_folder(folder));
    EXPECT_EQ(mode_of(folder), 0700u);

    // A file where the folder should be is refused.
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(make_private_folder(dir / "file"));
}

// ---- The record -----------------------------------------------------------

TEST(RecoveryRecordText, RoundTripsAnyPathAndTitle) {
    // Each row is the document's path, its title, the time, and the owner's pid and start. A time
    // before 1970 and a start of 0 are legal and must survive the round trip.
    const RecoveryRecord records[] = {
        {std::nullopt, "無題", 1765832144, {1234, 5678}},
        {fs::path("/home/u/チラシ 100%.hmly"), "セール＝チラシ", 0, {1, 0}},
        // Newlines, '=' and bytes that are not UTF-8 are legal in Linux names.
        {fs::path(std::string("/tmp/a\nb=c%\x01\xff.hmly")), "行1\n行2", -5, {99, 1}},
        {std::nullopt, "", 7, {42, 42}},
    };
    for (const RecoveryRecord& r : records) {
        Result<RecoveryRecord> back = read_record_text(write_record_text(r));
        ASSERT_TRUE(back) << back.error().cause;
        EXPECT_EQ(back.value(), r);
    }
}

TEST(RecoveryRecordText, DamageIsAnErrorNeverAGuess) {
    // A valid record with a path, used to make the two shortened cases below by cutting its text.
    const std::string good = write_record_text({fs::path("/a.hmly"), "題", 10, {5, 6}});
    // The garbage row gives its length of 10 because a plain literal would end at the NUL and lose
    // the last two bytes. The written-out rows break one rule each: a pid of 0, a repeated pid,
    // %G1 which is not hexadecimal, %F with a digit missing, and %FF, which decodes to a byte that
    // is not UTF-8 and is refused in a title though a path may hold it. An empty path= is refused
    // as well, since a document without a path has no such line.
    const std::string cases[] = {
        "",
        std::string("garbage\0\xff\n", 10),
        good.substr(0, good.size() - 1),         // the end line cut short
        good.substr(0, good.find("path=")),      // cut before the path: no end line
        "hanamori-layout recovery record 1\nend\n",
        "hanamori-layout recovery record 2\npid=1\nstart=0\ntime=0\ntitle=a\nend\n",
        "hanamori-layout recovery record 1\npid=x\nstart=0\ntime=0\ntitle=a\nend\n",
        "hanamori-layout recovery record 1\npid=0\nstart=0\ntime=0\ntitle=a\nend\n",
        "hanamori-layout recovery record 1\npid=1\npid=2\nstart=0\ntime=0\ntitle=a\nend\n",
        "hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\ntitle=%G1\nend\n",
        "hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\ntitle=%F\nend\n",
        "hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\ntitle=%FF\nend\n",
        "hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\ntitle=a\npath=\nend\n",
        "hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\nno equals\ntitle=a\nend\n",
        "hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\ntitle=" + std::string(70000, 'a') + "\nend\n",
    };
    for (const std::string& text : cases) {
        Result<RecoveryRecord> r = read_record_text(text);
        // Only the first 80 bytes are printed, because one of the cases carries a title of 70000
        // characters.
        ASSERT_FALSE(r) << text.substr(0, 80);
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged);
        EXPECT_EQ(r.error().text, "復元用の記録が壊れています");
    }
    // Keys a later version may add are passed over.
    EXPECT_TRUE(read_record_text("hanamori-layout recovery record 1\npid=1\nstart=0\ntime=0\ntitle=a\nzoom=2\nend\n"));
}

// ---- Processes ------------------------------------------------------------

TEST(ProcessIdentity, TellsRunningEndedAndReusedIds) {
    // A pid alone cannot name a process, since the system hands ids out again. The stamp adds the
    // start time, and both must match for the process to count as running.
    const ProcessStamp self = current_process();
    EXPECT_EQ(self.pid, static_cast<std::uint64_t>(::getpid()));
    EXPECT_NE(self.start, 0u);
    EXPECT_TRUE(process_running(self));
    // The same id with another start time is another process.
    EXPECT_FALSE(process_running({self.pid, self.start + 1}));
    EXPECT_FALSE(process_running({0, 0}));

    ChildProcess child;
    // The stamp has to be taken before end(), which waits for the child and then resets its pid to
    // -1. A stamp asked for later would not describe this child.
    const ProcessStamp stamp = child.stamp();
    EXPECT_NE(stamp.start, 0u);
    EXPECT_TRUE(process_running(stamp));
    child.end();
    EXPECT_FALSE(process_running(stamp));
}

// ---- Writing, listing, restoring --------------------------------------------

TEST(RecoveryCopies, WrittenAsAnOrdinaryPackageThatNeverTouchesTheUsersFile) {
    TempDir dir("hm_recovery_");
    const fs::path users_file = dir / "flyer.hmly";
    const Document saved = sample_document("保存版");
    ASSERT_TRUE(save_package(saved, users_file));
    // The file's bytes are kept so that the check after write_copy notices any change, not only
    // one that alters the document.
    const std::string before = read_text(users_file);

    const Document edited = sample_document("編集中");
    const RecoverySlot slot = recovery_slot(dir / "recovery");
    // The record names the user's file as the document's path, but the copy itself goes to the
    // slot in the recovery folder.
    ASSERT_TRUE(write_copy(slot, edited, make_record(edited, users_file)));
    EXPECT_EQ(read_text(users_file), before);

    // Any ZIP reader reads the copy; it is the package the editor saves.
    auto listing = run_command("zipinfo -1 " + quote(copy_package_path(slot)));
    // zipinfo is a separate program and must be installed; with -1 it prints one bare name per
    // line. The sample document holds one picture, hence the single entry under images.
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_EQ(listing.out, "document.json\nimages/img1.bin\n");
    Result<Document> loaded = load_package(copy_package_path(slot));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(same_content(*loaded, edited));
    // Nothing of the write is left lying about.
    EXPECT_EQ(file_names(dir / "recovery"), (std::vector<std::string>{slot.id + ".hmly", slot.id + ".record"}));
}

TEST(RecoveryCopies, ALiveProcessesCopyIsLeftAloneADeadOnesIsOffered) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    const Document own = sample_document("自分の");
    // make_record stamps this copy with the current time, while the two below get 100 and 200.
    // That is why the list further down starts with it and goes on with 200 before 100.
    ASSERT_TRUE(write_copy(recovery_slot(folder), own, make_record(own, {})));

    ChildProcess other;  // another window, still open
    ASSERT_TRUE(write_copy_of(folder, other.stamp(), sample_document("別の窓"), std::nullopt, 100));

    ChildProcess gone;
    // Stamped while alive and ended before the write, so the copy looks like one left behind by a
    // crash.
    const ProcessStamp gone_stamp = gone.stamp();
    gone.end();
    ASSERT_TRUE(write_copy_of(folder, gone_stamp, sample_document("落ちた"), dir / "a.hmly", 200));

    const std::vector<RecoveryCopy> all = list_copies(folder);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(titles(all), (std::vector<std::string>{"自分の", "落ちた", "別の窓"}));  // newest first

    // Two of the three copies are held back: the one of this process and the one whose owner is
    // still running.
    std::vector<RecoveryCopy> offered = copies_to_offer(folder);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].record->title, "落ちた");
    EXPECT_FALSE(offered[0].error);

    // Once the other window ends, its copy is offered too.
    other.end();
    // The order is still newest first, 200 before 100, and this process's own copy stays out.
    EXPECT_EQ(titles(copies_to_offer(folder)), (std::vector<std::string>{"落ちた", "別の窓"}));
}

TEST(RecoveryCopies, RestoreWithAndWithoutAPath) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    ChildProcess gone;
    const ProcessStamp stamp = gone.stamp();
    gone.end();
    const Document doc = sample_document("名前あり");
    ASSERT_TRUE(write_copy_of(folder, stamp, doc, dir / "名前あり.hmly", 300));

    std::vector<RecoveryCopy> offered = copies_to_offer(folder);
    ASSERT_EQ(offered.size(), 1u);
    // The path and title come back along with the document, so the editor can go on saving under
    // the user's file name and not under that of the copy.
    Result<RestoredCopy> restored = load_copy(offered[0]);
    ASSERT_TRUE(restored) << restored.error().text;
    EXPECT_TRUE(same_content(restored->document, doc));
    EXPECT_EQ(restored->document_path, dir / "名前あり.hmly");
    EXPECT_EQ(restored->title, "名前あり");

    // Restored, it becomes this process's copy: nothing offered, one copy left.
    const RecoverySlot own = recovery_slot(folder);
    // Adopting moves the copy from the ended process's slot to this one's. Both files of the old
    // slot must go, or the same document would be offered again at the next start; the file list
    // below shows that only the new pair remains.
    ASSERT_TRUE(adopt_copy(offered[0], own, make_record(restored->document, restored->document_path)));
    EXPECT_TRUE(copies_to_offer(folder).empty());
    const std::vector<RecoveryCopy> all = list_copies(folder);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].own);
    EXPECT_EQ(all[0].record->document_path, dir / "名前あり.hmly");
    EXPECT_EQ(file_names(folder), (std::vector<std::string>{own.id + ".hmly", own.id + ".record"}));

    // A document never saved comes back without a path.
    ASSERT_TRUE(remove_copy(own));
    ASSERT_TRUE(write_copy_of(folder, stamp, sample_document("無題"), std::nullopt, 400));
    offered = copies_to_offer(folder);
    ASSERT_EQ(offered.size(), 1u);
    restored = load_copy(offered[0]);
    ASSERT_TRUE(restored);
    EXPECT_FALSE(restored->document_path);
    EXPECT_EQ(restored->title, "無題");
}

// A damaged record beside a package that loads is no loss: the package is
// offered under its own title. Only a copy whose work cannot be read is
// offered for removal alone.
TEST(RecoveryCopies, DamagedCopiesAreOfferedWithTheirErrorAndCanBeRemoved) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    ChildProcess gone;
    const ProcessStamp base = gone.stamp();
    gone.end();
    // Four dead copies under ids of the same ended process.
    const ProcessStamp truncated{base.pid, base.start + 1}, garbage{base.pid, base.start + 2},
        lost{base.pid, base.start + 3}, both{base.pid, base.start + 4};
    ASSERT_TRUE(write_copy_of(folder, truncated, sample_document("切れた"), std::nullopt, 10));
    ASSERT_TRUE(write_copy_of(folder, garbage, sample_document("壊れた記録"), fs::path("/home/a/b.hmly"), 20));
    ASSERT_TRUE(write_copy_of(folder, lost, sample_document("中身なし"), std::nullopt, 30));
    ASSERT_TRUE(write_copy_of(folder, both, sample_document("両方"), std::nullopt, 40));
    for (const ProcessStamp& s : {truncated, both}) {
        const fs::path cut = copy_package_path(recovery_slot(folder, s));
        fs::resize_file(cut, fs::file_size(cut) / 2);
    }
    for (const ProcessStamp& s : {garbage, both})
        std::ofstream(copy_record_path(recovery_slot(folder, s)), std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
    fs::remove(copy_package_path(recovery_slot(folder, lost)));

    // Read quickly, the records speak, and a package only where its record is damaged.
    std::vector<RecoveryCopy> quick = copies_to_offer(folder, CopyCheck::Records);
    ASSERT_EQ(quick.size(), 4u);
    std::map<std::string, RecoveryCopy> by_id;
    for (RecoveryCopy& c : quick) by_id[c.slot.id] = c;
    EXPECT_FALSE(by_id[recovery_slot(folder, truncated).id].error);
    const RecoveryCopy& stood_in = by_id[recovery_slot(folder, garbage).id];
    EXPECT_FALSE(stood_in.error);
    ASSERT_TRUE(stood_in.record);
    EXPECT_EQ(stood_in.record->title, "壊れた記録");
    EXPECT_FALSE(stood_in.record->document_path);  // the record held it, and the record is lost
    EXPECT_GT(stood_in.record->time, 0);
    ASSERT_TRUE(stood_in.record_error);
    EXPECT_EQ(stood_in.record_error->text, "復元用の記録が壊れています");
    EXPECT_EQ(by_id[recovery_slot(folder, lost).id].error->text, "復元用のコピーが見つかりません");
    EXPECT_EQ(by_id[recovery_slot(folder, both).id].error->text, "復元用の記録が壊れています");
    EXPECT_FALSE(by_id[recovery_slot(folder, both).id].record);

    // Restoring the cut one gives the package loader's own error.
    Result<RestoredCopy> r = load_copy(by_id[recovery_slot(folder, truncated).id]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "hmlyファイル(ZIP)の読み込みに失敗しました");
    r = load_copy(by_id[recovery_slot(folder, both).id]);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "復元用の記録が壊れています");
    r = load_copy(stood_in);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(r->title, "壊れた記録");
    EXPECT_EQ(r->document.pages[0].objs.size(), 2u);

    // Checked in full, the cut package is reported before anyone clicks.
    for (const RecoveryCopy& c : copies_to_offer(folder, CopyCheck::Packages))
        EXPECT_EQ(c.error.has_value(), c.slot.id != stood_in.slot.id) << c.slot.id;

    for (const RecoveryCopy& c : quick) ASSERT_TRUE(remove_copy(c.slot));
    EXPECT_TRUE(file_names(folder).empty());
}

TEST(RecoveryCopies, LeftoversOfEndedWritesAreSweptOthersKept) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    ASSERT_TRUE(make_private_folder(folder));
    ChildProcess gone;
    const ProcessStamp dead = gone.stamp();
    gone.end();
    const RecoverySlot dead_slot = recovery_slot(folder, dead), own = recovery_slot(folder);
    // Unfinished files are named with a dot, the slot id, the ending and a suffix. The two of the
    // ended process must go. The one of this process stays because its owner is running and may
    // still be writing it, and the last two names do not follow the pattern at all.
    const std::vector<std::string> names = {"." + dead_slot.id + ".hmly.Ab12Cd", "." + dead_slot.id + ".record.Xy34Zw",
                                            "." + own.id + ".hmly.Qq11Rr", "notes.txt", ".hidden"};
    for (const std::string& n : names) std::ofstream(folder / n) << "x";
    sweep_leftovers(folder);
    EXPECT_EQ(file_names(folder), (std::vector<std::string>{"." + own.id + ".hmly.Qq11Rr", ".hidden", "notes.txt"}));
    // Files of other names are never listed as copies.
    EXPECT_TRUE(list_copies(folder).empty());
    // A folder that does not exist yet counts as holding no copies, which is the normal state
    // before the first write.
    EXPECT_TRUE(list_copies(dir / "missing").empty());
}

}  // namespace

namespace {

// A process killed with SIGKILL in the middle of writing: the copy on disk is
// always a whole one (the last finished), and the leftovers are swept.
TEST(RecoveryCopies, KilledMidWriteLeavesTheLastWholeCopy) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    // Pictures large enough that a write takes a while.
    auto big = [](const std::string& title) {
        Document d = sample_document(title);
        ByteVec bytes(24 << 20);
        for (std::size_t i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<std::uint8_t>(i >> 12);
        add_image(d, std::move(bytes));
        return d;
    };
    const Document a = big("版A"), b = big("版B");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const RecoverySlot slot = recovery_slot(folder, current_process());
        for (int i = 0;; ++i) {
            const Document& d = i % 2 ? b : a;
            if (!write_copy(slot, d, make_record(d, std::nullopt, current_process()))) ::_exit(3);
        }
    }
    // Killed once a copy exists, and again at some moment inside a later write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (list_copies(folder).empty() && std::chrono::steady_clock::now() < deadline) ::usleep(2000);
    ::usleep(150000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    std::vector<RecoveryCopy> offered = copies_to_offer(folder, CopyCheck::Packages);
    ASSERT_EQ(offered.size(), 1u);
    ASSERT_FALSE(offered[0].error) << offered[0].error->text;
    Result<RestoredCopy> restored = load_copy(offered[0]);
    ASSERT_TRUE(restored);
    // Whole: one of the two versions exactly. (Its record, written beside it,
    // may still name the other when the kill fell between the two files.)
    const Document& expected = restored->document.title == "版A" ? a : b;
    EXPECT_TRUE(same_content(restored->document, expected)) << restored->document.title;

    sweep_leftovers(folder);
    EXPECT_EQ(file_names(folder),
              (std::vector<std::string>{offered[0].slot.id + ".hmly", offered[0].slot.id + ".record"}));
}

}  // namespace

namespace {

// Runs `work` in a child process as `uid` (root only); true when it succeeded.
bool as_user(uid_t uid, const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool ok = ::setgid(uid) == 0 && ::setuid(uid) == 0 && work();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The recovery folder and its files are taken only as what they are: a
// folder that is a link, a file that is a link and anything another user
// owns are never listed, read or removed.
TEST(RecoveryCopies, LinksAndOtherUsersFilesAreNeverListedReadOrRemoved) {
    TempDir dir("hm_recovery_links_");
    ChildProcess gone;
    const ProcessStamp base = gone.stamp();
    gone.end();
    const ProcessStamp mine{base.pid, base.start + 1}, linked{base.pid, base.start + 2},
        elsewhere{base.pid, base.start + 3}, theirs{base.pid, base.start + 4};

    // Our folder: one copy of ours, one whose two files are links to a copy
    // kept elsewhere.
    const fs::path folder = dir / "recovery", other_place = dir / "elsewhere";
    ASSERT_TRUE(write_copy_of(folder, mine, sample_document("自分の"), std::nullopt, 10));
    ASSERT_TRUE(write_copy_of(other_place, elsewhere, sample_document("よそ"), std::nullopt, 20));
    fs::create_symlink(copy_package_path(recovery_slot(other_place, elsewhere)), copy_package_path(recovery_slot(folder, linked)));
    fs::create_symlink(copy_record_path(recovery_slot(other_place, elsewhere)), copy_record_path(recovery_slot(folder, linked)));
    // A folder that is a link to a folder of copies.
    const fs::path link = dir / "link";
    fs::create_symlink(other_place, link);

    const bool root = ::geteuid() == 0;
    fs::path their_folder = dir / "theirs";
    if (root) {
        // Another user writes a copy in their own folder, opened to all, and
        // drops one of theirs into ours.
        fs::create_directories(their_folder);
        ASSERT_EQ(::chown(their_folder.c_str(), 4321, 4321), 0);
        ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
        ASSERT_TRUE(as_user(4321, [&] {
            if (!write_copy_of(their_folder, theirs, sample_document("他人の"), std::nullopt, 30)) return false;
            return ::chmod(their_folder.c_str(), 0755) == 0 &&
                   ::chmod(copy_package_path(recovery_slot(their_folder, theirs)).c_str(), 0644) == 0 &&
                   ::chmod(copy_record_path(recovery_slot(their_folder, theirs)).c_str(), 0644) == 0;
        }));
        for (const fs::path& p : {copy_package_path(recovery_slot(their_folder, theirs)),
                                  copy_record_path(recovery_slot(their_folder, theirs))})
            fs::copy_file(p, folder / p.filename());
        for (const fs::path& p : {copy_package_path(recovery_slot(folder, theirs)), copy_record_path(recovery_slot(folder, theirs))})
            ASSERT_EQ(::chown(p.c_str(), 4321, 4321), 0);
    }

    EXPECT_EQ(titles(copies_to_offer(folder, CopyCheck::Packages)), std::vector<std::string>{"自分の"});
    EXPECT_TRUE(list_copies(link).empty());
    if (root) {
        EXPECT_TRUE(list_copies(their_folder).empty());
        const fs::path their_link = dir / "their-link";
        fs::create_symlink(their_folder, their_link);
        EXPECT_TRUE(list_copies(their_link).empty());
        ASSERT_TRUE(remove_copy(recovery_slot(their_link, theirs)));
        ASSERT_TRUE(remove_copy(recovery_slot(their_folder, theirs)));
        EXPECT_EQ(file_names(their_folder).size(), 2u);
    }

    // Removing through links or of another user's copy removes nothing of theirs.
    ASSERT_TRUE(remove_copy(recovery_slot(link, elsewhere)));
    ASSERT_TRUE(remove_copy(recovery_slot(folder, linked)));
    EXPECT_EQ(file_names(other_place).size(), 2u);
    if (root) {
        ASSERT_TRUE(remove_copy(recovery_slot(folder, theirs)));
        EXPECT_TRUE(fs::exists(copy_package_path(recovery_slot(folder, theirs))));
    }
    // A copy reached through a link does not load.
    RecoveryCopy through;
    through.slot = recovery_slot(folder, linked);
    through.record = RecoveryRecord{std::nullopt, "t", 1, linked};
    EXPECT_FALSE(load_copy(through));

    // Writing a copy where a link stands replaces the link, not what it points to.
    const ProcessStamp over{base.pid, base.start + 5};
    std::ofstream(dir / "victim") << "v";
    fs::create_symlink(dir / "victim", copy_package_path(recovery_slot(folder, over)));
    ASSERT_TRUE(write_copy_of(folder, over, sample_document("上書き"), std::nullopt, 40));
    EXPECT_EQ(read_text(dir / "victim"), "v");
    EXPECT_FALSE(fs::is_symlink(copy_package_path(recovery_slot(folder, over))));
    EXPECT_EQ(mode_of(copy_package_path(recovery_slot(folder, over))), 0600u);
}
