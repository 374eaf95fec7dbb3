// Object and page commands, the page-design controls and the zoom reset.
#include <algorithm>
#include <cmath>

#include "app/commands.h"
#include "app/history.h"
#include "color/color.h"
#include "pdf_export/icc_profiles.h"
#include "model/package.h"
#include "display/qr.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace hm {

namespace {

// Appends a new object on top of the current page and selects it.
void append_selected(AppState& state, Page& page, R rect, ObjKind kind) {
    Obj obj;
    obj.id = allocate_id(state.document);
    obj.rect = new_object_place(page, state.canvas, rect);
    obj.kind = std::move(kind);
    page.objs.push_back(std::move(obj));
    state.selection = {page.objs.back().id};
}

}  // namespace

R new_object_place(const Page& page, const CanvasView& view, R rect) {
    // The page point at the canvas's centre (screen = centre + pan + (p − size/2) × zoom),
    // kept on the page.
    const float zoom = view.zoom > 0 ? view.zoom : 1.0f;
    const float cx = std::clamp(page.w / 2 - view.pan.x / zoom, 0.0f, page.w);
    const float cy = std::clamp(page.h / 2 - view.pan.y / zoom, 0.0f, page.h);
    rect.x = cx - rect.w / 2;
    rect.y = cy - rect.h / 2;
    // Never exactly over one already there: 10 pt down and right of it.
    auto taken = [&](const R& r) {
        return std::any_of(page.objs.begin(), page.objs.end(), [&](const Obj& o) {
            return std::fabs(o.rect.x - r.x) < 0.5f && std::fabs(o.rect.y - r.y) < 0.5f;
        });
    };
    for (int i = 0; i < 1000 && taken(rect); ++i) {
        rect.x += 10;
        rect.y += 10;
    }
    return rect;
}

namespace {

// Pixel size of a picture file, decoded whole so a broken file is refused.
Result<std::pair<int, int>> picture_size(const ByteVec& bytes) {
    auto decoded = decode_picture(bytes);
    if (!decoded) return decoded.error();
    return std::make_pair(static_cast<int>(decoded->width), static_cast<int>(decoded->height));
}

}  // namespace

void insert_text_box(AppState& state) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    TextBox box;
    // Not an uninstalled name: the family last chosen, or the installed default.
    if (const FontRegistry* reg = font_registry_if_ready()) box.font = new_box_family(*reg, state.last_font, box.font);
    // The look of the last box the user styled in this document, if any.
    if (state.last_text_look) apply_look(box, *state.last_text_look);
    append_selected(state, *page, R{(page->w - 200) / 2, (page->h - 50) / 2, 200, 50}, std::move(box));
    set_status(state, "テキストボックスを追加しました。");
}

void insert_shape(AppState& state, ShapeKind kind) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    Shape shape;
    shape.kind = kind;
    shape.fill = Rgba{0, 120, 215, 255};
    shape.stroke = Stroke{1.0f, Rgba{0, 90, 180, 255}};
    shape.radius = 12.0f;
    append_selected(state, *page, R{(page->w - 120) / 2, (page->h - 120) / 2, 120, 120}, shape);
    set_status(state, "図形を追加しました。");
}

bool insert_qr(AppState& state, const std::string& data, QrLevel level, std::string* problem) {
    Page* page = current_page(state);
    if (!page) return false;
    // Encoded once here so a code that cannot be made is never placed.
    if (auto symbol = encode_qr(data, level); !symbol) {
        if (problem) *problem = symbol.error().text;
        return false;
    }
    push_undo(state);
    Qr qr;
    qr.data = data;
    qr.level = level;
    append_selected(state, *page, R{(page->w - 120) / 2, (page->h - 120) / 2, 120, 120}, qr);
    set_status(state, "QRコードを追加しました。");
    return true;
}

