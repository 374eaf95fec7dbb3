/*
 * Finds a face in a font file, reads its table directory and hands out tables as views into the
 * file's bytes. The collection header maps a face index to a directory offset, sfnt_directory
 * reads the records there, and SfntFace::table resolves a record against the file size. The
 * openers for glyf and CFF faces settle the outline kind, gather the needed tables, then check
 * their sizes against the glyph counts. The glyph and metric accessors rely on those checks when
 * they index loca and hmtx, so they need a struct filled by its opener. The file's bytes must
 * outlive every view.
 */
#include "fonts/sfnt.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace hm {

namespace {

constexpr std::uint32_t TTCF = sfnt_tag("ttcf");

std::string tag_text(std::uint32_t tag) {
    std::string s(4, ' ');
    // Most significant byte first, so 0x676C7966 becomes "glyf".
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(tag >> (24 - 8 * i));
    return s;
}

// The defaults describe a single font as a collection of one, so the index check in
// sfnt_face_offset serves both kinds of file.
struct CollectionHeader {
    bool collection = false;
    std::uint32_t count = 1;
};

Result<CollectionHeader> read_header(const SfntReadAt& read) {
    ByteVec head;
    // Twelve bytes reach the end of a collection's face count, and a single font's directory
    // header is just as long, so this read rejects no complete font.
    if (!read(0, 12, head)) return make_error(ErrorKind::Damaged, "file too short for a font");
    if (be32(head, 0) != TTCF) return CollectionHeader{};
    return CollectionHeader{true, be32(head, 8)};
}

}  // namespace

SfntReadAt sfnt_memory_reader(ByteSpan bytes) {
    // The lambda keeps the span, not a copy of the bytes, so the memory must outlive the reader.
    return [bytes](std::uint64_t offset, std::size_t n, ByteVec& out) {
        // The first test keeps the subtraction from wrapping, and comparing with the remainder
        // avoids an offset + n that could overflow.
        if (offset > bytes.size() || n > bytes.size() - offset) return false;
        out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
        return true;
    };
}

const SfntTableRecord* SfntDirectory::find(std::uint32_t tag) const {
    for (const SfntTableRecord& r : tables)
        if (r.tag == tag) return &r;
    return nullptr;
}

Result<std::vector<std::uint32_t>> sfnt_face_offsets(const SfntReadAt& read, std::uint32_t max_faces) {
    auto header = read_header(read);
    if (!header) return header.error();
    if (!header->collection) return std::vector<std::uint32_t>{0};
    // Clamping before the read bounds its size by the caller's limit, whatever count the file
    // claims.
    const std::uint32_t n = std::min(header->count, max_faces);
    ByteVec list;
    if (!read(12, static_cast<std::size_t>(n) * 4, list))
        return make_error(ErrorKind::Damaged, "truncated collection header");
    std::vector<std::uint32_t> out(n);
    for (std::uint32_t i = 0; i < n; ++i) out[i] = be32(list, 4 * static_cast<std::size_t>(i));
    return out;
}

Result<std::uint32_t> sfnt_face_offset(const SfntReadAt& read, std::uint32_t index) {
    auto header = read_header(read);
    if (!header) return header.error();
    if (index >= header->count) return make_error(ErrorKind::Damaged, "face index out of range");
    if (!header->collection) return std::uint32_t{0};
    ByteVec entry;
    // Widened to 64 bits before the addition so a large index cannot wrap. Index 2 reads the entry
    // at 12 + 8 = 20.
    if (!read(12 + 4 * static_cast<std::uint64_t>(index), 4, entry))
        return make_error(ErrorKind::Damaged, "truncated collection header");
    return be32(entry, 0);
}

Result<SfntDirectory> sfnt_directory(const SfntReadAt& read, std::uint64_t offset) {
    ByteVec head, records;
    if (!read(offset, 12, head)) return make_error(ErrorKind::Damaged, "face offset out of range");
    SfntDirectory dir;
    dir.version = be32(head, 0);
    const std::size_t n = be16(head, 4);
    // The count has 16 bits, so this asks for at most 65535 * 16 = 1048560 bytes.
    if (!read(offset + 12, n * 16, records)) return make_error(ErrorKind::Damaged, "truncated table directory");
    dir.tables.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* r = records.data() + 16 * i;
        // Offsets and lengths are stored as found. SfntFace::table checks them on request, so one
        // bad record doesn't stop the face from opening.
        dir.tables.push_back({be32(r), be32(r + 4), be32(r + 8), be32(r + 12)});
    }
    return dir;
}

