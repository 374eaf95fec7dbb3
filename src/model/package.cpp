// The .hmly package. Saving builds the archive in a temporary file beside the
// target and renames it over the target only when everything was written, so a
// failed save never damages an existing file. Loading reads the whole file and
// parses it from memory, with caps on how much the entries may expand to.
#include "model/package.h"

#include <zip.h>
#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/paths.h"
#include "model/json.h"
#include "base/utf8.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* JSON_ENTRY = "document.json";
constexpr const char* BASE_PDF_ENTRY = "base.pdf";
constexpr std::string_view IMAGE_PREFIX = "images/";
constexpr std::string_view IMAGE_SUFFIX = ".bin";

std::string too_large_text() { return "hmlyファイルの展開後のサイズが大きすぎます (上限 2 GiB)"; }
std::string json_too_large_text() { return "document.json が大きすぎます (上限 256 MiB)"; }
std::string entry_too_large_text(const std::string& name) { return "hmly内の " + name + " が大きすぎます (上限 1 GiB)"; }

std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// ---- Saving -----------------------------------------------------------------

// Drops the whitespace between a JSON text's tokens, in place.
void squeeze_json(std::string& text) {
    std::size_t out = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            continue;
        } else if (c == '"') {
            in_string = true;
        }
        text[out++] = c;
    }
    text.resize(out);
    text.shrink_to_fit();
}

// A float the JSON form cannot carry (it becomes null, which no reader
// accepts). Saving such a document would write a file that cannot be opened.
bool has_non_finite(const Document& doc) {
    auto bad = [](float v) { return !std::isfinite(v); };
    auto bad_stroke = [&](const std::optional<Stroke>& s) { return s && bad(s->width); };
    auto bad_shadow = [&](const std::optional<TextShadow>& s) { return s && (bad(s->dx) || bad(s->dy)); };
    // One object, a group's children reached through visit_objects.
    auto bad_obj = [&](const Obj& o) {
        if (bad(o.rect.x) || bad(o.rect.y) || bad(o.rect.w) || bad(o.rect.h) || bad(o.rotation)) return true;
        if (auto* t = std::get_if<TextBox>(&o.kind)) {
            if (bad(t->size) || bad(t->line_gap) || bad(t->padding) || bad_stroke(t->stroke) || bad_shadow(t->shadow))
                return true;
            for (const TextOutline& ol : t->outline)
                if (bad(ol.width)) return true;
        } else if (auto* s = std::get_if<Shape>(&o.kind)) {
            if (bad(s->radius) || bad_stroke(s->stroke) || bad(s->inner) || bad(s->apex) || bad(s->head) ||
                bad(s->shaft) || bad(s->tail[0]) || bad(s->tail[1]) || bad_shadow(s->shadow))
                return true;
        } else if (auto* l = std::get_if<Line>(&o.kind)) {
            if (bad(l->stroke.width)) return true;
        } else if (auto* pic = std::get_if<Picture>(&o.kind)) {
            if (bad(pic->opacity)) return true;
        }
        return false;
    };
    for (const Page& p : doc.pages) {
        if (bad(p.w) || bad(p.h)) return true;
        for (const Obj& o : p.objs) {
            bool found = false;
            visit_objects(o, [&](const Obj& x) { found = found || bad_obj(x); });
            if (found) return true;
        }
    }
    return false;
}

// A libdeflate compressor, freed with its owner.
struct Deflater {
    libdeflate_compressor* c;
    explicit Deflater(int level) : c(libdeflate_alloc_compressor(level)) {}
    ~Deflater() {
        if (c) libdeflate_free_compressor(c);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

// Adds one deflated entry with the fixed 1980-01-01 00:00 timestamp. The
// bytes are not copied: they must stay alive until zip_close.
bool add_entry(zip_t* za, const std::string& name, const void* data, std::size_t size) {
    zip_source_t* src = zip_source_buffer(za, data, size, 0);
    if (!src) return false;
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) {
        zip_source_free(src);
        return false;
    }
    auto i = static_cast<zip_uint64_t>(idx);
    return zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 0) == 0 &&
           zip_file_set_dostime(za, i, 0x0000, 0x0021, 0) == 0;
}

