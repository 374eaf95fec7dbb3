#include "pdf_export/writer.h"

namespace hm {

std::string use_font(ExportContext& ctx, const FacePtr& face, PageResourceUse& use) {
    auto it = ctx.fonts.find(face->cache_key);
    if (it == ctx.fonts.end()) {
        FontEntry e;
        e.resource_name = "HMF" + std::to_string(++ctx.font_count);
        e.type0 = ctx.pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
        e.face = face;
        it = ctx.fonts.emplace(face->cache_key, std::move(e)).first;
    }
    use.fonts.insert(it->second.resource_name);
    return it->second.resource_name;
}

std::uint16_t remap_glyph(FontEntry& entry, std::uint16_t glyph, char32_t ch) {
    auto [it, fresh] = entry.glyph_map.try_emplace(glyph, static_cast<std::uint16_t>(entry.used.size()));
    if (fresh) entry.used.push_back(UsedGlyph{glyph, ch});
    return it->second;
}

Status embed_fonts(ExportContext&) { return make_error("not available yet"); }

}  // namespace hm
