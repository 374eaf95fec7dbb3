/*
 * Draws small page pictures by way of a one-page PDF on a worker and keeps them by key.
 * Thumbnails::get first takes in a finished job, then compares the entry's stamp with the page and
 * buffers asked for, and submits a new job when they differ and none is held. The worker and the
 * UI side share the job under its mutex: one stores the outcome and sets `done`, the other reads
 * it only once `done` is set.
 */
#include "app/thumbnails.h"

#include <algorithm>
#include <cmath>

#include "pdf_export/pdf_export.h"

namespace hm {

Result<RenderedPage> render_thumbnail(const Document& doc, std::size_t index, int side, const FontRegistry& fonts) {
    if (index >= doc.pages.size()) return make_error(ErrorKind::Internal, "ページがありません");
    const Page& page = doc.pages[index];
    const float longest = std::max(page.w, page.h);
    if (!(longest > 0) || side < 1) return make_error(ErrorKind::Internal, "ページの大きさが不正です");
    // The PDF writer draws the same display list as the canvas, and PDFium
    // gives antialiased text at any size without the canvas's atlas.
    Result<ByteVec> pdf = build_pdf_bytes(index == 0 && doc.pages.size() == 1 ? doc : one_page_document(doc, index), fonts);
    if (!pdf) return pdf.error();
    // The scale brings the longer side to `side`: a page 800 long at 160 is drawn at 0.2.
    return render_pdf_page(*pdf, 0, static_cast<float>(side) / longest);
}

Document one_page_document(const Document& doc, std::size_t index) {
    Document one;
    one.title = doc.title;
    one.next_id = doc.next_id;
    one.base_pdf = doc.base_pdf;
    if (index >= doc.pages.size()) return one;
    one.pages.push_back(doc.pages[index]);
    for (const Obj& top : one.pages[0].objs)
        visit_objects(top, [&](const Obj& o) {
            if (const auto* p = std::get_if<Picture>(&o.kind)) {
                auto it = doc.images.find(p->image);
                if (it != doc.images.end()) one.images.insert(*it);
            }
        });
    return one;
}

std::vector<const ByteVec*> page_buffers(const Document& doc, std::size_t index) {
    std::vector<const ByteVec*> out;
    if (index >= doc.pages.size()) return out;
    for (const Obj& top : doc.pages[index].objs)
        visit_objects(top, [&](const Obj& o) {
            // The order matters: get compares these lists pointer by pointer, not by the bytes
            // behind them.
            if (const auto* p = std::get_if<Picture>(&o.kind)) out.push_back(image_bytes(doc, p->image));
        });
    if (std::holds_alternative<BgPdfPage>(doc.pages[index].bg) && doc.base_pdf) out.push_back(doc.base_pdf->get());
    return out;
}

void Thumbnails::take_in() {
    if (!job_) return;
    std::unique_lock<std::mutex> hold(job_->mutex);
    if (!job_->done) return;
    std::shared_ptr<ThumbnailJob> job = std::move(job_);
    // Unlocked by hand because `job` is destroyed before `hold` and may be the last owner of the
    // mutex.
    hold.unlock();
    ThumbnailEntry& e = entries_[job->key];
    // Set after a failed drawing too, so the same page is not tried again every frame.
    e.stamp = std::move(job->stamp);
    e.problem = std::move(job->problem);
    if (job->result) {
        if (auto texture = GpuTexture::adopt(std::move(*job->result))) e.texture = std::move(texture);
        ++drawn_;
    }
}

GpuTexture* Thumbnails::get(const std::string& key, const Page& page, const std::vector<const ByteVec*>& buffers,
                            const std::function<Document()>& document, bool may_draw) {
    take_in();
    ThumbnailEntry& e = entries_[key];
    // The stamp goes with a lost texture; otherwise an unchanged page would still count as current
    // and stay blank.
    if (e.texture && e.texture->lost()) e.texture.reset(), e.stamp.reset();
    const bool current = e.stamp && e.stamp->buffers == buffers && e.stamp->page == page;
    if (!current && !job_ && may_draw) {
        if (!worker_) worker_ = std::make_unique<Worker>();
        auto job = std::make_shared<ThumbnailJob>();
        job->key = key;
        job->stamp = ThumbnailStamp{page, buffers};
        job->document = document();
        job->allocator = TexturePixels::imgui_allocator();
        // When the worker refuses the job, job_ stays empty and a later call tries again.
        if (worker_->try_submit([job] {
                std::optional<TexturePixels> result;
                std::string problem;
                Result<RenderedPage> drawn = render_thumbnail(job->document, 0, THUMBNAIL_SIDE, font_registry());
                if (drawn) {
                    result.emplace(job->allocator, drawn->width, drawn->height, drawn->rgba.data());
                    if (result->empty()) result.reset(), problem = "メモリが不足しています";
                } else {
                    problem = drawn.error().text;
                }
                job->document = Document{};  // its buffers go here, off the UI thread
                // Locked for the hand-over only, so take_in does not wait out a drawing.
                std::lock_guard<std::mutex> hold(job->mutex);
                job->result = std::move(result);
                job->problem = std::move(problem);
                job->done = true;
            }))
            job_ = std::move(job);
    }
    return e.texture && e.texture->drawable() ? e.texture.get() : nullptr;
}

std::string Thumbnails::problem(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? std::string() : it->second.problem;
}

// The smaller ratio wins: 200 × 100 in a 50 × 50 box scales by 0.25 to 50 × 25, at offset (0,
// 12.5). The negated tests turn away NaN along with zero and negative sizes, giving an empty
// rectangle.
FitBox fit_in_box(float w, float h, float box_w, float box_h) {
    if (!(w > 0) || !(h > 0) || !(box_w > 0) || !(box_h > 0)) return {};
    const float s = std::min(box_w / w, box_h / h);
    const float fw = w * s, fh = h * s;
    return {(box_w - fw) * 0.5f, (box_h - fh) * 0.5f, fw, fh};
}

}  // namespace hm
