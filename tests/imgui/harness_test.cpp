// The headless UI harness on a trivial interface: items found by label,
// clicks, typed text above U+FFFF, key chords, and the merged interface font.
#include "support/ui_harness.h"

#include <gtest/gtest.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using hm::test_support::UiHarness;
using hm::test_support::missing_glyphs;

constexpr const char* kAddText = "🔤 テキスト追加";
constexpr const char* kTyped = "髙橋𠮷😀";

struct TrivialUi {
    int clicks = 0;
    int undo_chords = 0;
    bool ctrl_seen = false;
    std::string text;

    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 480));
        ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::Button(kAddText)) ++clicks;
        ImGui::InputTextMultiline("##body", &text, ImVec2(400, 200));
        // Checked with any owner, so it counts while the text field has the keyboard too.
        if (ImGui::IsKeyChordPressed(ImGuiMod_Ctrl | ImGuiKey_Z)) {
            ++undo_chords;
            ctrl_seen = ImGui::GetIO().KeyCtrl;
        }
        ImGui::End();
    }
};

class HarnessTest : public ::testing::Test {
protected:
    TrivialUi ui;
    UiHarness h{[this] { ui.draw(); }};

    void SetUp() override {
        ASSERT_NE(h.font(), nullptr) << "interface fonts missing (scripts/setup.sh installs them)";
        h.frame();
    }
};

TEST_F(HarnessTest, FindsItemsByLabelWithTheirRectangles) {
    const auto button = h.find(kAddText);
    ASSERT_TRUE(button);
    EXPECT_LT(button->min.x, button->max.x);
    EXPECT_LT(button->min.y, button->max.y);
    EXPECT_TRUE(h.find("##body"));
    EXPECT_TRUE(h.find("main"));  // windows count as items under their names
    EXPECT_FALSE(h.find("🗑️ 削除"));

    const auto labels = h.labels();
    EXPECT_NE(std::find(labels.begin(), labels.end(), kAddText), labels.end());
}

TEST_F(HarnessTest, WithinAFrameTheProbeAnswersForTheFrameBefore) {
    std::optional<hm::ui_probe::Item> seen;
    h.set_ui([&] {
        seen = hm::ui_probe::find_item(kAddText);
        ui.draw();
    });
    h.frame();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->id, h.find(kAddText)->id);
}

TEST_F(HarnessTest, ClickOnAButtonReportsOnce) {
    ASSERT_TRUE(h.click(kAddText));
    EXPECT_EQ(ui.clicks, 1);
    h.frames(3);
    EXPECT_EQ(ui.clicks, 1);
    EXPECT_FALSE(h.click("no such label"));
    EXPECT_EQ(ui.clicks, 1);
}

TEST_F(HarnessTest, TypedTextAboveU10000ReachesTheTextField) {
    ASSERT_TRUE(h.click("##body"));
    EXPECT_TRUE(h.io().WantTextInput);
    h.type(kTyped);
    EXPECT_EQ(ui.text, kTyped);
}

TEST_F(HarnessTest, KeyChordsAppearInTheKeyState) {
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(ui.undo_chords, 1);
    EXPECT_TRUE(ui.ctrl_seen);
    EXPECT_FALSE(h.io().KeyCtrl);  // released again

    // Also while a text field has the keyboard.
    ASSERT_TRUE(h.click("##body"));
    h.type("a");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(ui.undo_chords, 2);
}

TEST_F(HarnessTest, MergedFontHasEveryGlyphOfTheLabelsAtAnySize) {
    for (float size : {9.0f, 16.0f, 96.0f}) {
        EXPECT_EQ(missing_glyphs(h.font(), size, kAddText), std::vector<char32_t>()) << size;
        EXPECT_EQ(missing_glyphs(h.font(), size, kTyped), std::vector<char32_t>()) << size;
        EXPECT_EQ(missing_glyphs(h.font(), size, "🗑️ 削除 📄"), std::vector<char32_t>()) << size;
    }
}

// A merged face's em matches the interface face's: full-width 𠮷 (Noto) is
// as wide as 髙 (BIZ UD), and the pictographs are no narrower than a kana.
TEST_F(HarnessTest, MergedFacesDrawAtTheSameEmSize) {
    for (float size : {12.0f, 32.0f, 96.0f}) {
        ImFontBaked* baked = h.font()->GetFontBaked(size);
        const float taka = baked->FindGlyph(U'髙')->AdvanceX;
        EXPECT_NEAR(baked->FindGlyph(U'\U00020BB7')->AdvanceX, taka, 1.0f) << size;
        EXPECT_NEAR(taka, size, 1.0f) << size;
        EXPECT_GT(baked->FindGlyph(U'😀')->AdvanceX, 0.75f * size) << size;
    }
}

// Without the CJK fallback 𠮷 would draw as '?': the check above can fail.
TEST(UiFonts, WithoutTheFallbackTheCheckFindsTheGap) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    ImFont* font = io.Fonts->AddFontFromFileTTF(hm::test_support::kUiFontPath, 0.0f);
    ASSERT_NE(font, nullptr);
    io.DisplaySize = ImVec2(100, 100);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    EXPECT_EQ(missing_glyphs(font, 16.0f, kTyped), (std::vector<char32_t>{U'\U00020BB7', U'😀'}));
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
}

}  // namespace
