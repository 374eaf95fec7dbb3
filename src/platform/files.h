// Whole-file reads and writes. Writes go to a temporary file beside the target
// and are renamed over it, so a failed write never leaves a half-written file.
#pragma once

#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// Reads the whole file. The error text is the system's description; the kind
// tells a missing file (NotFound) from one that cannot be read.
Result<ByteVec> read_file(const std::filesystem::path& path);

// Who may read a file written here: anyone the umask lets (an ordinary new
// file), or the user alone (0600; private state such as recovery copies).
enum class FileAccess { Ordinary, OwnerOnly };

// Writes bytes to path via a sibling temporary file and a rename; the bytes
// reach the disk before the rename, and the rename reaches it after.
Status write_file_atomic(const std::filesystem::path& path, const ByteVec& bytes,
                         FileAccess access = FileAccess::Ordinary);

// Makes a rename into `file`'s folder durable: without it a power cut can
// bring back the folder's old entry although the new file's bytes are on the
// disk. (Windows journals the rename itself: nothing to do there.)
void sync_folder_of(const std::filesystem::path& file);

// A new, unique temporary path in the same folder as `target`
// (".name.XXXXXX.tmp"), created empty with owner-only permissions.
Result<std::filesystem::path> make_sibling_temp(const std::filesystem::path& target);

// The system's description of an errno value, and the kind it stands for.
std::string system_error_text(int err);
ErrorKind error_kind_of(int err, ErrorKind otherwise);

// Gives a file made by make_sibling_temp (owner-only) the permissions an
// ordinary new file gets, before it is renamed into place.
void set_new_file_permissions(const std::filesystem::path& path);

}  // namespace hm
