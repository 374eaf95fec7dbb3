// The font list's names in their own faces: the preview of one name (a face
// without the name's glyphs and a file that does not read give none), and
// the list through the per-frame update asking only for the rows it shows.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/font_list.h"
#include "support/test_support.h"
#include "support/ui_harness.h"

namespace {

using namespace hm;
using hm::test_support::TempDir;
using hm::test_support::UiHarness;
namespace fs = std::filesystem;

constexpr const char* kGothic = "/usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSymbola = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string head_of(const char* path, std::size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

TEST(FontPreview, ANameInItsOwnFaceOrNone) {
    for (const char* f : {kGothic, kDejaVu, kSymbola}) ASSERT_TRUE(fs::exists(f)) << f << " (scripts/setup.sh installs it)";
    TempDir dir;
    write_file(dir / "garbage.ttf", std::string(4096, 'x'));
    write_file(dir / "cut.ttf", head_of(kGothic, 6000));  // its tables cut off
    struct Case {
        const char* name;
        FaceRef face;
        const char* text;
        bool drawn;
    };
    const Case cases[] = {
        {"a Japanese name in a Japanese face", {kGothic, 0}, "BIZ UDPゴシック", true},
        {"a Latin name", {kDejaVu, 0}, "DejaVu Sans", true},
        {"a Latin-only face with a Japanese name", {kDejaVu, 0}, "デジャヴ", false},
        {"one character the face lacks", {kDejaVu, 0}, "DejaVu 字", false},
        {"no such face in the file", {kGothic, 3}, "BIZ", false},
        {"no such file", {dir / "none.ttf", 0}, "None", false},
        {"bytes that are no font", {dir / "garbage.ttf", 0}, "Garbage", false},
        {"a font file cut short", {dir / "cut.ttf", 0}, "BIZ UDPゴシック", false},
        {"only spaces", {kDejaVu, 0}, "  ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PreviewBitmap> bm = render_font_preview(c.face, c.text, 22);
        ASSERT_EQ(bm.has_value(), c.drawn);
        if (!bm) continue;
        EXPECT_EQ(bm->height, 22);
        EXPECT_GT(bm->width, 40);
        EXPECT_LE(bm->width, MAX_PREVIEW_WIDTH);
        EXPECT_EQ(bm->alpha.size(), static_cast<std::size_t>(bm->width) * 22u);
        // Ink on the baseline's side of the row, none cut at the very top.
        int top_ink = 0, inked = 0;
        for (int x = 0; x < bm->width; ++x) top_ink += bm->alpha[x] != 0;
        for (std::uint8_t a : bm->alpha) inked += a > 128;
        EXPECT_EQ(top_ink, 0);
        EXPECT_GT(inked, 30);
    }
    // A long name stops at the width bound.
    const auto long_one = render_font_preview({kDejaVu, 0}, std::string(200, 'W'), 22);
    ASSERT_TRUE(long_one);
    EXPECT_EQ(long_one->width, MAX_PREVIEW_WIDTH);
}

// The list in a window of its own over a registry of a few folders and a
// face whose file was damaged after the scan.
class FontListPreviews : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<FontRegistry> reg;
    Document doc = new_document();
    std::string font = "BIZ UDPGothic", query;
    FontPreviews previews;
    ImVec2 combo_at;
    UiHarness h{[this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 700));
        ImGui::Begin("fonts");
        font_list_combo(reg.get(), doc, font, query, &previews);
        if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) combo_at = ImGui::GetItemRectMin();
        ImGui::End();
    }};

    void SetUp() override {
        ASSERT_NE(h.font(), nullptr);
        ASSERT_TRUE(fs::exists(kSymbola)) << kSymbola << " (fonts-symbola)";
        fs::copy_file(kSymbola, dir / "symbola.ttf");
        reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic", "/usr/share/fonts/truetype/dejavu",
                                 "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/opentype/urw-base35",
                                 "/usr/share/fonts/opentype/noto",
                                 dir.path});
        ASSERT_TRUE(reg->find_family("Symbola"));
        write_file(dir / "symbola.ttf", std::string(100, '\0'));  // damaged since
        // Used in the document: on top of the list.
        TextBox t;
        t.font = "Symbola";
        doc.pages[0].objs.push_back(Obj{1, R{0, 0, 100, 50}, t});
        h.frames(2);
    }
    // Frames until no job has run for a while.
    void settle() {
        int quiet = 0;
        for (int i = 0; i < 3000 && quiet < 10; ++i) {
            h.frame();
            quiet = previews.job ? 0 : quiet + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST_F(FontListPreviews, OnlyRowsShownAreRenderedAndADamagedFaceKeepsTheInterfaceFont) {
    h.click_at(ImVec2(combo_at.x + 100, combo_at.y + ImGui::GetFrameHeight() * 0.5f));
    settle();
    const std::vector<const FamilyEntry*> all = font_list(*reg, {"Symbola"}, "");
    ASSERT_GT(all.size(), 25u);  // more than the open list shows
    ASSERT_EQ(all.front()->family, "Symbola");
    // Every row shown has its answer; the rows below the list's end none.
    ASSERT_GE(previews.ready.size(), 8u);
    EXPECT_LT(previews.ready.size(), all.size());
    EXPECT_EQ(previews.rendered, previews.ready.size());
    for (std::size_t i = 0; i < previews.ready.size(); ++i)
        EXPECT_TRUE(previews.ready.count(all[i]->family)) << all[i]->family;
    EXPECT_FALSE(previews.ready.count(all.back()->family));
    // The damaged face: no texture, the name in the interface font.
    ASSERT_TRUE(previews.ready.count("Symbola"));
    EXPECT_EQ(previews.ready.at("Symbola").texture, nullptr);
    const FontPreview& gothic = previews.ready.at("BIZ UDPGothic");
    ASSERT_NE(gothic.texture, nullptr);
    EXPECT_EQ(gothic.height, static_cast<int>(std::lround(ImGui::GetTextLineHeight())));
    // The rows keep their labels (and place) under the previews.
    EXPECT_TRUE(h.find("BIZ UDPゴシック"));
    const std::size_t bytes = font_preview_bytes(previews);
    EXPECT_LT(bytes, previews.ready.size() * MAX_PREVIEW_WIDTH * 4 * static_cast<std::size_t>(gothic.height));
    std::printf("previews: %zu rows, %zu bytes of pixels\n", previews.ready.size(), bytes);

    // Scrolling the list asks for the rows that come into view, and no more
    // than the bound is ever kept.
    const std::size_t before = previews.ready.size();
    for (int i = 0; i < 20; ++i) {
        h.io().AddMousePosEvent(combo_at.x + 100, combo_at.y + 200);
        h.io().AddMouseWheelEvent(0, -5);
        h.frame();
    }
    settle();
    EXPECT_GT(previews.ready.size(), before);
    EXPECT_TRUE(previews.ready.count(all.back()->family));
    EXPECT_LE(previews.ready.size(), MAX_PREVIEWS);
}

}  // namespace
