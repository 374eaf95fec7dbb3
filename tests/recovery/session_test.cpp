// The window's calls, in the order the window makes them.
#include <gtest/gtest.h>

#include "recovery/session.h"
#include "recovery_support.h"

namespace {

using namespace hm;
using namespace hm::recovery_test;
using namespace std::chrono_literals;
using Clock = RecoverySchedule::Clock;

// Time is made up by adding to t0, so no frame really waits. Copies, though, are written by the
// writer's worker, so the folder is only read after wait_idle() or recovery_end().
TEST(RecoverySession, EditSaveEditDontSave) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    RecoverySession s = start_recovery_session(folder);
    Document doc = sample_document("チラシ");
    const Clock::time_point t0 = Clock::now();

    EXPECT_FALSE(recovery_frame(s, t0 + 1h, doc, std::nullopt));  // no change, no copy
    recovery_note_change(s, t0);
    EXPECT_FALSE(recovery_frame(s, t0 + 1s, doc, std::nullopt));
    EXPECT_TRUE(recovery_frame(s, t0 + 2s, doc, std::nullopt));
    s.writer->wait_idle();
    EXPECT_EQ(titles(list_copies(folder)), (std::vector<std::string>{"チラシ"}));

    recovery_discard(s);  // saved
    s.writer->wait_idle();
    EXPECT_TRUE(file_names(folder).empty());

    // A change after the discard must start a new cycle. By t0 + 20s it is long due, so this one
    // frame submits it.
    recovery_note_change(s, t0 + 5s);
    EXPECT_TRUE(recovery_frame(s, t0 + 20s, doc, dir / "チラシ.hmly"));
    recovery_discard(s);  // "保存しない"
    // The flag says there is unsaved work, yet no copy may remain: the discard just before has
    // settled the change, and ending must not write it again.
    recovery_end(s, true, doc, dir / "チラシ.hmly");
    EXPECT_TRUE(file_names(folder).empty());
}

// Two sessions of one process share a folder. The first ends with a change noted, the second with
// the flag false and no change, and that second ending must also remove the copy the first one
// left.
TEST(RecoverySession, EndingKeepsUnsavedWorkAndDropsAClean) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    const Document doc = sample_document("未保存");
    {
        RecoverySession s = start_recovery_session(folder);
        recovery_note_change(s, Clock::now());
        recovery_end(s, true, doc, std::nullopt);  // ended before the copy was due
    }
    EXPECT_EQ(titles(list_copies(folder)), (std::vector<std::string>{"未保存"}));
    {
        RecoverySession s = start_recovery_session(folder);
        recovery_end(s, false, doc, std::nullopt);
    }
    EXPECT_TRUE(file_names(folder).empty());
}

TEST(RecoverySession, ReplacingTheDocumentKeepsTheOutgoingChanges) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    RecoverySession s = start_recovery_session(folder);
    recovery_note_change(s, Clock::now());
    // Called while the outgoing document can still be passed in. The hour-late frame below gets
    // the new document and must find nothing owed, or it would overwrite this copy.
    recovery_before_replace(s, sample_document("前の文書"), std::nullopt);
    recovery_after_replace(s);
    EXPECT_FALSE(recovery_frame(s, Clock::now() + 1h, sample_document("新しい文書"), std::nullopt));
    s.writer->wait_idle();
    EXPECT_EQ(titles(list_copies(folder)), (std::vector<std::string>{"前の文書"}));
}

TEST(RecoverySession, OffersRestoresAndDiscardsAtStart) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    ChildProcess gone;
    // The stamp is taken before the child ends, so the copies below belong to a process that is
    // gone and can be offered.
    const ProcessStamp dead = gone.stamp();
    gone.end();
    const Document kept = sample_document("続き");
    ASSERT_TRUE(write_copy_of(folder, dead, kept, dir / "続き.hmly", 20));
    // Same pid with another start value gives a second slot, so the two copies do not overwrite
    // each other.
    const ProcessStamp dead2{dead.pid, dead.start + 1};
    ASSERT_TRUE(write_copy_of(folder, dead2, sample_document("壊れた"), std::nullopt, 10));
    // Cutting the package to 64 bytes loses the ZIP directory at its end. The copy must still be
    // listed under its title and fail only when restored.
    fs::resize_file(copy_package_path(recovery_slot(folder, dead2)), 64);

    RecoverySession s = start_recovery_session(folder);
    std::vector<RecoveryCopy> offers = recovery_offers(s);
    ASSERT_EQ(titles(offers), (std::vector<std::string>{"続き", "壊れた"}));

    // "復元する" on the damaged one: its error, and it stays to be discarded.
    Result<RestoredCopy> bad = recovery_restore(s, offers[1]);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, "hmlyファイル(ZIP)の読み込みに失敗しました");
    ASSERT_TRUE(recovery_remove(offers[1]));  // "破棄する"

    // `offers` was listed before the removal, so index 0 still means the first copy.
    Result<RestoredCopy> good = recovery_restore(s, offers[0]);
    ASSERT_TRUE(good);
    EXPECT_TRUE(same_content(good->document, kept));
    EXPECT_EQ(good->document_path, dir / "続き.hmly");
    // Now this process's copy: nothing more to offer, and a crash now still
    // leaves it for the next start.
    EXPECT_TRUE(recovery_offers(s).empty());
    const std::vector<RecoveryCopy> all = list_copies(folder);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].own);

    // Saved later (Ctrl+S writes the user's file): the copy goes.
    recovery_discard(s);
    recovery_end(s, false, good->document, good->document_path);
    EXPECT_TRUE(file_names(folder).empty());
}

// With no folder to be found the session has no writer, and each later call must accept that: an
// hour-old change submits nothing, and ending with unsaved work returns normally.
TEST(RecoverySession, WithoutAFolderCopiesAreOff) {
    ScopedEnv xdg("XDG_STATE_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    RecoverySession s = start_recovery_session();
    EXPECT_FALSE(s.writer);
    recovery_note_change(s, Clock::now());
    EXPECT_FALSE(recovery_frame(s, Clock::now() + 1h, sample_document("a"), std::nullopt));
    EXPECT_TRUE(recovery_offers(s).empty());
    recovery_end(s, true, sample_document("a"), std::nullopt);
}

}  // namespace
