// Font files from memory: the registry's scan of a file's faces, then loading
// each face the scan offers as the cache would.
#include <cstdint>

#include "fonts/fonts.h"
#include "fonts/sfnt.h"
#include "platform/mapped_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hm::ByteSpan bytes(data, size);
    auto faces = hm::scan_font_faces(hm::sfnt_memory_reader(bytes));
    auto view = hm::view_bytes(hm::ByteVec(data, data + size));
    // Face 0 always, as load_face is asked for it by any registry entry; then
    // the scanned ones (a collection offers a few at most).
    auto first = hm::load_face_from_bytes(view, {"x.ttf", 0});
    if (first) {
        const hm::LoadedFace& f = **first;
        for (char32_t c : {U'A', U'あ', U'\U00020BB7', U'\0', U'\uFFFF'})
            if (auto g = f.glyph_for(c)) (void)f.advance_units(*g);
        // Every outline check (charstrings and their subroutines for CFF).
        for (std::uint16_t g = 0; g < f.num_glyphs() && g < 512; ++g) (void)f.glyph_state(g);
    }
    std::size_t n = 0;
    for (const auto& face : faces) {
        if (face.index == 0 || ++n > 4) continue;
        (void)hm::load_face_from_bytes(view, {"x.ttc", face.index});
    }
    return 0;
}
