/*
 * Sets font family names in their own faces on the canvas worker and shows them as rows of a
 * searchable combo. While the combo is open, visible rows without a known preview queue a want;
 * after the rows, the wants become one job, whose pixels a later frame turns into textures. The
 * frame and the worker share only the job, whose results and done flag are guarded by its mutex;
 * the rest of the preview state is used by the frame alone. Results are taken before the rows are
 * drawn, and asking and trimming come after them.
 */
#include "app/font_list.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/properties.h"
#include "app/state.h"
#include "base/utf8.h"

namespace hm {

namespace {

// Collects the font of each text box and of each run that overrides it. A family used several
// times is listed several times.
std::vector<std::string> families_in(const Document& doc) {
    std::vector<std::string> out;
    for (const Page& page : doc.pages)
        for (const Obj& top : page.objs)
            visit_objects(top, [&](const Obj& o) {
                if (const auto* box = std::get_if<TextBox>(&o.kind)) {
                    out.push_back(box->font);
                    for (const TextRun& r : box->runs)
                        if (r.font) out.push_back(*r.font);
                }
            });
    return out;
}

// Space, ideographic space and no-break space: characters a face may leave unmapped without the
// preview being given up.
bool blank(char32_t c) { return c == U' ' || c == 0x3000 || c == 0xA0; }

// FreeType's library and face, let go of on every way out.
struct FtFace {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // The face goes first, since closing the library also destroys the faces opened from it.
    ~FtFace() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// Runs on the worker. Glyphs are set outside the lock, which is held only to append a result, so
// the frame never waits for a whole name to be rendered.
void run_preview_job(const std::shared_ptr<PreviewJob>& job) {
    for (const PreviewWant& w : job->wants) {
        std::optional<TexturePixels> pixels;
        if (std::optional<PreviewBitmap> bm = render_font_preview(w.face, w.name, job->height)) {
            // White, the coverage in alpha: the row tints it with the text colour.
            std::vector<std::uint8_t> rgba(bm->alpha.size() * 4, 255);
            for (std::size_t i = 0; i < bm->alpha.size(); ++i) rgba[i * 4 + 3] = bm->alpha[i];
            TexturePixels p(job->allocator, bm->width, bm->height, rgba.data());
            if (!p.empty()) pixels = std::move(p);
        }
        std::lock_guard<std::mutex> hold(job->mutex);
        // A name that could not be set is reported too, with no pixels, so that the frame learns
        // not to ask for it again.
        job->results.emplace_back(w.family, std::move(pixels));
    }
    std::lock_guard<std::mutex> hold(job->mutex);
    // Set after the last result, so whoever sees it under the lock also finds all the results
    // there.
    job->done = true;
}

// Textures from the finished job's pixels (no copy: the texture takes them).
void take_previews(FontPreviews& p) {
    if (!p.job) return;
    std::vector<std::pair<std::string, std::optional<TexturePixels>>> results;
    bool done = false;
    {
        std::lock_guard<std::mutex> hold(p.job->mutex);
        // Results and flag are read under one lock: if done is seen, nothing can be added after
        // this move and the job may be dropped.
        results = std::move(p.job->results);
        p.job->results.clear();
        done = p.job->done;
    }
    // The text height may have changed while the job ran; its pixels then count as rendered but
    // are not kept.
    const bool same_size = p.job->height == p.height;
    for (auto& [family, pixels] : results) {
        ++p.rendered;
        if (!same_size) continue;
        // Makes the entry even without pixels. An entry with no texture means the family was tried
        // and stays in the interface font.
        FontPreview& entry = p.ready[family];
        if (pixels) {
            entry.width = pixels->width();
            entry.height = pixels->height();
            entry.texture = GpuTexture::adopt(std::move(*pixels));
        }
    }
    if (done) p.job.reset();
}

// Asks the worker for the rows shown without a preview; a busy worker is
// asked again next frame.
void ask_previews(FontPreviews& p) {
    // One job at a time; the wants are gathered again by the rows of the next open frame.
    if (p.job || p.wanted.empty()) return;
    auto job = std::make_shared<PreviewJob>();
    const std::size_t n = std::min(p.wanted.size(), PREVIEWS_PER_JOB);
    job->wants.assign(p.wanted.begin(), p.wanted.begin() + static_cast<std::ptrdiff_t>(n));
    job->height = p.height;
    job->allocator = TexturePixels::imgui_allocator();
    // The job is remembered only if the worker took it. The lambda holds its own reference, so the
    // job outlives the panel's if need be.
    if (canvas_host()->worker().try_submit([job] { run_preview_job(job); })) p.job = std::move(job);
    p.wanted.clear();
}

// Past the bound, previews not shown in this frame go.
void trim_previews(FontPreviews& p, int frame) {
    // Rows shown this frame have just been stamped with its number, so they survive even when they
    // alone exceed the bound.
    if (p.ready.size() <= MAX_PREVIEWS) return;
    for (auto it = p.ready.begin(); it != p.ready.end();)
        it = it->second.seen != frame ? p.ready.erase(it) : std::next(it);
}

// One row: the name in its own face when its preview is ready, else in the
// interface font. Rows keep the interface font's height, so nothing moves
// when a preview comes in.
bool family_row(const FamilyEntry& e, bool selected, FontPreviews* previews) {
    FontPreview* pv = nullptr;
    bool known = false;
    if (previews) {
        auto it = previews->ready.find(e.family);
        known = it != previews->ready.end();
        if (known) pv = &it->second;
    }
    // Settled before the row is drawn, because it decides whether the label is made transparent.
    const bool drawn = pv && pv->texture && !pv->texture->lost() && pv->texture->drawable();
    // The name stays the row's label (typing to a row, the tests find it),
    // unseen under its preview.
    const ImVec2 at = ImGui::GetCursorScreenPos();  // where the label's text goes
    if (drawn) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool clicked = ImGui::Selectable(e.display_name.c_str(), selected);
    if (drawn) ImGui::PopStyleColor();
    // Rows scrolled out of view are neither stamped as seen nor asked for, which keeps a long list
    // from rendering every family.
    if (!previews || !ImGui::IsItemVisible()) return clicked;
    if (known) {
        pv->seen = ImGui::GetFrameCount();
        if (pv->texture && pv->texture->lost()) {
            // With the entry gone the family is unknown again, so the next frame in which the row
            // shows asks for it.
            previews->ready.erase(e.family);  // made anew
            return clicked;
        }
    } else if (e.regular || e.bold) {
        previews->wanted.push_back(PreviewWant{e.family, e.regular ? *e.regular : *e.bold, e.display_name});
    }
    if (drawn) {
        // Previews are made in framebuffer pixels, while ImGui draws in its own units: at a scale
        // of 2, a bitmap 40 pixels high covers 20 units.
        const float scale = 1.0f / std::max(ImGui::GetIO().DisplayFramebufferScale.y, 1.0f);
        const ImVec2 size(static_cast<float>(pv->width) * scale, static_cast<float>(pv->height) * scale);
        ImGui::GetWindowDrawList()->AddImage(pv->texture->ref(), at, ImVec2(at.x + size.x, at.y + size.y),
                                             ImVec2(0, 0), ImVec2(1, 1), ImGui::GetColorU32(ImGuiCol_Text));
    }
    return clicked;
}

}  // namespace

std::optional<PreviewBitmap> render_font_preview(const FaceRef& ref, std::string_view name, int height) {
    if (height < 4 || height > 256 || !is_valid_utf8(name)) return std::nullopt;
    const std::u32string chars = decode_utf8(name);
    FtFace ft;
    if (FT_Init_FreeType(&ft.lib) != 0) return std::nullopt;
    const std::string path = ref.path.string();
    if (FT_New_Face(ft.lib, path.c_str(), static_cast<FT_Long>(ref.index), &ft.face) != 0) return std::nullopt;
    // A height of 20 gives an em of 16 and a baseline 16 rows down, leaving 4 rows for descenders;
    // ink beyond the rows is clipped.
    const int em = std::max(1, static_cast<int>(std::lround(height * 0.8)));
    if (FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(em)) != 0) return std::nullopt;
    const int baseline = static_cast<int>(std::lround(height * 0.8));

