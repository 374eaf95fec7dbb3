/*
 * Reads whole files into memory under a byte limit, and saves by writing a temporary file beside
 * the target and renaming it into place. Reading opens the path, checks on the open descriptor
 * that it is a regular file, then reads to its end. A save runs in order: begin_save settles the
 * target and creates the temporary file, the caller fills it by name, and commit_save renames it
 * over the target. The FileSave passed between them carries the paths, mode and ownership, and its
 * destructor deletes a temporary file that was not committed. System error numbers become an Error
 * with an error kind, a Japanese text for the user and a detail holding the path.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "platform/memory.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* READ_ONLY_TEXT = "読み取り専用のファイルには保存できません";
constexpr const char* SAME_FILE_TEXT = "入力ファイルと同じ名前には書き出せません";
// reword_save_failure finds this sentence again by comparing the end of a message, so save_failure
// must append exactly this constant after a "。".
constexpr const char* ORIGINAL_KEPT = "元のファイルはそのまま残っています。";
// A temporary file of ours this old belongs to a save that will never finish.
constexpr auto STALE_AFTER = std::chrono::hours(24);

}  // namespace

#ifndef _WIN32
// Reads the umask without setting it: umask() would have to change it for a
// moment, and another thread creating a file then would get mode 0666.
static mode_t process_umask() {
    // The kernel prints the mask in octal, hence %o: a line with 0022 gives 022, and commit_save
    // then creates new files with 0666 & ~022 = 0644.
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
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

// Codes not listed fall through to the C library's own message, which need not be Japanese. EDQUOT
// and ELOOP are guarded because a platform may not define them.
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
#ifdef EDQUOT
        case EDQUOT: return "ディスクの使用量の上限に達しました";
#endif
        case EFBIG: return "ファイルが大きすぎます";
        case EROFS: return "読み取り専用の場所です";
        case ENAMETOOLONG: return "ファイル名が長すぎます";
        case EIO: return "入出力エラーが発生しました";
        case EEXIST: return "同じ名前のファイルが既にあります";
        case ENOMEM: return "メモリが不足しています";
#ifdef ELOOP
        case ELOOP: return "シンボリックリンクが多すぎるか、循環しています";
#endif
        default: return std::generic_category().message(err);
    }
}

// The caller's `otherwise` decides the codes that mean different things for reading and writing:
// EACCES becomes Unreadable from read_error but Unwritable from write_error. ENOMEM counts as
// TooLarge, so running out of memory on a file is reported with the same kind as exceeding the
// byte limit.
ErrorKind error_kind_of(int err, ErrorKind otherwise) {
    switch (err) {
        case ENOENT:
        case ENOTDIR: return ErrorKind::NotFound;
        case ENOMEM: return ErrorKind::TooLarge;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return ErrorKind::NoSpace;
        case EROFS: return ErrorKind::ReadOnly;
        default: return otherwise;
    }
}

// The second argument is what the user reads; the third is the detail, with the path and the C
// library's wording. Pass errno saved straight after the failing call, since a later call such as
// close may overwrite it.
static Error read_error(int err, const fs::path& path) {
    return make_error(error_kind_of(err, ErrorKind::Unreadable), system_error_text(err),
                      path_text(path) + ": " + std::generic_category().message(err));
}

static Error write_error(int err, const fs::path& path) {
    return make_error(error_kind_of(err, ErrorKind::Unwritable), system_error_text(err),
                      path_text(path) + ": " + std::generic_category().message(err));
}

static Error not_regular(const fs::path& path, const char* what) {
    return make_error(ErrorKind::NotRegular, NOT_REGULAR_TEXT, path_text(path) + ": " + what);
}

static Error too_large(const fs::path& path, std::uint64_t max_bytes) {
    return make_error(ErrorKind::TooLarge, "ファイルが大きすぎます",
                      path_text(path) + ": more than " + std::to_string(max_bytes) + " bytes");
}

// ---- Reading ----------------------------------------------------------------

namespace {

#ifdef _WIN32
using FileSize = long long;
// What fstat says about an open descriptor. `what` names the kind of object for the error detail
// and matters only when `regular` is false; `size` is 0 for anything but a regular file.
struct FileFacts {
    bool regular = false;
    const char* what = "";
    FileSize size = 0;
};
// Binary mode matters: in text mode the C runtime would turn CR LF into LF and take Ctrl-Z as the
// end of the file.
int open_for_reading(const fs::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
bool file_facts(int fd, FileFacts& facts) {
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0) return false;
    facts.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    facts.what = (st.st_mode & _S_IFMT) == _S_IFDIR ? "a folder" : "a device or a pipe";
    facts.size = facts.regular ? st.st_size : 0;
    return true;
}
// _read takes an unsigned count, so one call asks for at most 1 GiB. The result may be shorter
// than `n`, and read_to_end loops for that reason.
long long read_some(int fd, void* into, std::size_t n) {
    return ::_read(fd, into, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
void close_file(int fd) { ::_close(fd); }
#else
using FileSize = off_t;
struct FileFacts {
    bool regular = false;
    const char* what = "";
    FileSize size = 0;
};
// Asks the descriptor, not the path, so the answer is about the very file that will be read even
// if the name is replaced meanwhile. Returns false with errno set when fstat fails.
bool file_facts(int fd, FileFacts& facts) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    facts.regular = S_ISREG(st.st_mode);
    facts.what = S_ISDIR(st.st_mode)    ? "a folder"
                 : S_ISFIFO(st.st_mode) ? "a pipe"
                 : S_ISSOCK(st.st_mode) ? "a socket"
                                        : "a device";
    facts.size = facts.regular ? st.st_size : 0;
    return true;
}
// A signal may interrupt a read before any byte arrives; that is no error, so the call is
// repeated. Returns 0 at the end of the file, or a negative value with errno set.
long long read_some(int fd, void* into, std::size_t n) {
    for (;;) {
        ssize_t got = ::read(fd, into, std::min<std::size_t>(n, std::size_t{1} << 30));
        if (got >= 0 || errno != EINTR) return got;
    }
}
void close_file(int fd) { ::close(fd); }
#endif

// Owns the descriptor for one scope and closes it on each way out. A negative value means there is
// nothing to close.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) close_file(fd);
    }
};

// The open file's bytes, in a buffer of its size, then on to its end: a file
// may grow while read (or, in /proc, not know its size).
Result<ByteVec> read_to_end(int fd, FileSize size, const fs::path& path, std::uint64_t max_bytes) {
    // Refuses by the reported size before allocating. The size may be wrong, so the limit is
    // checked again below for bytes past it.
    if (static_cast<std::uint64_t>(size) > max_bytes) return too_large(path, max_bytes);
    try {
        if (static_cast<std::uint64_t>(size) > ByteVec().max_size()) return read_error(ENOMEM, path);
        ByteVec bytes;
        // Reserving first gives the advice an address range to work on before the reads fill it;
        // resizing then stays within that capacity, so the buffer does not move.
        bytes.reserve(static_cast<std::size_t>(size));
        advise_huge_pages(bytes.data(), static_cast<std::size_t>(size));
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t have = 0;
        while (have < bytes.size()) {
            long long got = read_some(fd, bytes.data() + have, bytes.size() - have);
            if (got < 0) return read_error(errno, path);
            // The end came early because the file shrank while being read. The buffer is cut to
            // what arrived, and the loop below is skipped.
            if (got == 0) break;
            have += static_cast<std::size_t>(got);
        }
        bytes.resize(have);
        // With the reported size reached, there may still be more. A /proc file that reports size
        // 0 comes here with have = 0 and is read entirely in 64 KiB pieces; an ordinary file gets
        // one read returning 0.
        if (have == static_cast<std::size_t>(size)) {
            std::uint8_t more[65536];
            for (;;) {
                long long got = read_some(fd, more, sizeof more);
                if (got < 0) return read_error(errno, path);
                if (got == 0) break;
                // Checked before inserting, so the result never exceeds max_bytes: with a limit of
                // 100 and 90 bytes held, a piece of 10 is accepted and one of 11 is refused.
                if (bytes.size() + static_cast<std::uint64_t>(got) > max_bytes) return too_large(path, max_bytes);
                bytes.insert(bytes.end(), more, more + got);
            }
        }
        return bytes;
    } catch (const std::bad_alloc&) {
        return read_error(ENOMEM, path);
    }
}

}  // namespace

#ifndef _WIN32
// On success the caller owns the descriptor and must close it; on failure nothing stays open. A
// relative path is resolved against `fd_dir`, or against the current folder when that is AT_FDCWD.
// Non-blocking mode is needed only for the open and is switched off again before returning.
Result<int> open_regular_at(int fd_dir, const fs::path& path, int flags) {
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    int fd = ::openat(fd_dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags);
    if (fd < 0) {
        const int err = errno;
        // With O_NOFOLLOW a link as the last part of the path fails with ELOOP, which would
        // otherwise read as a loop of links.
        if (err == ELOOP && (flags & O_NOFOLLOW)) return not_regular(path, "a symbolic link");
        return read_error(err, path);
    }
    FileFacts facts;
    if (!file_facts(fd, facts)) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        return read_error(err, path);
    }
    if (!facts.regular) {
        ::close(fd);
        return not_regular(path, facts.what);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Leaves `fd` open for the caller to close. Reading starts at the current file offset; `path`
// serves only for error messages.
Result<ByteVec> read_open_file(int fd, const fs::path& path, std::uint64_t max_bytes) {
    FileFacts facts;
    if (!file_facts(fd, facts)) return read_error(errno, path);
    if (!facts.regular) return not_regular(path, facts.what);
    return read_to_end(fd, facts.size, path, max_bytes);
}
#endif

Result<ByteVec> read_file(const fs::path& path, std::uint64_t max_bytes) {
#ifdef _WIN32
    int fd = open_for_reading(path);
    if (fd < 0) {
        // Windows opens no folder as a file; say what it is.
        std::error_code ec;
        if (errno == EACCES && fs::is_directory(path, ec)) return not_regular(path, "a folder");
        return read_error(errno, path);
    }
    FileCloser closer{fd};
    FileFacts facts;
    if (!file_facts(fd, facts)) return read_error(errno, path);
    if (!facts.regular) return not_regular(path, facts.what);
    return read_to_end(fd, facts.size, path, max_bytes);
#else
    Result<int> fd = open_regular_at(AT_FDCWD, path);
    if (!fd) return fd.error();
    FileCloser closer{*fd};
    return read_open_file(*fd, path, max_bytes);
#endif
}

// ---- Writing ----------------------------------------------------------------

#ifndef _WIN32
namespace {

// ".<name>.hmtmp.XXXXXX": the six characters mkstemp fills in.
bool is_our_temp_name(const std::string& name) {
    // The last mark counts, because the target's own name may contain one. For
    // ".a.pdf.hmtmp.Ab12Cd" the mark starts at 6 and is 7 long, so the length must be 6 + 7 + 6 =
    // 19, which it is.
    const std::size_t mark = name.rfind(TEMP_MARK);
    const std::size_t mark_len = std::strlen(TEMP_MARK);
    return name.size() > 1 && name[0] == '.' && mark != std::string::npos && mark > 0 &&
           name.size() == mark + mark_len + 6;
}

// Follows links at `path` to the file they lead to; the last name in the
// chain may be missing (a new file is made there).
Result<fs::path> follow_links(const fs::path& path) {
    fs::path at = path;
    // The bound ends a loop of links, which is reported as ELOOP after 40 hops. A failing lstat
    // ends the walk too, with the current name returned; begin_save then meets the error in its
    // own stat, where only ENOENT is accepted.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::string to(4096, '\0');
        const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
        if (n < 0) return write_error(errno, at);
        to.resize(static_cast<std::size_t>(n));
        const fs::path next(to);
        // A relative link counts from the folder holding the link, not from the current folder:
        // /a/x leading to ../b/y becomes /a/../b/y.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return write_error(ELOOP, path);
}

// Removes temporary files of ours, left in `folder` by saves that were
// killed: only regular files of this user, older than a day.
void remove_stale_temps(const fs::path& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    // From here `dir` owns `dfd`, and closedir closes both. That is why the descriptor is closed
    // by hand only when fdopendir fails, and why the unlinks come before closedir.
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    // Names are collected first and removed after the scan, so the folder does not change under
    // readdir.
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!is_our_temp_name(name)) continue;
        struct stat st;
        // Not following links means a link with a matching name is judged as a link and skipped,
        // whatever it leads to.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        const auto mtime = std::chrono::system_clock::from_time_t(st.st_mtime);
        if (now - mtime > STALE_AFTER) stale.push_back(name);
    }
    for (const std::string& name : stale) ::unlinkat(dfd, name.c_str(), 0);
    ::closedir(dir);
}

}  // namespace
#endif

// `temp` is set only once the file has been created, so a save that failed earlier has nothing to
// remove. An error while deleting is dropped, as a destructor has no way to report it.
FileSave::~FileSave() {
    if (committed || temp.empty()) return;
    std::error_code ec;
    fs::remove(temp, ec);
}

// On success an empty, closed temporary file stands at save.temp for the caller to open by name.
// It sits in the target's own folder so that the final rename stays within one file system.
// Targets that are not regular files or are read-only are refused here, before any data is
// written.
Status begin_save(const fs::path& path, FileAccess access, FileSave& save) {
    save.access = access;
#ifdef _WIN32
    // Links are followed to their target here too (the link stays).
    save.target = path;
    std::error_code ec;
    for (int hops = 0; hops < 40 && access == FileAccess::Ordinary && fs::is_symlink(save.target, ec); ++hops) {
        const fs::path to = fs::read_symlink(save.target, ec);
        if (ec) break;
        save.target = to.is_absolute() ? to : save.target.parent_path() / to;
    }
    const fs::file_status st = fs::status(save.target, ec);
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st)) return not_regular(path, fs::is_directory(st) ? "a folder" : "a device");
        if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
            return make_error(ErrorKind::ReadOnly, READ_ONLY_TEXT, path_text(path));
        // From here on save_failure tells the user that the original file is still there.
        save.replaces = true;
    }
    const fs::path dir = save.target.parent_path().empty() ? fs::path(".") : save.target.parent_path();
    // Wide throughout: a narrow name would go through the ANSI code page.
    std::wstring templ = (dir / (L"." + save.target.filename().wstring() + L".hmtmp.XXXXXX")).wstring();
    if (_wmktemp_s(templ.data(), templ.size() + 1) != 0) return save_failure(save, errno);
    // Made here and only here (msvcrt's fopen has no "x"): never one that stands.
    const int fd = ::_wopen(templ.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return save_failure(save, errno);
    ::_close(fd);
    save.temp = fs::path(templ);
    return {};
#else
    // The user's files are written through their links; private state is
    // never written anywhere a link points (the link itself is replaced).
    if (access == FileAccess::OwnerOnly) {
        save.target = path;
    } else {
        Result<fs::path> target = follow_links(path);
        if (!target) return target.error();
        save.target = *target;
    }
    struct stat st;
    const int got = access == FileAccess::OwnerOnly ? ::lstat(save.target.c_str(), &st) : ::stat(save.target.c_str(), &st);
    if (got == 0 && !S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode))
            return not_regular(path, S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a pipe" : "a device");
        // Root may write anything, but a file without write permission was
        // made read-only on purpose.
        save.replaces = true;
        // Asked before the permission check so that a read-only file system is reported as such,
        // not as a file marked read-only.
        if (::access(save.target.c_str(), W_OK) != 0 && errno == EROFS) return save_failure(save, EROFS);
        // No write bit for anyone refuses the save even where access() would allow it, as it does
        // for root: 0444 & 0222 is 0, while 0640 & 0222 is 0200 and passes on to access().
        if ((st.st_mode & 0222) == 0 || ::access(save.target.c_str(), W_OK) != 0)
            return make_error(ErrorKind::ReadOnly, READ_ONLY_TEXT, path_text(save.target));
        // An ordinary file keeps its permission bits and ownership through the replacement. A
        // private one is narrowed to 0600 and this user, however open it was before.
        if (access == FileAccess::Ordinary) {
            save.mode = st.st_mode & 07777;
            save.owner = st.st_uid;
            save.group = st.st_gid;
        } else {
            save.mode = 0600;
            save.owner = ::geteuid();
            save.group = ::getegid();
        }
    } else if (got != 0 && errno != ENOENT) {
        return save_failure(save, errno);
    }
    const fs::path dir = save.target.parent_path().empty() ? fs::path(".") : save.target.parent_path();
    remove_stale_temps(dir);
    std::string templ = (dir / ("." + save.target.filename().native() + TEMP_MARK + "XXXXXX")).native();
    // Fills in the six X characters in `templ` itself and creates the file with mode 0600, so the
    // contents stay private until commit_save sets the final mode.
    int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0) return save_failure(save, errno);
    ::close(fd);
    save.temp = fs::path(templ);
    return {};
#endif
}

// Call it after the temporary file has been fully written and closed. Mode and owner are set, and
// the data synced when asked, before the rename, so the target's name never shows a file with
// provisional permissions. On failure the target has not been replaced, and the FileSave
// destructor removes the temporary file.
Status commit_save(FileSave& save, bool sync) {
#ifndef _WIN32
    const int fd = ::open(save.temp.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return save_failure(save, errno);
    // Ownership goes before the mode because changing the owner can clear the set-user-ID and
    // set-group-ID bits, which fchmod then restores. Failures are ignored: the save goes on with
    // what the system allows. A new OwnerOnly file takes neither branch and keeps the 0600 of its
    // creation.
    if (save.replaces) {
        // The owner where allowed (root), else the group where we are in it.
        struct stat st;
        if (::fstat(fd, &st) == 0 && (st.st_uid != save.owner || st.st_gid != save.group) &&
            ::fchown(fd, static_cast<uid_t>(save.owner), static_cast<gid_t>(save.group)) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(save.group));
        (void)::fchmod(fd, static_cast<mode_t>(save.mode));
    } else if (save.access == FileAccess::Ordinary) {
        // mkstemp creates 0600; a new file normally gets 0666 less the umask.
        (void)::fchmod(fd, 0666 & ~process_umask());
    }
    // The data must reach the disk before the rename does; otherwise a crash could leave the
    // target's name on a file with missing contents.
    if (sync && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return save_failure(save, err);
    }
    ::close(fd);
#endif
    std::error_code ec;
    fs::rename(save.temp, save.target, ec);
    if (ec) return save_failure(save, ec.value());
    // Tells the destructor that the temporary name has been used up by the rename.
    save.committed = true;
    if (sync) sync_folder_of(save.target);
    return {};
}

Error save_failure(const FileSave& save, int err) {
    // A failed stdio call may leave errno at 0, which would give the user a message about success.
    if (err == 0) err = EIO;
    Error e = write_error(err, save.target);
    // The target itself passed its checks in begin_save, so a refusal now is worded as one about
    // the folder, where the temporary file is made and renamed.
    if (err == EACCES || err == EPERM) {
        e.kind = ErrorKind::Unwritable;
        e.text = "このフォルダーに書き込む権限がありません";
    }
    return save_failure(save, std::move(e));
}

Error save_failure(const FileSave& save, Error inner) {
    // The flag keeps the sentence from being added twice when an error passes through here again.
    // A new file has no original, so its message stays as it is.
    if (save.replaces && !inner.original_kept) {
        inner.text += "。" + std::string(ORIGINAL_KEPT);
        inner.original_kept = true;
    }
    return inner;
}

// Puts the caller's wording first and the cause in brackets, keeping the note about the original
// last. With text "保存できません" and a full disk the result is
// "保存できません（ディスクの空き領域が不足しています）。元のファイルはそのまま残っています。"
Error reword_save_failure(const Error& inner, const std::string& text) {
    // A refusal of the target says all there is to say.
    if (inner.kind == ErrorKind::ReadOnly || inner.kind == ErrorKind::NotRegular || inner.kind == ErrorKind::SameFile)
        return inner;
    std::string said = inner.text;
    const std::string kept = "。" + std::string(ORIGINAL_KEPT);
    // Takes the note off the inner text so it does not end up inside the brackets; it is put back
    // after them.
    if (inner.original_kept && said.size() >= kept.size() && said.compare(said.size() - kept.size(), kept.size(), kept) == 0)
        said.resize(said.size() - kept.size());
    Error e = inner;
    e.text = text + "（" + said + "）" + (inner.original_kept ? kept : "");
    e.cause = inner.cause;
    return e;
}

// Each early return destroys `save`, which deletes the temporary file, so a failed write leaves
// the old contents in place.
Status write_file_atomic(const fs::path& path, const ByteVec& bytes, FileAccess access) {
    FileSave save;
    if (Status st = begin_save(path, access, save); !st) return st;
#ifdef _WIN32
    std::FILE* f = ::_wfopen(save.temp.c_str(), L"wb");
#else
    std::FILE* f = std::fopen(save.temp.c_str(), "wb");
#endif
    if (!f) return save_failure(save, errno);
    // Empty input skips fwrite and yields an empty file. Buffered data may fail only at fflush or
    // fclose, so both results count; the first failure's errno is kept, and fclose runs in any
    // case to release the file.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = errno;
    if (std::fflush(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return save_failure(save, err);
    return commit_save(save, true);
}

Status check_output_not_input(const fs::path& input, const fs::path& output) {
    std::error_code ec;
    // Compares the files themselves, not the spelling of the paths, so a link or another route to
    // the input is caught too. An output that does not exist yet passes, as does a comparison that
    // fails.
    if (fs::equivalent(input, output, ec) && !ec)
        return make_error(ErrorKind::SameFile, SAME_FILE_TEXT, path_text(output) + " is " + path_text(input));
    return {};
}

// A rename changes the folder, not the file, so the folder needs its own fsync for the new name to
// survive a crash. A bare file name has an empty parent and means the current folder.
void sync_folder_of(const fs::path& file) {
#ifndef _WIN32
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the file itself is already whole
    ::close(fd);
#else
    (void)file;
#endif
}

}  // namespace hm
