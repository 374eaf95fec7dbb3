// The faces a frame goes without. Loading a face takes milliseconds and a
// fallback search may load every registered face, so the canvas lays text
// out from the faces already loaded and hands the worker a layout of each
// box that went without one; the box shows in the faces at hand until then
// (the default family, or no glyph), and in its own from the next frame
// after the worker is done.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "layout/layout.h"
#include "model/document.h"

namespace hm {

class Worker;

// A layout handed to the worker to load what it needs.
struct FaceJob {
    TextBox box;
    R frame;
    const FontRegistry* fonts = nullptr;
    std::uint64_t key = 0;
    std::mutex mutex;
    bool done = false;
};

struct FaceLoads {
    std::shared_ptr<FaceJob> job;  // the load under way, if any
    // Boxes (by face_load_key) the worker has laid out: not asked for again,
    // so a face that fails to load each time is not retried every frame.
    std::unordered_set<std::uint64_t> done;
    // A frame went without faces while the worker was busy: ask again.
    bool wanted = false;
    std::size_t loads = 0;  // for tests
};

// What a box's layout needs of the registry: its family, weight and text.
std::uint64_t face_load_key(const TextBox& box);

// Takes in a finished load; call once a frame before laying text out.
void take_face_loads(FaceLoads& loads);

// Hands the worker a layout of `box` unless one was done or is under way;
// for a layout that came back with faces_pending.
void want_faces(FaceLoads& loads, Worker& worker, const TextBox& box, const R& frame, const FontRegistry& fonts);

// A load is under way or wanted: the window should draw another frame soon.
bool face_loads_pending(const FaceLoads& loads);

}  // namespace hm
