// Recovery copies: while a document has unsaved changes, a copy of it is kept
// in the user's state folder, so work survives a crash, a killed process or a
// power cut, and the next start can offer it back.
//
// A copy is two files named after the process that wrote it, <id> being
// "<pid>-<start time>":
//   <id>.hmly    the document as an ordinary package (never the user's file)
//   <id>.record  what the window shows and needs to restore it: the document's
//                path (or none), its title, the time and the writing process
// Each is written to a temporary file and renamed into place. The folder is
// private to the user (0700), the files too (0600). The folder is opened
// without following a link, and its files through it, also without: a
// file that is a link, or that belongs to another user, is never listed,
// read or removed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/document.h"
#include "platform/process_identity.h"

namespace hm {

// ---- Where copies live ------------------------------------------------------

// This process's place for its one copy.
struct RecoverySlot {
    std::filesystem::path folder;
    std::string id;  // "<pid>-<start time>"
};

// The slot of the process with this stamp (this process's by default).
RecoverySlot recovery_slot(const std::filesystem::path& folder, const ProcessStamp& owner = current_process());
std::filesystem::path copy_package_path(const RecoverySlot& slot);
std::filesystem::path copy_record_path(const RecoverySlot& slot);

// ---- The record ---------------------------------------------------------------

struct RecoveryRecord {
    std::optional<std::filesystem::path> document_path;  // none: never saved
    std::string title;                                    // the document's title
    std::int64_t time = 0;                                // when written, Unix seconds
    ProcessStamp owner;                                   // the process that wrote it
    friend bool operator==(const RecoveryRecord&, const RecoveryRecord&) = default;
};

// A record of the open document, now, written by `owner`.
RecoveryRecord make_record(const Document& doc, const std::optional<std::filesystem::path>& document_path,
                           const ProcessStamp& owner = current_process());

// Lines of key=value between a header line and an "end" line; values are
// percent-escaped where they hold '%' or control characters, paths kept as
// the system's own bytes.
std::string write_record_text(const RecoveryRecord& record);
// Damaged (a missing line, a bad number, no "end", a title that is not UTF-8,
// anything over 64 KiB): ErrorKind::Damaged, "復元用の記録が壊れています".
Result<RecoveryRecord> read_record_text(std::string_view text);

// ---- Writing and removing -----------------------------------------------------

// Writes the document as the slot's package, then its record; the folder is
// made private first. Each file replaces the previous one only once it is
// complete and on the disk.
Status write_copy(const RecoverySlot& slot, const Document& doc, const RecoveryRecord& record);

// Removes the slot's package, record and any temporary file a write left;
// a copy that is not there is no failure.
Status remove_copy(const RecoverySlot& slot);

// ---- Finding copies -----------------------------------------------------------

struct RecoveryCopy {
    RecoverySlot slot;
    // None when missing or damaged and the package does not load either;
    // a package that loads without its record gets one made from it (its
    // title, the package's time, no document path).
    std::optional<RecoveryRecord> record;
    std::optional<Error> record_error;  // the record's own damage, when the package stood in for it
    // Why it cannot be restored: the record missing or damaged, the package
    // missing or (when checked) unreadable. Such a copy can only be removed.
    std::optional<Error> error;
    bool owner_running = false;  // its process still runs: not offered
    bool own = false;            // this process's own copy
};

enum class CopyCheck {
    Records,   // read the records only: quick, for the start of the window
    Packages,  // load every package too, so damage inside it is reported
};

// Every copy in the folder, newest first (copies without a readable record
// last). A missing folder is an empty list.
std::vector<RecoveryCopy> list_copies(const std::filesystem::path& folder, CopyCheck check = CopyCheck::Records);

// The copies to offer at start: those whose process no longer runs.
std::vector<RecoveryCopy> copies_to_offer(const std::filesystem::path& folder,
                                          CopyCheck check = CopyCheck::Records);

// Removes temporary files that writes of ended processes left behind.
void sweep_leftovers(const std::filesystem::path& folder);

// ---- Restoring ----------------------------------------------------------------

struct RestoredCopy {
    Document document;
    std::optional<std::filesystem::path> document_path;  // the user's file, if it had one
    std::string title;
};

// The copy's document, its path and title. The error of a damaged copy: the
// record's, or the package loader's own.
Result<RestoredCopy> load_copy(const RecoveryCopy& copy);

// After a restore: the copy becomes this process's own (its package renamed
// into `own`, a new record written), so it stays safe until the restored
// document is saved or discarded, with no moment without a copy.
Status adopt_copy(const RecoveryCopy& copy, const RecoverySlot& own, const RecoveryRecord& record);

}  // namespace hm
