#include "pdf_export/ttf_subset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "fonts/sfnt.h"

namespace hm {

namespace {

// Compound glyph flags.
constexpr std::uint16_t ARG_1_AND_2_ARE_WORDS = 0x0001;
constexpr std::uint16_t WE_HAVE_A_SCALE = 0x0008;
constexpr std::uint16_t MORE_COMPONENTS = 0x0020;
constexpr std::uint16_t WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
constexpr std::uint16_t WE_HAVE_A_TWO_BY_TWO = 0x0080;
constexpr std::uint16_t WE_HAVE_INSTRUCTIONS = 0x0100;

bool is_composite(ByteSpan g) { return g.size() >= 10 && static_cast<std::int16_t>(be16(g, 0)) < 0; }

// Calls fn(offset of the component's flags) for every component of a
// composite glyph; the offset just past the last component, or nullopt when
// the data runs out.
template <class Fn>
std::optional<std::size_t> for_each_component(ByteSpan g, Fn fn) {
    std::size_t p = 10;
    for (;;) {
        if (p + 4 > g.size()) return std::nullopt;
        const std::uint16_t flags = be16(g, p);
        fn(p);
        p += 4;
        p += (flags & ARG_1_AND_2_ARE_WORDS) ? 4 : 2;
        if (flags & WE_HAVE_A_SCALE) p += 2;
        else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) p += 4;
        else if (flags & WE_HAVE_A_TWO_BY_TWO) p += 8;
        if (p > g.size()) return std::nullopt;
        if (!(flags & MORE_COMPONENTS)) return p;
    }
}

// Simple glyph flags.
constexpr std::uint8_t X_SHORT = 0x02, Y_SHORT = 0x04, REPEAT = 0x08, X_SAME = 0x10, Y_SAME = 0x20;

// The end of a simple glyph's coordinates, for `points` points whose flags
// start at `at`; nullopt when the data runs out.
std::optional<std::size_t> simple_glyph_end(ByteSpan g, std::size_t at, std::size_t points) {
    std::size_t x_bytes = 0, y_bytes = 0;
    for (std::size_t n = 0; n < points;) {
        if (at >= g.size()) return std::nullopt;
        const std::uint8_t flag = g[at++];
        std::size_t count = 1;
        if (flag & REPEAT) {
            if (at >= g.size()) return std::nullopt;
            count += g[at++];
        }
        count = std::min(count, points - n);
        x_bytes += count * ((flag & X_SHORT) ? 1 : (flag & X_SAME) ? 0 : 2);
        y_bytes += count * ((flag & Y_SHORT) ? 1 : (flag & Y_SAME) ? 0 : 2);
        n += count;
    }
    if (x_bytes + y_bytes > g.size() - at) return std::nullopt;
    return at + x_bytes + y_bytes;
}

// Appends a glyph to `out` with its components renumbered and, with
// Hinting::Drop, without instructions. A glyph whose structure does not
// parse is copied as it is.
void append_glyph(ByteVec& out, ByteSpan g, const std::unordered_map<std::uint16_t, std::uint16_t>& new_id,
                  Hinting hinting) {
    const std::size_t start = out.size();
    if (is_composite(g)) {
        out.insert(out.end(), g.begin(), g.end());
        const auto end = for_each_component(g, [&](std::size_t at) {
            put_be16(out, start + at + 2, new_id.at(be16(g, at + 2)));
            if (hinting == Hinting::Drop) put_be16(out, start + at, be16(g, at) & ~WE_HAVE_INSTRUCTIONS);
        });
        if (hinting == Hinting::Drop && end) out.resize(start + *end);
        return;
    }
    if (hinting == Hinting::Drop && g.size() >= 10) {
        // Header and contour ends, then the instructions to leave out, then
        // flags and coordinates up to their real end (not the padding).
        const std::size_t contours = be16(g, 0);
        const std::size_t at = 10 + 2 * contours;
        if (at + 2 <= g.size()) {
            const std::size_t rest = at + 2 + be16(g, at);
            const auto end = contours ? simple_glyph_end(g, rest, be16(g, at - 2) + std::size_t{1}) : rest;
            if (end) {
                out.insert(out.end(), g.begin(), g.begin() + static_cast<std::ptrdiff_t>(at));
                push_be16(out, 0);
                out.insert(out.end(), g.begin() + static_cast<std::ptrdiff_t>(rest),
                           g.begin() + static_cast<std::ptrdiff_t>(*end));
                return;
            }
        }
    }
    out.insert(out.end(), g.begin(), g.end());
}

}  // namespace

