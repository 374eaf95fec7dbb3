#include "layout/faces.h"

#include "base/utf8.h"

#include <functional>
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

bool FaceTable::add_style(const CharStyle& style, const TextBox& box) {
    const FontRegistry& registry = access->registry;
    const bool bold = style.weight == FontWeight::Bold;
    const FamilyEntry* const def = registry.find_family(registry.default_family());
    const FamilyEntry* family = registry.find_family(style.font);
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
    StyleFaces s;
    s.primary = add(std::move(primary), synthetic_bold);
    if (s.primary == NO_FACE) return false;
    s.fallback = fallback && fallback != faces[s.primary] ? add(std::move(fallback), synthetic_bold) : s.primary;
    if (s.fallback == NO_FACE) s.fallback = s.primary;
    s.family = &family->family;
    s.bold = bold;
    // Comparisons written so that NaN takes the floor.
    s.size = style.size > 1.0f ? style.size : 1.0f;
    const float track = style.tracking >= MIN_TRACKING && style.tracking <= MAX_TRACKING ? style.tracking : 0.0f;
    s.tracking = s.size * track / 1000.0f;
    if (style.color != box.color) s.color = style.color;
    styles.push_back(std::move(s));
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

bool choose_faces(const TextBox& box, std::u32string_view text, FaceTable& table,
                  std::vector<std::uint16_t>& per_char) {
    per_char.clear();
    if (box.runs.empty()) return table.add_style(box_style(box), box);
    const std::vector<StyleSpan> spans = style_spans(box);
    // Distinct styles found so far, by hash: a box of many runs is not
    // compared run against style.
    struct StyleHash {
        std::size_t operator()(const CharStyle& c) const {
            std::size_t h = std::hash<std::string>{}(c.font);
            auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
            mix(std::hash<float>{}(c.size));
            mix(std::hash<float>{}(c.tracking));
            mix(static_cast<std::size_t>(c.color.r) << 24 | c.color.g << 16 | c.color.b << 8 | c.color.a);
            mix(static_cast<std::size_t>(c.weight));
            return h;
        }
    };
    std::unordered_map<CharStyle, std::uint16_t, StyleHash> seen;
    std::vector<std::uint16_t> index(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        auto found = seen.find(spans[i].style);
        if (found != seen.end()) {
            index[i] = found->second;
            continue;
        }
        // Past MAX_STYLES distinct styles the rest take the first: a hostile
        // file of a million styles costs no more than this many.
        if (seen.size() >= MAX_STYLES) {
            index[i] = 0;
            continue;
        }
        // A style whose faces do not load takes the first style's.
        if (!table.add_style(spans[i].style, box)) {
            if (table.styles.empty()) return false;
            StyleFaces copy = table.styles.front();
            copy.found.clear();
            copy.size = spans[i].style.size > 1.0f ? spans[i].style.size : 1.0f;
            table.styles.push_back(std::move(copy));
        }
        const auto k = static_cast<std::uint16_t>(seen.size());
        seen.emplace(spans[i].style, k);
        index[i] = k;
    }
    if (seen.size() == 1) return true;
    per_char.reserve(text.size());
    for (std::size_t i = 0; i < spans.size() && per_char.size() < text.size(); ++i) {
        const std::string_view bytes = std::string_view(box.text).substr(spans[i].begin, spans[i].end - spans[i].begin);
        std::size_t n = decode_utf8(bytes).size();
        for (; n > 0 && per_char.size() < text.size(); --n) per_char.push_back(index[i]);
    }
    per_char.resize(text.size(), per_char.empty() ? 0 : per_char.back());
    return true;
}

}  // namespace hm::layout_detail
