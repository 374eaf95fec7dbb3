// The new shape kinds from the ribbon to the properties panel: one button
// each, a heading of their own and their parameters' fields.
#include <gtest/gtest.h>

#include "app/state.h"
#include "app/ui_fonts.h"
#include "platform/ui_fonts.h"
#include "support/ui_harness.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

// The cases share one page that is never cleared, so each checks the count against the one before
// its click and reads the newest object from the back. The strings after ## are widget ids that
// the toolkit does not draw, so the fields are found by id, not by visible text.
TEST_F(Ui, EachShapeButtonInsertsItsKindAndThePanelShowsItsParameters) {
    struct Case {
        const char* button;
        ShapeKind kind;
        std::vector<const char*> fields;
    } cases[] = {
        {"⭐ 星", ShapeKind::Star, {"##頂点の数:", "##内側の比:"}},
        {"🔺 三角形", ShapeKind::Triangle, {"##頂点の位置:"}},
        {"⬢ 多角形", ShapeKind::Polygon, {"##辺の数:"}},
        {"➡️ 矢印", ShapeKind::Arrow, {"##矢じりの長さ:", "##軸の太さ:"}},
        {"💬 吹き出し", ShapeKind::Bubble, {"##しっぽ X:", "##しっぽ Y:", "##角丸半径:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::size_t before = state.document.pages[0].objs.size();
        click(c.button);
        const auto& objs = state.document.pages[0].objs;
        // Ends the test here when nothing was inserted, since back() below needs a non-empty list.
        ASSERT_EQ(objs.size(), before + 1);
        EXPECT_EQ(std::get<Shape>(objs.back().kind).kind, c.kind);
        EXPECT_EQ(state.status, "図形を追加しました。");
        h.frames(2);
        for (const char* f : c.fields) EXPECT_TRUE(shown(f)) << f;
    }
    // An ellipse body has no corner radius.
    click("楕円");
    h.frames(1);
    // The bubble is the table's last case, so back() is still the object whose body the click
    // changed.
    EXPECT_EQ(std::get<Shape>(state.document.pages[0].objs.back().kind).body, BubbleBody::Ellipse);
    EXPECT_FALSE(shown("##角丸半径:"));
}

// The text is 1300 bytes because that lies between the levels: over H's 1273, within L's capacity.
// A refusal leaves the prompt open with its text, so the second try changes only the level.
TEST_F(Ui, QrButtonAsksForTheTextAndRefusesWhatDoesNotFit) {
    click("🔳 QRコード");
    ASSERT_TRUE(state.qr_prompt.open);
    // The prompt has to be drawn once before its field can take the typed characters.
    h.frames(1);
    // More than level H holds: the reason, and no object.
    // Typed into the field, which has the keyboard.
    h.io().AddInputCharactersUTF8(std::string(1300, 'a').c_str());
    // Input events are only queued; the field receives them when the next frame runs.
    h.frames(1);
    EXPECT_EQ(state.qr_prompt.text.size(), 1300u);
    click("H");
    click("追加");
    EXPECT_TRUE(state.document.pages[0].objs.empty());
    EXPECT_TRUE(state.qr_prompt.open);
    EXPECT_EQ(state.qr_prompt.problem, "QRコードに入りきりません: 1300 バイト (誤り訂正 H の上限は 1273 バイト)");
    // Level L holds it.
    click("L");
    click("追加");
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    EXPECT_FALSE(state.qr_prompt.open);
    const Obj& o = state.document.pages[0].objs[0];
    EXPECT_EQ(std::get<Qr>(o.kind).level, QrLevel::L);
    EXPECT_EQ(std::get<Qr>(o.kind).data, std::string(1300, 'a'));
    EXPECT_EQ(state.selection, Selection{o.id});
    EXPECT_EQ(state.status, "QRコードを追加しました。");
    h.frames(2);
    EXPECT_TRUE(shown("##qr_data"));
    // In the panel another level is one step.
    const std::size_t steps = state.undo_stack.size();
    // The prompt is closed by now, so this click reaches the panel's level button and edits the
    // placed object.
    click("M");
    EXPECT_EQ(std::get<Qr>(state.document.pages[0].objs[0].kind).level, QrLevel::M);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // Cancelled: nothing more.
    click("🔳 QRコード");
    h.frames(1);
    click("キャンセル");
    EXPECT_FALSE(state.qr_prompt.open);
    EXPECT_EQ(state.document.pages[0].objs.size(), 1u);
}

TEST_F(Ui, TextBoxPanelAddsOutlinesInOrderAndAShadow) {
    click("🔤 テキスト追加");
    h.frames(2);
    // Looks the text box up again on each call, so no reference is held across clicks that edit
    // the document.
    const auto& t = [&]() -> const TextBox& { return std::get<TextBox>(state.document.pages[0].objs[0].kind); };
    click_in_panel("縁取り (外側)");
    ASSERT_EQ(t().outline.size(), 1u);
    EXPECT_EQ(t().outline[0], (TextOutline{6, Rgba{255, 255, 255, 255}}));
    click_in_panel("縁取り (内側)");
    ASSERT_EQ(t().outline.size(), 2u);
    // Outlines are stored from the outside in: index 0 is the outer one, index 1 the inner.
    EXPECT_EQ(t().outline[1].color, (Rgba{220, 30, 30, 255}));
    // The outer one off takes the inner one with it.
    click_in_panel("縁取り (外側)");
    EXPECT_TRUE(t().outline.empty());
    click_in_panel("影");
    ASSERT_TRUE(t().shadow);
    h.frames(1);
    click_in_panel("影");
    EXPECT_FALSE(t().shadow);
}

// The fill's kind: a gradient from the fill's colour, its stops added and
// removed within 2 to 8, and back to one colour.
TEST_F(Ui, ShapeFillTurnsIntoAGradientAndBack) {
    click("⭐ 星");
    h.frames(2);
    const auto& s = [&]() -> const Shape& { return std::get<Shape>(state.document.pages[0].objs.back().kind); };
    // A copy, not a reference: it is compared with the first stop and, at the end, with the fill
    // once the gradient is gone.
    const Rgba first = *s().fill;
    click_in_panel("線形グラデーション");
    ASSERT_TRUE(s().gradient);
    EXPECT_EQ(s().gradient->kind, GradientKind::Linear);
    ASSERT_EQ(s().gradient->stops.size(), 2u);
    EXPECT_EQ(s().gradient->stops[0].color, first);
    h.frames(1);
    EXPECT_TRUE(shown("##angle"));
    click_in_panel("円形グラデーション");
    EXPECT_EQ(s().gradient->kind, GradientKind::Radial);
    h.frames(1);
    EXPECT_FALSE(shown("##angle"));
    // Starts from 2 stops, so six clicks reach the limit of 8 and the seventh must add nothing.
    for (int k = 0; k < 7; ++k) {
        click_in_panel("＋ 色を追加");
        h.frames(1);
    }
    ASSERT_EQ(s().gradient->stops.size(), MAX_GRADIENT_STOPS);
    EXPECT_TRUE(gradient_problem(*s().gradient).empty()) << gradient_problem(*s().gradient);
    click_in_panel("− 最後の色を削除");
    EXPECT_EQ(s().gradient->stops.size(), MAX_GRADIENT_STOPS - 1);
    // The fill stays equal to the first stop while a gradient is set, which is why going back to
    // one colour gives the starting colour.
    EXPECT_EQ(*s().fill, s().gradient->stops[0].color);
    h.frames(1);
    click_in_panel("単色");
    EXPECT_FALSE(s().gradient);
    EXPECT_EQ(*s().fill, first);
}

// The label text is a hand-kept copy, not read from the interface, so characters used in a new
// button are covered only once they are added to this string.
TEST(ShapeLabels, TheInterfaceFontsCoverTheNewButtons) {
    hm::test_support::UiHarness h;
    UiFonts fonts = load_ui_fonts(linux_ui_font_files());
    ASSERT_NE(fonts.regular, nullptr);
    const char* labels = "【袋文字・影】縁取り (外側)(内側)右へ下へ影の色線の種類実線破線点線始点終点なし矢印丸🔳 QRコード誤り訂正⭐ 星🔺 三角形⬢ 多角形➡️ 矢印💬 吹き出し頂点の数内側の比位置辺矢じりの長さ軸太本体しっぽ塗りの種類単色線形グラデーション円形角度色を追加最後の削除＋−°%枠の形四角角丸トリミングを解除押しながら辺のハンドルドラッグ";
    EXPECT_TRUE(hm::test_support::missing_glyphs(fonts.regular, 16.0f, labels).empty());
}

}  // namespace
