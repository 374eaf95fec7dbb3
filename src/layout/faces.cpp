#include "layout/faces.h"

#include "base/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>

namespace hm::layout_detail {

std::uint16_t FaceTable::add(FacePtr face, bool synthetic_bold) {
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (faces[i] == face && synthetic(i) == synthetic_bold) return static_cast<std::uint16_t>(i);
    if (faces.size() + 1 >= NO_FACE) return NO_FACE;
    if (faces.size() < 64) synthetic_low |= std::uint64_t{synthetic_bold} << faces.size();
    else synthetic_high.push_back(synthetic_bold);
    faces.push_back(std::move(face));
    return static_cast<std::uint16_t>(faces.size() - 1);
}

bool FaceTable::add_style(const StyleRef& style, const TextBox& box) {
    const bool bold = style.weight == FontWeight::Bold;
    auto measures = [&](StyleFaces& s) {
        s.asked = style.font;
        s.bold = bold;
        // Comparisons written so that NaN takes the floor.
        s.size = style.size > 1.0f ? style.size : 1.0f;
        const float track = style.tracking >= MIN_TRACKING && style.tracking <= MAX_TRACKING ? style.tracking : 0.0f;
        s.tracking = s.size * track / 1000.0f;
        if (style.color != box.color) s.color = style.color;
    };
    // A style of a family and weight met before takes its faces: looking
    // faces up costs more than the rest of a short box's layout.
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (styles[i].bold != bold || *styles[i].asked != *style.font) continue;
        const StyleFaces& o = styles[i];
        const std::uint16_t primary = o.primary, fallback = o.fallback;
        const std::string* family = o.family;
        StyleFaces& s = styles.emplace_back();
        s.primary = primary;
        s.fallback = fallback;
        s.family = family;
        measures(s);
        return true;
    }

    const FontRegistry& registry = access->registry;
    const FamilyEntry* const def = registry.find_family(registry.default_family());
    const FamilyEntry* family = registry.find_family(*style.font);
    if (!family) family = def;
    if (!family) return false;

    // A slot counts as present when one of its faces loads.
    FacePtr primary;
    bool synthetic_bold = false;
    auto take = [&](const FamilyEntry& f) {
        primary = bold ? access->family_face(f, true) : nullptr;
        synthetic_bold = false;
        if (!primary) {
            primary = access->family_face(f, false);
            if (!primary) primary = access->family_face(f, true);
            synthetic_bold = bold;
        }
    };
    take(*family);
    // A family none of whose faces loads gives way to the default family, so
    // a damaged font does not take its text off the page.
    if (!primary && def && def != family) {
        family = def;
        take(*family);
    }
    if (!primary) return false;
    FacePtr fallback;
    if (family != def && def) {
        fallback = access->family_face(*def, false);
        if (!fallback) fallback = access->family_face(*def, true);
    }
    const std::uint16_t p = add(std::move(primary), synthetic_bold);
    if (p == NO_FACE) return false;
    std::uint16_t f = fallback && fallback != faces[p] ? add(std::move(fallback), synthetic_bold) : p;
    if (f == NO_FACE) f = p;
    StyleFaces& s = styles.emplace_back();
    s.primary = p;
    s.fallback = f;
    s.family = &family->family;
    measures(s);
    return true;
}

std::uint16_t FaceTable::face_elsewhere(std::uint16_t style, char32_t c) {
    StyleFaces& s = styles[style];
    auto [it, fresh] = s.found.try_emplace(c, NO_FACE);
    if (!fresh || !access || !s.family) return it->second;
    FallbackFace f = access->fallback_face(*s.family, s.bold, c);
    if (f.face) it->second = add(std::move(f.face), s.bold && !f.bold);
    return it->second;
}

