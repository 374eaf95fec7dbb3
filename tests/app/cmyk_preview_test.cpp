// "CMYKプレビュー" through the real per-frame update: the page's colours and
// pictures as they will print, the canvas's own marks as they are, and
// nothing decoded again when the preview goes off and on.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <tuple>

#include "app/commands.h"
#include "app/commands_table.h"
#include "canvas/textures.h"
#include "color/color.h"
#include "pdf_export/icc_profiles.h"
#include "picture/picture.h"
#include "templates/templates.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

using Colour = std::tuple<int, int, int>;

constexpr Colour kRedBand{220, 50, 40};   // the sale flyer's band
constexpr Colour kBlue{0, 0, 255};        // out of the inks' reach
constexpr Colour kSelection{0, 120, 215};  // the canvas's selection outline
constexpr int kPictureW = 7, kPictureH = 3;

class CmykPreview : public Ui {
protected:
    std::uint64_t blue_id = 0;
    // The first pixel of each picture texture handed to the renderer.
    std::vector<Colour> picture_uploads;

    void SetUp() override {
        Ui::SetUp();
        Document doc = make_template(1);
        blue_id = doc.next_id++;
        Shape blue;
        blue.fill = Rgba{0, 0, 255, 255};
        doc.pages[0].objs.push_back(Obj{blue_id, R{60, 560, 120, 120}, blue, LockState::Free});
        std::vector<std::uint8_t> px(kPictureW * kPictureH * 3);
        for (std::size_t i = 0; i < px.size(); i += 3) px[i + 2] = 255;
        auto png = encode_png_rgb(px.data(), kPictureW, kPictureH, kPictureW * 3, PixelOrder::Rgb);
        ASSERT_TRUE(png);
        doc.images["img90"] = share_bytes(std::move(*png));
        doc.pages[0].objs.push_back(Obj{doc.next_id++, R{300, 560, 140, 60}, Picture{"img90"}, LockState::Free});
        state.document = std::move(doc);
        state.selection = {blue_id};
    }

    // Frames until the picture's texture of the wanted kind is there.
    void settle() {
        for (int i = 0; i < 400; ++i) {
            frame();
            if (!canvas_busy(state.canvas)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        frame();
    }
    void frame() {
        h.frame();
        for (ImTextureData* tex : ImGui::GetPlatformIO().Textures)
            if (tex->Width == kPictureW && tex->Height == kPictureH && tex->Pixels) {
                const auto* p = static_cast<const unsigned char*>(tex->GetPixels());
                const Colour c{p[0], p[1], p[2]};
                if (picture_uploads.empty() || picture_uploads.back() != c) picture_uploads.push_back(c);
            }
    }
    // Every opaque vertex colour the canvas drew in the last frame (the
    // properties panel shows the blue as it is, rightly).
    std::set<Colour> colours() const {
        std::set<Colour> out;
        const ImGuiWindow* canvas = ImGui::FindWindowByName("##canvas_area");
        EXPECT_NE(canvas, nullptr);
        if (!canvas) return out;
        for (const ImDrawVert& v : canvas->DrawList->VtxBuffer)
                if ((v.col >> IM_COL32_A_SHIFT) == 255)
                    out.insert({int((v.col >> IM_COL32_R_SHIFT) & 0xFF), int((v.col >> IM_COL32_G_SHIFT) & 0xFF),
                                int((v.col >> IM_COL32_B_SHIFT) & 0xFF)});
        return out;
    }
    static Colour proofed(const SoftProof& proof, Colour c) {
        const auto p = proof_colour(proof.colours, std::uint8_t(std::get<0>(c)), std::uint8_t(std::get<1>(c)),
                                    std::uint8_t(std::get<2>(c)));
        return {p[0], p[1], p[2]};
    }
};

TEST_F(CmykPreview, ShowsThePageAsItWillPrintAndTheCanvasMarksAsTheyAre) {
    settle();
    std::set<Colour> plain = colours();
    EXPECT_TRUE(plain.count(kRedBand));
    EXPECT_TRUE(plain.count(kBlue));
    EXPECT_TRUE(plain.count(kSelection));
    ASSERT_FALSE(picture_uploads.empty());
    EXPECT_EQ(picture_uploads.back(), kBlue);
    const std::size_t decoded = state.canvas.textures->pictures_decoded;

    click(command(Cmd::CmykPreview).label);
    settle();
    ASSERT_NE(state.canvas.cmyk_preview, nullptr);
    EXPECT_EQ(state.status, "CMYKプレビュー: 印刷したときの色で表示しています");
    const SoftProof& proof = *state.canvas.cmyk_preview;
    std::set<Colour> shown = colours();
    const Colour blue = proofed(proof, kBlue), red = proofed(proof, kRedBand);
    EXPECT_TRUE(shown.count(blue));
    EXPECT_TRUE(shown.count(red));
    EXPECT_FALSE(shown.count(kBlue));  // the blue is duller now, not drawn as it was
    EXPECT_FALSE(shown.count(kRedBand));
    EXPECT_GT(std::abs(std::get<0>(blue) - 0) + std::abs(std::get<2>(blue) - 255), 40);
    EXPECT_TRUE(shown.count(kSelection));  // the selection outline is the canvas's, not the page's
    // The picture's texture: converted once, perceptually, as the export
    // converts pictures.
    EXPECT_EQ(state.canvas.textures->pictures_decoded, decoded + 1);
    std::uint8_t want[4] = {0, 0, 255, 255};
    proof_pixels(*proof.pictures, want, 1, ProofLayout::Rgba);
    EXPECT_EQ(picture_uploads.back(), (Colour{want[0], want[1], want[2]}));

    // Off: as before. On again: the same proof, and the pictures' textures
    // from the cache.
    click(command(Cmd::CmykPreview).label);
    settle();
    EXPECT_EQ(state.canvas.cmyk_preview, nullptr);
    EXPECT_EQ(state.status, "CMYKプレビューを終了しました");
    shown = colours();
    EXPECT_TRUE(shown.count(kBlue));
    EXPECT_TRUE(shown.count(kRedBand));
    const SoftProof* first = state.soft_proof.get();
    run_command(state, Cmd::CmykPreview);
    settle();
    EXPECT_EQ(state.canvas.cmyk_preview.get(), first);
    EXPECT_TRUE(colours().count(blue));
    EXPECT_EQ(state.canvas.textures->pictures_decoded, decoded + 1);
}

// Another document takes over: the preview stays on and its pictures come
// proofed from the start.
TEST_F(CmykPreview, StaysOnForTheNextDocument) {
    run_command(state, Cmd::CmykPreview);
    ASSERT_NE(state.canvas.cmyk_preview, nullptr);
    replace_document(state, make_template(3), std::nullopt, "");
    settle();
    ASSERT_NE(state.canvas.cmyk_preview, nullptr);
    // The business card's blue bar.
    EXPECT_TRUE(colours().count(proofed(*state.canvas.cmyk_preview, Colour{30, 90, 180})));
    EXPECT_FALSE(colours().count(Colour{30, 90, 180}));
}

}  // namespace
