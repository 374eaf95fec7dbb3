#include "canvas/text.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/utf8.h"
#include "canvas/placed_glyphs.h"

namespace hm {

namespace {

// Without document fonts in the atlas: each line in the interface font, its
// top at the baseline less 0.85 em, which is how far that font's ascent goes.
void draw_line_in_interface_font(Painter& painter, const TextLayout& layout, const LayoutLine& line, Vec2 origin,
                                 float zoom, Rgba colour) {
    // Run by run from each one's first glyph, in its own size and colour.
    for (const GlyphRun& run : line.runs) {
        if (run.glyphs.empty()) continue;
        std::string text;
        for (const PlacedGlyph& g : run.glyphs) append_utf8(text, g.ch);
        const float size = run_size(layout, run);
        painter.text(ImGui::GetFont(), size * zoom,
                     Vec2{origin.x + (line.x + run.glyphs.front().x) * zoom, origin.y + (line.baseline - 0.85f * size) * zoom},
                     run.color ? *run.color : colour, text);
    }
}

// A character no installed face has: a red box where its glyph would be,
// so the gap is seen before it reaches paper.
constexpr Rgba MISSING_GLYPH_MARK{220, 30, 30, 255};

void mark_missing_glyph(Painter& painter, float x, float baseline, float advance, float em) {
    const float inset = std::min(advance * 0.1f, em * 0.05f);
    const ScreenRect box{Vec2{x + inset, baseline - 0.78f * em}, Vec2{x + advance - inset, baseline + 0.08f * em}};
    painter.outline_rect(box, MISSING_GLYPH_MARK, std::max(1.0f, em * 0.05f));
}

}  // namespace

void draw_text_layout(Painter& painter, CanvasHost& host, const TextLayout& layout, Vec2 origin, float zoom,
                      Rgba colour, const ScreenRect& clip) {
    if (layout.lines.empty()) return;
    const float box_em = layout.font_size * zoom;  // pixels per em of the box's size on screen
    if (!(box_em >= 0.5f) || !std::isfinite(box_em)) return;
    const float density_base = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    const Rgba base_colour = colour;
    ImDrawList* list = painter.list();

    for (const LayoutLine& line : layout.lines) {
        // Readings and columns: every glyph at its own place.
        for (const RubyGroup& group : line.ruby)
            for (const GlyphRun& run : group.runs)
                draw_placed_run(painter, host, run, origin, zoom, run.color ? *run.color : colour);
        if (line_has_places(line) && !line.runs.empty() && !line.runs.front().places.empty()) {
            for (const GlyphRun& run : line.runs)
                draw_placed_run(painter, host, run, origin, zoom, run.color ? *run.color : colour);
            continue;
        }
        const float baseline = origin.y + line.baseline * zoom;
        // Glyphs stand on a whole pixel row, as PDF viewers place them: the
        // horizontal strokes stay crisp. Across the line they keep their
        // exact positions.
        const float y = std::floor(baseline * density_base) / density_base;
        // Whole lines above or below the view: glyphs reach about an em up
        // and half an em down; a margin covers tall faces.
        float em = box_em;  // the line's largest
        for (const GlyphRun& run : line.runs) em = std::max(em, run_size(layout, run) * zoom);
        if (baseline + em < clip.min.y || baseline - 2.0f * em > clip.max.y) continue;
        // A face the atlas cannot take: the whole line in the interface font.
        bool faces_ready = true;
        // Translucent synthetic bold takes FreeType's emboldened glyph (below).
        auto emboldened = [&](const GlyphRun& run) {
            return run.synthetic_bold && (run.color ? run.color->a : colour.a) != 255;
        };
        for (const GlyphRun& run : line.runs) faces_ready = faces_ready && host.document_font(run.face, emboldened(run));
        if (!faces_ready) {
            draw_line_in_interface_font(painter, layout, line, origin, zoom, colour);
            continue;
        }
        for (const GlyphRun& run : line.runs) {
            const DocumentFont* font = host.document_font(run.face, emboldened(run));
            // The run's own size and colour.
            const float em = run_size(layout, run) * zoom;
            if (!(em >= 0.5f) || !std::isfinite(em)) continue;
            const Rgba ink = run.color ? *run.color : base_colour;
            if (ink.a == 0) continue;
            const ImU32 col = to_imgui(ink);
            // Emboldened as the PDF does it, by stroking the outline 0.03 em
            // wide: the plain glyph laid down four times, shifted half that
            // width each way. A translucent colour would build up where the
            // copies overlap, so it takes FreeType's emboldened glyph.
            const bool stamp = run.synthetic_bold && ink.a == 255;
            ImFont* face = run.synthetic_bold && !stamp ? font->bold : font->regular;
            const float shift = 0.015f * em;
            // FreeType sizes by the line, ImGui rounds sizes to whole pixels:
            // ask for the rounded size and make up the rest with the
            // rasterizer density, so glyphs are rastered at the exact size.
            const float wanted = em * font->line_em;
            const float raster = std::min(wanted, MAX_GLYPH_RASTER);
            const float size = std::max(1.0f, std::round(raster));
            ImFontBaked* baked = face->GetFontBaked(size, density_base * raster / size);
            if (!baked) continue;
            // Baked metrics are in units of `size`; on screen the line is
            // `wanted` high (a raster capped at MAX_GLYPH_RASTER is magnified).
            const float scale = wanted / baked->Size;
            for (const PlacedGlyph& g : run.glyphs) {
                if (g.ch < 0x20 || g.ch == 0x7F) continue;
                const float x = origin.x + (line.x + g.x) * zoom;
                if (x - em > clip.max.x || x + g.advance * zoom + em < clip.min.x) continue;
                if (glyph_missing(g)) {
                    // Missing only once every face that might have it is loaded.
                    if (!layout.faces_pending) mark_missing_glyph(painter, x, baseline, g.advance * zoom, em);
                    continue;
                }
                painter.note_glyph(Vec2{x, baseline}, em, ink, g.ch, run.synthetic_bold);
                const ImFontGlyph* glyph = baked->FindGlyphNoFallback(static_cast<ImWchar>(g.ch));
                if (!glyph || !glyph->Visible) continue;
                const ImVec2 a(x + glyph->X0 * scale, y + (glyph->Y0 - baked->Ascent) * scale);
                const ImVec2 b(x + glyph->X1 * scale, y + (glyph->Y1 - baked->Ascent) * scale);
                if (stamp) {
                    for (const ImVec2 d : {ImVec2(shift, 0), ImVec2(-shift, 0), ImVec2(0, shift), ImVec2(0, -shift)}) {
                        list->PrimReserve(6, 4);
                        list->PrimRectUV(ImVec2(a.x + d.x, a.y + d.y), ImVec2(b.x + d.x, b.y + d.y),
                                         ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1), col);
                    }
                    continue;
                }
                list->PrimReserve(6, 4);
                list->PrimRectUV(a, b, ImVec2(glyph->U0, glyph->V0), ImVec2(glyph->U1, glyph->V1), col);
            }
        }
    }
}

}  // namespace hm
