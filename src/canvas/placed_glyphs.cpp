/*
 * Turns a run whose glyphs carry their own positions into textured quads in the painter's draw
 * list. Each glyph's pen point is scaled and snapped, a baked raster is fetched for its size, and
 * its corners are turned and shifted about the pen before they are emitted. draw_text_layout
 * consults line_has_places for a line's main runs and sends ruby runs here directly.
 */
#include "canvas/placed_glyphs.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "canvas/text.h"

namespace hm {

bool line_has_places(const LayoutLine& line) {
    if (!line.ruby.empty()) return true;
    for (const GlyphRun& run : line.runs)
        if (!run.places.empty()) return true;
    return false;
}

void draw_placed_run(Painter& painter, CanvasHost& host, const GlyphRun& run, Vec2 origin, float zoom, Rgba colour) {
    // Glyphs and places are read by the same index, so a run whose counts differ draws nothing.
    if (colour.a == 0 || run.places.size() != run.glyphs.size()) return;
    const DocumentFont* font = run.face ? host.document_font(run.face, run.synthetic_bold) : nullptr;
    ImFont* face = font ? (run.synthetic_bold ? font->bold : font->regular) : ImGui::GetFont();
    const float line_em = font ? font->line_em : 1.0f;
    if (!face) return;
    const float density = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    const ImU32 col = to_imgui(colour);
    ImDrawList* list = painter.list();
    for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
        const PlacedGlyph& g = run.glyphs[k];
        const GlyphPlace& p = run.places[k];
        if (g.ch < 0x20 || g.ch == 0x7F) continue;
        const float em = p.size * zoom;
        // Negated so that NaN is rejected along with sizes under half a pixel.
        if (!(em >= 0.5f) || !std::isfinite(em)) continue;
        Vec2 pen{origin.x + p.x * zoom, origin.y + p.y * zoom};
        // On a whole pixel row (column for turned glyphs), as draw_text_layout
        // and PDF viewers put baselines.
        if (p.stance == GlyphStance::Sideways || p.look_turned) pen.x = std::floor(pen.x * density) / density;
        else pen.y = std::floor(pen.y * density) / density;
        painter.note_glyph(pen, em, colour, g.ch, run.synthetic_bold);
        // Sized as draw_text_layout sizes them: the rounded raster size, the
        // rest made up by the density.
        const float wanted = em * (font ? line_em : 1.0f);
        const float raster = std::min(wanted, MAX_GLYPH_RASTER);
        const float size = std::max(1.0f, std::round(raster));
        // With a display density of 1, a wanted size of 20.4 gives size 20 at density 1.02; a
        // wanted 600 is rastered at 512 and magnified by about 1.17.
        ImFontBaked* baked = face->GetFontBaked(size, density * raster / size);
        if (!baked) continue;
        const ImFontGlyph* glyph = baked->FindGlyphNoFallback(static_cast<ImWchar>(g.ch));
        if (!glyph || !glyph->Visible) continue;
        const float scale = wanted / baked->Size;
        // Corners around the pen, y down: left, top, right, bottom.
        const float l = glyph->X0 * scale * p.scale_x, r = glyph->X1 * scale * p.scale_x;
        // Subtracting the ascent moves y = 0 from the line's top to the baseline, where the pen
        // is.
        const float t = (glyph->Y0 - baked->Ascent) * scale, b = (glyph->Y1 - baked->Ascent) * scale;
        const bool turn = p.stance == GlyphStance::Sideways || p.look_turned;
        // A clockwise quarter turn on screen takes (x, y) to (-y, x).
        auto at = [&](float x, float y) {
            // For example, a corner at (3, -10), above the baseline, lands at (10, 3), right of
            // the pen. The look offsets are added after the turn, so they stay in screen axes.
            float sx = turn ? -y : x, sy = turn ? x : y;
            return ImVec2(pen.x + sx + p.look_dx * em, pen.y + sy - p.look_dy * em);
        };
        // PrimQuadUV writes into space already reserved: six indices and four vertices per quad.
        list->PrimReserve(6, 4);
        list->PrimQuadUV(at(l, t), at(r, t), at(r, b), at(l, b), ImVec2(glyph->U0, glyph->V0),
                         ImVec2(glyph->U1, glyph->V0), ImVec2(glyph->U1, glyph->V1), ImVec2(glyph->U0, glyph->V1), col);
    }
}

}  // namespace hm