// JPEG, PNG and GIF files are compressed already; deflating them again gains
// next to nothing and costs about a second per 50 MB. Other bytes are judged
// by a deflated sample.
bool worth_deflating(ByteSpan b) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF}) || starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
        starts({'G', 'I', 'F', '8'}))
        return false;
    constexpr std::size_t SAMPLE = 32 << 10, SAMPLES = 8;
    if (b.size() <= 4 * SAMPLE * SAMPLES) return true;  // small: deflating costs nothing worth saving
    // Samples spread inside the bytes, at the fastest level: kept only when
    // they shrink by more than 1/32. None at the very ends, where a PDF keeps
    // its small, plain-text header and cross-reference table.
    Deflater fast(1);
    if (!fast.c) return true;
    std::size_t in = 0, out = 0;
    ByteVec buf(libdeflate_deflate_compress_bound(fast.c, SAMPLE));
    for (std::size_t i = 0; i < SAMPLES; ++i) {
        const std::size_t at = (b.size() - SAMPLE) / (2 * SAMPLES) * (2 * i + 1);
        std::size_t n = libdeflate_deflate_compress(fast.c, b.data() + at, SAMPLE, buf.data(), buf.size());
        in += SAMPLE;
        out += n == 0 ? SAMPLE : n;
    }
    return out * 32 < in * 31;
}

// Stored deflate blocks hold at most this many bytes each.
constexpr std::size_t STORED_BLOCK = 65535;

std::uint64_t stored_size(std::size_t n) { return n + 5 * std::max<std::uint64_t>(1, (n + STORED_BLOCK - 1) / STORED_BLOCK); }

// An entry handed to libzip already deflated, with its size and checksum known
// up front: either bytes deflated here in one piece (libdeflate, level 6), or
// the original bytes framed as stored deflate blocks while libzip reads them,
// for bytes that do not shrink. Either way the entry says method 8, which
// every deflate reader reads.
struct PreDeflated {
    ByteSpan data;          // what the entry holds
    // The deflated bytes, unless stored. Not a vector: the buffer has room for
    // the worst case, and the pages deflate never reaches stay untouched.
    std::unique_ptr<std::uint8_t[]> packed;
    std::size_t packed_len = 0;
    bool stored = false;
    std::uint32_t crc = 0;
    std::uint64_t at = 0;   // read position in the deflated form
    zip_error_t error;

    PreDeflated(ByteSpan d) : data(d) { zip_error_init(&error); }
    ~PreDeflated() { zip_error_fini(&error); }

    std::uint64_t packed_size() const { return stored ? stored_size(data.size()) : packed_len; }

    zip_int64_t fail(int code) {
        zip_error_set(&error, code, 0);
        return -1;
    }

    // Copies the next bytes of the stored-block form: each block is a 5-byte
    // header (final flag, length, its complement), then that many bytes.
    std::size_t read_stored(std::uint8_t* out, std::size_t room) {
        std::size_t done = 0;
        const std::uint64_t total = packed_size();
        while (done < room && at < total) {
            const std::uint64_t block = at / (STORED_BLOCK + 5), in_block = at % (STORED_BLOCK + 5);
            const std::size_t first = static_cast<std::size_t>(block * STORED_BLOCK);
            const std::size_t len = std::min(STORED_BLOCK, data.size() - first);
            if (in_block < 5) {
                const bool last = first + len == data.size();
                const std::uint8_t header[5] = {static_cast<std::uint8_t>(last ? 1 : 0), static_cast<std::uint8_t>(len),
                                                static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(~len),
                                                static_cast<std::uint8_t>(~len >> 8)};
                std::size_t n = std::min<std::size_t>(room - done, 5 - static_cast<std::size_t>(in_block));
                std::memcpy(out + done, header + in_block, n);
                done += n;
                at += n;
            } else {
                const std::size_t off = static_cast<std::size_t>(in_block - 5);
                std::size_t n = std::min(room - done, len - off);
                std::memcpy(out + done, data.data() + first + off, n);
                done += n;
                at += n;
            }
        }
        return done;
    }

    static zip_int64_t callback(void* user, void* out, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* s = static_cast<PreDeflated*>(user);
        switch (cmd) {
            case ZIP_SOURCE_OPEN: s->at = 0; return 0;
            case ZIP_SOURCE_READ: {
                auto room = static_cast<std::size_t>(std::min<zip_uint64_t>(len, SIZE_MAX));
                auto* dst = static_cast<std::uint8_t*>(out);
                if (s->stored) return static_cast<zip_int64_t>(s->read_stored(dst, room));
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, s->packed_len - s->at));
                std::memcpy(dst, s->packed.get() + s->at, n);
                s->at += n;
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE: return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(out);
                zip_stat_init(st);
                st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
                st->size = s->data.size();
                st->comp_size = s->packed_size();
                st->crc = s->crc;
                st->comp_method = ZIP_CM_DEFLATE;
                return sizeof(*st);
            }
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, out, len);
            case ZIP_SOURCE_FREE: delete s; return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default: return s->fail(ZIP_ER_OPNOTSUPP);
        }
    }
};

