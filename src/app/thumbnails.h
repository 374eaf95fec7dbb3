// Small pictures of pages (the pages panel) and of templates (the gallery).
// Each is the page's display list written as a one-page PDF and rasterised
// at small size, on a worker of its own: a frame only takes finished
// pictures in as textures and draws them. A picture is drawn again only
// when what it shows changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "canvas/gpu.h"
#include "fonts/fonts.h"
#include "model/document.h"
#include "pdf_render/pdf_render.h"

namespace hm {

// The longer side of a thumbnail, in pixels.
inline constexpr int THUMBNAIL_SIDE = 160;

// Page `index` of `doc` with its longer side `side` pixels. Any thread.
Result<RenderedPage> render_thumbnail(const Document& doc, std::size_t index, int side, const FontRegistry& fonts);

// A document of page `index` alone, with the pictures it shows and the base
// PDF: what its thumbnail is drawn from (a copy costs that page only).
Document one_page_document(const Document& doc, std::size_t index);

// What a thumbnail was drawn from: the page and the buffers of its pictures
// and background, so an undo that brings other bytes under the same key
// draws it again.
struct ThumbnailStamp {
    Page page;
    std::vector<const ByteVec*> buffers;
};
// The buffers page `index` of `doc` shows: its pictures', then the base PDF's.
std::vector<const ByteVec*> page_buffers(const Document& doc, std::size_t index);

struct ThumbnailEntry {
    std::unique_ptr<GpuTexture> texture;  // the last one made; shown while a newer one is drawn
    std::optional<ThumbnailStamp> stamp;  // what `texture` (or `problem`) shows
    std::string problem;                  // the last drawing failed: why
};

// A drawing handed to the worker.
struct ThumbnailJob {
    std::string key;
    ThumbnailStamp stamp;
    Document document;  // page 0 is drawn
    std::mutex mutex;
    bool done = false;
    TexturePixels::Allocator allocator;  // ImGui's, read when the job was made
    std::optional<TexturePixels> result;
    std::string problem;
};

class Thumbnails {
public:
    // The texture for `key`, showing `page` with `buffers`; null until the
    // first drawing is in. While they differ from what is shown, the old
    // texture is shown and a new drawing asked for: `document` (called only
    // then) gives the one-page document to draw. One drawing at a time: the
    // first asked in a frame while the worker is free goes first.
    // With `may_draw` false (an edit gesture under way) the old texture
    // stays until it is true again.
    GpuTexture* get(const std::string& key, const Page& page, const std::vector<const ByteVec*>& buffers,
                    const std::function<Document()>& document, bool may_draw = true);
    // Why the drawing of `key` failed, or empty.
    std::string problem(const std::string& key) const;
    // A drawing is under way or its result waits to be taken in.
    bool busy() const { return job_ != nullptr; }
    // Drawings taken in so far, for tests and benchmarks.
    std::size_t drawn() const { return drawn_; }

private:
    void take_in();
    std::map<std::string, ThumbnailEntry> entries_;
    std::shared_ptr<ThumbnailJob> job_;
    std::size_t drawn_ = 0;
    // Last: destroyed first, waiting for the drawing under way.
    std::unique_ptr<Worker> worker_;
};

// The drawing's rectangle for a picture of `w` × `h` inside `box_w` ×
// `box_h`, centred and scaled to fit: its offset and size.
struct FitBox {
    float x = 0, y = 0, w = 0, h = 0;
};
FitBox fit_in_box(float w, float h, float box_w, float box_h);

}  // namespace hm
