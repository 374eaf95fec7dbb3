#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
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
                      path.string() + ": " + std::generic_category().message(err));
}

static Error write_error(int err, const fs::path& path) {
    return make_error(error_kind_of(err, ErrorKind::Unwritable), system_error_text(err),
                      path.string() + ": " + std::generic_category().message(err));
}

Result<ByteVec> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return read_error(errno ? errno : ENOENT, path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return read_error(EISDIR, path);
    ByteVec bytes;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        if (in.gcount() != size) return read_error(EIO, path);
    } else {
        // Size unknown (a pipe or special file): read to the end.
        char buf[65536];
        while (in.read(buf, sizeof buf) || in.gcount() > 0)
            bytes.insert(bytes.end(), buf, buf + in.gcount());
    }
    return bytes;
}

Result<fs::path> make_sibling_temp(const fs::path& target) {
    fs::path dir = target.parent_path();
    std::string name = "." + target.filename().string() + ".XXXXXX";
    std::string templ = ((dir.empty() ? fs::path(".") : dir) / name).string();
#ifdef _WIN32
    if (_mktemp_s(templ.data(), templ.size() + 1) != 0) return write_error(errno, templ);
    std::FILE* f = std::fopen(templ.c_str(), "wbx");
    if (!f) return write_error(errno, templ);
    std::fclose(f);
#else
    int fd = ::mkstemp(templ.data());
    if (fd < 0) return write_error(errno, templ);
    ::close(fd);
#endif
    return fs::path(templ);
}

void set_new_file_permissions(const fs::path& path) {
#ifndef _WIN32
    // mkstemp creates 0600; a new file normally gets 0666 less the umask.
    ::chmod(path.c_str(), 0666 & ~process_umask());
#else
    (void)path;
#endif
}

Status write_file_atomic(const fs::path& path, const ByteVec& bytes) {
    auto tmp = make_sibling_temp(path);
    if (!tmp) return tmp.error();
    const fs::path& tmp_path = tmp.value();
    auto fail = [&](int err) -> Status {
        std::error_code ec;
        fs::remove(tmp_path, ec);
        return write_error(err, path);
    };
    {
        std::FILE* f = std::fopen(tmp_path.string().c_str(), "wb");
        if (!f) return fail(errno);
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        int err = errno;
        if (std::fflush(f) != 0) { ok = false; err = errno; }
#ifndef _WIN32
        if (ok && ::fsync(fileno(f)) != 0) { ok = false; err = errno; }
#endif
        if (std::fclose(f) != 0 && ok) { ok = false; err = errno; }
        if (!ok) return fail(err ? err : EIO);
    }
    set_new_file_permissions(tmp_path);
    std::error_code ec;
    fs::rename(tmp_path, path, ec);
    if (ec) return fail(ec.value());
    return {};
}

}  // namespace hm
