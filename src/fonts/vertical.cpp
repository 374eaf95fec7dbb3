#include "fonts/vertical.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace hm {

namespace {

// Bounds-checked reads over one table: a read past the end yields 0 and
// marks the table as damaged, so the parser can run straight through and
// check once.
struct TableReader {
    ByteSpan bytes;
    bool bad = false;
    std::uint16_t u16(std::size_t at) {
        if (at + 2 > bytes.size()) {
            bad = true;
            return 0;
        }
        return be16(bytes, at);
    }
    std::uint32_t u32(std::size_t at) {
        if (at + 4 > bytes.size()) {
            bad = true;
            return 0;
        }
        return be32(bytes, at);
    }
};

// The glyphs a coverage table lists, in coverage order.
std::vector<std::uint16_t> coverage_glyphs(TableReader& r, std::size_t at) {
    std::vector<std::uint16_t> out;
    const std::uint16_t format = r.u16(at);
    if (format == 1) {
        const std::uint16_t n = r.u16(at + 2);
        for (std::size_t i = 0; i < n && !r.bad; ++i) out.push_back(r.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        const std::uint16_t n = r.u16(at + 2);
        for (std::size_t i = 0; i < n && !r.bad; ++i) {
            const std::size_t rec = at + 4 + 6 * i;
            const std::uint16_t first = r.u16(rec), last = r.u16(rec + 2);
            // Coverage indices follow the ranges in order; a damaged range
            // is cut at the face's glyph count by the caller.
            for (std::uint32_t g = first; g <= last && out.size() < 65536; ++g)
                out.push_back(static_cast<std::uint16_t>(g));
        }
    }
    return out;
}

// Single substitutions of one subtable (type 1), entered unless the glyph
// already has one from an earlier lookup.
void read_single_subst(TableReader& r, std::size_t at, std::map<std::uint16_t, std::uint16_t>& out) {
    const std::uint16_t format = r.u16(at);
    const std::vector<std::uint16_t> cover = coverage_glyphs(r, at + r.u16(at + 2));
    if (r.bad) return;
    if (format == 1) {
        const auto delta = static_cast<std::uint16_t>(r.u16(at + 4));
        for (std::uint16_t g : cover) out.emplace(g, static_cast<std::uint16_t>(g + delta));
    } else if (format == 2) {
        const std::uint16_t n = r.u16(at + 4);
        for (std::size_t i = 0; i < cover.size() && i < n && !r.bad; ++i)
            out.emplace(cover[i], r.u16(at + 6 + 2 * i));
    }
}

std::map<std::uint16_t, std::uint16_t> read_vertical_alternates(ByteSpan gsub) {
    std::map<std::uint16_t, std::uint16_t> out;
    TableReader r{gsub};
    const std::size_t features = r.u16(6), lookups = r.u16(8);
    if (r.bad) return {};
    // 'vert' lookups; 'vrt2' only in a face without 'vert'.
    std::vector<std::uint16_t> chosen[2];
    const std::uint16_t nfeatures = r.u16(features);
    for (std::size_t i = 0; i < nfeatures && !r.bad; ++i) {
        const std::size_t rec = features + 2 + 6 * i;
        const std::uint32_t tag = r.u32(rec);
        const int which = tag == sfnt_tag("vert") ? 0 : tag == sfnt_tag("vrt2") ? 1 : -1;
        if (which < 0) continue;
        const std::size_t feature = features + r.u16(rec + 4);
        const std::uint16_t n = r.u16(feature + 2);
        for (std::size_t k = 0; k < n && !r.bad; ++k) chosen[which].push_back(r.u16(feature + 4 + 2 * k));
    }
    std::vector<std::uint16_t>& indices = chosen[0].empty() ? chosen[1] : chosen[0];
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    const std::uint16_t nlookups = r.u16(lookups);
    for (std::uint16_t index : indices) {
        if (r.bad || index >= nlookups) break;
        const std::size_t lookup = lookups + r.u16(lookups + 2 + 2 * std::size_t{index});
        const std::uint16_t type = r.u16(lookup);
        const std::uint16_t subtables = r.u16(lookup + 4);
        for (std::size_t k = 0; k < subtables && !r.bad; ++k) {
            std::size_t sub = lookup + r.u16(lookup + 6 + 2 * k);
            std::uint16_t sub_type = type;
            if (type == 7) {  // extension: the real subtable further on
                sub_type = r.u16(sub + 2);
                sub += r.u32(sub + 4);
            }
            if (sub_type == 1) read_single_subst(r, sub, out);
        }
    }
    if (r.bad) return {};
    return out;
}

using Box = GlyphBox;  // xMin, yMin, xMax, yMax

std::optional<Box> glyph_box(const GlyfTables& t, std::uint16_t g) {
    if (g >= t.num_glyphs) return std::nullopt;
    Result<ByteSpan> bytes = t.glyph(g);
    if (!bytes || bytes->size() < 10) return std::nullopt;
    return Box{be16s(*bytes, 2), be16s(*bytes, 4), be16s(*bytes, 6), be16s(*bytes, 8)};
}

// The boxes of the glyphs: from glyf for a TrueType face, through the
// outlines for a CFF one.
std::vector<std::optional<Box>> boxes_of(const LoadedFace& face, const std::optional<GlyfTables>& glyf,
                                         const std::vector<std::uint16_t>& glyphs) {
    if (!glyf) return outline_boxes(face, glyphs);
    std::vector<std::optional<Box>> out;
    out.reserve(glyphs.size());
    for (std::uint16_t g : glyphs) out.push_back(glyph_box(*glyf, g));
    return out;
}

// VORG's vertical origins (CFF faces): per glyph, the default where the
// table lists none; empty when there is no sound table.
std::vector<std::int16_t> read_vorg(ByteSpan vorg, std::size_t n) {
    if (vorg.size() < 8 || be16(vorg, 0) != 1) return {};
    const std::size_t count = be16(vorg, 6);
    if (vorg.size() < 8 + 4 * count) return {};
    std::vector<std::int16_t> out(n, be16s(vorg, 4));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t g = be16(vorg, 8 + 4 * i);
        if (g < n) out[g] = be16s(vorg, 10 + 4 * i);
    }
    return out;
}

// Turned when one box is clearly wide and the other clearly tall (brackets,
// the long vowel mark, the ellipsis); moved otherwise (the comma and the
// full stop go to the upper right, small kana a little up and right).
AlternateLook look_of(const Box& from, const Box& to, float upem) {
    const float wf = from[2] - from[0], hf = from[3] - from[1];
    const float wt = to[2] - to[0], ht = to[3] - to[1];
    AlternateLook look;
    look.turned = (wf > 1.3f * hf && ht > 1.3f * wt) || (hf > 1.3f * wf && wt > 1.3f * ht);
    if (look.turned) {
        // A clockwise quarter turn takes (x, y) to (y, -x).
        look.dx = (to[0] - from[1]) / upem;
        look.dy = (to[1] + from[2]) / upem;
    } else {
        look.dx = (to[0] - from[0]) / upem;
        look.dy = (to[1] - from[1]) / upem;
    }
    return look;
}

// The per-glyph column forms, once the tables are read.
VerticalFacePtr with_forms(std::shared_ptr<VerticalFace> v, const LoadedFace& face) {
    v->forms_.resize(face.num_glyphs());
    for (std::size_t g = 0; g < v->forms_.size(); ++g) {
        const std::uint16_t to = v->alternate(static_cast<std::uint16_t>(g));
        v->forms_[g] = {to, v->advance_em(to), v->origin_em(to)};
    }
    return v;
}

}  // namespace

