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
#include "platform/memory.h"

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

// The atlas keeps its own copy of every face it is given unless it owns the
// buffer: so it gets one it owns, filled from the mapped file, with huge
// pages saving most of the cost of fresh memory (Noto Sans CJK is 19 MB).
PreparedFace owned_copy(const FileView& view, unsigned face_index, float line_em) {
    PreparedFace f;
    f.data = std::malloc(view.size());
    if (!f.data) return {};
    advise_huge_pages(f.data, view.size());
    std::memcpy(f.data, view.data(), view.size());
    f.size = static_cast<int>(view.size());
    f.face_index = face_index;
    f.line_em = line_em;
    return f;
}

struct Readable {
    FontFile file;
    SharedFileView view;
    float line_em = 0;
};

std::optional<Readable> first_readable(const std::vector<FontFile>& files) {
    for (const FontFile& f : files) {
        auto view = view_file(f.path);
        if (!view || (*view)->size() == 0 || (*view)->size() > static_cast<std::size_t>(INT32_MAX)) continue;
        const float em = line_height_em((*view)->bytes(), f.face_index);
        if (em > 0) return Readable{f, std::move(*view), em};
    }
    return std::nullopt;
}

std::optional<PreparedFace> prepare(const std::optional<Readable>& r) {
    if (!r) return std::nullopt;
    PreparedFace f = owned_copy(*r->view, r->file.face_index, r->line_em);
    if (!f.data) return std::nullopt;
    return f;
}

ImFont* add(std::optional<PreparedFace>& f, float size, bool merge) {
    if (!f) return nullptr;
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = true;
    cfg.FontNo = f->face_index;
    cfg.MergeMode = merge;
    // The faces' own hinting squeezes thin strokes below the baseline to
    // nothing at some sizes ("_" vanishes at 16 px in BIZ UD); light
    // hinting snaps only vertically and keeps them a pixel high.
    cfg.FontLoaderFlags = ImGuiFreeTypeLoaderFlags_LightHinting;
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromMemoryTTF(f->data, f->size, size, &cfg);
    f->data = nullptr;  // the atlas has it now, even when adding failed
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

void release(std::optional<PreparedFace>& f) {
    if (f && f->data) std::free(f->data);
    f.reset();
}

}  // namespace

PreparedUiFonts::PreparedUiFonts(PreparedUiFonts&& o) noexcept { *this = std::move(o); }

PreparedUiFonts& PreparedUiFonts::operator=(PreparedUiFonts&& o) noexcept {
    if (this == &o) return *this;
    for (auto* f : {&regular, &bold, &pictographs, &bold_pictographs, &fallback}) release(*f);
    regular = std::exchange(o.regular, std::nullopt);
    bold = std::exchange(o.bold, std::nullopt);
    pictographs = std::exchange(o.pictographs, std::nullopt);
    bold_pictographs = std::exchange(o.bold_pictographs, std::nullopt);
    fallback = std::exchange(o.fallback, std::nullopt);
    return *this;
}

PreparedUiFonts::~PreparedUiFonts() {
    for (auto* f : {&regular, &bold, &pictographs, &bold_pictographs, &fallback}) release(*f);
}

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