// Where libzip writes the archive: the temporary file, through a buffer of
// 1 MiB. libzip's own file writer goes through stdio's 4 KiB buffer, and
// those write calls cost more than storing compressed pictures itself.
struct ArchiveFile {
    std::FILE* f = nullptr;
    std::vector<char> buffer;
    zip_error_t error;
    bool written = false;
    bool sync = false;

    ArchiveFile() { zip_error_init(&error); }
    ~ArchiveFile() {
        if (f) std::fclose(f);
        zip_error_fini(&error);
    }

    bool open(const fs::path& path) {
#ifdef _WIN32
        f = ::_wfopen(path.c_str(), L"wb");
#else
        f = std::fopen(path.c_str(), "wb");
#endif
        if (!f) return false;
        buffer.resize(1 << 20);
        std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
        return true;
    }

    int system_error = 0;  // the first errno of a failed write, for the message

    zip_int64_t fail(int code, int err = 0) {
        zip_error_set(&error, code, err);
        if (err && !system_error) system_error = err;
        return -1;
    }

    static zip_int64_t tell(std::FILE* f) {
#ifdef _WIN32
        return _ftelli64(f);
#else
        return ftello(f);
#endif
    }

    static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* a = static_cast<ArchiveFile*>(user);
        switch (cmd) {
            case ZIP_SOURCE_STAT:
                // Nothing to read: the archive is made new.
                if (!a->written) {
                    zip_error_set(&a->error, ZIP_ER_READ, ENOENT);  // not a failure of the save
                    return -1;
                }
                return a->fail(ZIP_ER_OPNOTSUPP);
            case ZIP_SOURCE_BEGIN_WRITE: a->written = true; return 0;
            case ZIP_SOURCE_WRITE:
                if (std::fwrite(data, 1, len, a->f) != len) return a->fail(ZIP_ER_WRITE, errno);
                return static_cast<zip_int64_t>(len);
            case ZIP_SOURCE_TELL_WRITE: {
                zip_int64_t at = tell(a->f);
                return at < 0 ? a->fail(ZIP_ER_TELL, errno) : at;
            }
            case ZIP_SOURCE_SEEK_WRITE: {
                // The buffer goes out first: a full disk shows here, and
                // the seek after it would only say EINVAL.
                if (std::fflush(a->f) != 0) return a->fail(ZIP_ER_WRITE, errno);
                zip_int64_t end = 0, at = tell(a->f);
#ifdef _WIN32
                bool ok = _fseeki64(a->f, 0, SEEK_END) == 0;
#else
                bool ok = fseeko(a->f, 0, SEEK_END) == 0;
#endif
                end = tell(a->f);
                zip_int64_t target = ok ? zip_source_seek_compute_offset(static_cast<zip_uint64_t>(at),
                                                                         static_cast<zip_uint64_t>(end), data, len,
                                                                         &a->error)
                                        : -1;
                if (target < 0) return ok ? -1 : a->fail(ZIP_ER_SEEK, errno);
#ifdef _WIN32
                ok = _fseeki64(a->f, target, SEEK_SET) == 0;
#else
                ok = fseeko(a->f, static_cast<off_t>(target), SEEK_SET) == 0;
#endif
                return ok ? 0 : a->fail(ZIP_ER_SEEK, errno);
            }
            case ZIP_SOURCE_COMMIT_WRITE: {
                int flushed = std::fflush(a->f);
                int err = errno;
                if (flushed == 0 && a->sync) {
#ifdef _WIN32
                    flushed = _commit(_fileno(a->f));
#else
                    flushed = ::fsync(fileno(a->f));
#endif
                    err = errno;
                }
                int closed = std::fclose(a->f);
                if (closed != 0) err = errno;
                a->f = nullptr;
                return flushed == 0 && closed == 0 ? 0 : a->fail(ZIP_ER_WRITE, err);
            }
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE: return 0;  // the temporary file is removed by its owner
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&a->error, data, len);
            case ZIP_SOURCE_FREE: return 0;
            case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
            default: return a->fail(ZIP_ER_OPNOTSUPP);
        }
    }
};

