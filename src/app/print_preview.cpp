/*
 * Turns a finished PDF into a window that shows one page at a time and can send the same bytes to
 * the printer. Slow work runs in tasks: a worker makes the PDF or a page's pixels and returns a
 * step, and only that step changes `state.print_preview`. The next frame moves the pixels into a
 * texture and draws it. Opening, paging and printing do nothing while another task is busy.
 * Closing replaces the whole preview state with an empty one, so the code that draws must cope
 * with no pages.
 */
#include "app/print_preview.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/commands.h"
#include "app/state.h"

namespace hm {

namespace {

// Rounds to a tenth of a millimetre and drops a final ".0": 595.28 pt gives 210.0 and so "210",
// while 612 pt gives "215.9".
std::string mm_text(float pt) {
    char buf[32];
    const double mm = std::round(pt * 25.4 / 72.0 * 10) / 10;
    auto r = std::to_chars(buf, buf + sizeof buf, mm, std::chars_format::fixed, 1);
    std::string s(buf, r.ptr);
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

// Renders page `index` of `doc` for the preview, off the UI thread.
ApplyStep render_step(std::shared_ptr<PdfRenderDoc> doc, std::size_t index, PageSize size,
                      TexturePixels::Allocator alloc) {
    auto page = render_pdf_page(*doc, static_cast<std::uint32_t>(index), preview_scale(size));
    if (!page) {
        // Copied out as text because `page` is gone by the time the step runs.
        std::string why = page.error().text;
        return [index, why](AppState& s) {
            s.print_preview.problem = why;
            s.print_preview.rendered_page = index;
            s.print_preview.texture.reset();
        };
    }
    // Held by a shared_ptr, so copies of the step share one pixel buffer. The step moves the
    // pixels out, so it can deliver them only once.
    auto pixels = std::make_shared<TexturePixels>(alloc, page->width, page->height, page->rgba.data());
    return [index, pixels](AppState& s) {
        PrintPreview& p = s.print_preview;
        // A preview closed while its page was rendering stays closed, and the pixels are dropped.
        if (!p.open) return;
        // `empty()` is asked before the move on the next line takes the pixels away.
        p.problem = pixels->empty() ? "プレビューのためのメモリーが足りません" : "";
        p.pixels = std::move(*pixels);
        // show_print_preview adopts new pixels only while there is no texture, so the previous
        // page's must go.
        p.texture.reset();
        p.rendered_page = index;
    };
}

void render_shown_page(AppState& state) {
    PrintPreview& p = state.print_preview;
    if (!p.render || p.page >= p.sizes.size()) return;
    // Everything the worker needs is captured by value: it never reads the state, and its share of
    // `render` keeps the document alive if the preview closes meanwhile.
    start_task(state, "プレビューを作成中…",
               [doc = p.render, index = p.page, size = p.sizes[p.page], alloc = TexturePixels::imgui_allocator()] {
                   return render_step(doc, index, size, alloc);
               });
}

// The shown page fitted into what is left of the window, on grey, with the
// paper's edge: the render once it is there.
void draw_preview_page(PrintPreview& p) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Claims the area in the window's layout, since what follows goes straight to the draw list
    // and moves no cursor.
    ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
    if (p.page >= p.sizes.size() || avail.x < 8 || avail.y < 8) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + avail.x, at.y + avail.y), IM_COL32(128, 128, 128, 255));
    const PageSize size = p.sizes[p.page];
    const float margin = 12;
    // The tighter side decides. A 595 × 842 pt page in an 800 × 900 area gives min(776 / 595, 876
    // / 842) = 1.04, so it fills the height and is centred across. An area narrower than the two
    // margins gives a negative factor, and no paper is drawn.
    const float k = std::min((avail.x - 2 * margin) / std::max(size.w, 1.0f), (avail.y - 2 * margin) / std::max(size.h, 1.0f));
    if (k <= 0) return;
    const ImVec2 wh(size.w * k, size.h * k);
    const ImVec2 a(at.x + (avail.x - wh.x) * 0.5f, at.y + (avail.y - wh.y) * 0.5f);
    const ImVec2 b(a.x + wh.x, a.y + wh.y);
    dl->AddRectFilled(ImVec2(a.x + 3, a.y + 3), ImVec2(b.x + 3, b.y + 3), IM_COL32(60, 60, 60, 255));
    dl->AddRectFilled(a, b, IM_COL32_WHITE);
    // After a page step the old texture remains until the new render arrives; comparing the page
    // numbers keeps it off the new page, which stays blank paper meanwhile.
    if (p.texture && p.rendered_page == p.page && p.texture->drawable()) dl->AddImage(p.texture->ref(), a, b);
    dl->AddRect(a, b, IM_COL32(40, 40, 40, 255));
}

}  // namespace

// The longest side comes out at PREVIEW_PIXELS: for 595 × 842 pt the factor is 1400 / 842 = 1.66,
// about 989 × 1400 pixels. The floor of 1 pt prevents a division by zero.
float preview_scale(PageSize size) {
    const float side = std::max({size.w, size.h, 1.0f});
    return static_cast<float>(PREVIEW_PIXELS) / side;
}

std::string page_size_mm_text(PageSize size) { return mm_text(size.w) + " × " + mm_text(size.h) + " mm"; }

