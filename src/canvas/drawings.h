// What the canvas keeps of each object between frames, so a frame that
// changes one object (a drag) builds the draw items and lays out the text
// of that one only: each object's items, kept with the object's value they
// were made from and the faces the text could use then. The items are in
// page space, so zoom and pan keep them too. And which objects the visible
// part of the canvas can show at all, so those outside cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "canvas/geometry.h"
#include "display/display.h"

namespace hm {

struct CachedDrawing {
    Obj obj;  // the value the items were made from; their pointers point into it
    float page_h = 0;
    std::uint64_t faces = 0;  // DrawingCache::faces then
    bool lasting = false;     // text laid out without a face still to come
    ObjectDrawing drawing;
    R reach;  // page space, before turning: all the items can cover
    std::uint64_t used = 0;  // frame
};

struct DrawingCache {
    std::unordered_map<std::uint64_t, CachedDrawing> objects;  // by object id
    // Counts the changes of what text can be laid out with: a face taken
    // into the atlas from the worker, another font registry, faces loaded
    // in the frame or not.
    std::uint64_t faces = 0;
    std::size_t face_loads_seen = 0;
    const void* fonts = nullptr;
    bool faces_inline = false;
    std::uint64_t frame = 0;
    std::size_t built = 0;  // items made, for tests and benchmarks
};

// Once a frame before the objects: `face_loads` is FaceLoads::loads.
void begin_drawings(DrawingCache& cache, std::size_t face_loads, const void* fonts, bool faces_inline);

// The items of `obj`, made again only when the object, the page height or
// the faces changed since they were made.
const CachedDrawing& drawing_of(DrawingCache& cache, const Obj& obj, float page_h, const TextLayouter& layouter);

// Once a frame after the objects: forgets objects not drawn for a while.
void end_drawings(DrawingCache& cache, std::size_t objects_on_page);

// The page-space rectangle, before turning, that an object's items can
// cover: its frame with half its stroke, a picture's "loading" label, and
// for text the laid-out lines wherever they run (past the frame too), an
// em or two around each for the glyphs' ink.
R drawing_reach(const Obj& obj, const ObjectDrawing& drawing);

// Whether an object can show any pixel inside `area`: `reach` (page space,
// before turning) turned with the object, onto the screen, a couple of
// pixels to spare for anti-aliasing and the thinnest strokes.
bool reach_visible(const Obj& obj, const R& reach, const PageMapping& map, const ScreenRect& area);

// The same before any items are made, from the object alone; for a text box
// only its frame is known then, so a text box is never judged here.
bool may_be_visible(const Obj& obj, const PageMapping& map, const ScreenRect& area);

}  // namespace hm
