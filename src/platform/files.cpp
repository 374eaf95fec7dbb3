/*
 * Loads whole files into memory and replaces files by writing a temporary sibling and renaming it
 * over the target. Thin per-platform wrappers give the reader one set of descriptor calls, while
 * the writer uses C streams and the helpers for temporary names, permissions and folder syncing.
 * Failures travel as errno values until read_error or write_error turns them into a kind, a text
 * for the user and a detail line with the path. Errno therefore has to be picked up before any
 * later call can change it.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "base/paths.h"
#include "platform/memory.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hm {

namespace fs = std::filesystem;

#ifndef _WIN32
// Reads the umask without setting it: umask() would have to change it for a
// moment, and another thread creating a file then would get mode 0666.
static mode_t process_umask() {
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
            // The value is octal text: a line ending in 0022 gives 022, and a new file then gets
            // 0666 & ~022 = 0644.
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(f);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(f);
    }
    return 022;  // the usual default where the kernel does not report it
}
#endif

std::string system_error_text(int err) {
    // The user reads these in the status bar, so the common ones are in
    // Japanese, as the system itself words them on a Japanese Windows.
    switch (err) {
        case ENOENT: return "ファイルまたはフォルダーが見つかりません";
        case EACCES:
        case EPERM: return "アクセスが拒否されました";
        case EISDIR: return "フォルダーです";
        case ENOTDIR: return "パスの途中がフォルダーではありません";
        case ENOSPC: return "ディスクの空き領域が不足しています";
        case EROFS: return "読み取り専用の場所です";
        case ENAMETOOLONG: return "ファイル名が長すぎます";
        case EIO: return "入出力エラーが発生しました";
        case EEXIST: return "同じ名前のファイルが既にあります";
        case ENOMEM: return "メモリが不足しています";
        default: return std::generic_category().message(err);
    }
}

// The caller passes the kind for everything not singled out here, so the same EACCES becomes
// Unreadable from a read and Unwritable from a write.
ErrorKind error_kind_of(int err, ErrorKind otherwise) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return ErrorKind::NotFound;
        case ENOMEM: return ErrorKind::TooLarge;
        default: return otherwise;
    }
}

static Error read_error(int err, const fs::path& path) {
    return make_error(error_kind_of(err, ErrorKind::Unreadable), system_error_text(err),
                      path_text(path) + ": " + std::generic_category().message(err));
}

static Error write_error(int err, const fs::path& path) {
    return make_error(error_kind_of(err, ErrorKind::Unwritable), system_error_text(err),
                      path_text(path) + ": " + std::generic_category().message(err));
}

namespace {

#ifdef _WIN32
using FileSize = long long;
int open_for_reading(const fs::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
// Only a regular file reports a size; other kinds give 0, which sends read_file straight to its
// read-to-the-end loop.
bool file_facts(int fd, bool& is_dir, FileSize& size) {
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0) return false;
    is_dir = (st.st_mode & _S_IFMT) == _S_IFDIR;
    size = (st.st_mode & _S_IFMT) == _S_IFREG ? st.st_size : 0;
    return true;
}
// Requests are capped at 1 GiB because _read takes an unsigned count and returns an int. A larger
// file simply takes several calls.
long long read_some(int fd, void* into, std::size_t n) {
    return ::_read(fd, into, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
void close_file(int fd) { ::_close(fd); }
#else
using FileSize = off_t;
int open_for_reading(const fs::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
bool file_facts(int fd, bool& is_dir, FileSize& size) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    is_dir = S_ISDIR(st.st_mode);
    size = S_ISREG(st.st_mode) ? st.st_size : 0;  // other kinds are read to their end
    return true;
}
// A read interrupted by a signal before any data arrived is repeated. Otherwise the result is a
// byte count, 0 at the end of the file, or -1 with errno set, and it may be less than was asked
// for.
long long read_some(int fd, void* into, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(fd, into, std::min<std::size_t>(n, std::size_t{1} << 30));
        if (got >= 0 || errno != EINTR) return got;
    }
}
void close_file(int fd) { ::close(fd); }
#endif

struct FileCloser {
    int fd;
    ~FileCloser() { close_file(fd); }
};

}  // namespace

Result<ByteVec> read_file(const fs::path& path) {
    int fd = open_for_reading(path);
    if (fd < 0) return read_error(errno, path);
    // Closes the descriptor on each return below. The error is built from errno before this
    // destructor runs, so closing cannot disturb it.
    FileCloser closer{fd};
    bool is_dir = false;
    FileSize size = 0;
    if (!file_facts(fd, is_dir, size)) return read_error(errno, path);
    // On POSIX a folder opens for reading without complaint, so it is turned away here with its
    // own message.
    if (is_dir) return read_error(EISDIR, path);
    // Running out of memory ends as ENOMEM, and so as TooLarge, whether the size check finds it or
    // an allocation throws, including one made while the tail grows the buffer.
    try {
        // Read straight into a buffer of the file's size, then on to the end:
        // the file may have grown, or may not know its size (a pipe).
        if (static_cast<std::uint64_t>(size) > ByteVec().max_size()) return read_error(ENOMEM, path);
        ByteVec bytes;
        bytes.reserve(static_cast<std::size_t>(size));
        // Given between reserve and resize: the memory already exists, but nothing here has
        // written to it yet.
        advise_huge_pages(bytes.data(), static_cast<std::size_t>(size));
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t have = 0;
        while (have < bytes.size()) {
            long long got = read_some(fd, bytes.data() + have, bytes.size() - have);
            if (got < 0) return read_error(errno, path);
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
        }
        // A file that shrank while being read ends early: with 100 bytes expected and 60
        // delivered, the result is cut to 60.
        bytes.resize(have);
        // Skipped after a short read, since the end was already seen. A pipe has size 0, so the
        // loop above does not run and all its data arrives here in pieces of up to 64 KiB.
        if (have == static_cast<std::size_t>(size)) {
            std::uint8_t more[65536];
            for (;;) {
                long long got = read_some(fd, more, sizeof more);
                if (got < 0) return read_error(errno, path);
                if (got == 0) break;
                bytes.insert(bytes.end(), more, more + got);
            }
        }
        return bytes;
    } catch (const std::bad_alloc&) {
        return read_error(ENOMEM, path);
    }
}

// Staying in the target's folder keeps the later rename within one file system, where it can
// replace the target in one step. For a/b.txt the name is a/.b.txt. plus six generated characters.
// The file is left closed, and the caller must rename or remove it.
Result<fs::path> make_sibling_temp(const fs::path& target) {
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
#ifdef _WIN32
    // Wide throughout: a narrow name would go through the ANSI code page.
    std::wstring templ = (dir / (L"." + target.filename().wstring() + L".XXXXXX")).wstring();
    if (_wmktemp_s(templ.data(), templ.size() + 1) != 0) return write_error(errno, templ);
    // _wmktemp_s only picks a name; the x mode creates the file and fails if someone else has made
    // it in the meantime.
    std::FILE* f = ::_wfopen(templ.c_str(), L"wbx");
    if (!f) return write_error(errno, templ);
    std::fclose(f);
    return fs::path(templ);
#else
    std::string templ = (dir / ("." + target.filename().native() + ".XXXXXX")).native();
    int fd = ::mkstemp(templ.data());
    if (fd < 0) return write_error(errno, templ);
    ::close(fd);
    return fs::path(templ);
#endif
}

void set_new_file_permissions(const fs::path& path) {
#ifndef _WIN32
    // mkstemp creates 0600; a new file normally gets 0666 less the umask.
    ::chmod(path.c_str(), 0666 & ~process_umask());
#else
    (void)path;
#endif
}

void sync_folder_of(const fs::path& file) {
#ifndef _WIN32
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Nothing is reported to the caller: by this point write_file_atomic has already renamed the
    // file into place.
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the file itself is already whole
    ::close(fd);
#else
    (void)file;
#endif
}

// The order carries the guarantee: write, flush, sync, close, set permissions, rename, sync the
// folder. Until the rename the target is untouched, and a failure before or at it goes through
// fail, which removes the temporary file.
Status write_file_atomic(const fs::path& path, const ByteVec& bytes, FileAccess access) {
    auto tmp = make_sibling_temp(path);
    if (!tmp) return tmp.error();
    const fs::path& tmp_path = tmp.value();
    // The code comes in as a parameter because removing the file may overwrite errno. The error
    // names the target, not the temporary path, which means nothing to the user.
    auto fail = [&](int err) -> Status {
        std::error_code ec;
        fs::remove(tmp_path, ec);
        return write_error(err, path);
    };
    {
#ifdef _WIN32
        std::FILE* f = ::_wfopen(tmp_path.c_str(), L"wb");
#else
        std::FILE* f = std::fopen(tmp_path.c_str(), "wb");
#endif
        if (!f) return fail(errno);
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        int err = errno;
        // fwrite may leave data in the stream's buffer, so a full disk can first show up here. The
        // flush must also precede fsync, which covers only what the system has received.
        if (std::fflush(f) != 0) { ok = false; err = errno; }
#ifndef _WIN32
        if (ok && ::fsync(fileno(f)) != 0) { ok = false; err = errno; }
#endif
        // fclose runs even after an earlier failure, so the stream is released, but its own error
        // counts only if nothing failed before it.
        if (std::fclose(f) != 0 && ok) { ok = false; err = errno; }
        // A failed call need not have set errno; EIO keeps the error from reading as success.
        if (!ok) return fail(err ? err : EIO);
    }
    // Done before the rename, so the target never appears under its final name with the temporary
    // file's 0600 mode.
    if (access == FileAccess::Ordinary) set_new_file_permissions(tmp_path);
    std::error_code ec;
    fs::rename(tmp_path, path, ec);
    if (ec) return fail(ec.value());
    sync_folder_of(path);
    return {};
}

}  // namespace hm
