/*
 * Decides when a snapshot of the document is due and writes it on a worker thread, so the caller
 * does not wait for the disk. Edits stamp the schedule, submit_if_due hands over a copy once one
 * is due, and post leaves it in a one-place queue that run empties. The mutex guards the queue,
 * the flags and the counters, while the schedule has no lock and must stay on its caller's thread.
 */
#include "recovery/recovery_writer.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace hm {

// ---- The schedule -----------------------------------------------------------

void note_change(RecoverySchedule& s, RecoverySchedule::Clock::time_point t) {
    // Later edits leave this stamp alone, because the limit counts from the oldest change.
    if (!s.first_unwritten) s.first_unwritten = t;
    s.last_change = t;
}

void note_saved(RecoverySchedule& s) {
    s.first_unwritten.reset();
    s.last_change.reset();
}

std::optional<RecoverySchedule::Clock::time_point> snapshot_due_at(const RecoverySchedule& s) {
    if (!s.first_unwritten || !s.last_change) return std::nullopt;
    // With the default 2 s and 10 s, edits at 0, 1 and 2 s are due at min(4, 10) = 4 s. An edit
    // every second gives min(11, 10) = 10 s after the one at 9 s.
    return std::min(*s.last_change + s.quiet, *s.first_unwritten + s.limit);
}

bool take_snapshot_if_due(RecoverySchedule& s, RecoverySchedule::Clock::time_point now) {
    const auto due = snapshot_due_at(s);
    if (!due || now < *due) return false;
    // Clearing both stamps lets the next change start a fresh limit.
    note_saved(s);
    return true;
}

// ---- The writer ---------------------------------------------------------------

RecoveryWriter::RecoveryWriter(RecoverySlot slot, WriteStep write)
    : slot_(std::move(slot)), owner_(current_process()), write_(write ? std::move(write) : WriteStep(write_copy)) {}

RecoveryWriter::~RecoveryWriter() { finish(); }

void RecoveryWriter::submit(Document snapshot, RecoveryRecord record) {
    post(Job{std::move(snapshot), std::move(record)});
}

void RecoveryWriter::discard() { post(Job{std::nullopt, {}}); }

void RecoveryWriter::post(Job job) {
    std::optional<Job> dropped;  // let go of outside the lock
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || stopped_) return;
        if (job.snapshot) ++stats_.submitted;
        if (pending_ && pending_->snapshot) ++stats_.replaced;
        dropped = std::exchange(pending_, std::move(job));
        if (!thread_.joinable()) {
            try {
                // The new thread blocks on mutex_ until post lets go of it, so it finds the job
                // already in place.
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error& e) {
                pending_.reset();
                ++stats_.failed;
                stats_.last_error = make_error(ErrorKind::Internal, "復元用のコピーを書き込めませんでした", e.what());
                return;
            }
        }
    }
    wake_.notify_one();
}

void RecoveryWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        // The wait has ended, so no job here means stopping. A job queued before finish still gets
        // its turn.
        if (!pending_) break;
        Job job = std::move(*pending_);
        pending_.reset();
        busy_ = true;
        // Unlocked for the slow part, so post can queue a newer job meanwhile; busy_ keeps
        // wait_idle waiting.
        lock.unlock();

        // Noted now, because the snapshot is released before the counters are updated.
        const bool writing = job.snapshot.has_value();
        Status st;
        try {
            st = job.snapshot ? write_(slot_, *job.snapshot, job.record) : remove_copy(slot_);
        } catch (const std::exception& e) {
            st = make_error(ErrorKind::Internal, "復元用のコピーを書き込めませんでした", e.what());
        }
        // The snapshot may hold the last reference to pictures the document
        // has dropped since: they are freed here, not on the window's thread.
        job.snapshot.reset();

        lock.lock();
        busy_ = false;
        if (!st) {
            ++stats_.failed;
            stats_.last_error = st.error();
        } else if (writing) {
            ++stats_.written;
        } else {
            ++stats_.removed;
        }
        if (!pending_) idle_.notify_all();
    }
}

void RecoveryWriter::finish() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined without holding the lock, which run needs in order to end.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    stopped_ = true;
    idle_.notify_all();
}

void RecoveryWriter::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (!pending_ && !busy_) || stopped_; });
}

RecoveryWriterStats RecoveryWriter::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

bool submit_if_due(RecoverySchedule& schedule, RecoveryWriter& writer, RecoverySchedule::Clock::time_point now,
                   const Document& doc, const std::optional<std::filesystem::path>& document_path) {
    if (!take_snapshot_if_due(schedule, now)) return false;
    writer.submit(copy(doc), make_record(doc, document_path, writer.owner()));
    return true;
}

}  // namespace hm
