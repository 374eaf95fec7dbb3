#include "app/ui_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>

#include <map>
#include <memory>
#include <optional>

#include "platform/files.h"

namespace hm {

namespace {

struct LoadedFile {
    FontFile file;
    SharedBytes bytes;
    float line_em = 0;  // ascender - descender, in em
};

// The atlas reads the bytes in place for as long as the program runs; one
// buffer per file, shared by the regular and the bold font.
std::map<std::filesystem::path, SharedBytes>& kept_bytes() {
    static auto* kept = new std::map<std::filesystem::path, SharedBytes>();
    return *kept;
}

float line_height_em(const ByteVec& bytes, unsigned face_index) {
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

std::optional<LoadedFile> first_readable(const std::vector<FontFile>& files) {
    for (const FontFile& f : files) {
        SharedBytes bytes;
        if (auto it = kept_bytes().find(f.path); it != kept_bytes().end()) {
            bytes = it->second;
        } else {
            auto read = read_file(f.path);
            if (!read || read->empty()) continue;
            bytes = share_bytes(std::move(*read));
        }
        const float em = line_height_em(*bytes, f.face_index);
        if (em <= 0) continue;
        kept_bytes()[f.path] = bytes;
        return LoadedFile{f, bytes, em};
    }
    return std::nullopt;
}

ImFont* add(const LoadedFile& f, float size, bool merge) {
    ImFontConfig cfg;
    cfg.FontDataOwnedByAtlas = false;
    cfg.FontNo = f.file.face_index;
    cfg.MergeMode = merge;
    auto* data = const_cast<std::uint8_t*>(f.bytes->data());
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(data, static_cast<int>(f.bytes->size()), size, &cfg);
}

// A main face with the merged ones. FreeType sizes a face by its line height,
// not its em, so each merged face gets the size that gives the main face's em
// (Noto CJK's line is 1.45 em against BIZ UD's 1.0: 𠮷 would be 69 % high).
ImFont* add_with_merged(const LoadedFile& main, const std::vector<LoadedFile>& merged, float size) {
    ImFont* font = add(main, size, false);
    if (!font) return nullptr;
    for (const LoadedFile& m : merged) add(m, size * m.line_em / main.line_em, true);
    return font;
}

}  // namespace

UiFonts load_ui_fonts(const UiFontFiles& files) {
    UiFonts fonts;
    std::vector<LoadedFile> merged;
    if (auto p = first_readable(files.pictographs)) merged.push_back(*p);
    if (auto f = first_readable(files.fallback)) merged.push_back(*f);

    if (auto regular = first_readable(files.regular)) fonts.regular = add_with_merged(*regular, merged, fonts.size);
    if (!fonts.regular) {
        // Nothing readable: the toolkit's own font, with whatever merges.
        ImFontConfig cfg;
        cfg.SizePixels = fonts.size;
        fonts.regular = ImGui::GetIO().Fonts->AddFontDefault(&cfg);
        return UiFonts{fonts.regular, fonts.regular, fonts.size, fonts.heading_size};
    }
    if (auto bold = first_readable(files.bold)) fonts.bold = add_with_merged(*bold, merged, fonts.size);
    if (!fonts.bold) fonts.bold = fonts.regular;
    return fonts;
}

void apply_ui_style() {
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
