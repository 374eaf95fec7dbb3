// One file, one writer: the window holds an advisory lock on the file it has
// open, and notes its time and size so a change made elsewhere is seen before
// it is overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"

namespace hm {

// What a save compares against: the file's modification time and size as they
// were when it was opened or last saved.
struct FileStamp {
    std::int64_t mtime = 0;  // the file system's clock, in its own ticks
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` now; nothing when it is not there or not
// readable.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Whether the file changed on disk since `noted`. A file that is gone is not
// "changed": writing it again loses nothing of anyone's.
bool changed_on_disk(const std::optional<FileStamp>& noted, const std::optional<FileStamp>& now);

enum class LockOutcome {
    Locked,        // `lock` now holds the file
    HeldElsewhere, // another window (of any process) holds it
    NotLocked,     // cannot be locked (gone, read-only, a file system without locks)
};

class FileLock;
LockOutcome try_lock_file(const std::filesystem::path& path, FileLock& lock);

// An advisory lock held while the object lives. On Linux an open-file-
// description lock (fcntl F_OFD_SETLK), so it conflicts between windows of one
// process too and is not lost when the loader closes its own descriptor of the
// file; on Windows the file is kept open with sharing that denies writes.
class FileLock {
public:
    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool held() const;
    void release();

private:
    friend LockOutcome try_lock_file(const std::filesystem::path&, FileLock&);
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Takes the lock on `path` into `lock` (releasing what it held before).
LockOutcome try_lock_file(const std::filesystem::path& path, FileLock& lock);

// Only asks: true when another holder has the file now.
bool locked_elsewhere(const std::filesystem::path& path);

}  // namespace hm