void open_print_preview(AppState& state, std::string title, std::string note, std::function<Result<ByteVec>()> make) {
    if (busy(state)) return;
    const auto alloc = TexturePixels::imgui_allocator();
    start_task(state, "印刷プレビューを作成中…", [make = std::move(make), title, note, alloc]() -> ApplyStep {
        // Each failure returns a step that only sets the status line, so the preview state is left
        // as it was.
        auto fail = [](std::string text) -> ApplyStep {
            return [text](AppState& s) { set_status(s, "印刷エラー: " + text); };
        };
        auto pdf = make();
        if (!pdf) return fail(pdf.error().text);
        SharedBytes bytes = share_bytes(std::move(*pdf));
        auto doc = open_pdf_for_render(bytes);
        if (!doc) return fail(doc.error().text);
        std::vector<PageSize> sizes;
        const std::uint32_t n = pdf_page_count(**doc);
        // Must come before the first render, which reads `sizes[0]`.
        if (n == 0) return fail("印刷するページがありません");
        for (std::uint32_t i = 0; i < n; ++i) {
            auto s = pdf_page_size(**doc, i);
            if (!s) return fail(s.error().text);
            sizes.push_back(*s);
        }
        ApplyStep first = render_step(*doc, 0, sizes[0], alloc);
        return [bytes, doc = *doc, sizes, title, note, first](AppState& s) {
            PrintPreview& p = s.print_preview;
            // Clears the page number, texture and problem of any earlier preview. `first` has to
            // run last: it ignores a preview that is not open, and this reset would wipe its
            // pixels.
            p = PrintPreview{};
            p.open = true;
            p.title = title;
            p.note = note;
            p.pdf = bytes;
            p.render = doc;
            p.sizes = sizes;
            first(s);
        };
    });
}

void step_print_preview(AppState& state, int delta) {
    PrintPreview& p = state.print_preview;
    if (!p.open || p.sizes.empty() || busy(state)) return;
    // Signed arithmetic, because an unsigned page 0 with delta -1 would wrap round. Here -1 is
    // clamped to 0, which equals the current page, so no render starts.
    const long long to = std::clamp<long long>(static_cast<long long>(p.page) + delta, 0,
                                               static_cast<long long>(p.sizes.size()) - 1);
    if (static_cast<std::size_t>(to) == p.page) return;
    // Set before the call, as render_shown_page takes the page to render from the state.
    p.page = static_cast<std::size_t>(to);
    render_shown_page(state);
}

void close_print_preview(AppState& state) { state.print_preview = PrintPreview{}; }

void print_from_preview(AppState& state) {
    PrintPreview& p = state.print_preview;
    if (!p.open || !p.pdf || busy(state)) return;
    if (!state.dialogs.print) return set_status(state, "印刷エラー: このシステムの印刷ダイアログを開けません");
    std::optional<PrintChoice> choice = state.dialogs.print(p.title, p.sizes.size());
    forget_input_after_dialog();
    // Cancelling the dialog leaves the preview open on the same page.
    if (!choice) return;
    print_pdf_bytes(state, p.pdf, p.sizes, p.title, *choice);
    // Comes last because it empties `p`, whose bytes, sizes and title the print call takes.
    close_print_preview(state);
}

void show_print_preview(AppState& state) {
    PrintPreview& p = state.print_preview;
    if (!p.open) return;
    // The frame hands the worker's pixels to a texture (no copy here).
    if (!p.texture && !p.pixels.empty()) p.texture = GpuTexture::adopt(std::move(p.pixels));
    if (p.texture && p.texture->lost()) p.texture.reset();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.7f, display.y * 0.85f), ImGuiCond_Appearing);
    // The window's own close box, the 閉じる button and Escape all clear this one flag, which is
    // acted on after End.
    bool open = true;
    // The part after "###" is the window's identity, so the visible title can change without
    // making it a new window. End is called whatever Begin returns, as ImGui requires.
    if (ImGui::Begin("印刷プレビュー###print_preview", &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
        // Printing may close the preview in the middle of this frame. `sizes` is then empty, so
        // the paper line below is skipped and draw_preview_page draws nothing.
        if (ImGui::Button("印刷する...")) print_from_preview(state);
        ImGui::SameLine();
        if (ImGui::Button("閉じる")) open = false;
        ImGui::SameLine();
        ImGui::BeginDisabled(p.page == 0);
        if (ImGui::Button("◀ 前のページ")) step_print_preview(state, -1);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::Text("%zu / %zu ページ", p.page + 1, p.sizes.size());
        ImGui::SameLine();
        ImGui::BeginDisabled(p.page + 1 >= p.sizes.size());
        if (ImGui::Button("次のページ ▶")) step_print_preview(state, 1);
        ImGui::EndDisabled();
        if (p.page < p.sizes.size()) {
            std::string line = "用紙 " + page_size_mm_text(p.sizes[p.page]) + " ・ 100 % (拡大縮小なし)";
            if (!p.note.empty()) line += " ・ " + p.note;
            ImGui::TextUnformatted(line.c_str());
        }
        if (!p.problem.empty()) ImGui::TextColored(ImVec4(0.8f, 0.1f, 0.1f, 1), "%s", p.problem.c_str());
        draw_preview_page(p);
        // Only a fresh press counts, and only while this window or a child of it has the focus.
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
            open = false;
    }
    ImGui::End();
    if (!open) close_print_preview(state);
}

}  // namespace hm
