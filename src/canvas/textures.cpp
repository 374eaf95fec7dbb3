/*
 * Turns stored pictures and base-PDF pages into GPU textures while keeping decoding and rendering
 * off the frame. A pass first takes in a finished job, then packs what is wanted next into a
 * shared job and offers it to the canvas host's worker. The worker writes its result under the
 * job's mutex and sets done; the frame side reads it under the same mutex and alone touches
 * TextureCaches. Pictures and pages each have one job slot. Cached entries are matched to the
 * document by buffer identity, so a replaced buffer makes them stale.
 */
#include "canvas/textures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "canvas/geometry.h"
#include "color/color.h"
#include "pdf_render/pdf_render.h"
#include "picture/picture.h"

namespace hm {

namespace {

// Compares ownership, not contents: two buffers with equal bytes still differ. The weak pointer
// keeps the control block from being reused, so a new buffer cannot pass for a freed one. The
// expired test also turns down an entry that never had a buffer.
bool same_buffer(const std::weak_ptr<const ByteVec>& a, const SharedBytes& b) {
    return !a.owner_before(b) && !b.owner_before(a) && !a.expired();
}

// Fits the picture inside MAX_TEXTURE_SIDE by averaging whole source pixels
// into each target pixel, weighted by alpha so transparent pixels lend no
// colour to the edges.
DecodedRgba fit_texture(DecodedRgba in) {
    const int longest = std::max(in.width, in.height);
    if (longest <= MAX_TEXTURE_SIDE) return in;
    const double f = static_cast<double>(MAX_TEXTURE_SIDE) / longest;
    DecodedRgba out;
    // The clamp to 1 keeps a very thin picture from rounding to a side of zero pixels.
    out.width = std::clamp(static_cast<int>(std::lround(in.width * f)), 1, MAX_TEXTURE_SIDE);
    out.height = std::clamp(static_cast<int>(std::lround(in.height * f)), 1, MAX_TEXTURE_SIDE);
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        // Integer bounds make neighbouring spans meet without gap or overlap: 10 source rows into
        // 4 give 0-1, 2-4, 5-6 and 7-9. The product is taken in 64 bits so that it cannot overflow
        // an int.
        const int sy0 = static_cast<int>(static_cast<std::int64_t>(y) * in.height / out.height);
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * in.height / out.height));
        for (int x = 0; x < out.width; ++x) {
            const int sx0 = static_cast<int>(static_cast<std::int64_t>(x) * in.width / out.width);
            const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * in.width / out.width));
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = sy0; sy < sy1; ++sy) {
                const std::uint8_t* p = in.rgba.data() + (static_cast<std::size_t>(sy) * in.width + sx0) * 4;
                for (int sx = sx0; sx < sx1; ++sx, p += 4) {
                    r += p[0] * p[3];
                    g += p[1] * p[3];
                    b += p[2] * p[3];
                    a += p[3];
                }
            }
            std::uint8_t* q = out.rgba.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
            // Each span holds at least one pixel, so n is never zero. Colour is divided by the
            // summed alpha but alpha by the pixel count: one opaque red pixel and one fully
            // transparent one give red 65025 / 255 = 255 and alpha 255 / 2, rounded to 128.
            const double n = static_cast<double>(sy1 - sy0) * (sx1 - sx0);
            if (a > 0) {
                q[0] = static_cast<std::uint8_t>(std::lround(r / a));
                q[1] = static_cast<std::uint8_t>(std::lround(g / a));
                q[2] = static_cast<std::uint8_t>(std::lround(b / a));
            }
            q[3] = static_cast<std::uint8_t>(std::lround(a / n));
        }
    }
    return out;
}

// The one place that rasterizes a base-PDF page for the canvas, through the
// document the slot keeps open for this PDF (opened on first use, on the
// worker: parsing a big file takes time).
std::optional<DecodedRgba> render_page(RenderDocSlot& slot, const SharedBytes& pdf, std::uint64_t index, float scale,
                                       std::size_t& skipped_images) {
    // The renderer takes a 32-bit page index, so a larger one is refused here rather than cut down
    // to some other page.
    if (!pdf || index > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    std::shared_ptr<PdfRenderDoc> doc;
    {
        // The lock covers opening the document and copying the pointer, not the render. A failed
        // open leaves the slot empty, so the next render tries to open it again.
        std::lock_guard<std::mutex> hold(slot.mutex);
        if (!slot.doc) {
            auto opened = open_pdf_for_render(pdf);
            if (!opened) return std::nullopt;
            slot.doc = std::move(*opened);
        }
        doc = slot.doc;
    }
    auto page = render_pdf_page(*doc, static_cast<std::uint32_t>(index), scale);
    if (!page) return std::nullopt;
    skipped_images = page->skipped_images;
    DecodedRgba out;
    out.width = page->width;
    out.height = page->height;
    out.rgba = std::move(page->rgba);
    return fit_texture(std::move(out));
}

}  // namespace

