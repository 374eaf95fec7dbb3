/*
 * Turns a click on the canvas into the colour of the page at that point. start_eyedropper arms the
 * pick for one owner, show_eyedropper waits for the click and hands a one-page document to a
 * background task, and that task renders it and reads one pixel. The step it returns stores the
 * colour in state.eyedropper, where take_picked_colour gives it to the same owner. The owner has
 * to take it before the next show_eyedropper call, which clears it.
 */
#include "app/eyedropper.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/colour_palette.h"
#include "app/state.h"
#include "app/thumbnails.h"
#include "canvas/geometry.h"
#include "fonts/fonts.h"

namespace hm {

namespace {

constexpr const char* PROMPT = "スポイト: ページ上の色をクリックしてください (Esc で中止)";
// Pixels a point the page is drawn at for a pick: a hairline still shows.
constexpr float PICK_SCALE = 2.0f;
// Upper limit in pixels for the longer side, which bounds the memory of a pick on a large page:
// 3000 points are drawn at about 1.37 pixels a point instead of 2.
constexpr float PICK_MAX_SIDE = 4096.0f;

}  // namespace

// At scale 2 on a page 200 pixels wide, point (10.3, 5) falls in column 20, row 10, so its bytes
// start at (10 * 200 + 20) * 4 = 8080. The alpha is returned as 255 whatever the page holds.
std::optional<Rgba> pixel_at(const RenderedPage& page, float scale, Vec2 at) {
    // Written as !(scale > 0) so that a NaN scale is refused too. Points that are not finite must
    // go before the casts below, which are undefined for them.
    if (!(scale > 0) || !std::isfinite(at.x) || !std::isfinite(at.y)) return std::nullopt;
    const float fx = std::floor(at.x * scale), fy = std::floor(at.y * scale);
    if (fx < 0 || fy < 0 || fx >= static_cast<float>(page.width) || fy >= static_cast<float>(page.height)) return std::nullopt;
    const std::size_t i = (static_cast<std::size_t>(fy) * static_cast<std::size_t>(page.width) + static_cast<std::size_t>(fx)) * 4;
    // Guards against a buffer shorter than its width and height promise.
    if (i + 3 >= page.rgba.size()) return std::nullopt;
    return Rgba{page.rgba[i], page.rgba[i + 1], page.rgba[i + 2], 255};
}

Result<Rgba> pick_page_colour(const Document& doc, std::size_t index, Vec2 at, const FontRegistry& fonts) {
    if (index >= doc.pages.size()) return make_error(ErrorKind::Internal, "ページがありません");
    const Page& page = doc.pages[index];
    const float longest = std::max(page.w, page.h);
    const float scale = std::min(PICK_SCALE, PICK_MAX_SIDE / std::max(1.0f, longest));
    const int side = std::max(1, static_cast<int>(std::lround(longest * scale)));
    Result<RenderedPage> drawn = render_thumbnail(doc, index, side, fonts);
    // For a page 841.9 points high, 1683.8 pixels are rounded to 1684, so the scale used is
    // slightly over 2.
    if (!drawn) return drawn.error();
    // The renderer rounds the size: the scale it really used.
    const float used = static_cast<float>(std::max(drawn->width, drawn->height)) / longest;
    auto c = pixel_at(*drawn, used, at);
    if (!c) return make_error(ErrorKind::NotFound, "ページの外です");
    return *c;
}

void start_eyedropper(AppState& state, unsigned owner) {
    // Replaces the whole state, so an earlier colour nobody took is dropped, and a task still
    // running for an earlier pick finds `active` set and discards its result.
    state.eyedropper = Eyedropper{true, owner, std::nullopt};
    set_status(state, PROMPT);
}

void show_eyedropper(AppState& state, Vec2 origin) {
    Eyedropper& e = state.eyedropper;
    // The panels, drawn before the canvas, took a picked colour by now; a
    // field no longer shown never gets it later by surprise.
    e.picked.reset();
    // Comes after the reset, so an idle eyedropper still has its old colour cleared.
    if (!e.active) return;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        e.active = false;
        set_status(state, "スポイトを中止しました。");
        return;
    }
    // A window of its own over the canvas takes the click, so the page
    // below neither selects nor moves anything.
    const Vec2 size = state.canvas.area_size;
    ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y));
    ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
    ImGui::Begin("##eyedropper", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing);
    // Undoes the window padding, so the button covers the canvas exactly from its corner.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y));
    // ImGui asserts on an invisible button without a size, so the size is tested first. The click
    // counts when the mouse button is released over it.
    const bool clicked = size.x > 0 && size.y > 0 && ImGui::InvisibleButton("##pick", ImVec2(size.x, size.y));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 p = ImGui::GetIO().MousePos;
        // A dark ring inside a light one stays visible on any page colour.
        ImGui::GetForegroundDrawList()->AddCircle(p, 6, IM_COL32(0, 0, 0, 220), 0, 2);
        ImGui::GetForegroundDrawList()->AddCircle(p, 8, IM_COL32(255, 255, 255, 220), 0, 2);
    }
    ImGui::End();
    const Page* page = current_page(state);
    if (!clicked || !page) return;
    // Has to use the same centre, pan and zoom as the canvas drawing, or the colour comes from
    // another spot than the one clicked.
    PageMapping m;
    m.centre = Vec2{origin.x + size.x * 0.5f, origin.y + size.y * 0.5f};
    m.pan = state.canvas.pan;
    m.page_size = Vec2{page->w, page->h};
    m.zoom = state.canvas.zoom;
    const ImVec2 p = ImGui::GetIO().MousePos;
    const Vec2 at = m.to_page(Vec2{p.x, p.y});
    // A click beside the page leaves the eyedropper active for another try. The right and bottom
    // edges count as outside, as in pixel_at.
    if (at.x < 0 || at.y < 0 || at.x >= page->w || at.y >= page->h) {
        set_status(state, "ページの上をクリックしてください。(Esc で中止)");
        return;
    }
    e.active = false;
    // The task gets a document of its own, so it does not read state.document while the user goes
    // on editing. The page is number 0 in it.
    Document one = one_page_document(state.document, state.current_page);
    const unsigned owner = e.owner;
    start_task(state, "色を読み取り中", [one = std::move(one), at, owner]() -> ApplyStep {
        Result<Rgba> c = pick_page_colour(one, 0, at, font_registry());
        if (!c) {
            std::string why = "色を読み取れませんでした: " + c.error().text;
            return [why](AppState& s) { set_status(s, why); };
        }
        return [c = *c, owner](AppState& s) {
            if (s.eyedropper.owner != owner || s.eyedropper.active) return;  // another pick began meanwhile
            s.eyedropper.picked = c;
            set_status(s, "スポイトで色を選びました: " + colour_hex(c));
        };
    });
}

std::optional<Rgba> take_picked_colour(AppState& state, unsigned owner) {
    // A call by another owner leaves the colour in place; the exchange below empties it, so a
    // second call by the right owner gets nothing.
    if (state.eyedropper.owner != owner || !state.eyedropper.picked) return std::nullopt;
    return std::exchange(state.eyedropper.picked, std::nullopt);
}

}  // namespace hm
