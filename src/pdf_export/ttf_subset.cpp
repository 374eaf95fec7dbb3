#include "pdf_export/ttf_subset.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <unordered_map>

namespace hm {

namespace {

using Bytes = std::span<const std::uint8_t>;


std::uint32_t checksum(const ByteVec& v, std::size_t at, std::size_t len) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < len; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < len ? v[at + i + k] : 0);
        sum += word;
    }
    return sum;
}

// Offset of the face's table directory.
Result<std::size_t> face_offset(Bytes file, std::uint32_t face_index) {
    if (file.size() < 12) return make_error(ErrorKind::Damaged, "file too short for a font");
    const std::uint32_t tag = be32(file, 0);
    if (tag == 0x74746366) {  // 'ttcf'
        const std::uint32_t n = be32(file, 8);
        if (face_index >= n) return make_error(ErrorKind::Damaged, "face index out of range");
        const std::size_t rec = 12 + 4 * static_cast<std::size_t>(face_index);
        if (rec + 4 > file.size()) return make_error(ErrorKind::Damaged, "truncated collection header");
        const std::size_t off = be32(file, rec);
        if (off + 12 > file.size()) return make_error(ErrorKind::Damaged, "face offset out of range");
        return off;
    }
    if (face_index != 0) return make_error(ErrorKind::Damaged, "face index out of range");
    return std::size_t{0};
}

// Compound glyph flags.
constexpr std::uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001;
constexpr std::uint16_t WE_HAVE_A_SCALE = 0x0008;
constexpr std::uint16_t MORE_COMPONENTS = 0x0020;
constexpr std::uint16_t WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
constexpr std::uint16_t WE_HAVE_A_TWO_BY_TWO = 0x0080;

// Calls fn(offset of the component's glyph index) for every component of a
// composite glyph; false when the data runs out.
template <class Fn>
bool for_each_component(Bytes g, Fn fn) {
    std::size_t p = 10;
    for (;;) {
        if (p + 4 > g.size()) return false;
        const std::uint16_t flags = be16(g, p);
        fn(p + 2);
        p += 4;
        p += (flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2;
        if (flags & WE_HAVE_A_SCALE) p += 2;
        else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) p += 4;
        else if (flags & WE_HAVE_A_TWO_BY_TWO) p += 8;
        if (p > g.size()) return false;
        if (!(flags & MORE_COMPONENTS)) return true;
    }
}

}  // namespace

Result<SfntTable> find_sfnt_table(Bytes file, std::uint32_t face_index, const char tag[4]) {
    auto off = face_offset(file, face_index);
    if (!off) return off.error();
    const std::size_t dir = *off;
    const std::uint32_t version = be32(file, dir);
    if (version == 0x4F54544F)  // 'OTTO'
        return make_error(ErrorKind::Unsupported, "CFF outlines cannot be subset as TrueType");
    if (version != 0x00010000 && version != 0x74727565)  // 'true'
        return make_error(ErrorKind::Unsupported, "not a TrueType font");
    const std::uint16_t n = be16(file, dir + 4);
    if (dir + 12 + 16 * static_cast<std::size_t>(n) > file.size())
        return make_error(ErrorKind::Damaged, "truncated table directory");
    const std::uint32_t want = be32(Bytes(reinterpret_cast<const std::uint8_t*>(tag), 4), 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t rec = dir + 12 + 16 * i;
        if (be32(file, rec) != want) continue;
        const std::size_t toff = be32(file, rec + 8), tlen = be32(file, rec + 12);
        if (toff > file.size() || tlen > file.size() - toff)
            return make_error(ErrorKind::Damaged, std::string("table '") + std::string(tag, 4) + "' out of range");
        return SfntTable{file.subspan(toff, tlen), true};
    }
    return SfntTable{};
}

