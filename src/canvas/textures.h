// Textures of the document's pictures and of base-PDF pages, made lazily by
// the canvas and dropped when another document takes over. Entries remember
// the byte buffer they were made from, so a document brought back by undo or
// redo never shows a texture made from another document's bytes under the
// same key or page index.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/bytes.h"
#include "base/error.h"
#include "canvas/face_loads.h"
#include "canvas/gpu.h"
#include "canvas/view.h"
#include "model/document.h"
#include "pdf_render/pdf_render.h"

namespace hm {

// ---- Pictures ----------------------------------------------------------------

struct DecodedRgba {
    int width = 0, height = 0;
    ByteVec rgba;  // straight alpha, rows from the top
};

// PNG, JPEG, BMP or GIF bytes as RGBA, scaled down to fit MAX_TEXTURE_SIDE.
Result<DecodedRgba> decode_picture_for_texture(ByteSpan bytes);

struct PictureEntry {
    std::weak_ptr<const ByteVec> bytes;  // the buffer it was made from
    std::unique_ptr<GpuTexture> texture;
    // The same pixels soft-proofed for the CMYK preview, made when first
    // wanted and kept, so turning the preview on and off decodes nothing.
    std::unique_ptr<GpuTexture> proofed;
    // The bytes are no picture we can decode: not tried again.
    bool undecodable = false;
};

// A decode handed to the worker; the worker fills in the result.
struct PictureJob {
    std::string key;
    SharedBytes bytes;  // the document's own buffer, kept alive for the decode
    std::shared_ptr<const SoftProof> proof;  // set: the pixels are soft-proofed too
    std::mutex mutex;
    bool done = false;
    bool undecodable = false;
    TexturePixels::Allocator allocator;  // ImGui's, read when the job was made
    std::optional<TexturePixels> result;
};

// ---- Pages ---------------------------------------------------------------------

struct PageEntry {
    std::unique_ptr<GpuTexture> texture;
    float scale = 0;  // pixels per point it was rendered at
    bool proofed = false;  // for the CMYK preview
};

// The base PDF opened once for all its page renders.
struct RenderDocSlot {
    std::mutex mutex;
    std::shared_ptr<PdfRenderDoc> doc;
};

// A render handed to the worker; the worker fills in the result.
struct PageJob {
    SharedBytes pdf;  // kept alive for the render
    std::shared_ptr<RenderDocSlot> doc;
    std::uint64_t index = 0;
    float scale = 0;
    std::shared_ptr<const SoftProof> proof;  // set: the render is soft-proofed too
    std::mutex mutex;
    bool done = false;
    TexturePixels::Allocator allocator;  // ImGui's, read when the job was made
    std::optional<TexturePixels> result;  // none when the render failed
    std::size_t skipped_images = 0;       // left out of the render for their size
};

struct TextureCaches {
    std::map<std::string, PictureEntry> images;
    std::shared_ptr<PictureJob> picture_job;  // the decode under way, if any
    // Page entries belong to this base-PDF buffer.
    std::weak_ptr<const ByteVec> pdf;
    std::map<std::uint64_t, PageEntry> pages;
    std::shared_ptr<RenderDocSlot> render_doc = std::make_shared<RenderDocSlot>();
    std::shared_ptr<PageJob> job;  // the render under way, if any
    // The last render failed: the next ones are retries, which nobody needs
    // to wait for.
    bool retrying = false;

    // Images a page render left out for their size, not yet told; each page
    // of a PDF is told once.
    std::size_t skipped_images = 0;
    std::set<std::uint64_t> skipped_told;

    FaceLoads faces;

    // The CMYK preview of this frame (CanvasView::cmyk_preview): pictures and
    // page renders are wanted soft-proofed while it is set.
    std::shared_ptr<const SoftProof> proof;

    // How much work was done, for tests and benchmarks.
    std::size_t pictures_decoded = 0;
    std::size_t pages_rendered = 0;
};

// The picture pass: takes in a finished decode as a texture, and hands the
// worker the next stored image that has no texture made from its current
// bytes. Pictures are decoded on the worker, never in the frame; a texture
// that could not be made is retried on a later pass.
void make_picture_textures(TextureCaches& caches, const Document& doc);

// A decode is under way or its result waits to be taken in.
bool picture_decode_pending(const TextureCaches& caches);

// The current bytes of image `key` could not be decoded.
bool picture_undecodable(const TextureCaches& caches, const Document& doc, const std::string& key);

// The texture made from the current bytes of image `key`, or null; while
// `proof` is set, the soft-proofed one (or the plain one while that is made).
GpuTexture* picture_texture(TextureCaches& caches, const Document& doc, const std::string& key);

// The texture to draw for base-PDF page `index` at `zoom`, or null while there
// is none. Takes in a finished render, and asks the worker for a new one
// when there is no texture or it no longer suits the zoom; meanwhile the
// texture at hand is drawn, scaled. `page_size` (points) keeps renders within
// MAX_TEXTURE_SIDE.
GpuTexture* page_texture(TextureCaches& caches, const Document& doc, std::uint64_t index, float zoom,
                         Vec2 page_size);

// A render is under way or its result waits to be taken in: the window should
// draw another frame soon.
bool page_render_pending(const TextureCaches& caches);

// Images the page renders left out for their size since the last call (0
// when none); each page of a PDF counts once.
std::size_t take_skipped_images(TextureCaches& caches);

// The scale page `index` has a texture at, if any.
std::optional<float> page_texture_scale(const TextureCaches& caches, std::uint64_t index);

}  // namespace hm