void insert_line(AppState& state) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    Line line;
    line.dir = LineDir::Down;
    line.stroke = Stroke{2.0f, Rgba{0, 0, 0, 255}};
    append_selected(state, *page, R{(page->w - 150) / 2, (page->h - 2) / 2, 150, 2}, line);
    set_status(state, "直線を追加しました。");
}

namespace {

// Places a picture whose size is known in the middle of the current page.
void place_picture(AppState& state, SharedBytes bytes, int width, int height) {
    Page* page = current_page(state);
    if (!page) return;
    push_undo(state);
    const R rect = inserted_picture_rect(*page, width, height);
    Picture pic;
    pic.image = add_image(state.document, std::move(bytes));
    pic.opacity = 1.0f;
    // add_image took an id, so the page pointer is still valid: pages did not move.
    append_selected(state, *page, rect, pic);
    set_status(state, "画像を挿入しました。");
}

ApplyStep refuse_picture(std::string why) {
    return [why = std::move(why)](AppState& s) { set_status(s, "画像を挿入できませんでした: " + why); };
}

// Decoded whole, so a broken file is refused before it is placed: a large
// picture takes a while, so the work runs in the background.
ApplyStep decode_for_insert(SharedBytes bytes) {
    auto size = picture_size(*bytes);
    if (!size) return refuse_picture(size.error().text);
    return [bytes, size = *size](AppState& s) { place_picture(s, bytes, size.first, size.second); };
}

}  // namespace

void insert_picture(AppState& state) {
    auto path = ask_open_file(state, picture_filter());
    if (!path) return;
    start_task(state, "読み込み中…", [path = *path]() -> ApplyStep {
        auto bytes = read_file(path, MAX_PACKAGE_ENTRY);
        if (!bytes) return refuse_picture(bytes.error().text);
        return decode_for_insert(std::make_shared<const ByteVec>(std::move(*bytes)));
    });
}

void insert_picture_bytes(AppState& state, ByteVec bytes) {
    start_task(state, "読み込み中…", [bytes = std::make_shared<const ByteVec>(std::move(bytes))]() -> ApplyStep {
        return decode_for_insert(bytes);
    });
}

void add_page(AppState& state) {
    push_undo(state);
    Page page;
    if (state.document.pages.empty()) {
        page.w = A4_W;
        page.h = A4_H;
    } else {
        page.w = state.document.pages.front().w;
        page.h = state.document.pages.front().h;
    }
    state.document.pages.push_back(std::move(page));
    state.current_page = state.document.pages.size() - 1;
    set_status(state, "新しいページを追加しました。");
}

void delete_page(AppState& state) {
    push_undo(state);
    auto& pages = state.document.pages;
    if (state.current_page < pages.size())
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(state.current_page));
    if (state.current_page >= pages.size()) state.current_page = pages.empty() ? 0 : pages.size() - 1;
    set_status(state, "ページを削除しました。");
}

void choose_page(AppState& state, std::size_t index) {
    state.current_page = index;
    state.selection.clear();
}

// ---- Page design and view ---------------------------------------------------

bool paper_matches(const Page& page, const PaperSize& paper) {
    return std::fabs(page.w - paper.w) < 1 && std::fabs(page.h - paper.h) < 1;
}

void set_paper_size(AppState& state, std::size_t paper) {
    Page* page = current_page(state);
    if (!page || paper >= paper_sizes().size()) return;
    const PaperSize& p = paper_sizes()[paper];
    if (page->w != p.w || page->h != p.h) push_undo(state);
    page->w = p.w;
    page->h = p.h;
    set_status(state, std::string("用紙サイズを ") + p.label + " に変更しました。");
}

namespace {

void set_orientation(AppState& state, bool landscape) {
    Page* page = current_page(state);
    if (!page) return;
    const bool is_landscape = page->w > page->h;
    // A square page turned is the same page.
    if (is_landscape == landscape || page->w == page->h) return;
    push_undo(state);
    std::swap(page->w, page->h);
}

}  // namespace

void set_portrait(AppState& state) { set_orientation(state, false); }
void set_landscape(AppState& state) { set_orientation(state, true); }