    // Every visible character must be the face's own: a name half in
    // another face would say nothing of this one.
    std::vector<FT_UInt> glyphs;
    for (char32_t c : chars) {
        const FT_UInt g = FT_Get_Char_Index(ft.face, c);
        // Glyph index 0 is FreeType's answer for a character the face does not map.
        if (g == 0 && !blank(c)) return std::nullopt;
        glyphs.push_back(g);
    }
    PreviewBitmap bm;
    bm.height = height;
    bm.width = MAX_PREVIEW_WIDTH;
    bm.alpha.assign(static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height), 0);
    // In 1/64 pixel, so fractions of an advance add up across the name instead of being rounded at
    // each glyph.
    long pen = 0;  // 26.6
    int right = 0;
    bool ink = false;
    for (std::size_t i = 0; i < glyphs.size() && (pen >> 6) < bm.width; ++i) {
        if (glyphs[i] == 0) {  // a space the face does not map
            // A third of an em: for an em of 16, 16 * 64 / 3 = 341, a little over 5 pixels.
            pen += static_cast<long>(em) * 64 / 3;
            continue;
        }
        // Each load overwrites the face's one glyph slot, so its bitmap is copied out before the
        // next.
        if (FT_Load_Glyph(ft.face, glyphs[i], FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) return std::nullopt;
        const FT_GlyphSlot slot = ft.face->glyph;
        const FT_Bitmap& src = slot->bitmap;
        if (src.pixel_mode == FT_PIXEL_MODE_GRAY && src.buffer) {
            // bitmap_top counts upwards from the baseline: with the baseline at 16 and a top of
            // 12, the glyph starts at row 4.
            const int x0 = static_cast<int>(pen >> 6) + slot->bitmap_left, y0 = baseline - slot->bitmap_top;
            for (int y = 0; y < static_cast<int>(src.rows); ++y) {
                const int ty = y0 + y;
                if (ty < 0 || ty >= bm.height) continue;
                // Rows lie pitch bytes apart, which need not equal the width.
                const unsigned char* row = src.buffer + static_cast<std::ptrdiff_t>(y) * src.pitch;
                for (int x = 0; x < static_cast<int>(src.width); ++x) {
                    const int tx = x0 + x;
                    if (tx < 0 || tx >= bm.width || row[x] == 0) continue;
                    std::uint8_t& d = bm.alpha[static_cast<std::size_t>(ty) * bm.width + tx];
                    // The stronger coverage wins, so a glyph overlapping its neighbour does not
                    // wipe out its ink.
                    d = std::max(d, static_cast<std::uint8_t>(row[x]));
                    ink = true;
                    right = std::max(right, tx + 1);
                }
            }
        }
        pen += slot->advance.x;
    }
    // An empty name, or one of blanks only, ends here.
    if (!ink) return std::nullopt;
    // Cut to the ink's right edge.
    PreviewBitmap out;
    out.width = right;
    out.height = bm.height;
    out.alpha.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(bm.alpha.begin() + static_cast<std::ptrdiff_t>(y) * bm.width, out.width,
                    out.alpha.begin() + static_cast<std::ptrdiff_t>(y) * out.width);
    return out;
}

// A finished job whose results are still to be taken does not count as pending.
bool font_previews_pending(const FontPreviews& p) {
    if (!p.job) return false;
    std::lock_guard<std::mutex> hold(p.job->mutex);
    return !p.job->done;
}

FontPreviews& font_previews(AppState& state) {
    if (!state.font_previews) state.font_previews = std::make_shared<FontPreviews>();
    return *state.font_previews;
}

// Four bytes a pixel: a 100 by 20 preview counts 8000. Families without a texture add nothing.
std::size_t font_preview_bytes(const FontPreviews& p) {
    std::size_t n = 0;
    for (const auto& [family, pv] : p.ready)
        if (pv.texture) n += static_cast<std::size_t>(pv.width) * static_cast<std::size_t>(pv.height) * 4;
    return n;
}

bool font_list_combo(const FontRegistry* reg, const Document& doc, std::string& font, std::string& query,
                     FontPreviews* previews, const char* shown) {
    const std::string preview = shown ? shown : font_preview(reg, font);
    bool changed = false;
    // Its label above it: the whole row is left for long names.
    ImGui::TextUnformatted("フォント");
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Done before the combo is known to be open, so a job that ends after it closes is still
    // collected.
    if (previews) take_previews(*previews);
    if (!ImGui::BeginCombo("##フォント", preview.c_str(), ImGuiComboFlags_HeightLarge)) {
        if (previews) previews->wanted.clear();
        return false;
    }
    if (!reg) {
        ImGui::TextDisabled("フォントを読み込み中…");
        ImGui::EndCombo();
        return false;
    }
    if (previews) {
        // The line height in framebuffer pixels: 20 units at a scale of 1.5 make 30.
        const int height = static_cast<int>(std::lround(ImGui::GetTextLineHeight() *
                                                        std::max(ImGui::GetIO().DisplayFramebufferScale.y, 1.0f)));
        if (height != previews->height) {
            // Families that had no preview are forgotten as well and get another try at the new
            // height.
            previews->ready.clear();
            previews->height = height;
        }
        previews->wanted.clear();
    }
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##フォント検索", "フォント名で検索", &query);
    if (!reg->find_family(font)) ImGui::TextDisabled("%s", family_label(*reg, font).c_str());
    const std::vector<const FamilyEntry*> entries = font_list(*reg, families_in(doc), query);
    if (entries.empty()) ImGui::TextDisabled("該当するフォントがありません");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FamilyEntry& e = *entries[i];
        ImGui::PushID(static_cast<int>(i));
        const bool selected = e.family == font;
        // Clicking the family already set reports no change.
        if (family_row(e, selected, previews) && !selected) {
            font = e.family;
            changed = true;
        }
        if (selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
    if (previews) {
        ask_previews(*previews);
        trim_previews(*previews, ImGui::GetFrameCount());
    }
    return changed;
}

}  // namespace hm