// A deflated entry with the fixed 1980-01-01 00:00 timestamp; large ones and
// those not worth deflating are deflated here (see PreDeflated). The bytes are not copied: they must stay alive until
// zip_close.
bool add_entry_for(zip_t* za, const std::string& name, ByteSpan bytes) {
    constexpr std::size_t LARGE = 1 << 20;
    const bool worth = bytes.empty() || worth_deflating(bytes);
    // Small entries: libzip deflates them itself, at its default level.
    if (bytes.size() < LARGE && worth) return add_entry(za, name, bytes.data(), bytes.size());
    auto* state = new (std::nothrow) PreDeflated(bytes);
    if (!state) return false;
    state->crc = libdeflate_crc32(0, bytes.data(), bytes.size());
    state->stored = !worth;
    if (!state->stored) {
        Deflater d(6);
        if (!d.c) {
            delete state;
            return false;
        }
        const std::size_t bound = libdeflate_deflate_compress_bound(d.c, bytes.size());
        state->packed.reset(new (std::nothrow) std::uint8_t[bound]);
        if (!state->packed) {
            delete state;
            return false;
        }
        state->packed_len = libdeflate_deflate_compress(d.c, bytes.data(), bytes.size(), state->packed.get(), bound);
        // Within the bound it always fits; stored blocks if it ever did not.
        if (state->packed_len == 0 || state->packed_len >= stored_size(bytes.size())) {
            state->stored = true;
            state->packed.reset();
        }
    }
    zip_source_t* src = zip_source_function(za, &PreDeflated::callback, state);
    if (!src) {
        delete state;
        return false;
    }
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (idx < 0) {
        zip_source_free(src);
        return false;
    }
    return zip_file_set_dostime(za, static_cast<zip_uint64_t>(idx), 0x0000, 0x0021, 0) == 0;
}

// ---- Loading ----------------------------------------------------------------

struct ZipHandle {
    zip_t* za = nullptr;
    ~ZipHandle() {
        if (za) zip_discard(za);
    }
};

struct ZipFile {
    zip_file_t* zf = nullptr;
    ~ZipFile() {
        if (zf) zip_fclose(zf);
    }
};

bool is_image_entry(std::string_view name) {
    return name.size() >= IMAGE_PREFIX.size() + IMAGE_SUFFIX.size() && name.substr(0, IMAGE_PREFIX.size()) == IMAGE_PREFIX &&
           name.substr(name.size() - IMAGE_SUFFIX.size()) == IMAGE_SUFFIX;
}

bool is_read_entry(std::string_view name) {
    return name == JSON_ENTRY || name == BASE_PDF_ENTRY || is_image_entry(name);
}

Error size_mismatch(const std::string& name, const char* cause) {
    return make_error(ErrorKind::Damaged, "hmly内の " + name + " のサイズが記録と一致しません", cause);
}

// No deflate stream expands more than this, so a package of N bytes cannot
// honestly hold an entry larger than N times it.
constexpr std::uint64_t MAX_DEFLATE_RATIO = 1032;

// Reads an opened entry completely, straight into a buffer of its declared
// size (checked against the limits before). The declared size is only a
// promise: the buffer is reserved only up to what the package's size makes
// plausible and grows by chunks as data comes, so a false size costs no
// memory, and a read of one byte past it must hit the end (which is also where
// the reader checks the CRC).
Result<ByteVec> read_entry(zip_file_t* zf, const std::string& name, std::uint64_t declared,
                           std::uint64_t package_size) {
    ByteVec out;
    try {
        const auto reserve = static_cast<std::size_t>(std::min(declared, package_size * MAX_DEFLATE_RATIO));
        out.reserve(reserve);
        advise_huge_pages(out.data(), reserve);
        constexpr std::size_t CHUNK = 1 << 20;
        while (out.size() < declared) {
            std::size_t old = out.size();
            auto want = static_cast<std::size_t>(std::min<std::uint64_t>(declared - old, CHUNK));
            out.resize(old + want);
            zip_int64_t got = zip_fread(zf, out.data() + old, want);
            if (got < 0) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_file_get_error(zf)), name);
            out.resize(old + static_cast<std::size_t>(got));
            if (got == 0) return size_mismatch(name, "entry shorter than declared");
        }
        std::uint8_t past;
        zip_int64_t got = zip_fread(zf, &past, 1);
        if (got < 0) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_file_get_error(zf)), name);
        if (got > 0) return size_mismatch(name, "entry larger than declared");
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, too_large_text(), name);
    }
    return out;
}

// An entry the reader cannot open; a password-protected one in our words
// (libzip says "No password provided").
Error entry_open_error(zip_t* za, const std::string& name) {
    zip_error_t* ze = zip_get_error(za);
    const int code = zip_error_code_zip(ze);
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
        return make_error(ErrorKind::Encrypted, "パスワードで保護されたhmlyファイルは開けません",
                          name + ": " + zip_error_strerror(ze));
    return make_error(ErrorKind::Damaged, zip_error_strerror(ze), name);
}

Result<ByteVec> open_and_read(zip_t* za, zip_uint64_t index, const std::string& name, std::uint64_t declared,
                              std::uint64_t package_size) {
    ZipFile f{zip_fopen_index(za, index, 0)};
    if (!f.zf) return entry_open_error(za, name);
    return read_entry(f.zf, name, declared, package_size);
}