Result<std::optional<ByteSpan>> SfntFace::table(std::uint32_t tag) const {
    const SfntTableRecord* r = directory.find(tag);
    if (!r) return std::optional<ByteSpan>{};
    // Compared by remainder, as in the memory reader: in a 100-byte file, offset 90 with length 20
    // fails because only 10 bytes remain.
    if (r->offset > file.size() || r->length > file.size() - r->offset)
        return make_error(ErrorKind::Damaged, "table '" + tag_text(tag) + "' out of range");
    return std::optional<ByteSpan>(file.subspan(r->offset, r->length));
}

std::optional<ByteSpan> SfntFace::table_or_none(std::uint32_t tag) const {
    auto t = table(tag);
    return t ? *t : std::nullopt;
}

Result<SfntFace> open_sfnt_face(ByteSpan file, std::uint32_t index) {
    const SfntReadAt read = sfnt_memory_reader(file);
    auto offset = sfnt_face_offset(read, index);
    if (!offset) return offset.error();
    auto dir = sfnt_directory(read, *offset);
    if (!dir) return dir.error();
    // The face keeps the whole file, not a slice from its own offset, because table offsets count
    // from the start of the file even inside a collection.
    return SfntFace{file, std::move(*dir)};
}

Result<bool> sfnt_is_cff(ByteSpan file, std::uint32_t index) {
    auto offset = sfnt_face_offset(sfnt_memory_reader(file), index);
    if (!offset) return offset.error();
    if (*offset > file.size() || file.size() - *offset < 4) return make_error(ErrorKind::Damaged, "face offset out of range");
    const std::uint32_t version = be32(file, *offset);
    if (version == sfnt_tag("OTTO")) return true;
    if (version == 0x00010000 || version == sfnt_tag("true")) return false;
    return make_error(ErrorKind::Unsupported, "not an OpenType font");
}

namespace {

// A table to fetch, where to put its view, and the least size accepted. The tag must have four
// characters, padded with spaces as in "CFF ".
struct Need {
    ByteSpan* slot;
    const char* tag;
    std::size_t min_len;
};

// Stops at the first table that fails, leaving earlier slots filled, so callers drop the whole
// struct on error.
Status read_tables(const SfntFace& face, std::initializer_list<Need> needs) {
    for (const Need& need : needs) {
        const std::uint32_t tag = be32(reinterpret_cast<const std::uint8_t*>(need.tag));
        auto bytes = face.table(tag);
        if (!bytes) return bytes.error();
        if (!*bytes) return make_error(ErrorKind::Damaged, std::string("missing '") + need.tag + "' table");
        if ((*bytes)->size() < need.min_len)
            return make_error(ErrorKind::Damaged, std::string("'") + need.tag + "' table too short");
        *need.slot = **bytes;
    }
    return {};
}

// The first num_hmetrics glyphs take four bytes each and the rest two: 3 metrics for 5 glyphs need
// 12 + 4 = 16 bytes. Refusing zero metrics keeps num_hmetrics - 1 valid in advance(), and the
// order test keeps the subtraction from going negative.
bool hmtx_fits(ByteSpan hmtx, std::uint16_t num_hmetrics, std::uint16_t num_glyphs) {
    return num_hmetrics != 0 && num_hmetrics <= num_glyphs &&
           hmtx.size() >= 4 * static_cast<std::size_t>(num_hmetrics) +
                              2 * static_cast<std::size_t>(num_glyphs - num_hmetrics);
}

}  // namespace

Result<GlyfTables> open_glyf_tables(ByteSpan file, std::uint32_t index) {
    // The outline kind first: a file that is no TrueType font says so
    // rather than how its directory breaks.
    if (auto cff = sfnt_is_cff(file, index); cff && *cff)
        return make_error(ErrorKind::Unsupported, "CFF outlines cannot be subset as TrueType");
    else if (!cff && cff.error().kind == ErrorKind::Unsupported)
        return make_error(ErrorKind::Unsupported, "not a TrueType font");
    // A Damaged result from the kind check falls through to here, where opening the face reports
    // it.
    auto face = open_sfnt_face(file, index);
    if (!face) return face.error();
    GlyfTables t;
    if (Status st = read_tables(*face, {Need{&t.head, "head", 54}, Need{&t.hhea, "hhea", 36}, Need{&t.maxp, "maxp", 6},
                                        Need{&t.loca, "loca", 0}, Need{&t.glyf, "glyf", 0}, Need{&t.hmtx, "hmtx", 0}});
        !st)
        return st.error();
    t.num_glyphs = be16(t.maxp, 4);
    t.long_loca = be16(t.head, 50) != 0;
    // loca has one entry more than there are glyphs, so the last glyph has an end too: 100 glyphs
    // need 202 bytes in the short form, 404 in the long.
    const std::size_t loca_need = (static_cast<std::size_t>(t.num_glyphs) + 1) * (t.long_loca ? 4 : 2);
    if (t.loca.size() < loca_need) return make_error(ErrorKind::Damaged, "'loca' table too short");
    t.num_hmetrics = be16(t.hhea, 34);
    if (!hmtx_fits(t.hmtx, t.num_hmetrics, t.num_glyphs))
        return make_error(ErrorKind::Damaged, "'hmtx' table does not match 'hhea'");
    // Moving the face leaves the table views valid, since they point into the file and not into
    // the directory.
    t.face = std::move(*face);
    return t;
}

