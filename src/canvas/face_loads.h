// The faces a frame goes without. Loading a face takes milliseconds and a
// fallback search may load every registered face, so the canvas lays text
// out from the faces already loaded and hands the worker a layout of each
// box that went without one; the box shows in the faces at hand until then
// (the default family, or no glyph), and in its own from the next frame
// after the worker is done. The worker also copies each face the layout
// took into ImGui's memory, so the atlas takes it in the frame without a
// copy of megabytes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "canvas/gpu.h"
#include "layout/layout.h"
#include "model/document.h"

namespace hm {

// A layout handed to the worker to load what it needs.
struct FaceJob {
    TextBox box;
    R frame;
    const FontRegistry* fonts = nullptr;
    std::uint64_t key = 0;
    ImGuiBytes::Allocator allocator;            // ImGui's, read when the job was made
    std::vector<const LoadedFace*> in_atlas;    // faces that need no copy
    std::mutex mutex;
    bool done = false;
    std::vector<AtlasBytes> copies;
};

struct FaceLoads {
    std::shared_ptr<FaceJob> job;  // the load under way, if any
    // Boxes (by face_load_key) the worker has laid out: not asked for again,
    // so a face that fails to load each time is not retried every frame.
    std::unordered_set<std::uint64_t> done;
    // A frame went without faces while the worker was busy: ask again.
    bool wanted = false;
    std::size_t loads = 0;  // taken in so far (the drawing cache lays text out again after one)
};

// What a box's layout needs of the registry: its family, weight and text.
std::uint64_t face_load_key(const TextBox& box);

// Takes in a finished load (its face copies go into the host's atlas); call
// once a frame before laying text out.
void take_face_loads(FaceLoads& loads, CanvasHost& host);

// Hands the worker a layout of `box` unless one was done or is under way;
// for a layout that came back with faces_pending.
void want_faces(FaceLoads& loads, CanvasHost& host, const TextBox& box, const R& frame, const FontRegistry& fonts);

// How a frame reaches the faces for `box`: those the atlas has (a face it
// would copy in the frame goes to the worker, which copies it), all loaded
// ones once the worker has done the box; every face, loaded in the frame,
// when `inline_loads`.
FaceAccess frame_face_access(const FaceLoads& loads, const CanvasHost& host, const FontRegistry& fonts,
                             const TextBox& box, bool inline_loads);

// A load is under way or wanted: the window should draw another frame soon.
bool face_loads_pending(const FaceLoads& loads);

}  // namespace hm