// Whether a raw deflate stream is made of stored blocks only, ending with the
// final one within `span`; then the total of their lengths.
std::optional<std::uint64_t> stored_blocks_length(ByteSpan span) {
    std::uint64_t total = 0;
    std::size_t pos = 0;
    for (;;) {
        if (span.size() - pos < 5) return std::nullopt;
        const std::uint8_t head = span[pos];
        if ((head & 0x06) != 0) return std::nullopt;  // a coded block
        const unsigned len = span[pos + 1] | span[pos + 2] << 8, check = span[pos + 3] | span[pos + 4] << 8;
        if ((len ^ 0xFFFF) != check || span.size() - pos - 5 < len) return std::nullopt;
        total += len;
        pos += 5 + len;
        if (head & 1) return total;
    }
}

// Reads a deflated entry as its compressed bytes and inflates them in one
// piece. Stored blocks (what the writer makes of pictures and scans) are
// unpacked in place in the buffer they were read into, which then keeps the
// entry, so a large entry never takes twice its size, and a false declared
// size costs nothing; anything else goes through libdeflate into a buffer of
// the declared size.
// The checksum is checked here, as libzip does not for compressed reads.
Result<ByteVec> read_deflated(zip_t* za, zip_uint64_t index, const std::string& name, const zip_stat_t& st,
                              std::uint64_t package_size) {
    const std::uint64_t declared = st.size, packed = st.comp_size;
    if (packed > package_size) return size_mismatch(name, "compressed entry larger than the package");
    if (declared > packed * MAX_DEFLATE_RATIO + 16)
        return size_mismatch(name, "declared size larger than its compressed bytes can hold");
    ZipFile f{zip_fopen_index(za, index, ZIP_FL_COMPRESSED)};
    if (!f.zf) return entry_open_error(za, name);
    try {
        ByteVec buf;
        buf.reserve(static_cast<std::size_t>(packed));
        advise_huge_pages(buf.data(), static_cast<std::size_t>(packed));
        buf.resize(static_cast<std::size_t>(packed));
        for (std::size_t have = 0; have < packed;) {
            zip_int64_t got = zip_fread(f.zf, buf.data() + have, static_cast<std::size_t>(packed - have));
            if (got < 0) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_file_get_error(f.zf)), name);
            if (got == 0) return size_mismatch(name, "compressed entry shorter than declared");
            have += static_cast<std::size_t>(got);
        }
        const ByteSpan in{buf.data(), buf.size()};
        if (std::optional<std::uint64_t> stored = stored_blocks_length(in)) {
            if (*stored != declared) return size_mismatch(name, *stored < declared ? "entry shorter than declared" : "entry larger than declared");
            // Each block's bytes land at or before where they are read from.
            std::size_t from = 0, to = 0;
            for (;;) {
                const std::uint8_t head = buf[from];
                const std::size_t len = buf[from + 1] | buf[from + 2] << 8;
                std::memmove(buf.data() + to, buf.data() + from + 5, len);
                to += len;
                from += 5 + len;
                if (head & 1) break;
            }
            buf.resize(static_cast<std::size_t>(declared));
        } else {
            ByteVec out;
            out.reserve(static_cast<std::size_t>(declared));
            advise_huge_pages(out.data(), static_cast<std::size_t>(declared));
            out.resize(static_cast<std::size_t>(declared));
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            if (!d) throw std::bad_alloc();
            std::size_t made = 0;
            std::uint8_t none = 0;
            const libdeflate_result r = libdeflate_deflate_decompress(
                d, in.data(), in.size(), out.empty() ? &none : out.data(), out.size(), &made);
            libdeflate_free_decompressor(d);
            if (r == LIBDEFLATE_INSUFFICIENT_SPACE) return size_mismatch(name, "entry larger than declared");
            if (r != LIBDEFLATE_SUCCESS)
                return make_error(ErrorKind::Damaged, "hmly内の " + name + " の圧縮データが壊れています", "invalid deflate data");
            if (made != declared) return size_mismatch(name, "entry shorter than declared");
            buf = std::move(out);
        }
        if (libdeflate_crc32(0, buf.data(), buf.size()) != st.crc)
            return make_error(ErrorKind::Damaged, "hmly内の " + name + " のチェックサムが一致しません", "CRC error");
        return buf;
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, too_large_text(), name);
    }
}

// Reads an entry whole: deflated ones through read_deflated, the rest (stored
// entries of other writers) through libzip, which checks them as it reads.
Result<ByteVec> read_entry_at(zip_t* za, zip_uint64_t index, const std::string& name, std::uint64_t declared,
                              std::uint64_t package_size) {
    zip_stat_t st;
    zip_stat_init(&st);
    const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & need) == need && st.comp_method == ZIP_CM_DEFLATE &&
        (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE) && st.size == declared)
        return read_deflated(za, index, name, st, package_size);
    return open_and_read(za, index, name, declared, package_size);
}

}  // namespace

