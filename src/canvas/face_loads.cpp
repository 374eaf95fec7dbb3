/*
 * Moves slow font loading out of the drawing frame. want_faces packs a box into a FaceJob for the
 * host's worker, which lays it out, copies the faces and marks the job done under its mutex.
 * take_face_loads, in a later frame, moves the copies into the host and remembers the box's key,
 * which frame_face_access then consults. One job is held at a time; meanwhile further requests
 * only set wanted.
 */
#include "canvas/face_loads.h"

#include <algorithm>
#include <functional>
#include <string>

namespace hm {

namespace {
// Enough to tell boxes apart over a long session; a full set starts again.
constexpr std::size_t kMaxRemembered = 4096;
}  // namespace

// The NUL ends the font name so it cannot run into the flags: font "A", bold, horizontal, text
// "hi" hashes "A\0bhhi". The frame is left out, so resizing a box does not ask for its faces
// again.
std::uint64_t face_load_key(const TextBox& box) {
    std::string key = box.font;
    key += '\0';
    key += box.weight == FontWeight::Bold ? 'b' : 'r';
    key += box.writing_mode == WritingMode::Vertical ? 'v' : 'h';
    key += box.text;
    return std::hash<std::string>{}(key);
}

void take_face_loads(FaceLoads& loads, CanvasHost& host) {
    loads.wanted = false;
    if (!loads.job) return;
    std::unique_lock<std::mutex> hold(loads.job->mutex);
    if (!loads.job->done) return;
    // Once done is seen the worker no longer touches copies, so the lock can go. It must go before
    // the reset below, which may destroy the mutex it holds.
    hold.unlock();
    for (AtlasBytes& copy : loads.job->copies) host.adopt_document_font(std::move(copy));
    // Clearing before the insert keeps the key just finished.
    if (loads.done.size() >= kMaxRemembered) loads.done.clear();
    loads.done.insert(loads.job->key);
    ++loads.loads;
    loads.job.reset();
}

void want_faces(FaceLoads& loads, CanvasHost& host, const TextBox& box, const R& frame, const FontRegistry& fonts) {
    if (loads.job) {
        loads.wanted = true;
        return;
    }
    const std::uint64_t key = face_load_key(box);
    if (loads.done.contains(key)) return;
    auto job = std::make_shared<FaceJob>();
    job->box = box;
    job->frame = frame;
    // Only the pointer is kept, so the registry must outlive the job.
    job->fonts = &fonts;
    job->key = key;
    job->allocator = ImGuiBytes::imgui_allocator();
    job->in_atlas = host.document_faces();
    // The layout itself is thrown away: what it loaded stays in the registry.
    if (host.worker().try_submit([job] {
            const TextLayout layout = layout_text_box(job->box, job->frame, *job->fonts);
            std::vector<AtlasBytes> copies;
            auto copy = [&](const FacePtr& face) {
                if (!face || !face->data) return;
                if (std::find(job->in_atlas.begin(), job->in_atlas.end(), face.get()) != job->in_atlas.end()) return;
                for (const AtlasBytes& c : copies)
                    if (c.face == face) return;
                copies.push_back({face, ImGuiBytes(job->allocator, face->data->data(), face->data->size())});
            };
            for (const LayoutLine& line : layout.lines) {
                for (const GlyphRun& run : line.runs) copy(run.face);
                for (const RubyGroup& ruby : line.ruby)
                    for (const GlyphRun& run : ruby.runs) copy(run.face);
            }
            // The default family's face, which every layout consults for
            // characters the box's own face lacks.
            if (const FamilyEntry* def = job->fonts->find_family(job->fonts->default_family())) {
                FacePtr face = job->fonts->load_family_face(*def, false);
                copy(face ? face : job->fonts->load_family_face(*def, true));
            }
            // The slow layout and copying run unlocked; the lock covers just the hand-over, so a
            // frame polling done hardly waits.
            std::lock_guard<std::mutex> hold(job->mutex);
            job->copies = std::move(copies);
            job->done = true;
        }))
        loads.job = std::move(job);
    else
        loads.wanted = true;
}

FaceAccess frame_face_access(const FaceLoads& loads, const CanvasHost& host, const FontRegistry& fonts,
                             const TextBox& box, bool inline_loads) {
    FaceAccess access{fonts, !inline_loads};
    // The lambda refers to host, so the access must not outlive it.
    if (access.loaded_only && !loads.done.contains(face_load_key(box)))
        access.ready = [&host](const LoadedFace& face) { return host.has_document_font(&face); };
    return access;
}

bool face_loads_pending(const FaceLoads& loads) { return loads.job || loads.wanted; }

}  // namespace hm
