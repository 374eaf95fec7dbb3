#include "app/ui_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <memory>
#include <optional>

#include "platform/mapped_file.h"

namespace hm {

namespace {

float line_height_em(ByteSpan bytes, unsigned face_index) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 0;
    float em = 0;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), static_cast<FT_Long>(face_index),
                           &face) == 0) {
        if (face->units_per_EM > 0)
            em = static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return em;
}

struct Readable {
    FontFile file;
    SharedFileView view;
    float line_em = 0;
};

std::optional<Readable> first_readable(const std::vector<FontFile>& files) {
    for (const FontFile& f : files) {
        // A few hundred glyphs of each face are ever drawn.
        auto view = view_file(f.path, MapPages::AsRead);
        if (!view || (*view)->size() == 0 || (*view)->size() > static_cast<std::size_t>(INT32_MAX)) continue;
        const float em = line_height_em((*view)->bytes(), f.face_index);
        if (em > 0) return Readable{f, std::move(*view), em};
    }
    return std::nullopt;
}

std::optional<PreparedFace> prepare(const std::optional<Readable>& r) {
    if (!r) return std::nullopt;
    return PreparedFace{r->view, r->file.face_index, r->line_em};
}

void* mapped_alloc(std::size_t size, void*) { return std::malloc(size); }

// Bytes inside a mapped face are the file's, not the heap's.
void mapped_free(void* ptr, void* user_data) {
    if (!ptr) return;
    const auto* keep = static_cast<const MappedUiFontFiles*>(user_data);
    const auto* p = static_cast<const std::uint8_t*>(ptr);
    for (const SharedFileView& v : keep->views)
        if (p >= v->data() && p < v->data() + v->size()) return;
    std::free(ptr);
}

// The kept mappings when the allocator functions are ours, else null.
MappedUiFontFiles* mapped_keep() {
    ImGuiMemAllocFunc alloc = nullptr;
    ImGuiMemFreeFunc free_fn = nullptr;
    void* user_data = nullptr;
    ImGui::GetAllocatorFunctions(&alloc, &free_fn, &user_data);
    return free_fn == &mapped_free ? static_cast<MappedUiFontFiles*>(user_data) : nullptr;
}

ImFont* add(std::optional<PreparedFace>& f, float size, bool merge) {
    if (!f) return nullptr;
    ImFontConfig cfg;
    cfg.FontNo = f->face_index;
    cfg.MergeMode = merge;
    // The faces' own hinting squeezes thin strokes below the baseline to
    // nothing at some sizes ("_" vanishes at 16 px in BIZ UD); light
    // hinting snaps only vertically and keeps them a pixel high.
    cfg.FontLoaderFlags = ImGuiFreeTypeLoaderFlags_LightHinting;
    void* data = nullptr;
    if (MappedUiFontFiles* keep = mapped_keep()) {
        keep->views.push_back(f->view);
        data = const_cast<std::uint8_t*>(f->view->data());
    } else {
        data = IM_ALLOC(f->view->size());
        std::memcpy(data, f->view->data(), f->view->size());
    }
    // Owned by the atlas either way, so it never copies it again.
    cfg.FontDataOwnedByAtlas = true;
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, static_cast<int>(f->view->size()), size, &cfg);
    f.reset();
    return font;
}

// A main face with the merged ones. FreeType sizes a face by its line height,
// not its em, so each merged face gets the size that gives the main face's em
// (Noto CJK's line is 1.45 em against BIZ UD's 1.0: 𠮷 would be 69 % high).
ImFont* add_with_merged(std::optional<PreparedFace>& main, std::vector<std::optional<PreparedFace>*> merged,
                        float size) {
    if (!main) return nullptr;
    const float main_em = main->line_em;
    ImFont* font = add(main, size, false);
    if (!font) return nullptr;
    for (auto* m : merged)
        if (*m) add(*m, size * (*m)->line_em / main_em, true);
    return font;
}

}  // namespace

PreparedUiFonts prepare_ui_fonts(const UiFontFiles& files) {
    PreparedUiFonts p;
    p.regular = prepare(first_readable(files.regular));
    if (!p.regular) return p;
    const auto pictographs = first_readable(files.pictographs);
    p.pictographs = prepare(pictographs);
    // Strong labels and headings are the program's own words: the bold face
    // and the pictographs cover them, so the large fallback stays out there.
    p.bold_pictographs = prepare(pictographs);
    p.fallback = prepare(first_readable(files.fallback));
    p.bold = prepare(first_readable(files.bold));
    return p;
}

UiFonts install_ui_fonts(PreparedUiFonts p) {
    UiFonts fonts;
    fonts.regular = add_with_merged(p.regular, {&p.pictographs, &p.fallback}, fonts.size);
    if (!fonts.regular) {
        ImFontConfig cfg;
        cfg.SizePixels = fonts.size;
        fonts.regular = ImGui::GetIO().Fonts->AddFontDefault(&cfg);
        fonts.bold = fonts.regular;
        return fonts;
    }
    fonts.bold = add_with_merged(p.bold, {&p.bold_pictographs}, fonts.size);
    if (!fonts.bold) fonts.bold = fonts.regular;
    return fonts;
}

void use_mapped_ui_fonts(MappedUiFontFiles& keep) { ImGui::SetAllocatorFunctions(&mapped_alloc, &mapped_free, &keep); }

UiFonts load_ui_fonts(const UiFontFiles& files) { return install_ui_fonts(prepare_ui_fonts(files)); }

void apply_ui_style() {
    // One click on a number field types in it; a drag still drags.
    ImGui::GetIO().ConfigDragClickToInputText = true;
    ImGui::StyleColorsLight();
    ImGuiStyle& st = ImGui::GetStyle();
    st.WindowPadding = ImVec2(8, 8);
    st.FramePadding = ImVec2(8, 4);
    st.ItemSpacing = ImVec2(8, 6);
    st.ItemInnerSpacing = ImVec2(6, 4);
    st.FrameRounding = 4;
    st.GrabRounding = 4;
    st.PopupRounding = 6;
    st.WindowRounding = 6;
    st.ChildRounding = 4;
    st.WindowBorderSize = 1;
    st.FrameBorderSize = 1;
    ImVec4* c = st.Colors;
    c[ImGuiCol_WindowBg] = ImVec4(0.97f, 0.97f, 0.98f, 1);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_Button] = ImVec4(0.88f, 0.91f, 0.95f, 1);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.78f, 0.86f, 0.96f, 1);
    c[ImGuiCol_ButtonActive] = ImVec4(0.65f, 0.78f, 0.95f, 1);
    c[ImGuiCol_Header] = ImVec4(0.80f, 0.88f, 0.98f, 1);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.86f, 0.91f, 0.98f, 1);
    c[ImGuiCol_HeaderActive] = ImVec4(0.72f, 0.83f, 0.97f, 1);
    c[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 1);
    c[ImGuiCol_Border] = ImVec4(0.78f, 0.80f, 0.84f, 1);
}

}  // namespace hm