Result<CffTables> open_cff_tables(ByteSpan file, std::uint32_t index) {
    auto cff = sfnt_is_cff(file, index);
    if (!cff) return cff.error();
    if (!*cff) return make_error(ErrorKind::Unsupported, "not a CFF font");
    auto face = open_sfnt_face(file, index);
    if (!face) return face.error();
    CffTables t;
    if (Status st = read_tables(*face, {Need{&t.head, "head", 54}, Need{&t.hhea, "hhea", 36}, Need{&t.maxp, "maxp", 6},
                                        Need{&t.hmtx, "hmtx", 0}, Need{&t.cff, "CFF ", 4}});
        !st)
        return st.error();
    t.num_glyphs = be16(t.maxp, 4);
    t.num_hmetrics = be16(t.hhea, 34);
    if (!hmtx_fits(t.hmtx, t.num_hmetrics, t.num_glyphs))
        return make_error(ErrorKind::Damaged, "'hmtx' table does not match 'hhea'");
    t.face = std::move(*face);
    return t;
}

std::uint16_t CffTables::advance(std::uint16_t g) const {
    // Glyphs past the last full metric share its advance: with 3 metrics, glyph 7 reads offset 8.
    return be16(hmtx, 4 * static_cast<std::size_t>(g < num_hmetrics ? g : num_hmetrics - 1));
}

// Requires g < num_glyphs, which makes both entry g and its end, entry g + 1, lie within loca.
Result<ByteSpan> GlyfTables::glyph(std::uint16_t g) const {
    std::size_t a, b;
    if (long_loca) {
        a = be32(loca, 4 * static_cast<std::size_t>(g));
        b = be32(loca, 4 * static_cast<std::size_t>(g) + 4);
    } else {
        // Short entries hold half the byte offset, so a stored 50 means byte 100.
        a = 2 * static_cast<std::size_t>(be16(loca, 2 * static_cast<std::size_t>(g)));
        b = 2 * static_cast<std::size_t>(be16(loca, 2 * static_cast<std::size_t>(g) + 2));
    }
    // Equal offsets pass and give an empty span, the form of a glyph without an outline.
    if (a > b || b > glyf.size())
        return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " lies outside the 'glyf' table");
    return glyf.subspan(a, b - a);
}

std::uint16_t GlyfTables::advance(std::uint16_t g) const {
    return be16(hmtx, 4 * static_cast<std::size_t>(g < num_hmetrics ? g : num_hmetrics - 1));
}

std::int16_t GlyfTables::left_side_bearing(std::uint16_t g) const {
    if (g < num_hmetrics) return be16s(hmtx, 4 * static_cast<std::size_t>(g) + 2);
    // Bearings continue alone after the full metrics: with 3 metrics, glyph 5 reads at 12 + 4 =
    // 16. Unlike advance(), nothing is clamped, so g must be below num_glyphs.
    return be16s(hmtx, 4 * static_cast<std::size_t>(num_hmetrics) + 2 * static_cast<std::size_t>(g - num_hmetrics));
}

std::uint32_t sfnt_checksum(ByteSpan bytes) {
    std::uint32_t sum = 0;
    const std::size_t whole = bytes.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) sum += be32(bytes, i);
    if (whole < bytes.size()) {
        std::uint32_t word = 0;
        // Zeros stand in for the bytes past the end, so a tail of 01 02 adds 0x01020000. The sum
        // itself wraps modulo 2^32.
        for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (whole + k < bytes.size() ? bytes[whole + k] : 0);
        sum += word;
    }
    return sum;
}

}  // namespace hm
