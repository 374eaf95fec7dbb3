#include "platform/file_lock.h"

#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace hm {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(time.time_since_epoch().count()), size};
}

bool changed_on_disk(const std::optional<FileStamp>& noted, const std::optional<FileStamp>& now) {
    return noted && now && *noted != *now;
}

FileLock::FileLock(FileLock&& other) noexcept {
#ifdef _WIN32
    std::swap(handle_, other.handle_);
#else
    std::swap(fd_, other.fd_);
#endif
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
#ifdef _WIN32
        std::swap(handle_, other.handle_);
#else
        std::swap(fd_, other.fd_);
#endif
    }
    return *this;
}

FileLock::~FileLock() { release(); }

#ifdef _WIN32

bool FileLock::held() const { return handle_ != nullptr; }

void FileLock::release() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

LockOutcome try_lock_file(const std::filesystem::path& path, FileLock& lock) {
    lock.release();
    // Write access asked, write sharing refused: a second window asking the
    // same is refused. Delete sharing lets our own save rename over the file.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? LockOutcome::HeldElsewhere : LockOutcome::NotLocked;
    lock.handle_ = h;
    return LockOutcome::Locked;
}

bool locked_elsewhere(const std::filesystem::path& path) {
    FileLock probe;
    return try_lock_file(path, probe) == LockOutcome::HeldElsewhere;
}

#else

bool FileLock::held() const { return fd_ >= 0; }

void FileLock::release() {
    if (fd_ >= 0) close(fd_);  // the lock goes with its open file description
    fd_ = -1;
}

namespace {

struct flock whole_file(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

}  // namespace

LockOutcome try_lock_file(const std::filesystem::path& path, FileLock& lock) {
    lock.release();
    // O_NONBLOCK: a FIFO put at the path must not hang the open.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A file we may not write: we cannot hold it, but can still say
        // whether someone else does.
        return locked_elsewhere(path) ? LockOutcome::HeldElsewhere : LockOutcome::NotLocked;
    }
    struct flock fl = whole_file(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        const int err = errno;
        close(fd);
        return err == EAGAIN || err == EACCES ? LockOutcome::HeldElsewhere : LockOutcome::NotLocked;
    }
    lock.fd_ = fd;
    return LockOutcome::Locked;
}

bool locked_elsewhere(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    // Would a write lock of ours conflict? A reader's descriptor can ask.
    struct flock fl = whole_file(F_WRLCK);
    const bool held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    close(fd);
    return held;
}

#endif

}  // namespace hm
