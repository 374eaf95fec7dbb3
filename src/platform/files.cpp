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

static std::string errno_text(int err) { return std::generic_category().message(err); }

Result<ByteVec> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(errno_text(errno ? errno : ENOENT), path.string());
    std::error_code ec;
    if (fs::is_directory(path, ec)) return make_error(errno_text(EISDIR), path.string());
    ByteVec bytes;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(bytes.data()), size);
        if (in.gcount() != size) return make_error(errno_text(EIO), path.string());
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
    if (_mktemp_s(templ.data(), templ.size() + 1) != 0) return make_error(errno_text(errno), templ);
    std::FILE* f = std::fopen(templ.c_str(), "wbx");
    if (!f) return make_error(errno_text(errno), templ);
    std::fclose(f);
#else
    int fd = ::mkstemp(templ.data());
    if (fd < 0) return make_error(errno_text(errno), templ);
    ::close(fd);
#endif
    return fs::path(templ);
}

void set_new_file_permissions(const fs::path& path) {
#ifndef _WIN32
    // mkstemp creates 0600; a new file normally gets 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(path.c_str(), 0666 & ~mask);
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
        return make_error(errno_text(err), path.string());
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
