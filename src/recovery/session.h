// The window's side of recovery copies in a few calls: one session per
// window, told about changes, saves and the end, asked once a frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "recovery/recovery.h"
#include "recovery/recovery_writer.h"

namespace hm {

struct RecoverySession {
    RecoverySchedule schedule;
    // Null when copies are off (no state folder, or a test's window).
    std::unique_ptr<RecoveryWriter> writer;
    // Failed writes already told to the user.
    std::uint64_t failures_told = 0;
};

// This process's session in the platform's recovery folder; copies are off
// when there is none. The folder is made when the first copy is written.
RecoverySession start_recovery_session();
RecoverySession start_recovery_session(const std::filesystem::path& folder);

// ---- While the window runs ----------------------------------------------------

// The document was edited (every place that sets the unsaved mark).
void recovery_note_change(RecoverySession& s, RecoverySchedule::Clock::time_point now);

// Once a frame, after the frame's edits: hands a snapshot to the worker when
// one is due. True when one went.
bool recovery_frame(RecoverySession& s, RecoverySchedule::Clock::time_point now, const Document& doc,
                    const std::optional<std::filesystem::path>& document_path);

// A write or removal that failed since the last call: the user should know
// that the work is not being kept safe (a full disk, a folder taken away).
std::optional<Error> recovery_new_failure(RecoverySession& s);

// Another document is about to take over: changes not yet in the copy go in
// now, so the outgoing work stays recoverable until the new document's first
// change replaces the copy.
void recovery_before_replace(RecoverySession& s, const Document& outgoing,
                             const std::optional<std::filesystem::path>& document_path);
// The new document is in, unchanged: nothing is owed for it.
void recovery_after_replace(RecoverySession& s);

// Saved successfully, or "保存しない" at the close prompt: the copy goes.
void recovery_discard(RecoverySession& s);

// The program ends normally. Without unsaved changes the copy goes; with
// them (ended without the prompt) changes not yet in the copy go in. Waits
// for the worker either way.
void recovery_end(RecoverySession& s, bool unsaved_changes, const Document& doc,
                  const std::optional<std::filesystem::path>& document_path);

// ---- At start -----------------------------------------------------------------

// Copies left by processes that no longer run, newest first, after sweeping
// the leftovers of their writes. Quick: only the records are read.
std::vector<RecoveryCopy> recovery_offers(const RecoverySession& s);

// "復元する": the copy's document, path and title; the copy becomes this
// process's own, so it stays safe until the document is saved. The window
// then opens the document with the path, an empty history and the unsaved
// mark set. A damaged copy gives its error and is left where it is.
Result<RestoredCopy> recovery_restore(RecoverySession& s, const RecoveryCopy& copy);

// The same in two steps, so the slow one can run on a worker: load_copy
// (recovery.h) reads the copy; then, in the window's thread, this makes it
// our own.
void recovery_adopt(RecoverySession& s, const RecoveryCopy& copy, const RestoredCopy& restored);

// "破棄する".
Status recovery_remove(const RecoveryCopy& copy);

}  // namespace hm
