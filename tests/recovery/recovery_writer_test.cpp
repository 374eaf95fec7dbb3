// When copies are written, and the worker that writes and removes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "recovery/recovery_writer.h"
#include "recovery_support.h"

namespace {

using namespace hm;
using namespace hm::recovery_test;
using namespace std::chrono_literals;
using Clock = RecoverySchedule::Clock;

// ---- The schedule -----------------------------------------------------------

// Frames every 16 ms from `from` to `to`; the times at which a snapshot was
// taken. `changes` are edit times, noted in the frame they fall in.
std::vector<Clock::duration> run_frames(RecoverySchedule& s, std::vector<Clock::duration> changes,
                                        Clock::duration to) {
    const Clock::time_point t0{};
    std::vector<Clock::duration> taken;
    std::size_t next = 0;
    for (Clock::duration t{}; t <= to; t += 16ms) {
        while (next < changes.size() && changes[next] <= t) note_change(s, t0 + changes[next++]);
        if (take_snapshot_if_due(s, t0 + t)) taken.push_back(t);
    }
    return taken;
}

TEST(RecoverySchedule, NoChangeNoSnapshot) {
    RecoverySchedule s;
    EXPECT_FALSE(snapshot_due_at(s));
    EXPECT_TRUE(run_frames(s, {}, 60s).empty());
}

TEST(RecoverySchedule, ABurstOfEditsGivesOneSnapshotOnceItPauses) {
    RecoverySchedule s;
    std::vector<Clock::duration> burst;
    for (int i = 0; i <= 15; ++i) burst.push_back(i * 100ms);  // typing for 1.5 s
    const auto taken = run_frames(s, burst, 30s);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_GE(taken[0], 1500ms + s.quiet);
    EXPECT_LT(taken[0], 1500ms + s.quiet + 16ms);
}

TEST(RecoverySchedule, SteadyEditingStillGivesACopyEveryTenSeconds) {
    RecoverySchedule s;
    std::vector<Clock::duration> steady;
    for (int i = 0; i < 60; ++i) steady.push_back(i * 500ms);  // an edit every half second for 30 s
    const auto taken = run_frames(s, steady, 40s);
    // At about 10, 20.5 and 31 s: the pause after the last edit falls on
    // the third.
    ASSERT_EQ(taken.size(), 3u);
    for (Clock::duration change : steady) {
        auto in_copy = std::lower_bound(taken.begin(), taken.end(), change);
        ASSERT_NE(in_copy, taken.end());
        EXPECT_LE(*in_copy - change, s.limit + 16ms);
    }
}

TEST(RecoverySchedule, SavingClearsWhatIsOwed) {
    RecoverySchedule s;
    note_change(s, Clock::time_point{} + 1s);
    ASSERT_TRUE(snapshot_due_at(s));
    EXPECT_EQ(*snapshot_due_at(s), Clock::time_point{} + 1s + s.quiet);
    note_saved(s);
    EXPECT_FALSE(snapshot_due_at(s));
    EXPECT_FALSE(take_snapshot_if_due(s, Clock::time_point{} + 60s));
}

// ---- The writer ---------------------------------------------------------------

// A write step that holds the first write until released, recording the
// titles it wrote.
struct GatedWrites {
    std::mutex m;
    std::condition_variable cv;
    bool open = false, first_started = false;
    std::vector<std::string> titles;

