#include "canvas/face_loads.h"

#include <functional>
#include <string>

#include "canvas/gpu.h"

namespace hm {

namespace {
// Enough to tell boxes apart over a long session; a full set starts again.
constexpr std::size_t kMaxRemembered = 4096;
}  // namespace

std::uint64_t face_load_key(const TextBox& box) {
    std::string key = box.font;
    key += '\0';
    key += box.weight == FontWeight::Bold ? 'b' : 'r';
    key += box.writing_mode == WritingMode::Vertical ? 'v' : 'h';
    key += box.text;
    return std::hash<std::string>{}(key);
}

void take_face_loads(FaceLoads& loads) {
    loads.wanted = false;
    if (!loads.job) return;
    std::unique_lock<std::mutex> hold(loads.job->mutex);
    if (!loads.job->done) return;
    hold.unlock();
    if (loads.done.size() >= kMaxRemembered) loads.done.clear();
    loads.done.insert(loads.job->key);
    ++loads.loads;
    loads.job.reset();
}

void want_faces(FaceLoads& loads, Worker& worker, const TextBox& box, const R& frame, const FontRegistry& fonts) {
    if (loads.job) {
        loads.wanted = true;
        return;
    }
    const std::uint64_t key = face_load_key(box);
    if (loads.done.contains(key)) return;
    auto job = std::make_shared<FaceJob>();
    job->box = box;
    job->frame = frame;
    job->fonts = &fonts;
    job->key = key;
    // The layout itself is thrown away: what it loaded stays in the registry.
    if (worker.try_submit([job] {
            (void)layout_text_box(job->box, job->frame, *job->fonts);
            std::lock_guard<std::mutex> hold(job->mutex);
            job->done = true;
        }))
        loads.job = std::move(job);
    else
        loads.wanted = true;
}

bool face_loads_pending(const FaceLoads& loads) { return loads.job || loads.wanted; }

}  // namespace hm
