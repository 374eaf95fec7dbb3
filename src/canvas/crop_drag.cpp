/*
 * Turns a press on a picture's side handle into a crop gesture, then applies pointer movement to
 * it. The gesture keeps the rectangle and crop from the press, and each drag step recomputes both
 * from that snapshot, so `d` is the total movement since the press and rounding doesn't build up
 * between steps.
 */
#include "canvas/crop_drag.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace hm {

namespace {

constexpr std::uint8_t kTop = 1, kRight = 3, kBottom = 5, kLeft = 7;

// Between lo and hi; hi when the two cross (a box narrower than the least size).
float within(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

std::optional<gesture::Crop> begin_crop(const Obj& o, std::uint8_t handle, Vec2 pointer) {
    const auto* pic = std::get_if<Picture>(&o.kind);
    if (!pic || o.rotation != 0.0f || o.lock == LockState::Locked) return std::nullopt;
    if (handle != kTop && handle != kRight && handle != kBottom && handle != kLeft) return std::nullopt;
    if (!(o.rect.w > 0) || !(o.rect.h > 0)) return std::nullopt;
    return gesture::Crop{o.id, handle, pointer, o.rect, crop_or_whole(*pic)};
}

bool drag_crop(Page& page, const gesture::Crop& g, Vec2 d) {
    const auto at = find_object(page, g.id);
    if (!at) return false;
    Obj& o = page.objs[*at];
    auto* pic = std::get_if<Picture>(&o.kind);
    if (!pic) return false;
    const R whole = whole_image_rect(g.rect, g.crop);
    float left = g.rect.x, top = g.rect.y, right = g.rect.x + g.rect.w, bottom = g.rect.y + g.rect.h;
    // A picture already smaller than MIN_OBJECT_SIZE keeps its own size as the limit, so it
    // doesn't jump larger when the drag starts.
    const float least = std::min({MIN_OBJECT_SIZE, g.rect.w, g.rect.h});
    switch (g.handle) {
        case kLeft: left = within(left + d.x, whole.x, right - least); break;
        case kRight: right = within(right + d.x, left + least, whole.x + whole.w); break;
        case kTop: top = within(top + d.y, whole.y, bottom - least); break;
        default: bottom = within(bottom + d.y, top + least, whole.y + whole.h); break;
    }
    const R rect{left, top, right - left, bottom - top};
    // With the whole image at x 0 and 200 wide, a left side at 50 and right at 200 give crop.x
    // 0.25 and crop.w 0.75.
    R crop{(left - whole.x) / whole.w, (top - whole.y) / whole.h, rect.w / whole.w, rect.h / whole.h};
    crop.x = std::clamp(crop.x, 0.0f, 1.0f);
    crop.y = std::clamp(crop.y, 0.0f, 1.0f);
    crop.w = std::clamp(crop.w, 0.0f, 1.0f - crop.x);
    crop.h = std::clamp(crop.h, 0.0f, 1.0f - crop.y);
    if (!crop_problem(crop).empty()) return false;
    // The tolerance absorbs rounding, so sides pulled back to the image's edges store no crop.
    constexpr float kWhole = 1e-4f;
    const bool whole_image = crop.x < kWhole && crop.y < kWhole && crop.w > 1 - kWhole && crop.h > 1 - kWhole;
    const std::optional<R> next = whole_image ? std::nullopt : std::optional<R>(crop);
    // Compared with the object's present state, not the snapshot, so a resting pointer reports no
    // change.
    if (o.rect == rect && pic->crop == next) return false;
    o.rect = rect;
    pic->crop = next;
    return true;
}

}  // namespace hm