VerticalFacePtr read_vertical_face(const LoadedFace& face) {
    auto out = std::make_shared<VerticalFace>();
    out->units_per_em = face.units_per_em > 0 ? face.units_per_em : 1000.0f;
    out->em_top = (face.ascender + face.descender + 1.0f) * 0.5f;
    if (!face.data) return with_forms(std::move(out), face);
    const ByteSpan file(face.data->data(), face.data->size());
    std::optional<GlyfTables> glyf;
    if (!face.cff) {
        Result<GlyfTables> tables = open_glyf_tables(file, face.face_index);
        if (!tables) return with_forms(std::move(out), face);
        glyf = std::move(*tables);
    }
    Result<SfntFace> sfnt = glyf ? Result<SfntFace>(glyf->face) : open_sfnt_face(file, face.face_index);
    if (!sfnt) return with_forms(std::move(out), face);
    const std::size_t n = face.num_glyphs();
    const float upem = out->units_per_em;

    if (std::optional<ByteSpan> gsub = sfnt->table_or_none(sfnt_tag("GSUB"))) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
        std::vector<std::uint16_t> ends;
        for (auto [from, to] : read_vertical_alternates(*gsub)) {
            if (from >= n || to >= n) continue;
            pairs.emplace_back(from, to);
            ends.push_back(from);
            ends.push_back(to);
        }
        const std::vector<std::optional<Box>> boxes = boxes_of(face, glyf, ends);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            VerticalFace::Alternate a{pairs[i].first, pairs[i].second, {}};
            const std::optional<Box>& bf = boxes[2 * i];
            const std::optional<Box>& bt = boxes[2 * i + 1];
            if (bf && bt) a.look = look_of(*bf, *bt, upem);
            out->alternates_.push_back(a);
        }
        if (!out->alternates_.empty()) {
            out->index_.assign(n, 0);
            for (std::size_t i = 0; i < out->alternates_.size() && i < 65535; ++i)
                out->index_[out->alternates_[i].from] = static_cast<std::uint16_t>(i + 1);
        }
    }

    std::optional<ByteSpan> vhea = sfnt->table_or_none(sfnt_tag("vhea"));
    std::optional<ByteSpan> vmtx = sfnt->table_or_none(sfnt_tag("vmtx"));
    if (vhea && vmtx && vhea->size() >= 36) {
        const std::size_t longs = be16(*vhea, 34);
        // Long metrics, then bearings alone; both must lie in the table.
        if (longs >= 1 && longs <= n && vmtx->size() >= 4 * longs + 2 * (n - longs)) {
            out->advances_.resize(n);
            for (std::size_t g = 0; g < n; ++g) out->advances_[g] = be16(*vmtx, 4 * std::min(g, longs - 1));
            // A CFF face records its vertical origins in VORG; otherwise the
            // origin is the top bearing above the outline's top.
            if (face.cff) {
                if (std::optional<ByteSpan> vorg = sfnt->table_or_none(sfnt_tag("VORG")))
                    out->origins_ = read_vorg(*vorg, n);
            }
            if (out->origins_.empty()) {
                std::vector<std::uint16_t> all(n);
                for (std::size_t g = 0; g < n; ++g) all[g] = static_cast<std::uint16_t>(g);
                const std::vector<std::optional<Box>> boxes = boxes_of(face, glyf, all);
                out->origins_.resize(n);
                const auto em_top = static_cast<std::int16_t>(out->em_top * upem);
                for (std::size_t g = 0; g < n; ++g) {
                    const std::int16_t tsb =
                        g < longs ? be16s(*vmtx, 4 * g + 2) : be16s(*vmtx, 4 * longs + 2 * (g - longs));
                    out->origins_[g] = boxes[g] ? static_cast<std::int16_t>(tsb + (*boxes[g])[3]) : em_top;
                }
            }
        }
    }
    return with_forms(std::move(out), face);
}

const VerticalFace& vertical_face(const FacePtr& face) {
    // Faces live as long as the registry; test faces come and go, so an
    // entry is only used while its face is still the same object.
    static std::mutex mutex;
    static std::map<const LoadedFace*, std::pair<std::weak_ptr<const LoadedFace>, VerticalFacePtr>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(face.get());
    if (it != cache.end() && it->second.first.lock() == face) return *it->second.second;
    VerticalFacePtr v = read_vertical_face(*face);
    cache[face.get()] = {face, v};
    return *v;
}

}  // namespace hm