Result<DecodedRgba> decode_picture_for_texture(ByteSpan bytes) {
    auto decoded = decode_picture(bytes);
    if (!decoded) return decoded.error();
    DecodedRgba out;
    out.width = decoded->width;
    out.height = decoded->height;
    out.rgba.assign(decoded->rgba().begin(), decoded->rgba().end());
    return fit_texture(std::move(out));
}

// Runs on the frame side, in two steps: store the finished decode, which frees the job slot, then
// look for the next picture that needs work.
void make_picture_textures(TextureCaches& caches, const Document& doc) {
    // Take in a finished decode if its key still names those bytes.
    if (caches.picture_job) {
        std::unique_lock<std::mutex> hold(caches.picture_job->mutex);
        if (caches.picture_job->done) {
            auto job = std::move(caches.picture_job);
            // The mutex lives inside the job, and the local job is destroyed before hold.
            // Unlocking now keeps hold from releasing a mutex that may already be gone.
            hold.unlock();
            auto current = doc.images.find(job->key);
            // Compares buffer pointers. If the key was removed or given another buffer during the
            // decode, the result is dropped.
            if (current != doc.images.end() && current->second == job->bytes) {
                PictureEntry& entry = caches.images[job->key];
                // The other kind of texture stays when it is of these bytes.
                if (!same_buffer(entry.bytes, job->bytes)) entry = PictureEntry{job->bytes, nullptr, nullptr, false};
                // Undecodable bytes are marked so they are not tried again. A job with neither the
                // mark nor a result leaves its texture unset, so a later pass asks again.
                if (job->undecodable) {
                    entry.undecodable = true;
                } else if (job->result) {
                    ++caches.pictures_decoded;
                    if (auto texture = GpuTexture::adopt(std::move(*job->result)))
                        (job->proof ? entry.proofed : entry.texture) = std::move(texture);
                }
            }
        }
    }
    // Without texture updates no texture could be made of the pixels.
    if (caches.picture_job || (ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasTextures) == 0) return;

    for (const auto& [key, bytes] : doc.images) {
        if (!bytes) continue;
        auto it = caches.images.find(key);
        if (it != caches.images.end() && same_buffer(it->second.bytes, bytes)) {
            // Only the kind wanted now is checked, so switching the preview on queues a decode for
            // a picture that has just its plain texture. A lost texture counts as missing.
            const auto& wanted = caches.proof ? it->second.proofed : it->second.texture;
            if (it->second.undecodable || (wanted && !wanted->lost())) continue;
        }
        auto job = std::make_shared<PictureJob>();
        job->key = key;
        job->bytes = bytes;
        job->proof = caches.proof;
        job->allocator = TexturePixels::imgui_allocator();
        // One job at a time: when the worker is busy (a page render), ask
        // again next frame.
        if (canvas_host()->worker().try_submit([job] {
                std::optional<TexturePixels> result;
                auto decoded = decode_picture_for_texture(*job->bytes);
                // Perceptual, as the CMYK export converts pictures.
                if (decoded && job->proof)
                    proof_pixels(*job->proof->pictures, decoded->rgba.data(),
                                 std::size_t(decoded->width) * std::size_t(decoded->height), ProofLayout::Rgba);
                if (decoded) {
                    // Copied into ImGui's memory here, so the frame only
                    // registers it.
                    result.emplace(job->allocator, decoded->width, decoded->height, decoded->rgba.data());
                    // No pixels although the decode worked: result becomes none while undecodable
                    // stays false, which keeps the picture open to a retry.
                    if (result->empty()) result.reset();
                }
                // The lock is taken after the slow work, so the frame waits at most for these
                // assignments. The result and done change under one lock, so a reader that sees
                // done sees the result too.
                std::lock_guard<std::mutex> hold(job->mutex);
                job->undecodable = !decoded;
                job->result = std::move(result);
                job->done = true;
            }))
            caches.picture_job = std::move(job);
        // Stops at the first picture that needs work, whether or not the worker took it, so at
        // most one job is offered per pass.
        return;
    }
}

bool picture_decode_pending(const TextureCaches& caches) { return caches.picture_job != nullptr; }

// The mark counts only for the buffer it was set on; new bytes under the same key report false
// until they have been tried.
bool picture_undecodable(const TextureCaches& caches, const Document& doc, const std::string& key) {
    auto bytes = doc.images.find(key);
    auto it = caches.images.find(key);
    if (bytes == doc.images.end() || it == caches.images.end()) return false;
    return it->second.undecodable && same_buffer(it->second.bytes, bytes->second);
}

GpuTexture* picture_texture(TextureCaches& caches, const Document& doc, const std::string& key) {
    auto bytes = doc.images.find(key);
    auto it = caches.images.find(key);
    if (bytes == doc.images.end() || it == caches.images.end()) return nullptr;
    if (!same_buffer(it->second.bytes, bytes->second)) return nullptr;
    // Order of preference: the proofed texture while the preview is on, then the plain one. With
    // the preview off the first slot is null and is skipped.
    for (GpuTexture* t : {caches.proof ? it->second.proofed.get() : nullptr, it->second.texture.get()})
        if (t && t->drawable()) return t;
    return nullptr;
}