Result<ByteVec> subset_truetype(ByteSpan file, std::uint32_t face_index, const std::vector<std::uint16_t>& glyphs,
                                Hinting hinting) {
    auto opened = open_glyf_tables(file, face_index);
    if (!opened) return opened.error();
    const GlyfTables& t = *opened;

    // Order: the requested glyphs, then components as they are found.
    std::vector<std::uint16_t> order;
    std::unordered_map<std::uint16_t, std::uint16_t> new_id;
    auto beyond = [&](std::uint16_t g) {
        return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " is beyond the font's " +
                                                  std::to_string(t.num_glyphs) + " glyphs");
    };
    auto too_many = [] { return make_error(ErrorKind::TooLarge, "too many glyphs for one font"); };
    // Requested duplicates keep their own slot so glyph i stays requested glyph i.
    for (std::uint16_t g : glyphs) {
        if (g >= t.num_glyphs) return beyond(g);
        if (order.size() >= 0xFFFF) return too_many();
        new_id.try_emplace(g, static_cast<std::uint16_t>(order.size()));
        order.push_back(g);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto data = t.glyph(order[i]);
        if (!data) return data.error();
        const ByteSpan g = *data;
        if (!is_composite(g)) continue;
        Status bad;
        const auto end = for_each_component(g, [&](std::size_t at) {
            const std::uint16_t c = be16(g, at + 2);
            if (!bad || new_id.count(c)) return;
            if (c >= t.num_glyphs) bad = beyond(c);
            else if (order.size() >= 0xFFFF) bad = too_many();
            else {
                new_id.emplace(c, static_cast<std::uint16_t>(order.size()));
                order.push_back(c);
            }
        });
        if (!bad) return bad.error();
        if (!end) return make_error(ErrorKind::Damaged, "damaged composite glyph " + std::to_string(order[i]));
    }

    // glyf and loca.
    ByteVec new_glyf;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(order.size() + 1);
    for (std::uint16_t g : order) {
        offsets.push_back(static_cast<std::uint32_t>(new_glyf.size()));
        append_glyph(new_glyf, *t.glyph(g), new_id, hinting);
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
    std::vector<std::uint16_t> advances;
    advances.reserve(order.size());
    for (std::uint16_t g : order) advances.push_back(t.advance(g));
    std::size_t new_hmetrics = advances.size();
    while (new_hmetrics > 1 && advances[new_hmetrics - 1] == advances[new_hmetrics - 2]) --new_hmetrics;
    ByteVec new_hmtx;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i < new_hmetrics) push_be16(new_hmtx, advances[i]);
        push_be16(new_hmtx, static_cast<std::uint16_t>(t.left_side_bearing(order[i])));
    }

    ByteVec new_head(t.head.begin(), t.head.end());
    put_be32(new_head, 8, 0);
    put_be16(new_head, 50, short_loca ? 0 : 1);
    ByteVec new_hhea(t.hhea.begin(), t.hhea.end());
    put_be16(new_hhea, 34, static_cast<std::uint16_t>(new_hmetrics));
    ByteVec new_maxp(t.maxp.begin(), t.maxp.end());
    put_be16(new_maxp, 4, static_cast<std::uint16_t>(order.size()));
    if (hinting == Hinting::Drop && be32(t.maxp, 0) == 0x00010000 && new_maxp.size() >= 28) {
        // No programs left: one zone, no twilight points, storage, functions,
        // stack or instructions.
        put_be16(new_maxp, 14, 1);
        for (std::size_t at = 16; at <= 26; at += 2) put_be16(new_maxp, at, 0);
    }

    std::map<std::string, ByteVec> tables;  // sorted by tag, as the directory wants
    tables["glyf"] = std::move(new_glyf);
    tables["head"] = std::move(new_head);
    tables["hhea"] = std::move(new_hhea);
    tables["hmtx"] = std::move(new_hmtx);
    tables["loca"] = std::move(new_loca);
    tables["maxp"] = std::move(new_maxp);
    if (hinting == Hinting::Keep) {
        for (const char* tag : {"cvt ", "fpgm", "prep"}) {
            auto bytes = t.face.table(be32(reinterpret_cast<const std::uint8_t*>(tag)));
            if (!bytes) return bytes.error();
            if (*bytes) tables[tag] = ByteVec((*bytes)->begin(), (*bytes)->end());
        }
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
        put_be32(out, dir + 4, sfnt_checksum(ByteSpan(out).subspan(at, data.size())));
        put_be32(out, dir + 8, static_cast<std::uint32_t>(at));
        put_be32(out, dir + 12, static_cast<std::uint32_t>(data.size()));
        if (tag == "head") head_at = at;
        dir += 16;
    }
    put_be32(out, head_at + 8, 0xB1B0AFBAu - sfnt_checksum(out));
    return out;
}

}  // namespace hm