    RecoveryWriter::WriteStep step() {
        return [this](const RecoverySlot& slot, const Document& doc, const RecoveryRecord& rec) {
            {
                std::unique_lock lock(m);
                first_started = true;
                cv.notify_all();
                cv.wait(lock, [this] { return open; });
                titles.push_back(doc.title);
            }
            return write_copy(slot, doc, rec);
        };
    }
    void wait_first() {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return first_started; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

TEST(RecoveryWriter, NewerSnapshotsReplaceOnesWaitingTheirTurn) {
    TempDir dir("hm_recovery_");
    GatedWrites gate;
    RecoveryWriter writer(recovery_slot(dir / "recovery"), gate.step());
    writer.submit(sample_document("1"), make_record(sample_document("1"), {}));
    gate.wait_first();  // the first is being written
    for (int i = 2; i <= 10; ++i) {
        const Document d = sample_document(std::to_string(i));
        writer.submit(copy(d), make_record(d, {}));
    }
    gate.release();
    writer.wait_idle();
    EXPECT_EQ(gate.titles, (std::vector<std::string>{"1", "10"}));
    const RecoveryWriterStats st = writer.stats();
    EXPECT_EQ(st.submitted, 10u);
    EXPECT_EQ(st.written, 2u);
    EXPECT_EQ(st.replaced, 8u);
    EXPECT_EQ(titles(list_copies(dir / "recovery")), (std::vector<std::string>{"10"}));
}

TEST(RecoveryWriter, ARemovalAskedDuringAWriteHappensAfterIt) {
    TempDir dir("hm_recovery_");
    GatedWrites gate;
    RecoveryWriter writer(recovery_slot(dir / "recovery"), gate.step());
    writer.submit(sample_document("書きかけ"), make_record(sample_document("書きかけ"), {}));
    gate.wait_first();
    writer.discard();
    gate.release();
    writer.wait_idle();
    EXPECT_TRUE(file_names(dir / "recovery").empty());
    EXPECT_EQ(writer.stats().written, 1u);
    EXPECT_EQ(writer.stats().removed, 1u);
}

TEST(RecoveryWriter, FailuresAreKeptNotThrown) {
    RecoveryWriter writer(RecoverySlot{"/proc/hm-no-such-folder/recovery", "1-1"});
    writer.submit(sample_document("a"), make_record(sample_document("a"), {}));
    writer.wait_idle();
    const RecoveryWriterStats st = writer.stats();
    EXPECT_EQ(st.failed, 1u);
    ASSERT_TRUE(st.last_error);
    EXPECT_FALSE(st.last_error->text.empty());
}

TEST(RecoveryWriter, FinishDoesWhatWaitsThenTakesNoMore) {
    TempDir dir("hm_recovery_");
    const RecoverySlot slot = recovery_slot(dir / "recovery");
    {
        RecoveryWriter writer(slot);
        writer.submit(sample_document("最後"), make_record(sample_document("最後"), {}));
        writer.finish();
        EXPECT_TRUE(fs::exists(copy_package_path(slot)));
        writer.discard();  // ignored: the worker has stopped
        writer.wait_idle();
    }
    EXPECT_TRUE(fs::exists(copy_package_path(slot)));
}

// The window's whole cycle, with the real clock's values made up: edits, a
// due snapshot, a save, edits, closing with "保存しない".
TEST(RecoveryWriter, CopiesComeWithChangesAndGoWithSaveAndDontSave) {
    TempDir dir("hm_recovery_");
    const fs::path folder = dir / "recovery";
    RecoverySchedule schedule;
    RecoveryWriter writer(recovery_slot(folder));
    Document doc = sample_document("作業中");
    const Clock::time_point t0{};

    // Nothing changed: nothing written, however long the window is open.
    EXPECT_FALSE(submit_if_due(schedule, writer, t0 + 1h, doc, std::nullopt));
    writer.wait_idle();
    EXPECT_FALSE(fs::exists(folder));

    note_change(schedule, t0 + 1s);
    EXPECT_FALSE(submit_if_due(schedule, writer, t0 + 2s, doc, std::nullopt));
    EXPECT_TRUE(submit_if_due(schedule, writer, t0 + 3s, doc, std::nullopt));
    writer.wait_idle();
    ASSERT_EQ(titles(list_copies(folder)), (std::vector<std::string>{"作業中"}));
    EXPECT_TRUE(list_copies(folder)[0].own);

    // Saved: the copy goes, and nothing is owed.
    note_saved(schedule);
    writer.discard();
    writer.wait_idle();
    EXPECT_TRUE(file_names(folder).empty());
    EXPECT_FALSE(submit_if_due(schedule, writer, t0 + 1h, doc, std::nullopt));

    // Changed again, then closed with "保存しない".
    doc.title = "保存しない文書";
    note_change(schedule, t0 + 2h);
    EXPECT_TRUE(submit_if_due(schedule, writer, t0 + 2h + 10s, doc, dir / "x.hmly"));
    writer.discard();
    writer.finish();
    EXPECT_TRUE(file_names(folder).empty());
    // The second snapshot was written, or dropped for the removal before its turn.
    EXPECT_EQ(writer.stats().written + writer.stats().replaced, 2u);
}

}  // namespace
