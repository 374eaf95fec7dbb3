// The colour choice behind the panels' swatches: standard swatches, the
// document's colours, recent colours and the full picker, beside its field.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <set>

#include "app/colour_palette.h"
#include "app/eyedropper.h"
#include "app/history.h"
#include "canvas/geometry.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

// Pins down how colours are offered and chosen, first by calling the swatch, document and recent
// lists directly, then by clicking through the running panels. In the window tests a click on a
// swatch opens the popup, a choice there lands in the document, and the result is read back from
// the state: the object's fill, the undo stack and the recent list. The eyedropper tests reuse
// that path and finish it with a click on the canvas. Frames are run between a change and the next
// lookup, so that the popup is found where it comes to rest.
TEST(Palette, SixtyDistinctOpaqueSwatchesGreysFirst) {
    const auto& s = standard_swatches();
    std::set<std::uint32_t> seen;
    for (const Rgba& c : s) {
        EXPECT_EQ(c.a, 255);
        // Alpha is left out of the key because it has just been checked as 255. {230, 0, 18} packs
        // to 0xE60012, and two equal colours would collapse into one entry, leaving the set
        // smaller than the list.
        seen.insert(static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b);
    }
    EXPECT_EQ(seen.size(), s.size());
    EXPECT_EQ(s[0], (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(s[9], (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(s[30], (Rgba{230, 0, 18, 255}));  // the pure row: red first
    EXPECT_EQ(colour_hex(Rgba{230, 0, 18, 255}), "#E60012");
    // Alpha 128 adds a seventh and eighth digit, 80, while the opaque red above stays at six.
    EXPECT_EQ(colour_hex(Rgba{1, 2, 3, 128}), "#01020380");
}

TEST(Palette, DocumentColoursOnceInOrderOfUseAndRecentOnesNewestFirst) {
    Document doc = new_document();
    doc.pages[0].bg = BgColor{Rgba{9, 9, 9, 255}};
    Shape s;
    s.fill = Rgba{1, 1, 1, 255};
    s.stroke = Stroke{1, Rgba{2, 2, 2, 255}};
    doc.pages[0].objs.push_back(Obj{1, R{}, s});
    TextBox t;
    t.color = Rgba{1, 1, 1, 255};  // again: once
    doc.pages[0].objs.push_back(Obj{2, R{}, t});
    EXPECT_EQ(document_colours(doc),
              (std::vector<Rgba>{{9, 9, 9, 255}, {1, 1, 1, 255}, {2, 2, 2, 255}}));
    // The second argument caps the list: the three colours found above are cut to two.
    EXPECT_EQ(document_colours(doc, 2).size(), 2u);
    std::vector<Rgba> recent;
    // Twelve colours go in with red 0 to 11, then red 5 again. Whether or not the cap had already
    // dropped 5, it must end up first, with 11, the newest before it, second.
    for (int i = 0; i < 12; ++i) remember_colour(recent, Rgba{static_cast<std::uint8_t>(i), 0, 0, 255});
    remember_colour(recent, Rgba{5, 0, 0, 255});
    ASSERT_EQ(recent.size(), RECENT_COLOURS);
    EXPECT_EQ(recent[0], (Rgba{5, 0, 0, 255}));
    EXPECT_EQ(recent[1], (Rgba{11, 0, 0, 255}));
}

class PaletteUi : public Ui {
protected:
    // Looked up on each call, because a reference into the document should not be held across an
    // edit or an undo. std::get throws if the first object is not a shape.
    Shape& shape() { return std::get<Shape>(state.document.pages[0].objs[0].kind); }
    // The fill's swatch: on the row below its checkbox, after "色:".
    ImVec2 fill_swatch() {
        // The centre is worked out from the layout: the swatch is taken as a square one frame
        // height wide, so it lies half of that past the label and its spacing. The checkbox has to
        // be on screen, which takes a selected shape.
        const auto check = h.find("塗りつぶし");
        const ImGuiStyle& st = ImGui::GetStyle();
        return ImVec2(check->min.x + ImGui::CalcTextSize("色:").x + st.ItemSpacing.x + ImGui::GetFrameHeight() / 2,
                      check->max.y + st.ItemSpacing.y + ImGui::GetFrameHeight() / 2);
    }
    std::optional<hm::ui_probe::Item> popup() {
        // ImGui names its popup windows with this prefix, and rfind at position 0 is a prefix
        // test. If several are open the last one listed is returned; an empty result is how the
        // tests see that the popup has closed.
        std::optional<hm::ui_probe::Item> p;
        for (const std::string& l : h.labels())
            if (l.rfind("##Popup_", 0) == 0) p = h.find(l);
        return p;
    }
};

TEST_F(PaletteUi, ASwatchIsOneStepClosesThePopupAndBecomesRecent) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    const ImVec2 at = fill_swatch();
    h.click_at(at);
    h.frames(2);
    auto p = popup();
    ASSERT_TRUE(p);
    // Beside its field, never over it (the panel is at the right: to the left).
    EXPECT_LT(p->max.x, at.x - ImGui::GetFrameHeight() / 2);
    // Indices start at 0, so this line and the next fix the number of swatches offered at sixty.
    EXPECT_TRUE(shown("##std59"));
    EXPECT_FALSE(shown("##std60"));
    // The document's own colours: the shape's blue fill and its border.
    EXPECT_TRUE(shown("##doc0"));
    EXPECT_TRUE(shown("##doc1"));
    EXPECT_FALSE(shown("##recent0"));
    // Counted after the insertion, which records a step of its own, so only the swatch click is
    // measured.
    const std::size_t steps = state.undo_stack.size();
    click("##std30");
    EXPECT_EQ(*shape().fill, standard_swatches()[30]);
    EXPECT_FALSE(popup());
    h.frames(2);
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    EXPECT_EQ(state.recent_colours, std::vector<Rgba>{standard_swatches()[30]});
    // Opened again: the recent colour is offered, and so is the red now used.
    h.click_at(at);
    h.frames(2);
    ASSERT_TRUE(shown("##recent0"));
    click("##std0");
    EXPECT_EQ(*shape().fill, (Rgba{255, 255, 255, 255}));
    h.click_at(at);
    // White was chosen last and is now recent0, which pushes the red to recent1.
    click("##recent1");
    EXPECT_EQ(*shape().fill, standard_swatches()[30]);
}

TEST_F(PaletteUi, TheFullPickerTakesNumbersUnderJapaneseLabels) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    h.click_at(fill_swatch());
    click("その他の色…");
    h.frames(3);  // the popup grows to the picker's size and moves up to stay whole
    for (const char* l : {"##赤", "##緑", "##青", "##不透明度", "← 色見本に戻る"}) EXPECT_TRUE(shown(l)) << l;
    // It stays inside the window.
    EXPECT_LE(popup()->max.y, 800);
    for (const auto& [field, text] : {std::pair{"##赤", "12"}, std::pair{"##緑", "34"}, std::pair{"##青", "56"}}) {
        // The field is looked up again on every round, after two frames, because the popup may
        // have moved.
        h.frames(2);
        h.click_at(centre_of(field));
        h.type(text);
        h.press(ImGuiKey_Enter);
    }
    EXPECT_EQ(*shape().fill, (Rgba{12, 34, 56, 255}));
    EXPECT_TRUE(state.recent_colours.empty());  // not yet: the picker is open
    // A click outside closes the popup. Only then is the colour remembered, so the mixes in
    // between, such as red 12 with the old green and blue, never reach the recent list.
    h.click_at(ImVec2(760, 15));
    h.frames(2);
    EXPECT_EQ(state.recent_colours, (std::vector<Rgba>{{12, 34, 56, 255}}));
}

TEST_F(PaletteUi, OnTheLeftPanelThePopupOpensToTheRight) {
    // Ticking the box gives the page a colour background, which the BgColor read at the end
    // depends on.
    click("背景色");
    // The page background's swatch follows its checkbox on the same row.
    const auto check = h.find("背景色");
    ASSERT_TRUE(check);
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 at(check->max.x + st.ItemSpacing.x + ImGui::GetFrameHeight() / 2, check->center().y);
    h.click_at(at);
    h.frames(2);
    auto p = popup();
    ASSERT_TRUE(p);
    // The popup's left edge has to clear the swatch's right edge, half a frame height from its
    // centre, with one pixel of slack.
    EXPECT_GT(p->min.x, at.x + ImGui::GetFrameHeight() / 2 - 1);
    click("##std3");
    EXPECT_EQ(std::get<BgColor>(state.document.pages[0].bg).color, standard_swatches()[3]);
}

}  // namespace

namespace {

using namespace hm;

TEST(Eyedropper, PixelUnderAPagePoint) {
    RenderedPage p;
    p.width = 2;
    p.height = 2;
    p.rgba = {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255};
    struct Case {
        float scale;
        Vec2 at;
        std::optional<std::uint8_t> grey;
    };
    // The page point times the scale gives the pixel: (0.75, 0.75) at scale 2 is (1.5, 1.5), so
    // pixel (1, 1), grey 4. In the second row x = 2.0 is already past the two columns, -0.1 must
    // not be truncated to column 0, and a zero scale or NaN gives no pixel.
    const Case cases[] = {
        {1, {0.5f, 0.5f}, 1},  {1, {1.5f, 0.2f}, 2},  {1, {0.1f, 1.9f}, 3},   {2, {0.75f, 0.75f}, 4},
        {1, {2.0f, 0.0f}, {}}, {1, {-0.1f, 0}, {}},   {0, {0.5f, 0.5f}, {}},  {1, {NAN, 0}, {}},
    };
    for (const Case& c : cases) {
        const auto got = pixel_at(p, c.scale, c.at);
        ASSERT_EQ(got.has_value(), c.grey.has_value()) << c.at.x << "," << c.at.y;
        if (got) EXPECT_EQ(*got, (Rgba{*c.grey, *c.grey, *c.grey, 255}));
    }
}

// Prepares a source of known colour and a selected white target. start() takes the tool from the
// target's fill popup to waiting, and pick_at() ends it with a canvas click, so each pick needs
// its own start().
class EyedropperUi : public PaletteUi {
protected:
    static constexpr Rgba TEAL{10, 120, 200, 255};
    void SetUp() override {
        PaletteUi::SetUp();
        Shape source;
        source.fill = TEAL;
        Shape target;
        target.fill = Rgba{255, 255, 255, 255};
        target.stroke = Stroke{1, Rgba{0, 0, 0, 255}};
        // The source spans (100, 100) to (300, 250), so (200, 175) is its middle. The ids are set
        // by hand, hence next_id moves to 3, and selecting 2 puts the target's fill in the panel.
        state.document.pages[0].objs = {Obj{1, R{100, 100, 200, 150}, source}, Obj{2, R{350, 500, 100, 100}, target}};
        state.document.next_id = 3;
        state.selection = {2};
        h.frames(3);
    }
    Shape& target() { return std::get<Shape>(state.document.pages[0].objs[1].kind); }
    ImVec2 screen(float x, float y) const {
        const auto item = h.find("##canvas");
        EXPECT_TRUE(item);
        const Page& p = state.document.pages[0];
        const ImVec2 c = item ? item->center() : ImVec2();
        const PageMapping m{{c.x, c.y}, state.canvas.pan, {p.w, p.h}, state.canvas.zoom};
        const Vec2 s = m.to_screen(Vec2{x, y});
        return {s.x, s.y};
    }
    void start() {
        h.click_at(fill_swatch());
        click("💧 スポイト");
        h.frames(2);
        ASSERT_TRUE(state.eyedropper.active);
        EXPECT_FALSE(popup());
    }
    void pick_at(float x, float y) {
        h.click_at(screen(x, y));
        h.frames(3);
    }
};

TEST_F(EyedropperUi, PicksThePagesColourIntoTheFieldAsOneStep) {
    const std::size_t steps = state.undo_stack.size();
    start();
    EXPECT_EQ(state.status, "スポイト: ページ上の色をクリックしてください (Esc で中止)");
    pick_at(200, 175);
    EXPECT_FALSE(state.eyedropper.active);
    const Rgba got = *target().fill;
    // One level of slack per channel, since the colour has been through page rendering. The recent
    // list is compared with the picked value, not with TEAL.
    EXPECT_NEAR(got.r, TEAL.r, 1);
    EXPECT_NEAR(got.g, TEAL.g, 1);
    EXPECT_NEAR(got.b, TEAL.b, 1);
    EXPECT_EQ(got.a, 255);
    // The click picked only: the selection and the source stayed.
    EXPECT_EQ(state.selection, Selection{2});
    EXPECT_EQ(state.document.pages[0].objs[0].rect, (R{100, 100, 200, 150}));
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    EXPECT_EQ(state.recent_colours.front(), got);
    undo(state);
    EXPECT_EQ(*target().fill, (Rgba{255, 255, 255, 255}));
}

TEST_F(EyedropperUi, TheWindowsDrawingIsNotPickedAndEscapeCancels) {
    // Just outside the selected box's corner, under its handle: the paper.
    target().fill = Rgba{1, 2, 3, 255};
    start();
    // Two points outside the box's corner at (350, 500), beyond the reach of its 1 pt border.
    // White also differs from the fill just set, so it proves that a pick took place.
    pick_at(348, 498);
    EXPECT_EQ(*target().fill, (Rgba{255, 255, 255, 255}));
    // Off the page: still waiting, with a word why.
    start();
    const ImVec2 corner = h.find("##canvas")->min;  // the canvas's corner, beside the page
    // Without this room beside the page, the click below would land on the page and pick a colour.
    ASSERT_LT(corner.x + 3, screen(0, 0).x);
    h.click_at(ImVec2(corner.x + 3, corner.y + 3));
    h.frames(2);
    EXPECT_TRUE(state.eyedropper.active);
    EXPECT_EQ(state.status, "ページの上をクリックしてください。(Esc で中止)");
    h.press(ImGuiKey_Escape);
    h.frames(2);
    EXPECT_FALSE(state.eyedropper.active);
    EXPECT_EQ(state.status, "スポイトを中止しました。");
    // A click after that is the canvas's again: it selects the other box.
    h.click_at(screen(200, 175));
    h.frames(2);
    EXPECT_EQ(state.selection, Selection{1});
    EXPECT_EQ(*target().fill, (Rgba{255, 255, 255, 255}));
}

}  // namespace
