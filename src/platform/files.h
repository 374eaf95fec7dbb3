// Whole-file reads and writes. Reads take regular files only, up to a size
// limit; every write of an output goes through one save: a temporary file
// beside the target, renamed over it once complete, so a failed write never
// leaves a half-written file and never harms the one it was to replace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

// ---- Reading ----------------------------------------------------------------

inline constexpr std::uint64_t NO_SIZE_LIMIT = UINT64_MAX;

// The display text for a path that is a folder, a pipe or a device.
inline constexpr const char* NOT_REGULAR_TEXT = "通常のファイルではありません";

// Reads the whole file. Only a regular file is read: a folder, a FIFO or a
// device is refused at once (NotRegular, NOT_REGULAR_TEXT; a FIFO is opened
// without waiting for a writer). A file above `max_bytes`, or one that grows
// past it while read, is TooLarge as soon as that is known. Other error texts
// are the system's description; the kind tells a missing file (NotFound) from
// one that cannot be read.
Result<ByteVec> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = NO_SIZE_LIMIT);

#ifndef _WIN32
// Opens a regular file for reading without blocking on a FIFO; `fd_dir` and
// `flags` as openat takes them (O_NOFOLLOW to refuse a link). Returns the
// descriptor or the error read_file would give.
Result<int> open_regular_at(int fd_dir, const std::filesystem::path& path, int flags = 0);
// Reads an open file to its end, within `max_bytes`; `path` names it in
// messages. The descriptor stays open.
Result<ByteVec> read_open_file(int fd, const std::filesystem::path& path, std::uint64_t max_bytes = NO_SIZE_LIMIT);
#endif

// ---- Writing ----------------------------------------------------------------

// Who may read a file written here: anyone the umask lets (an ordinary new
// file), or the user alone (0600; private state such as recovery copies).
// A file that is replaced keeps its own mode, owner and group where allowed.
enum class FileAccess { Ordinary, OwnerOnly };

// A save under way: made by begin_save, finished by commit_save. Until then
// only the temporary file exists, and it goes when this does.
struct FileSave {
    std::filesystem::path target;  // where the file lands: the path with its links followed
    std::filesystem::path temp;    // beside the target, owner-only until committed
    FileAccess access = FileAccess::Ordinary;
    bool replaces = false;  // a file stands at `target` now
    unsigned mode = 0;      // that file's permission bits, owner and group
    long long owner = -1, group = -1;
    bool committed = false;

    FileSave() = default;
    FileSave(const FileSave&) = delete;
    FileSave& operator=(const FileSave&) = delete;
    ~FileSave();
};

// Checks what stands at `path` and makes the temporary file. A symbolic link
// is followed to its target (the link stays as it is); a read-only file
// (ReadOnly, "読み取り専用のファイルには保存できません") and anything that is
// not a regular file (NotRegular) are refused. Temporary files of ours older
// than a day in the target's folder (left by a killed save) are removed first.
Status begin_save(const std::filesystem::path& path, FileAccess access, FileSave& save);

// Gives the temporary file the replaced file's mode, owner and group (an
// ordinary new file's mode when there was none), makes it durable when `sync`,
// and renames it over the target; the rename is made durable too.
Status commit_save(FileSave& save, bool sync = true);

// A failure of the save worded for the user: the cause (errno `err`) and,
// when a file is being replaced, "元のファイルはそのまま残っています。".
Error save_failure(const FileSave& save, int err);
// The same for a failure that is not the system's (a library's, a limit).
Error save_failure(const FileSave& save, Error inner);

// A failed save worded for the caller's step with its cause still shown:
// "<text>（<cause>）", and the sentence about the original file kept last.
// A refused target (read-only, not a regular file, the input) is left as it is.
Error reword_save_failure(const Error& inner, const std::string& text);

// Writes bytes to path through begin_save and commit_save.
Status write_file_atomic(const std::filesystem::path& path, const ByteVec& bytes,
                         FileAccess access = FileAccess::Ordinary);

// An output that would replace the input (the same file, by identity: a
// link or another name of it counts) is refused with SameFile,
// "入力ファイルと同じ名前には書き出せません".
Status check_output_not_input(const std::filesystem::path& input, const std::filesystem::path& output);

// Makes a rename into `file`'s folder durable: without it a power cut can
// bring back the folder's old entry although the new file's bytes are on the
// disk. (Windows journals the rename itself: nothing to do there.)
void sync_folder_of(const std::filesystem::path& file);

// The marker in our temporary files' names: ".<name>.hmtmp.XXXXXX".
inline constexpr const char* TEMP_MARK = ".hmtmp.";

// The system's description of an errno value, and the kind it stands for.
std::string system_error_text(int err);
ErrorKind error_kind_of(int err, ErrorKind otherwise);

}  // namespace hm