// The display text of a document beyond a bound the reader applies (the same
// words as the reader's), or empty.
static std::string bound_problem(const Document& doc) {
    if (doc.pages.size() > MAX_PAGES)
        return "ページが多すぎます (上限 " + thousands(MAX_PAGES) + " ページ)";
    std::size_t objects = 0;
    bool long_text = false;
    for (const Page& p : doc.pages)
        for (const Obj& o : p.objs)
            visit_objects(o, [&](const Obj& x) {
                ++objects;
                if (auto* t = std::get_if<TextBox>(&x.kind); t && t->text.size() > MAX_TEXT_BYTES) long_text = true;
            });
    if (long_text) return TEXT_TOO_LONG;
    if (objects > MAX_OBJECTS) return "オブジェクトが多すぎます (上限 " + thousands(MAX_OBJECTS) + " 個)";
    return {};
}

// A document within the page and object bounds has fewer JSON values than
// the reader allows: a page writes at most 6 values, an object at most 35
// (a text box with fill and stroke).
static_assert(MAX_TEXT_BYTES == 1 << 20, "the message above names the bound");
static_assert(6 * MAX_PAGES + 35 * MAX_OBJECTS + 4 < MAX_JSON_VALUES);

static Status save_package_unguarded(const Document& doc, const fs::path& path, const PackageWrite& how) {
    FileSave save;
    if (Status st = begin_save(path, how.access, save); !st)
        return reword_save_failure(st.error(), "ファイルを作成できませんでした");

    if (has_non_finite(doc))
        return save_failure(save, make_error(ErrorKind::Internal, "ドキュメントのシリアライズに失敗しました",
                                             "a number is NaN or infinite"));
    if (std::string why = bound_problem(doc); !why.empty())
        return save_failure(save, make_error(ErrorKind::TooLarge, why, "the reader would refuse it"));
    Result<std::string> json = write_document_json(doc);
    if (!json) return save_failure(save, reword(json.error(), "ドキュメントのシリアライズに失敗しました"));
    std::string& text = json.value();
    // The indented form is the document's usual one; a document too large
    // for it is written without the whitespace, which the reader skips.
    if (text.size() > MAX_DOCUMENT_JSON) squeeze_json(text);
    if (text.size() > MAX_DOCUMENT_JSON)
        return save_failure(save, make_error(ErrorKind::TooLarge, json_too_large_text(),
                                             std::to_string(text.size()) + " bytes"));
    std::uint64_t total = text.size();
    auto entry_fits = [&](const std::string& name, std::size_t size) -> std::optional<Error> {
        total += size;
        if (size > MAX_PACKAGE_ENTRY)
            return make_error(ErrorKind::TooLarge, entry_too_large_text(name), std::to_string(size) + " bytes");
        if (total > MAX_PACKAGE_EXPANDED) return make_error(ErrorKind::TooLarge, too_large_text(), name);
        return std::nullopt;
    };
    for (const auto& [key, bytes] : doc.images)
        if (auto e = entry_fits(std::string(IMAGE_PREFIX) + key + std::string(IMAGE_SUFFIX), bytes ? bytes->size() : 0))
            return save_failure(save, *e);
    if (doc.base_pdf && *doc.base_pdf)
        if (auto e = entry_fits(BASE_PDF_ENTRY, (*doc.base_pdf)->size())) return save_failure(save, *e);

    ArchiveFile file;
    file.sync = how.sync;
    if (!file.open(save.temp)) return save_failure(save, errno);
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* dest = zip_source_function_create(&ArchiveFile::callback, &file, &ze);
    zip_t* za = dest ? zip_open_from_source(dest, ZIP_CREATE | ZIP_TRUNCATE, &ze) : nullptr;
    if (!za) {
        if (dest) zip_source_free(dest);
        Error e = make_error(ErrorKind::Unwritable, zip_error_strerror(&ze), path_text(save.temp));
        zip_error_fini(&ze);
        return save_failure(save, e);
    }
    zip_error_fini(&ze);
    // The system's reason when a write failed (a full disk), else libzip's.
    auto zip_failure = [&] {
        Error e = file.system_error
                      ? save_failure(save, file.system_error)
                      : save_failure(save, make_error(ErrorKind::Unwritable, zip_error_strerror(zip_get_error(za)),
                                                      path_text(path)));
        zip_discard(za);
        return e;
    };

    if (!add_entry(za, JSON_ENTRY, text.data(), text.size())) return zip_failure();
    for (const auto& [key, bytes] : doc.images) {
        const ByteVec* b = bytes.get();
        static const ByteVec none;
        if (!b) b = &none;
        std::string name = std::string(IMAGE_PREFIX) + key + std::string(IMAGE_SUFFIX);
        if (!add_entry_for(za, name, *b)) return zip_failure();
    }
    if (doc.base_pdf && *doc.base_pdf) {
        if (!add_entry_for(za, BASE_PDF_ENTRY, **doc.base_pdf)) return zip_failure();
    }
    if (zip_close(za) != 0) return zip_failure();
    return commit_save(save, how.sync);
}