GpuTexture* page_texture(TextureCaches& caches, const Document& doc, std::uint64_t index, float zoom,
                         Vec2 page_size) {
    if (!doc.base_pdf || !*doc.base_pdf) return nullptr;
    const SharedBytes& pdf = *doc.base_pdf;
    // Another base PDF: nothing cached per page index applies any more. The slot is replaced, not
    // emptied, because a running job may still use the old one through its own pointer. That job
    // stays in caches.job, and its result is turned down below by the buffer comparison.
    if (!same_buffer(caches.pdf, pdf)) {
        caches.pages.clear();
        caches.skipped_told.clear();
        caches.skipped_images = 0;
        caches.pdf = pdf;
        caches.render_doc = std::make_shared<RenderDocSlot>();
    }

    // Take in a finished render if it still belongs to this PDF.
    if (caches.job) {
        std::unique_lock<std::mutex> hold(caches.job->mutex);
        if (caches.job->done) {
            auto job = std::move(caches.job);
            // Set from each finished job, even one for an earlier PDF; a later success clears it.
            // While it is set, page_render_pending reports false although retries go on.
            caches.retrying = !job->result;
            if (job->result && job->pdf == pdf) {
                ++caches.pages_rendered;
                // insert reports true only the first time a page is entered. A page that leaves
                // out 2 images and is rendered at two zooms adds 2, not 4.
                if (job->skipped_images > 0 && caches.skipped_told.insert(job->index).second)
                    caches.skipped_images += job->skipped_images;
                auto texture = GpuTexture::adopt(std::move(*job->result));
                // Stores the scale and proof state the job was made with, which may differ from
                // what is wanted now. Only a non-null texture is stored, and the code below relies
                // on that when it dereferences it.
                if (texture) caches.pages[job->index] = PageEntry{std::move(texture), job->scale, job->proof != nullptr};
            }
            // Released before the local job, which owns the mutex, goes out of scope.
            hold.unlock();
        }
    }

    float want = page_render_scale(zoom);
    // Caps the scale by the page's longer side: at 1000 points it is at most (MAX_TEXTURE_SIDE -
    // 2) / 1000 pixels per point. A zero or non-finite size skips the cap, and fit_texture still
    // bounds the pixels.
    const float longest = std::max(page_size.x, page_size.y);
    if (longest > 0.0f && std::isfinite(longest))
        want = std::min(want, static_cast<float>(MAX_TEXTURE_SIDE - 2) / longest);

    auto it = caches.pages.find(index);
    if (it != caches.pages.end() && it->second.texture->lost()) {
        caches.pages.erase(it);
        it = caches.pages.end();
    }
    // A page keeps one texture, unlike a picture with its two, so switching the preview either way
    // renders it again. The old texture is drawn until then.
    const bool suits = it != caches.pages.end() && page_texture_serves(it->second.scale, want) &&
                       it->second.proofed == (caches.proof != nullptr);
    // A job under way, even for another page, holds back a new one; a later call asks again.
    if (!suits && !caches.job) {
        auto job = std::make_shared<PageJob>();
        job->pdf = pdf;
        job->doc = caches.render_doc;
        job->index = index;
        job->scale = want;
        job->proof = caches.proof;
        job->allocator = TexturePixels::imgui_allocator();
        // One render at a time: when the worker is busy with another
        // document's job, ask again next frame.
        if (canvas_host()->worker().try_submit([job] {
                // The copy into ImGui's memory happens here too, so the frame
                // that takes the result in only registers it.
                std::optional<TexturePixels> result;
                std::size_t skipped = 0;
                if (auto page = render_page(*job->doc, job->pdf, job->index, job->scale, skipped)) {
                    // A page of someone else's PDF is pictures and colours
                    // alike: the picture intent, on its pixels.
                    if (job->proof)
                        proof_pixels(*job->proof->pictures, page->rgba.data(),
                                     std::size_t(page->width) * std::size_t(page->height), ProofLayout::Rgba);
                    result.emplace(job->allocator, page->width, page->height, page->rgba.data());
                    if (result->empty()) result.reset();
                }
                // Published in one locked step, as for pictures. A failed render leaves result
                // empty and skipped at 0.
                std::lock_guard<std::mutex> hold(job->mutex);
                job->result = std::move(result);
                job->skipped_images = skipped;
                job->done = true;
            }))
            caches.job = std::move(job);
    }
    if (it == caches.pages.end()) return nullptr;
    return it->second.texture->drawable() ? it->second.texture.get() : nullptr;
}

// Reads and resets the count in one go, so a second call returns 0 until another page adds to it.
std::size_t take_skipped_images(TextureCaches& caches) { return std::exchange(caches.skipped_images, 0); }

bool page_render_pending(const TextureCaches& caches) { return caches.job != nullptr && !caches.retrying; }

std::optional<float> page_texture_scale(const TextureCaches& caches, std::uint64_t index) {
    auto it = caches.pages.find(index);
    if (it == caches.pages.end()) return std::nullopt;
    return it->second.scale;
}

}  // namespace hm
