/*
 * Ties the snapshot schedule and the background writer into one session that a window drives
 * through edits, frames, document changes and exit. Edits only mark the schedule; the frame call
 * hands a due snapshot to the writer. Restoring loads a copy and then makes it this process's own.
 * Without a recovery folder the session has no writer, and its calls still work but store nothing.
 */
#include "recovery/session.h"

#include "platform/state_folder.h"

namespace hm {

RecoverySession start_recovery_session() {
    Result<std::filesystem::path> folder = recovery_folder();
    if (!folder) return {};
    return start_recovery_session(*folder);
}

RecoverySession start_recovery_session(const std::filesystem::path& folder) {
    RecoverySession s;
    s.writer = std::make_unique<RecoveryWriter>(recovery_slot(folder));
    return s;
}

void recovery_note_change(RecoverySession& s, RecoverySchedule::Clock::time_point now) {
    note_change(s.schedule, now);
}

bool recovery_frame(RecoverySession& s, RecoverySchedule::Clock::time_point now, const Document& doc,
                    const std::optional<std::filesystem::path>& document_path) {
    if (!s.writer) {
        // The schedule moves on even without a writer, so a due time does not stay in the past.
        take_snapshot_if_due(s.schedule, now);
        return false;
    }
    return submit_if_due(s.schedule, *s.writer, now, doc, document_path);
}

std::optional<Error> recovery_new_failure(RecoverySession& s) {
    if (!s.writer) return std::nullopt;
    const RecoveryWriterStats stats = s.writer->stats();
    // Totals are compared, so several failures between two calls give one report, the latest.
    if (stats.failed == s.failures_told) return std::nullopt;
    s.failures_told = stats.failed;
    return stats.last_error;
}

void recovery_before_replace(RecoverySession& s, const Document& outgoing,
                             const std::optional<std::filesystem::path>& document_path) {
    // The largest possible time makes an owed change due at once: an edit 1 second old need not
    // wait out the 2 quiet seconds.
    recovery_frame(s, RecoverySchedule::Clock::time_point::max(), outgoing, document_path);
}

void recovery_after_replace(RecoverySession& s) { note_saved(s.schedule); }

void recovery_discard(RecoverySession& s) {
    note_saved(s.schedule);
    if (s.writer) s.writer->discard();
}

void recovery_end(RecoverySession& s, bool unsaved_changes, const Document& doc,
                  const std::optional<std::filesystem::path>& document_path) {
    if (unsaved_changes) recovery_before_replace(s, doc, document_path);
    else recovery_discard(s);
    // The calls above only queue a job; finish blocks until it is done.
    if (s.writer) s.writer->finish();
}

std::vector<RecoveryCopy> recovery_offers(const RecoverySession& s) {
    if (!s.writer) return {};
    const std::filesystem::path& folder = s.writer->slot().folder;
    // Sweeping skips temporary files of running processes, so their writes are not disturbed.
    sweep_leftovers(folder);
    return copies_to_offer(folder, CopyCheck::Records);
}

Result<RestoredCopy> recovery_restore(RecoverySession& s, const RecoveryCopy& copy) {
    Result<RestoredCopy> restored = load_copy(copy);
    // A failed adoption does not change the result; the caller still gets the document.
    if (restored) recovery_adopt(s, copy, *restored);
    return restored;
}

void recovery_adopt(RecoverySession& s, const RecoveryCopy& copy, const RestoredCopy& restored) {
    if (!s.writer) return;
    // No write of ours may land between the rename and the new record.
    s.writer->wait_idle();
    // Cleared before adopting, so that the failure branch can mark a change that remains owed.
    note_saved(s.schedule);
    const RecoveryRecord record = make_record(restored.document, restored.document_path, s.writer->owner());
    if (Status st = adopt_copy(copy, s.writer->slot(), record); !st) {
        // The document is restored all the same; the next change writes a
        // copy of our own.
        note_change(s.schedule, RecoverySchedule::Clock::time_point{});
    }
}

Status recovery_remove(const RecoveryCopy& copy) { return remove_copy(copy.slot); }

}  // namespace hm