// Reads a package from `src` (a file or bytes in memory, `package_size` bytes
// long), which it owns from here.
static Result<Document> load_from_source(zip_source_t* src, std::uint64_t package_size);

static Result<Document> load_package_unguarded(const fs::path& path) {
    // The archive is read from the file as libzip needs it, not all at once:
    // a large base PDF is then in memory only once, inflated. Only a regular
    // file is opened (a pipe would wait for a writer), within the limit.
    auto refused = [](const Error& e) {
        // These say why at once: a pipe, a device, a file beyond the limit.
        if (e.kind == ErrorKind::NotRegular || e.kind == ErrorKind::TooLarge)
            return make_error(e.kind, "ファイルを開けませんでした（" + e.text + "）", e.cause);
        return reword(e, "ファイルを開けませんでした");
    };
    std::uint64_t package_size = 0;
#ifdef _WIN32
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status))
        return refused(make_error(ErrorKind::NotRegular, NOT_REGULAR_TEXT, path_text(path)));
    std::FILE* fp = ::_wfopen(path.c_str(), L"rb");
    if (!fp) {
        const int err = errno;
        return refused(make_error(error_kind_of(err, ErrorKind::Unreadable), system_error_text(err),
                                  path_text(path) + ": " + std::generic_category().message(err)));
    }
    package_size = fs::file_size(path, ec);
    if (ec) package_size = 0;
#else
    Result<int> fd = open_regular_at(AT_FDCWD, path);
    if (!fd) return refused(fd.error());
    struct stat sb {};
    if (::fstat(*fd, &sb) == 0) package_size = static_cast<std::uint64_t>(sb.st_size);
    std::FILE* fp = ::fdopen(*fd, "rb");
    if (!fp) {
        const int err = errno;
        ::close(*fd);
        return refused(make_error(error_kind_of(err, ErrorKind::Unreadable), system_error_text(err), path_text(path)));
    }
#endif
    if (package_size > MAX_PACKAGE_FILE) {
        std::fclose(fp);
        return refused(make_error(ErrorKind::TooLarge, "ファイルが大きすぎます", std::to_string(package_size) + " bytes"));
    }
    // The ZIP reader takes an empty file for an empty archive; to the user it
    // is simply not a package.
    if (package_size == 0) {
        std::fclose(fp);
        return make_error(ErrorKind::Damaged, "hmlyファイル(ZIP)の読み込みに失敗しました", "empty file");
    }
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_filep_create(fp, 0, -1, &ze);  // owns fp from here
    if (!src) {
        std::fclose(fp);
        Error e = make_error(ErrorKind::Internal, "hmlyファイル(ZIP)の読み込みに失敗しました", zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return e;
    }
    zip_error_fini(&ze);
    return load_from_source(src, package_size);
}

