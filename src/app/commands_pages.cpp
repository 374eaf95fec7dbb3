// The pages panel's commands beyond adding and deleting: duplicating and
// moving a page, its size in millimetres and its background colour.
#include <algorithm>

#include "app/commands.h"
#include "app/history.h"

namespace hm {

// 72 points and 25.4 mm both make an inch, so 210 mm comes to about 595.28 pt.
float mm_to_pt(float mm) { return mm * 72.0f / 25.4f; }
float pt_to_mm(float pt) { return pt * 25.4f / 72.0f; }

void duplicate_page(AppState& state) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    // Copied before the insert below, which may move the pages in memory: `page` must not be used
    // after it.
    Page copy = *page;
    // Its objects are new objects, with ids of their own.
    for (Obj& o : copy.objs) o.id = allocate_id(state.document);
    // Right behind the original: with index 1 shown, the copy lands at index 2 and is shown.
    const std::size_t at = state.current_page + 1;
    state.document.pages.insert(state.document.pages.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
    state.current_page = at;
    state.selection.clear();
    mark_changed(state);
    set_status(state, "ページを複製しました。");
}

void move_page(AppState& state, std::size_t from, std::size_t to) {
    auto& pages = state.document.pages;
    // Checked before push_undo, so a move that does nothing leaves no undo step.
    if (from >= pages.size() || to >= pages.size() || from == to) return;
    push_undo(state);
    // The page shown stays shown, wherever it goes.
    const std::size_t shown = state.current_page;
    Page moved = std::move(pages[from]);
    pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` is the index the page ends up at, counted after the erase; for the old last index this
    // is end().
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    // Moving 1 to 3 turns a shown 2 into 1; moving 3 to 1 turns a shown 1 into 2. Pages outside
    // that span keep their index.
    if (shown == from) state.current_page = to;
    else if (from < shown && to >= shown) state.current_page = shown - 1;
    else if (from > shown && to <= shown) state.current_page = shown + 1;
    mark_changed(state);
    set_status(state, "ページ " + std::to_string(from + 1) + " を " + std::to_string(to + 1) + " 番目に移動しました。");
}

// Pushes no undo step itself, unlike set_page_paper. True means that the size did change.
bool set_page_size_mm(AppState& state, std::optional<float> w_mm, std::optional<float> h_mm) {
    Page* page = current_page(state);
    if (!page) return false;
    // A side not given keeps its points exactly (no round trip through mm).
    const float w = w_mm ? mm_to_pt(std::clamp(*w_mm, PAGE_MM_MIN, PAGE_MM_MAX)) : page->w;
    const float h = h_mm ? mm_to_pt(std::clamp(*h_mm, PAGE_MM_MIN, PAGE_MM_MAX)) : page->h;
    if (page->w == w && page->h == h) return false;
    page->w = w;
    page->h = h;
    mark_changed(state);
    return true;
}

void set_page_paper(AppState& state, std::size_t paper) {
    Page* page = current_page(state);
    if (!page || paper >= paper_sizes().size()) return;
    const PaperSize& p = paper_sizes()[paper];
    // A wide page takes the paper's sides swapped; a square one counts as upright.
    const bool landscape = page->w > page->h;
    push_undo(state);
    page->w = landscape ? p.h : p.w;
    page->h = landscape ? p.w : p.h;
    mark_changed(state);
    set_status(state, std::string("用紙サイズを ") + p.label + " に変更しました。");
}

void set_page_background(AppState& state, std::optional<Rgba> colour) {
    Page* page = current_page(state);
    // A page whose background is a PDF page keeps it. For the others, no colour means white.
    if (!page || std::holds_alternative<BgPdfPage>(page->bg)) return;
    PageBg bg = colour ? PageBg(BgColor{*colour}) : PageBg(BgWhite{});
    if (bg == page->bg) return;
    push_undo(state);
    page->bg = bg;
    mark_changed(state);
}

}  // namespace hm