namespace {

// Characters of valid UTF-8: the bytes that are no continuation bytes
// (10xxxxxx), eight at a time. (Text that is not valid UTF-8 may come out a
// few characters off; the caller keeps to the text's length.)
std::size_t utf8_chars(std::string_view s) {
    std::size_t continuations = 0, i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        continuations += static_cast<std::size_t>(
            std::popcount(w & 0x8080808080808080ull & ((~w & 0x4040404040404040ull) << 1)));
    }
    for (; i < s.size(); ++i) continuations += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
    return s.size() - continuations;
}

struct RefHash {
    std::size_t operator()(const StyleRef& c) const {
        std::size_t h = std::hash<std::string_view>{}(*c.font);
        auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        mix(std::hash<float>{}(c.size));
        mix(std::hash<float>{}(c.tracking));
        mix(static_cast<std::size_t>(c.color.r) << 24 | c.color.g << 16 | c.color.b << 8 | c.color.a);
        mix(static_cast<std::size_t>(c.weight));
        return h;
    }
};

}  // namespace

bool choose_faces(const TextBox& box, std::u32string_view text, FaceTable& table,
                  std::vector<std::uint16_t>& per_char) {
    per_char.clear();
    const StyleRef own{&box.font, box.size, box.color, box.weight, box.tracking};
    if (box.runs.empty() || !runs_join(box)) return table.add_style(own, box);
    // The distinct styles so far, in order of first use. A few are looked
    // through; past that by hash, so a box of many runs is not compared run
    // against style.
    constexpr std::size_t kLinear = 16;
    SmallList<StyleRef, kLinear> distinct;
    std::unordered_map<StyleRef, std::uint16_t, RefHash> seen;
    auto index_of = [&](const StyleRef& r) -> std::optional<std::uint16_t> {
        if (distinct.size() <= kLinear) {
            for (std::size_t k = 0; k < distinct.size(); ++k)
                if (distinct[k] == r) return static_cast<std::uint16_t>(k);
            return std::nullopt;
        }
        if (seen.empty())
            for (std::size_t k = 0; k < distinct.size(); ++k) seen.emplace(distinct[k], static_cast<std::uint16_t>(k));
        auto it = seen.find(r);
        if (it == seen.end()) return std::nullopt;
        return it->second;
    };
    per_char.resize(text.size());
    std::size_t filled = 0;
    for (const TextRun& run : box.runs) {
        if (run.text.empty()) continue;
        const StyleRef r{run.font ? &*run.font : &box.font, run.size ? *run.size : box.size,
                         run.color ? *run.color : box.color, run.weight ? *run.weight : box.weight,
                         run.tracking ? *run.tracking : box.tracking};
        std::uint16_t k = 0;
        if (auto found = index_of(r)) {
            k = *found;
        } else if (distinct.size() < MAX_STYLES) {
            // Past MAX_STYLES distinct styles the rest take the first: a
            // hostile file of a million styles costs no more than this many.
            // A style whose faces do not load takes the first style's.
            if (!table.add_style(r, box)) {
                if (table.styles.empty()) return false;
                StyleFaces copy = table.styles.front();
                copy.found.clear();
                copy.size = r.size > 1.0f ? r.size : 1.0f;
                table.styles.push_back(std::move(copy));
            }
            k = static_cast<std::uint16_t>(distinct.size());
            distinct.push_back(r);
            if (!seen.empty()) seen.emplace(r, k);
        }
        const std::size_t n = std::min(utf8_chars(run.text), text.size() - filled);
        std::fill_n(per_char.begin() + static_cast<std::ptrdiff_t>(filled), n, k);
        filled += n;
        if (filled == text.size()) break;
    }
    if (table.styles.empty()) {
        per_char.clear();
        return table.add_style(own, box);
    }
    if (distinct.size() == 1) {
        per_char.clear();
        return true;
    }
    // Counted short (text that is not valid UTF-8): the rest as the last.
    if (filled < text.size())
        std::fill(per_char.begin() + static_cast<std::ptrdiff_t>(filled), per_char.end(),
                  filled ? per_char[filled - 1] : std::uint16_t{0});
    return true;
}

}  // namespace hm::layout_detail
