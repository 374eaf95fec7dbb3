// The .hmly package. Saving builds the archive in a temporary file beside the
// target and renames it over the target only when everything was written, so a
// failed save never damages an existing file. Loading reads the whole file and
// parses it from memory, with caps on how much the entries may expand to.
#include "model/package.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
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

// What a package may expand to in memory, in all and per entry. A document
// with pictures and a PDF stays far below these; anything above is damaged or
// hostile. The JSON of a thousand full pages is about 12 MB.
constexpr std::uint64_t MAX_EXPANDED = std::uint64_t{2} << 30;
constexpr std::uint64_t MAX_ENTRY = std::uint64_t{1} << 30;
constexpr std::uint64_t MAX_JSON = std::uint64_t{256} << 20;

// ---- Saving -----------------------------------------------------------------

// A float the JSON form cannot carry (it becomes null, which no reader
// accepts). Saving such a document would write a file that cannot be opened.
bool has_non_finite(const Document& doc) {
    auto bad = [](float v) { return !std::isfinite(v); };
    auto bad_stroke = [&](const std::optional<Stroke>& s) { return s && bad(s->width); };
    auto bad_shadow = [&](const std::optional<TextShadow>& s) { return s && (bad(s->dx) || bad(s->dy)); };
    for (const Page& p : doc.pages) {
        if (bad(p.w) || bad(p.h)) return true;
        for (const Obj& o : p.objs) {
            if (bad(o.rect.x) || bad(o.rect.y) || bad(o.rect.w) || bad(o.rect.h)) return true;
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
        }
    }
    return false;
}

// Removes the temporary file unless the save went through.
struct TempFile {
    fs::path path;
    bool keep = false;
    ~TempFile() {
        if (keep) return;
        std::error_code ec;
        fs::remove(path, ec);
    }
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

// JPEG, PNG and GIF files are compressed already; deflating them again at the
// default level gains next to nothing and costs about a second per 50 MB.
// Other bytes are judged by a deflated sample.
bool worth_deflating(ByteSpan b) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig) {
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF}) || starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
        starts({'G', 'I', 'F', '8'}))
        return false;
    constexpr std::size_t SAMPLE = 64 << 10;
    if (b.size() <= 4 * SAMPLE) return true;  // small: deflating costs nothing worth saving
    // Start, middle and end, at the fastest level: kept only when they shrink
    // by more than 1/32.
    std::size_t in = 0, out = 0;
    std::vector<Bytef> buf(compressBound(SAMPLE));
    for (std::size_t at : {std::size_t{0}, (b.size() - SAMPLE) / 2, b.size() - SAMPLE}) {
        uLongf n = static_cast<uLongf>(buf.size());
        if (compress2(buf.data(), &n, b.data() + at, SAMPLE, 1) != Z_OK) return true;
        in += SAMPLE;
        out += n;
    }
    return out * 32 < in * 31;
}

// An entry libzip takes as already deflated: it is deflated here, at the
// given level, while libzip reads it (libzip's own levels are 1 to 9, and 0
// means its default, 9). Level 0 writes the bytes as stored deflate blocks,
// which every deflate reader reads; the entry still says method 8.
struct PreDeflated {
    ByteSpan data;
    int level;
    std::uint32_t crc = 0;
    z_stream zs{};
    bool open = false;
    bool done = false;
    std::size_t fed = 0;
    zip_error_t error;

    PreDeflated(ByteSpan d, int lvl) : data(d), level(lvl) { zip_error_init(&error); }
    ~PreDeflated() {
        close();
        zip_error_fini(&error);
    }
    void close() {
        if (open) deflateEnd(&zs);
        open = false;
    }

    zip_int64_t fail(int code) {
        zip_error_set(&error, code, 0);
        return -1;
    }