static Result<Document> load_package_from(const ByteVec& bytes) {
    if (bytes.empty()) return make_error(ErrorKind::Damaged, "hmlyファイル(ZIP)の読み込みに失敗しました", "empty file");
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    if (!src) {
        Error e = make_error(ErrorKind::Internal, "hmlyファイル(ZIP)の読み込みに失敗しました", zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return e;
    }
    zip_error_fini(&ze);
    return load_from_source(src, bytes.size());
}

static Result<Document> load_from_source(zip_source_t* src, std::uint64_t package_size) {
    zip_error_t ze;
    zip_error_init(&ze);
    ZipHandle zh{zip_open_from_source(src, ZIP_RDONLY, &ze)};
    if (!zh.za) {
        zip_source_free(src);
        Error e = make_error(ErrorKind::Damaged, "hmlyファイル(ZIP)の読み込みに失敗しました", zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return e;
    }
    zip_error_fini(&ze);
    zip_t* za = zh.za;

    zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0)
        return make_error(ErrorKind::Damaged, "hmlyファイル(ZIP)の読み込みに失敗しました",
                          zip_error_strerror(zip_get_error(za)));

    // Two entries of one name would make the document a mix of both; no
    // writer of ours makes such a package.
    std::set<std::string> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
        if (name && !names.insert(name).second)
            return make_error(ErrorKind::Damaged, "パッケージに同じ名前の項目が複数あります", name);
    }

    // Declared sizes of everything that will be read, checked before any of it is.
    std::vector<std::uint64_t> declared(static_cast<std::size_t>(count), 0);
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name ||
            !(st.valid & ZIP_STAT_SIZE))
            continue;  // reported when the entry is opened below
        declared[static_cast<std::size_t>(i)] = st.size;
        if (!is_read_entry(st.name)) continue;
        total = st.size > MAX_PACKAGE_EXPANDED ? MAX_PACKAGE_EXPANDED + 1 : total + st.size;
        if (total > MAX_PACKAGE_EXPANDED) return make_error(ErrorKind::TooLarge, too_large_text(), st.name);
        if (st.name == std::string_view(JSON_ENTRY) && st.size > MAX_DOCUMENT_JSON)
            return make_error(ErrorKind::TooLarge, json_too_large_text(), std::to_string(st.size) + " bytes");
        if (st.size > MAX_PACKAGE_ENTRY)
            return make_error(ErrorKind::TooLarge, entry_too_large_text(st.name), std::to_string(st.size) + " bytes");
    }

    zip_int64_t json_index = zip_name_locate(za, JSON_ENTRY, 0);
    if (json_index < 0) return make_error(ErrorKind::Damaged, "hmly内に document.json が見つかりませんでした");
    Result<ByteVec> json = open_and_read(za, static_cast<zip_uint64_t>(json_index), JSON_ENTRY,
                                         declared[static_cast<std::size_t>(json_index)], package_size);
    if (!json) return json.error();

    // The reader accepts only UTF-8, so the text's encoding needs checking
    // only when it fails: a text that is not UTF-8 has its own message.
    const std::string_view text(reinterpret_cast<const char*>(json.value().data()), json.value().size());
    Result<Document> parsed = read_document_json(text);
    if (!parsed) {
        if (!is_valid_utf8(text)) return make_error(ErrorKind::Damaged, "document.json が UTF-8 として正しくありません");
        const Error& e = parsed.error();
        if (e.kind == ErrorKind::TooLarge) return make_error(e.kind, e.text, std::string(JSON_ENTRY) + ": " + e.cause);
        return reword(e, "document.json の解析に失敗しました");
    }
    json = ByteVec{};  // the text is not needed any more
    Document doc = std::move(parsed.value());
    if (std::string why = loaded_document_problem(doc); !why.empty())
        return make_error(ErrorKind::Damaged, why, JSON_ENTRY);
    doc.images.clear();
    doc.base_pdf.reset();

    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        const char* raw_name = zip_get_name(za, index, 0);
        if (!raw_name) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_get_error(za)));
        std::string name = raw_name;
        std::uint64_t size = declared[static_cast<std::size_t>(i)];
        if (name == BASE_PDF_ENTRY) {
            Result<ByteVec> pdf = read_entry_at(za, index, name, size, package_size);
            if (!pdf) return pdf.error();
            doc.base_pdf = share_bytes(std::move(pdf.value()));
        } else if (is_image_entry(name)) {
            Result<ByteVec> img = read_entry_at(za, index, name, size, package_size);
            if (!img) return img.error();
            std::string key = name.substr(IMAGE_PREFIX.size(), name.size() - IMAGE_PREFIX.size() - IMAGE_SUFFIX.size());
            doc.images[key] = share_bytes(std::move(img.value()));
        } else {
            // Entries not read must still open: a package with an entry that
            // cannot be read is damaged.
            ZipFile f{zip_fopen_index(za, index, 0)};
            if (!f.zf) return entry_open_error(za, name);
        }
    }
    return doc;
}

// Nothing thrown inside gets out: running out of memory is an error value.
Status save_package(const Document& doc, const fs::path& path) { return save_package(doc, path, PackageWrite{}); }

Status save_package(const Document& doc, const fs::path& path, const PackageWrite& how) {
    try {
        return save_package_unguarded(doc, path, how);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "メモリが不足しています", "out of memory while saving " + path_text(path));
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "保存中に内部エラーが発生しました", e.what());
    }
}

Result<Document> load_package_bytes(const ByteVec& bytes) {
    try {
        return load_package_from(bytes);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "メモリが不足しています", "out of memory while opening a package");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "読み込み中に内部エラーが発生しました", e.what());
    }
}

Result<Document> load_package(const fs::path& path) {
    try {
        return load_package_unguarded(path);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "メモリが不足しています", "out of memory while opening " + path_text(path));
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "読み込み中に内部エラーが発生しました", e.what());
    }
}

}  // namespace hm
