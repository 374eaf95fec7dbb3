/*
 * A text box whose text begins with FRAME_MARK acts as a slot that a picture file can fill.
 * Reading and decoding run in a task that holds only the page index, object id and path; it
 * returns an ApplyStep, which receives the AppState and looks the frame up afresh before changing
 * it. A file dropped where no frame is hit is inserted as a picture instead.
 */
#include "app/picture_frames.h"

#include <algorithm>

#include "app/commands.h"
#include "app/history.h"
#include "app/state.h"
#include "canvas/geometry.h"
#include "model/package.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace hm {

// A locked box does not count, so neither a drop nor a finished load replaces it.
bool is_picture_frame(const Obj& o) {
    const auto* box = std::get_if<TextBox>(&o.kind);
    return box && o.lock != LockState::Locked && std::string_view(box->text).starts_with(FRAME_MARK);
}

// The crop is in fractions of the picture and centred. A 400 x 200 picture (ratio 2) in a square
// frame (ratio 1) gives share 0.5 and the crop {0.25, 0, 0.5, 1}. The negated comparisons also
// catch NaN sizes, which get the whole picture.
R cover_crop(int px_w, int px_h, const R& frame) {
    if (px_w < 1 || px_h < 1 || !(frame.w > 0) || !(frame.h > 0)) return R{0, 0, 1, 1};
    const float picture = static_cast<float>(px_w) / static_cast<float>(px_h);
    const float wanted = frame.w / frame.h;
    if (picture > wanted) {  // wider: the sides go
        const float share = wanted / picture;
        return R{(1 - share) * 0.5f, 0, share, 1};
    }
    // Equal ratios land here too: share is 1 and nothing is cut.
    const float share = picture / wanted;  // taller: top and bottom go
    return R{0, (1 - share) * 0.5f, 1, share};
}

std::optional<std::uint64_t> frame_at(const AppState& state, Vec2 origin, Vec2 pointer) {
    const Page* page = current_page(state);
    if (!page) return std::nullopt;
    PageMapping m;
    m.centre = Vec2{origin.x + state.canvas.area_size.x * 0.5f, origin.y + state.canvas.area_size.y * 0.5f};
    m.pan = state.canvas.pan;
    m.page_size = Vec2{page->w, page->h};
    m.zoom = state.canvas.zoom;
    const auto at = hit_test(*page, m, pointer);
    if (!at || !is_picture_frame(page->objs[*at])) return std::nullopt;
    return page->objs[*at].id;
}

namespace {

// Wraps a failure as an ApplyStep, since the task has no state to report to; the closure owns the
// text because it outlives this call.
ApplyStep refuse(std::string why) {
    return [why = std::move(why)](AppState& s) { set_status(s, "画像を配置できませんでした: " + why); };
}

// The document may have changed while the file loaded, so the page, the object and its being a
// frame are all checked again.
void place_in_frame(AppState& state, std::size_t page_index, std::uint64_t id, SharedBytes bytes, int w, int h) {
    if (page_index >= state.document.pages.size()) return;
    const auto at = find_object(state.document.pages[page_index], id);
    if (!at || !is_picture_frame(state.document.pages[page_index].objs[*at])) {
        set_status(state, "画像枠が見つかりません。");
        return;
    }
    // After the checks, so a refusal leaves no undo step, and before add_image, the first change
    // to the document.
    push_undo(state);
    Picture pic;
    pic.image = add_image(state.document, std::move(bytes));
    Obj& o = state.document.pages[page_index].objs[*at];
    // The frame keeps its place and size; the picture is cropped to it.
    if (const R crop = cover_crop(w, h, o.rect); crop != R{0, 0, 1, 1}) pic.crop = crop;
    // Only the kind is replaced; the object keeps its id, which the selection below relies on.
    o.kind = pic;
    // The user may have moved to another page meanwhile, whose selection is then left alone.
    if (page_index == state.current_page) state.selection = {id};
    mark_changed(state);
    set_status(state, "画像枠に画像を配置しました。");
}

}  // namespace

void fill_frame_from_file(AppState& state, std::size_t page, std::uint64_t id, const std::filesystem::path& path) {
    if (busy(state)) return;
    start_task(state, "読み込み中…", [page, id, path]() -> ApplyStep {
        auto bytes = read_file(path, MAX_PACKAGE_ENTRY);
        if (!bytes) return refuse(bytes.error().text);
        // Decoded whole, so a broken file is refused before it is placed.
        auto decoded = decode_picture(*bytes);
        if (!decoded) return refuse(decoded.error().text);
        // Only the size is kept from the decoded picture; the file's own bytes are what gets
        // stored.
        const int w = decoded->width, h = decoded->height;
        auto shared = std::make_shared<const ByteVec>(std::move(*bytes));
        return [page, id, shared, w, h](AppState& s) { place_in_frame(s, page, id, shared, w, h); };
    });
}

void fill_frame_command(AppState& state, std::uint64_t id) {
    // Taken before the dialog, so the id stays paired with the page it was chosen on.
    const std::size_t page = state.current_page;
    auto path = ask_open_file(state, picture_filter());
    if (!path) return;
    fill_frame_from_file(state, page, id, *path);
}

void drop_picture_file(AppState& state, Vec2 origin, Vec2 pointer, const std::filesystem::path& path) {
    if (busy(state)) return;
    if (auto id = frame_at(state, origin, pointer)) {
        fill_frame_from_file(state, state.current_page, *id, path);
        return;
    }
    start_task(state, "読み込み中…", [path]() -> ApplyStep {
        auto bytes = read_file(path, MAX_PACKAGE_ENTRY);
        if (!bytes) return refuse(bytes.error().text);
        // Not const, unlike the frame's bytes: the step moves them out, so it can deliver them
        // only once.
        auto shared = std::make_shared<ByteVec>(std::move(*bytes));
        return [shared](AppState& s) { insert_picture_bytes(s, std::move(*shared)); };
    });
}

}  // namespace hm