    static zip_int64_t callback(void* user, void* out, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* s = static_cast<PreDeflated*>(user);
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                s->close();
                s->zs = z_stream{};
                if (deflateInit2(&s->zs, s->level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                    return s->fail(ZIP_ER_MEMORY);
                s->open = true;
                s->done = false;
                s->fed = 0;
                s->crc = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
                return 0;
            case ZIP_SOURCE_READ: {
                if (s->done) return 0;
                auto room = static_cast<uInt>(std::min<zip_uint64_t>(len, UINT_MAX));
                s->zs.next_out = static_cast<Bytef*>(out);
                s->zs.avail_out = room;
                while (s->zs.avail_out > 0 && !s->done) {
                    if (s->zs.avail_in == 0 && s->fed < s->data.size()) {
                        // The checksum is taken piece by piece as deflate
                        // gets the bytes, while they are in the cache.
                        std::size_t n = std::min<std::size_t>(s->data.size() - s->fed, 1 << 20);
                        s->crc = static_cast<std::uint32_t>(crc32_z(s->crc, s->data.data() + s->fed, n));
                        s->zs.next_in = const_cast<Bytef*>(s->data.data() + s->fed);
                        s->zs.avail_in = static_cast<uInt>(n);
                        s->fed += n;
                    }
                    int flush = s->fed == s->data.size() ? Z_FINISH : Z_NO_FLUSH;
                    int r = deflate(&s->zs, flush);
                    if (r == Z_STREAM_END) s->done = true;
                    else if (r != Z_OK && r != Z_BUF_ERROR) return s->fail(ZIP_ER_INTERNAL);
                }
                return static_cast<zip_int64_t>(room - s->zs.avail_out);
            }
            case ZIP_SOURCE_CLOSE:
                s->close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(out);
                zip_stat_init(st);
                // libzip asks again once it has read everything; the
                // checksum is known from then on.
                st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | (s->done ? ZIP_STAT_CRC : 0);
                st->size = s->data.size();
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

    zip_int64_t fail(int code, int err = 0) {
        zip_error_set(&error, code, err);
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
                if (!a->written) return a->fail(ZIP_ER_READ, ENOENT);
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
                std::fflush(a->f);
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

// A deflated entry with the fixed 1980-01-01 00:00 timestamp: compressed bytes
// at the fastest level, the rest at libzip's default. The bytes are not
// copied: they must stay alive until zip_close.
bool add_entry_for(zip_t* za, const std::string& name, ByteSpan bytes) {
    if (bytes.empty() || worth_deflating(bytes)) return add_entry(za, name, bytes.data(), bytes.size());
    auto* state = new (std::nothrow) PreDeflated(bytes, Z_NO_COMPRESSION);
    if (!state) return false;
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

std::string too_large_text() { return "hmlyファイルの展開後のサイズが大きすぎます (上限 2 GiB)"; }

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

Result<ByteVec> open_and_read(zip_t* za, zip_uint64_t index, const std::string& name, std::uint64_t declared,
                              std::uint64_t package_size) {
    ZipFile f{zip_fopen_index(za, index, 0)};
    if (!f.zf) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_get_error(za)), name);
    return read_entry(f.zf, name, declared, package_size);
}

}  // namespace

static Status save_package_unguarded(const Document& doc, const fs::path& path, const PackageWrite& how) {
    auto tmp = make_sibling_temp(path);
    if (!tmp) return reword(tmp.error(), "ファイルを作成できませんでした");
    TempFile temp{tmp.value()};

    if (has_non_finite(doc))
        return make_error(ErrorKind::Internal, "ドキュメントのシリアライズに失敗しました", "a number is NaN or infinite");
    Result<std::string> json = write_document_json(doc);
    if (!json) return reword(json.error(), "ドキュメントのシリアライズに失敗しました");

    ArchiveFile file;
    file.sync = how.sync;
    if (!file.open(temp.path)) return make_error(error_kind_of(errno, ErrorKind::Unwritable), system_error_text(errno), path_text(temp.path));
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* dest = zip_source_function_create(&ArchiveFile::callback, &file, &ze);
    zip_t* za = dest ? zip_open_from_source(dest, ZIP_CREATE | ZIP_TRUNCATE, &ze) : nullptr;
    if (!za) {
        if (dest) zip_source_free(dest);
        Error e = make_error(ErrorKind::Unwritable, zip_error_strerror(&ze), path_text(temp.path));
        zip_error_fini(&ze);
        return e;
    }
    zip_error_fini(&ze);
    auto zip_failure = [&] {
        Error e = make_error(ErrorKind::Unwritable, zip_error_strerror(zip_get_error(za)), path_text(path));
        zip_discard(za);
        return e;
    };

    const std::string& text = json.value();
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

    if (how.access == FileAccess::Ordinary) set_new_file_permissions(temp.path);
    std::error_code ec;
    fs::rename(temp.path, path, ec);
    if (ec) return make_error(error_kind_of(ec.value(), ErrorKind::Unwritable), system_error_text(ec.value()), path_text(path) + ": " + ec.message());
    temp.keep = true;
    if (how.sync) sync_folder_of(path);
    return {};
}

static Result<Document> load_package_unguarded(const fs::path& path) {
    Result<ByteVec> file = read_file(path);
    if (!file) return reword(file.error(), "ファイルを開けませんでした");
    const ByteVec& bytes = file.value();
    // The ZIP reader takes an empty file for an empty archive; to the user it
    // is simply not a package.
    if (bytes.empty()) return make_error(ErrorKind::Damaged, "hmlyファイル(ZIP)の読み込みに失敗しました", "empty file");

    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    if (!src) {
        Error e = make_error(ErrorKind::Internal, "hmlyファイル(ZIP)の読み込みに失敗しました", zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return e;
    }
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
        total = st.size > MAX_EXPANDED ? MAX_EXPANDED + 1 : total + st.size;
        if (total > MAX_EXPANDED) return make_error(ErrorKind::TooLarge, too_large_text(), st.name);
        if (st.name == std::string_view(JSON_ENTRY) && st.size > MAX_JSON)
            return make_error(ErrorKind::TooLarge, "document.json が大きすぎます (上限 256 MiB)",
                              std::to_string(st.size) + " bytes");
        if (st.size > MAX_ENTRY)
            return make_error(ErrorKind::TooLarge, "hmly内の " + std::string(st.name) + " が大きすぎます (上限 1 GiB)",
                              std::to_string(st.size) + " bytes");
    }

    zip_int64_t json_index = zip_name_locate(za, JSON_ENTRY, 0);
    if (json_index < 0) return make_error(ErrorKind::Damaged, "hmly内に document.json が見つかりませんでした");
    Result<ByteVec> json = open_and_read(za, static_cast<zip_uint64_t>(json_index), JSON_ENTRY,
                                         declared[static_cast<std::size_t>(json_index)], bytes.size());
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
    for (std::size_t i = 0; i < doc.pages.size(); ++i)
        if (std::string why = page_size_problem(i + 1, doc.pages[i].w, doc.pages[i].h); !why.empty())
            return make_error(ErrorKind::Damaged, why, JSON_ENTRY);
    doc.images.clear();
    doc.base_pdf.reset();

    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        ZipFile f{zip_fopen_index(za, index, 0)};
        if (!f.zf) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_get_error(za)));
        const char* raw_name = zip_get_name(za, index, 0);
        if (!raw_name) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_get_error(za)));
        std::string name = raw_name;
        std::uint64_t size = declared[static_cast<std::size_t>(i)];
        if (name == BASE_PDF_ENTRY) {
            Result<ByteVec> pdf = read_entry(f.zf, name, size, bytes.size());
            if (!pdf) return pdf.error();
            doc.base_pdf = share_bytes(std::move(pdf.value()));
        } else if (is_image_entry(name)) {
            Result<ByteVec> img = read_entry(f.zf, name, size, bytes.size());
            if (!img) return img.error();
            std::string key = name.substr(IMAGE_PREFIX.size(), name.size() - IMAGE_PREFIX.size() - IMAGE_SUFFIX.size());
            doc.images[key] = share_bytes(std::move(img.value()));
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
