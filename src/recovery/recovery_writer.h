// When recovery copies are written, and the worker that writes them. The
// window tells the schedule about changes and saves; once a snapshot is due
// it hands a copy of the document to the writer (copies share the picture
// bytes, so that costs microseconds) and the worker thread writes it while
// the window keeps drawing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "recovery/recovery.h"

namespace hm {

// ---- The schedule -----------------------------------------------------------

// Plain state, driven by the caller's clock. A burst of edits gives one
// snapshot, once the edits pause for `quiet`; steady editing still gives one
// every `limit`, so no change waits longer than that to be in a copy.
struct RecoverySchedule {
    using Clock = std::chrono::steady_clock;
    Clock::duration quiet = std::chrono::seconds(2);
    Clock::duration limit = std::chrono::seconds(10);
    std::optional<Clock::time_point> first_unwritten;  // oldest change not in a snapshot
    std::optional<Clock::time_point> last_change;
};

// The document changed at t.
void note_change(RecoverySchedule& s, RecoverySchedule::Clock::time_point t);
// Saved, discarded or replaced by an unchanged document: nothing is owed.
void note_saved(RecoverySchedule& s);
// When the next snapshot is due; none while nothing has changed. The window's
// event loop wakes up by then.
std::optional<RecoverySchedule::Clock::time_point> snapshot_due_at(const RecoverySchedule& s);
// True when a snapshot is due at `now`; the caller takes it at once, and the
// schedule counts the changes so far as written.
bool take_snapshot_if_due(RecoverySchedule& s, RecoverySchedule::Clock::time_point now);

// ---- The writer ---------------------------------------------------------------

struct RecoveryWriterStats {
    std::uint64_t submitted = 0;
    std::uint64_t written = 0;   // copies written
    std::uint64_t replaced = 0;  // snapshots dropped, before their turn, for a newer job
    std::uint64_t removed = 0;   // removals done
    std::uint64_t failed = 0;
    std::optional<Error> last_error;  // of the last write or removal that failed
};

// One worker thread, started on first use, doing one job at a time: write the
// newest snapshot, or remove the copy. A job waiting its turn is replaced by
// a newer one; a job under way is never cut short, so a removal asked for
// during a write happens right after it.
class RecoveryWriter {
public:
    using WriteStep = std::function<Status(const RecoverySlot&, const Document&, const RecoveryRecord&)>;

    // `write` is for tests; it defaults to write_copy.
    explicit RecoveryWriter(RecoverySlot slot, WriteStep write = {});
    // Finishes what is waiting (see finish).
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    const RecoverySlot& slot() const { return slot_; }
    // This process, as its records name it (read once: it costs a file read).
    const ProcessStamp& owner() const { return owner_; }

    // Hands over a snapshot; returns at once.
    void submit(Document snapshot, RecoveryRecord record);
    // The copy is to go (saved, "保存しない", or closing without changes);
    // a snapshot waiting to be written is dropped.
    void discard();
    // Does the waiting job and stops the worker; blocks until then. The
    // writer takes no more jobs afterwards. For the end of the program.
    void finish();
    // Blocks until nothing waits or runs.
    void wait_idle();

    RecoveryWriterStats stats() const;

private:
    struct Job {
        std::optional<Document> snapshot;  // none: remove the copy
        RecoveryRecord record;
    };
    void post(Job job);
    void run();

    RecoverySlot slot_;
    ProcessStamp owner_;
    WriteStep write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Job> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
    RecoveryWriterStats stats_;
    std::thread thread_;
};

// Once a frame, after the frame's edits: a snapshot of `doc` goes to the
// writer when the schedule says one is due. True when one went.
bool submit_if_due(RecoverySchedule& schedule, RecoveryWriter& writer, RecoverySchedule::Clock::time_point now,
                   const Document& doc, const std::optional<std::filesystem::path>& document_path);

}  // namespace hm
