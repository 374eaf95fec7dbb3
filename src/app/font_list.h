// The font list of the properties panel: the families the document uses on
// top, then the Japanese ones, then the others (font_list), with a search
// box that filters by either name; a family that is not installed shows
// with what draws it. Each row shows its family's name in that family's own
// face once a preview of it is ready, and the interface font until then.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/gpu.h"
#include "fonts/fonts.h"
#include "model/document.h"

namespace hm {

// ---- Previews ------------------------------------------------------------------
// A name is set once, on the canvas worker, straight from the face's file
// (FreeType reads the tables it needs, no copy of the file), into a small
// bitmap; the frame makes a texture of pixels that are ready. Only rows that
// show are asked for.

// Longer names are cut off here (pixels).
inline constexpr int MAX_PREVIEW_WIDTH = 400;
// Previews kept; past it those not shown in the frame go.
inline constexpr std::size_t MAX_PREVIEWS = 256;
// Asked of the worker in one job.
inline constexpr std::size_t PREVIEWS_PER_JOB = 12;

// Coverage (0..255) of `height` rows of `width` pixels, rows from the top.
struct PreviewBitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
};

// `name` in face `ref` on one line `height` pixels high, its em 0.8 of it;
// nullopt when the file or face cannot be read or the face lacks a glyph of
// one of the name's characters (the row then keeps the interface font).
std::optional<PreviewBitmap> render_font_preview(const FaceRef& ref, std::string_view name, int height);

struct PreviewWant {
    std::string family;
    FaceRef face;
    std::string name;
};

// Renders handed to the worker; it fills in `results` (none: the fallback).
struct PreviewJob {
    std::vector<PreviewWant> wants;
    int height = 0;
    TexturePixels::Allocator allocator;  // ImGui's, read when the job was made
    std::mutex mutex;
    bool done = false;
    std::vector<std::pair<std::string, std::optional<TexturePixels>>> results;
};

struct FontPreview {
    std::unique_ptr<GpuTexture> texture;  // null: drawn in the interface font
    int width = 0, height = 0;            // pixels
    int seen = 0;                         // the frame it last showed in
};

struct FontPreviews {
    int height = 0;  // pixels the previews were made at; another size drops them
    std::map<std::string, FontPreview> ready;  // by family
    std::shared_ptr<PreviewJob> job;
    std::vector<PreviewWant> wanted;  // rows shown in the frame without a preview
    std::size_t rendered = 0;         // names the worker has set so far
};

// A job under way: the window should draw again when it ends.
bool font_previews_pending(const FontPreviews& previews);
// The bytes the previews' pixels take (their textures' RGBA).
std::size_t font_preview_bytes(const FontPreviews& previews);

// The combo for a text box's `font`, with `query` kept by the caller across
// frames; true when a family was chosen. `registry` is null while the scan
// runs: only the current name shows then. `previews` (may be null: names in
// the interface font) lives across frames.
// `shown` replaces the closed face (several boxes' differing fonts: "—").
bool font_list_combo(const FontRegistry* registry, const Document& doc, std::string& font, std::string& query,
                     FontPreviews* previews, const char* shown = nullptr);

}  // namespace hm