Result<ByteVec> subset_truetype(Bytes file, std::uint32_t face_index,
                                const std::vector<std::uint16_t>& glyphs) {
    struct Need {
        const char* tag;
        std::size_t min_len;
    };
    SfntTable head, hhea, maxp, loca, glyf, hmtx;
    for (auto [slot, need] : {std::pair{&head, Need{"head", 54}}, {&hhea, Need{"hhea", 36}},
                              {&maxp, Need{"maxp", 6}}, {&loca, Need{"loca", 0}},
                              {&glyf, Need{"glyf", 0}}, {&hmtx, Need{"hmtx", 0}}}) {
        auto t = find_sfnt_table(file, face_index, need.tag);
        if (!t) return t.error();
        if (!t->present) return make_error(ErrorKind::Damaged, std::string("missing '") + need.tag + "' table");
        if (t->data.size() < need.min_len)
            return make_error(ErrorKind::Damaged, std::string("'") + need.tag + "' table too short");
        *slot = *t;
    }
    const std::uint16_t num_glyphs = be16(maxp.data, 4);
    const bool long_loca = be16(head.data, 50) != 0;
    const std::size_t loca_need = (static_cast<std::size_t>(num_glyphs) + 1) * (long_loca ? 4 : 2);
    if (loca.data.size() < loca_need) return make_error(ErrorKind::Damaged, "'loca' table too short");
    const std::uint16_t num_hmetrics = be16(hhea.data, 34);
    if (num_hmetrics == 0 || num_hmetrics > num_glyphs ||
        hmtx.data.size() < 4 * static_cast<std::size_t>(num_hmetrics) +
                               2 * static_cast<std::size_t>(num_glyphs - num_hmetrics))
        return make_error(ErrorKind::Damaged, "'hmtx' table does not match 'hhea'");

    auto glyph_data = [&](std::uint16_t g) -> Result<Bytes> {
        std::size_t a, b;
        if (long_loca) {
            a = be32(loca.data, 4 * g);
            b = be32(loca.data, 4 * g + 4);
        } else {
            a = 2 * static_cast<std::size_t>(be16(loca.data, 2 * g));
            b = 2 * static_cast<std::size_t>(be16(loca.data, 2 * g + 2));
        }
        if (a > b || b > glyf.data.size())
            return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " lies outside the 'glyf' table");
        return glyf.data.subspan(a, b - a);
    };

    // Order: the requested glyphs, then components as they are found.
    std::vector<std::uint16_t> order;
    std::unordered_map<std::uint16_t, std::uint16_t> new_id;
    auto add = [&](std::uint16_t g) -> Status {
        if (g >= num_glyphs)
            return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " is beyond the font's " +
                              std::to_string(num_glyphs) + " glyphs");
        if (new_id.count(g)) return {};
        if (order.size() >= 0xFFFF) return make_error(ErrorKind::TooLarge, "too many glyphs for one font");
        new_id.emplace(g, static_cast<std::uint16_t>(order.size()));
        order.push_back(g);
        return {};
    };
    // Requested duplicates keep their own slot so glyph i stays requested glyph i.
    for (std::uint16_t g : glyphs) {
        if (g >= num_glyphs)
            return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " is beyond the font's " +
                              std::to_string(num_glyphs) + " glyphs");
        if (order.size() >= 0xFFFF) return make_error(ErrorKind::TooLarge, "too many glyphs for one font");
        new_id.try_emplace(g, static_cast<std::uint16_t>(order.size()));
        order.push_back(g);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto data = glyph_data(order[i]);
        if (!data) return data.error();
        Bytes g = *data;
        if (g.size() < 10 || static_cast<std::int16_t>(be16(g, 0)) >= 0) continue;
        Status bad;
        const bool ok = for_each_component(g, [&](std::size_t at) {
            if (bad) bad = add(be16(g, at));
        });
        if (!bad) return bad.error();
        if (!ok) return make_error(ErrorKind::Damaged, "damaged composite glyph " + std::to_string(order[i]));
    }

    // glyf and loca.
    ByteVec new_glyf;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(order.size() + 1);
    for (std::uint16_t g : order) {
        offsets.push_back(static_cast<std::uint32_t>(new_glyf.size()));
        Bytes data = *glyph_data(g);
        const std::size_t start = new_glyf.size();
        new_glyf.insert(new_glyf.end(), data.begin(), data.end());
        if (data.size() >= 10 && static_cast<std::int16_t>(be16(data, 0)) < 0) {
            Bytes copy(new_glyf.data() + start, data.size());
            for_each_component(copy, [&](std::size_t at) {
                put_be16(new_glyf, start + at, new_id.at(be16(copy, at)));
            });
        }
        while (new_glyf.size() % 4) new_glyf.push_back(0);
    }
    offsets.push_back(static_cast<std::uint32_t>(new_glyf.size()));
    const bool short_loca = new_glyf.size() <= 0x1FFFE;
    ByteVec new_loca;
    for (std::uint32_t o : offsets) {
        if (short_loca) push_be16(new_loca, static_cast<std::uint16_t>(o / 2));
        else push_be32(new_loca, o);
    }

    // hmtx: full metrics up to the last change of advance, then only the
    // left side bearings of the trailing glyphs that share the last advance.
    std::vector<std::uint16_t> advances, lsbs;
    for (std::uint16_t g : order) {
        if (g < num_hmetrics) {
            advances.push_back(be16(hmtx.data, 4 * g));
            lsbs.push_back(be16(hmtx.data, 4 * g + 2));
        } else {
            advances.push_back(be16(hmtx.data, 4 * (num_hmetrics - 1)));
            lsbs.push_back(be16(hmtx.data, 4 * static_cast<std::size_t>(num_hmetrics) + 2 * (g - num_hmetrics)));
        }
    }
    std::size_t new_hmetrics = advances.size();
    while (new_hmetrics > 1 && advances[new_hmetrics - 1] == advances[new_hmetrics - 2]) --new_hmetrics;
    ByteVec new_hmtx;
    for (std::size_t i = 0; i < advances.size(); ++i) {
        if (i < new_hmetrics) push_be16(new_hmtx, advances[i]);
        push_be16(new_hmtx, lsbs[i]);
    }

    ByteVec new_head(head.data.begin(), head.data.end());
    put_be32(new_head, 8, 0);
    put_be16(new_head, 50, short_loca ? 0 : 1);
    ByteVec new_hhea(hhea.data.begin(), hhea.data.end());
    put_be16(new_hhea, 34, static_cast<std::uint16_t>(new_hmetrics));
    ByteVec new_maxp(maxp.data.begin(), maxp.data.end());
    put_be16(new_maxp, 4, static_cast<std::uint16_t>(order.size()));

    std::map<std::string, ByteVec> tables;  // sorted by tag, as the directory wants
    tables["glyf"] = std::move(new_glyf);
    tables["head"] = std::move(new_head);
    tables["hhea"] = std::move(new_hhea);
    tables["hmtx"] = std::move(new_hmtx);
    tables["loca"] = std::move(new_loca);
    tables["maxp"] = std::move(new_maxp);
    for (const char* tag : {"cvt ", "fpgm", "prep"}) {
        auto t = find_sfnt_table(file, face_index, tag);
        if (!t) return t.error();
        if (t->present) tables[tag] = ByteVec(t->data.begin(), t->data.end());
    }

    // Assemble: offset table, directory, tables padded to 4 bytes.
    const auto n = static_cast<std::uint16_t>(tables.size());
    std::uint16_t pow2 = 1, log2 = 0;
    while (pow2 * 2 <= n) {
        pow2 *= 2;
        ++log2;
    }
    ByteVec out;
    push_be32(out, 0x00010000);
    push_be16(out, n);
    push_be16(out, static_cast<std::uint16_t>(pow2 * 16));
    push_be16(out, log2);
    push_be16(out, static_cast<std::uint16_t>(n * 16 - pow2 * 16));
    std::size_t dir = out.size();
    out.resize(dir + 16 * static_cast<std::size_t>(n));
    std::size_t head_at = 0;
    for (const auto& [tag, data] : tables) {
        const std::size_t at = out.size();
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
        std::memcpy(out.data() + dir, tag.data(), 4);
        put_be32(out, dir + 4, checksum(out, at, data.size()));
        put_be32(out, dir + 8, static_cast<std::uint32_t>(at));
        put_be32(out, dir + 12, static_cast<std::uint32_t>(data.size()));
        if (tag == "head") head_at = at;
        dir += 16;
    }
    put_be32(out, head_at + 8, 0xB1B0AFBAu - checksum(out, 0, out.size()));
    return out;
}

}  // namespace hm