void reset_zoom(AppState& state) {
    state.canvas.zoom = 1.0f;
    state.canvas.pan = Vec2{};
    state.canvas.fit = FitRequest::None;
}

void fit_page(AppState& state) { state.canvas.fit = FitRequest::Page; }

// ---- Groups ----------------------------------------------------------------

std::size_t groupable_count(const AppState& state) {
    const Page* page = current_page(state);
    if (!page) return 0;
    return static_cast<std::size_t>(
        std::count_if(page->objs.begin(), page->objs.end(), [&](const Obj& o) { return is_selected(state.selection, o.id); }));
}

bool can_ungroup(const AppState& state) {
    const Page* page = current_page(state);
    return page && std::any_of(page->objs.begin(), page->objs.end(),
                               [&](const Obj& o) { return is_group(o) && is_selected(state.selection, o.id); });
}

void group_selection(AppState& state) {
    if (groupable_count(state) < 2) return;
    // A file holds groups only so deep; one deeper could not be opened again.
    std::size_t deepest = 0;
    for (const Obj& o : current_page(state)->objs)
        if (is_selected(state.selection, o.id)) deepest = std::max(deepest, group_depth(o));
    if (deepest + 1 > MAX_GROUP_DEPTH) {
        set_status(state, "グループの入れ子が深すぎます (上限 " + std::to_string(MAX_GROUP_DEPTH) + " 段)");
        return;
    }
    push_undo(state);
    Page& page = *current_page(state);
    // In their stacking order, where the topmost of them stood.
    Obj group;
    group.id = allocate_id(state.document);
    Group& g = group.kind.emplace<Group>();
    std::size_t topmost = 0;
    for (std::size_t i = 0; i < page.objs.size(); ++i)
        if (is_selected(state.selection, page.objs[i].id)) topmost = i;
    std::vector<Obj> rest;
    rest.reserve(page.objs.size());
    std::size_t place = 0;
    for (std::size_t i = 0; i < page.objs.size(); ++i) {
        Obj& o = page.objs[i];
        if (!is_selected(state.selection, o.id)) {
            rest.push_back(std::move(o));
            continue;
        }
        g.objs.push_back(std::move(o));
        if (i == topmost) {
            place = rest.size();  // the group's, filled below
            rest.emplace_back();
        }
    }
    fit_group(group);
    const std::uint64_t id = group.id;
    rest[place] = std::move(group);
    page.objs = std::move(rest);
    state.canvas.edit = TextEdit{};
    state.selection = {id};
    set_status(state, "グループ化しました。");
}

void ungroup_selection(AppState& state) {
    if (!can_ungroup(state)) return;
    push_undo(state);
    Page& page = *current_page(state);
    std::vector<Obj> out;
    Selection children;
    for (Obj& o : page.objs) {
        if (!is_group(o) || !is_selected(state.selection, o.id)) {
            out.push_back(std::move(o));
            continue;
        }
        // Where they show: the group's rotation folded into each.
        for (const Obj& c : std::get<Group>(o.kind).objs) {
            out.push_back(placed_child(o, c));
            children.push_back(c.id);
        }
    }
    page.objs = std::move(out);
    state.canvas.edit = TextEdit{};
    state.selection = std::move(children);
    set_status(state, "グループを解除しました。");
}

void toggle_cmyk_preview(AppState& state) {
    if (state.canvas.cmyk_preview) {
        state.canvas.cmyk_preview.reset();
        set_status(state, "CMYKプレビューを終了しました");
        return;
    }
    if (!state.soft_proof) {
        auto made = make_soft_proof(cmyk_output_profile());
        if (!made) {
            set_status(state, "CMYKプレビューを準備できませんでした: " + made.error().text);
            return;
        }
        state.soft_proof = std::move(*made);
    }
    state.canvas.cmyk_preview = state.soft_proof;
    set_status(state, "CMYKプレビュー: 印刷したときの色で表示しています");
}

}  // namespace hm
