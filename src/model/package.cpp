// The .hmly package. Saving builds the archive in a temporary file beside the
// target and renames it over the target only when everything was written, so a
// failed save never damages an existing file. Loading reads the whole file and
// parses it from memory, with a cap on how much the entries may expand to.
#include "model/package.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "model/json.h"
#include "base/utf8.h"
#include "platform/files.h"

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* JSON_ENTRY = "document.json";
constexpr const char* BASE_PDF_ENTRY = "base.pdf";
constexpr std::string_view IMAGE_PREFIX = "images/";
constexpr std::string_view IMAGE_SUFFIX = ".bin";

// Everything a package may expand to in memory. A document with pictures and
// a PDF stays far below this; anything above is damaged or hostile.
constexpr std::uint64_t MAX_EXPANDED = std::uint64_t{2} << 30;

std::string zip_code_text(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return text;
}

// ---- Saving -----------------------------------------------------------------

// A float the JSON form cannot carry (it becomes null, which no reader
// accepts). Saving such a document would write a file that cannot be opened.
bool has_non_finite(const Document& doc) {
    auto bad = [](float v) { return !std::isfinite(v); };
    auto bad_stroke = [&](const std::optional<Stroke>& s) { return s && bad(s->width); };
    for (const Page& p : doc.pages) {
        if (bad(p.w) || bad(p.h)) return true;
        for (const Obj& o : p.objs) {
            if (bad(o.rect.x) || bad(o.rect.y) || bad(o.rect.w) || bad(o.rect.h)) return true;
            if (auto* t = std::get_if<TextBox>(&o.kind)) {
                if (bad(t->size) || bad(t->line_gap) || bad(t->padding) || bad_stroke(t->stroke)) return true;
            } else if (auto* s = std::get_if<Shape>(&o.kind)) {
                if (bad(s->radius) || bad_stroke(s->stroke)) return true;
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

// Reads an opened entry completely. The declared size is only a promise:
// reading stops as soon as the entry yields more than it declared.
Result<ByteVec> read_entry(zip_file_t* zf, const std::string& name, std::uint64_t declared) {
    ByteVec out;
    try {
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, std::uint64_t{256} << 20)));
        constexpr std::size_t CHUNK = 1 << 20;
        for (;;) {
            std::uint64_t room = declared - out.size();
            // One byte past the declared size: it must hit the end (which is
            // also where the reader checks the CRC).
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room, CHUNK));
            if (want == 0) want = 1;
            std::size_t old = out.size();
            out.resize(old + want);
            zip_int64_t got = zip_fread(zf, out.data() + old, want);
            if (got < 0) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_file_get_error(zf)), name);
            out.resize(old + static_cast<std::size_t>(got));
            if (got == 0) break;
            if (out.size() > declared)
                return make_error(ErrorKind::Damaged, "hmly内の " + name + " のサイズが記録と一致しません",
                                  "entry larger than declared");
        }
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, too_large_text(), name);
    }
    if (out.size() != declared)
        return make_error(ErrorKind::Damaged, "hmly内の " + name + " のサイズが記録と一致しません",
                          "entry shorter than declared");
    return out;
}

Result<ByteVec> open_and_read(zip_t* za, zip_uint64_t index, const std::string& name, std::uint64_t declared) {
    ZipFile f{zip_fopen_index(za, index, 0)};
    if (!f.zf) return make_error(ErrorKind::Damaged, zip_error_strerror(zip_get_error(za)), name);
    return read_entry(f.zf, name, declared);
}

}  // namespace

Status save_package(const Document& doc, const fs::path& path) {
    auto tmp = make_sibling_temp(path);
    if (!tmp) return reword(tmp.error(), "ファイルを作成できませんでした");
    TempFile temp{tmp.value()};

    if (has_non_finite(doc))
        return make_error(ErrorKind::Internal, "ドキュメントのシリアライズに失敗しました", "a number is NaN or infinite");
    Result<std::string> json = write_document_json(doc);
    if (!json) return reword(json.error(), "ドキュメントのシリアライズに失敗しました");

    // libzip takes UTF-8 file names on every platform.
    std::u8string name8 = temp.path.u8string();
    std::string name(name8.begin(), name8.end());
    int code = 0;
    zip_t* za = zip_open(name.c_str(), ZIP_TRUNCATE, &code);
    if (!za) return make_error(ErrorKind::Unwritable, zip_code_text(code), temp.path.string());
    auto zip_failure = [&] {
        Error e = make_error(ErrorKind::Unwritable, zip_error_strerror(zip_get_error(za)), path.string());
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
        if (!add_entry(za, name, b->data(), b->size())) return zip_failure();
    }
    if (doc.base_pdf && *doc.base_pdf) {
        const ByteVec& pdf = **doc.base_pdf;
        if (!add_entry(za, BASE_PDF_ENTRY, pdf.data(), pdf.size())) return zip_failure();
    }
    if (zip_close(za) != 0) return zip_failure();

    set_new_file_permissions(temp.path);
    std::error_code ec;
    fs::rename(temp.path, path, ec);
    if (ec) return make_error(error_kind_of(ec.value(), ErrorKind::Unwritable), system_error_text(ec.value()), path.string() + ": " + ec.message());
    temp.keep = true;
    return {};
}

Result<Document> load_package(const fs::path& path) {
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
        if (is_read_entry(st.name)) {
            total = st.size > MAX_EXPANDED ? MAX_EXPANDED + 1 : total + st.size;
            if (total > MAX_EXPANDED) return make_error(ErrorKind::TooLarge, too_large_text(), st.name);
        }
    }

    zip_int64_t json_index = zip_name_locate(za, JSON_ENTRY, 0);
    if (json_index < 0) return make_error(ErrorKind::Damaged, "hmly内に document.json が見つかりませんでした");
    Result<ByteVec> json = open_and_read(za, static_cast<zip_uint64_t>(json_index), JSON_ENTRY,
                                         declared[static_cast<std::size_t>(json_index)]);
    if (!json) return json.error();
    if (!is_valid_utf8(std::string_view(reinterpret_cast<const char*>(json.value().data()), json.value().size())))
        return make_error(ErrorKind::Damaged, "document.json が UTF-8 として正しくありません");

    const ByteVec& jb = json.value();
    Result<Document> parsed = read_document_json(
        std::string_view(reinterpret_cast<const char*>(jb.data()), jb.size()));
    if (!parsed) return reword(parsed.error(), "document.json の解析に失敗しました");
    Document doc = std::move(parsed.value());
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
            Result<ByteVec> pdf = read_entry(f.zf, name, size);
            if (!pdf) return pdf.error();
            doc.base_pdf = share_bytes(std::move(pdf.value()));
        } else if (is_image_entry(name)) {
            Result<ByteVec> img = read_entry(f.zf, name, size);
            if (!img) return img.error();
            std::string key = name.substr(IMAGE_PREFIX.size(), name.size() - IMAGE_PREFIX.size() - IMAGE_SUFFIX.size());
            doc.images[key] = share_bytes(std::move(img.value()));
        }
    }
    return doc;
}

}  // namespace hm
