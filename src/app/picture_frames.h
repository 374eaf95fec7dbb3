// Picture frames: a text box whose text begins with "【画像枠】" (as the
// templates' placeholders do) marks a place for a picture. A click on it, or
// a picture file dropped on it, puts the picture there in its place in the
// stacking order; a frame is not stored as anything new, so documents keep
// their form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "canvas/view.h"
#include "model/document.h"

namespace hm {

struct AppState;

inline constexpr std::string_view FRAME_MARK = "【画像枠】";

// An unlocked text box whose text begins with FRAME_MARK.
bool is_picture_frame(const Obj& o);

// The part of a px_w × px_h picture that covers `frame` keeping its aspect,
// centred: x, y, w, h as shares (0 to 1) of the picture's width and height.
// What the frame's picture is cropped to.
R cover_crop(int px_w, int px_h, const R& frame);

// The frame on the current page under `pointer` (screen), with the canvas's
// top-left at `origin`; the top-most object there must be the frame.
std::optional<std::uint64_t> frame_at(const AppState& state, Vec2 origin, Vec2 pointer);

// Asks for a picture file and fills frame `id` of the current page with it.
void fill_frame_command(AppState& state, std::uint64_t id);
// Reads and decodes `path` in the background, then fills frame `id` of page
// `page` (one undo step); a file that is no picture is said in the status line.
void fill_frame_from_file(AppState& state, std::size_t page, std::uint64_t id, const std::filesystem::path& path);

// A file dropped on the window at `pointer`: a frame there takes it; elsewhere
// it is inserted as a picture.
void drop_picture_file(AppState& state, Vec2 origin, Vec2 pointer, const std::filesystem::path& path);

}  // namespace hm
