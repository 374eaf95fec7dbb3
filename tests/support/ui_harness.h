// Runs a Dear ImGui interface headless for tests: its own context with the
// interface fonts, the real per-frame update on demand, the renderer's side
// of the font atlas played after each Render(), and input through ImGui's
// event queue (clicks on items found by label, typed text, key chords).
// Header only; the test program links hm_imgui.
#pragma once

#include "app/ui_probe.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hm::test_support {

// The interface fonts as the window uses them on Debian: BIZ UDPGothic, with
// Symbola merged for pictographs and Noto Sans CJK JP (face 0 of its
// collection) as the last fallback, e.g. for 𠮷.
inline constexpr const char* kUiFontPath = "/usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf";
inline constexpr const char* kSymbolFontPath = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
inline constexpr const char* kCjkFallbackPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr unsigned kCjkFallbackFaceIndex = 0;

// Line height (ascender - descender) of a face in em; 0 when unreadable.
inline float line_height_em(const char* path, unsigned face_index) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return 0.0f;
    float em = 0.0f;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, static_cast<FT_Long>(face_index), &face) == 0) {
        if (face->units_per_EM > 0) em = static_cast<float>(face->ascender - face->descender) / face->units_per_EM;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return em;
}

inline constexpr float kUiFontSize = 16.0f;

// Adds the interface face to the current context's atlas and merges the
// fallbacks into it. Null when any of the three files is missing (ImGui
// would assert on a missing file, so they are checked first).
inline ImFont* load_ui_fonts() {
    namespace fs = std::filesystem;
    for (const char* path : {kUiFontPath, kSymbolFontPath, kCjkFallbackPath})
        if (!fs::is_regular_file(path)) return nullptr;
    // FreeType sizes a face by its line height, not its em: Noto Sans CJK's
    // line is 1.45 em against BIZ UD's 1.0, so its 𠮷 would come out at 69 %
    // beside 髙. Each merged face is asked for a size that gives the same em.
    const float ui_em = line_height_em(kUiFontPath, 0);
    if (ui_em <= 0.0f) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Glyphs are baked on demand at whatever size a draw asks for; this size
    // is only the default and the reference for the merged faces.
    ImFont* font = atlas->AddFontFromFileTTF(kUiFontPath, kUiFontSize);
    if (!font) return nullptr;
    struct Fallback {
        const char* path;
        unsigned face_index;
    };
    for (const Fallback& f : {Fallback{kSymbolFontPath, 0}, Fallback{kCjkFallbackPath, kCjkFallbackFaceIndex}}) {
        const float em = line_height_em(f.path, f.face_index);
        if (em <= 0.0f) return nullptr;
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontNo = f.face_index;
        if (!atlas->AddFontFromFileTTF(f.path, kUiFontSize * em / ui_em, &merge)) return nullptr;
    }
    return font;
}

// The characters of `utf8` that no source of `font` has at `size`: each one
// would draw as the fallback glyph.
inline std::vector<char32_t> missing_glyphs(ImFont* font, float size, std::string_view utf8) {
    std::vector<char32_t> missing;
    ImFontBaked* baked = font->GetFontBaked(size);
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        p += n > 0 ? n : 1;
        if (!baked->FindGlyphNoFallback(static_cast<ImWchar>(c))) missing.push_back(static_cast<char32_t>(c));
    }
    return missing;
}

class UiHarness {
public:
    // `ui` draws one frame's widgets, between NewFrame() and Render().
    explicit UiHarness(std::function<void()> ui = {}, ImVec2 display_size = ImVec2(1280.0f, 800.0f))
        : ui_(std::move(ui)), display_size_(display_size) {
        previous_ = ImGui::GetCurrentContext();
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;  // tests leave no imgui.ini behind
        io.LogFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        font_ = load_ui_fonts();
        ui_probe::attach(ctx_);
    }
    ~UiHarness() {
        ui_probe::detach(ctx_);
        ImGui::DestroyContext(ctx_);
        ImGui::SetCurrentContext(previous_ != ctx_ ? previous_ : nullptr);
    }
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    void set_ui(std::function<void()> ui) { ui_ = std::move(ui); }
    // The merged interface font; null when the font files are missing.
    ImFont* font() const { return font_; }
    ImGuiContext* context() const { return ctx_; }
    ImGuiIO& io() const { return ctx_->IO; }

    // One whole frame: NewFrame, the interface, Render, the atlas updates.
    void frame() {
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display_size_;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        if (ui_) ui_();
        ImGui::Render();
        play_texture_requests();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // The item drawn with `label` (whole, or its part before "##") in the
    // last frame.
    std::optional<ui_probe::Item> find(std::string_view label) const { return ui_probe::find_item(label, ctx_); }
    std::vector<std::string> labels() const { return ui_probe::labels(ctx_); }

    // Left click at the centre of the item labelled `label` in the last
    // frame. False, with no input sent, when there is no such item.
    bool click(std::string_view label) {
        const std::optional<ui_probe::Item> item = find(label);
        if (!item) return false;
        click_at(item->center());
        return true;
    }
    void click_at(ImVec2 pos) {
        ImGuiIO& io = this->io();
        // Hover first, as a real pointer does: a press on what was not
        // hovered in the frame before starts dragging the window instead.
        io.AddMousePosEvent(pos.x, pos.y);
        frame();
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        settle();
    }

    // UTF-8 text as the platform's text input delivers it (SDL_TEXTINPUT).
    void type(std::string_view utf8) {
        io().AddInputCharactersUTF8(std::string(utf8).c_str());
        settle();
    }

    // Presses and releases a chord such as ImGuiMod_Ctrl | ImGuiKey_Z.
    void press(ImGuiKeyChord chord) {
        ImGuiIO& io = this->io();
        const ImGuiKey key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
        static constexpr ImGuiKey kMods[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super};
        for (ImGuiKey mod : kMods)
            if (chord & mod) io.AddKeyEvent(mod, true);
        io.AddKeyEvent(key, true);
        io.AddKeyEvent(key, false);
        for (ImGuiKey mod : kMods)
            if (chord & mod) io.AddKeyEvent(mod, false);
        settle();
    }

private:
    // The queue hands events out over several frames (a press and a release
    // never land in one); run until it is empty, then one more frame so what
    // the last event started is drawn too.
    void settle() {
        for (int i = 0; i < 16 && !ctx_->InputEventsQueue.empty(); ++i) frame();
        frame();
    }

    // What a renderer backend does with the atlas: pretend to upload it.
    static void play_texture_requests() {
        for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
            if (tex->Status == ImTextureStatus_WantCreate) {
                tex->SetTexID(static_cast<ImTextureID>(1));
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantUpdates) {
                tex->SetStatus(ImTextureStatus_OK);
            } else if (tex->Status == ImTextureStatus_WantDestroy) {
                tex->SetTexID(ImTextureID_Invalid);
                tex->SetStatus(ImTextureStatus_Destroyed);
            }
        }
    }

    std::function<void()> ui_;
    ImVec2 display_size_;
    ImGuiContext* ctx_ = nullptr;
    ImGuiContext* previous_ = nullptr;
    ImFont* font_ = nullptr;
};

}  // namespace hm::test_support
