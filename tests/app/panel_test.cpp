// The properties panel through the real per-frame update: position fields
// typed and dragged, and labels that fit at the default window size.
#include <gtest/gtest.h>

#include <set>

#include "ui_fixture.h"
#include "canvas/geometry.h"
#include "app/commands.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

const Obj& first_obj(const AppState& s) { return s.document.pages.at(0).objs.at(0); }

class Panel : public Ui {
protected:
    // Double-click the field into text mode, replace its text, confirm.
    void type_into(const char* field, const char* text) {
        h.frames(2);
        const ImVec2 c = centre_of(field);
        h.click_at(c);
        h.click_at(c);
        h.press(ImGuiMod_Ctrl | ImGuiKey_A);
        h.type(text);
        h.press(ImGuiKey_Enter);
    }
};

TEST_F(Panel, XAndYTakeTypedValuesWithoutLimit) {
    insert_shape(state, ShapeKind::Rect);
    struct Case {
        const char* field;
        const char* typed;
        float x, y;
    };
    const Case cases[] = {{"##X:", "100", 100, 0}, {"##Y:", "-250.5", 100, -250.5f}, {"##X:", "5000", 5000, -250.5f}};
    for (const Case& c : cases) {
        type_into(c.field, c.typed);
        EXPECT_FLOAT_EQ(first_obj(state).rect.x, c.x) << c.field << " " << c.typed;
        if (c.y != 0) {
            EXPECT_FLOAT_EQ(first_obj(state).rect.y, c.y) << c.field << " " << c.typed;
        }
    }
}

TEST_F(Panel, XAndYFollowADrag) {
    insert_shape(state, ShapeKind::Rect);
    h.frames(2);
    const R before = first_obj(state).rect;
    const ImVec2 x = centre_of("##X:");
    drag_at(x, ImVec2(x.x + 40, x.y));
    EXPECT_GT(first_obj(state).rect.x, before.x + 25);
    const ImVec2 y = centre_of("##Y:");
    drag_at(y, ImVec2(y.x - 40, y.y));
    EXPECT_LT(first_obj(state).rect.y, before.y - 25);
    EXPECT_EQ(first_obj(state).rect.w, before.w);
}

// 回転 takes typed degrees brought into [0, 360); each quarter-turn button
// is one undo step.
TEST_F(Panel, RotationIsTypedAndTurnedInQuarters) {
    insert_shape(state, ShapeKind::Rect);
    type_into("##回転", "-30");
    EXPECT_FLOAT_EQ(first_obj(state).rotation, 330);
    const std::size_t steps = state.undo_stack.size();
    click("↻ 90°");
    EXPECT_FLOAT_EQ(first_obj(state).rotation, 60);
    click("↺ 90°");
    click("↺ 90°");
    EXPECT_FLOAT_EQ(first_obj(state).rotation, 240);
    EXPECT_EQ(state.undo_stack.size(), steps + 3);
}

TEST_F(Panel, ZeroFromTheNegativeSideShowsWithoutASign) {
    insert_shape(state, ShapeKind::Rect);
    state.document.pages[0].objs[0].rect.x = -0.0f;
    state.document.pages[0].objs[0].rect.y = -0.01f;
    h.frames(2);
    // Only shown: the stored values stay as they are.
    EXPECT_EQ(first_obj(state).rect.y, -0.01f);
    type_into("##X:", "-0");
    EXPECT_FALSE(std::signbit(first_obj(state).rect.x));
}

}  // namespace

namespace {

using namespace hm;
using hm::test_support::UiHarness;

// The window at a given size, for the layout checks.
class Layout : public ::testing::TestWithParam<float> {
protected:
    hm::test_app::DialogScript script;
    AppState state = hm::test_app::scripted_state(script);
    UiFonts fonts;
    UiHarness h{[this] { update_frame(state, fonts); }, ImVec2(GetParam(), GetParam() == 1280 ? 800.0f : 600.0f)};

    void SetUp() override {
        ASSERT_NE(h.font(), nullptr);
        fonts = UiFonts{h.font(), h.font(), 16, 21};
        apply_ui_style();
        h.frames(3);
    }
    float text_width(const char* s) const { return ImGui::CalcTextSize(s).x; }
};

TEST_P(Layout, EveryTabKeepsTheRibbonHeight) {
    const float canvas_top = h.find("##canvas")->min.y;
    for (RibbonTab tab : {RibbonTab::Insert, RibbonTab::PageDesign, RibbonTab::File, RibbonTab::Home}) {
        state.ribbon_tab = tab;
        h.frames(2);
        EXPECT_EQ(h.find("##canvas")->min.y, canvas_top) << static_cast<int>(tab);
        // The tools all lie inside the ribbon.
        for (const std::string& l : h.labels()) {
            auto it = h.find(l);
            if (l.rfind("##", 0) != 0 && it->max.y <= canvas_top) {
                EXPECT_LE(it->max.x, GetParam()) << l;
            }
        }
    }
}

TEST_P(Layout, PanelsShowTheirLabelsWhole) {
    // Pages: both buttons inside the panel, below a list of 60 pages.
    for (int i = 0; i < 59; ++i) add_page(state);
    insert_text_box(state);
    std::get<TextBox>(state.document.pages.back().objs[0].kind).size = 144;
    h.frames(3);
    const float canvas_left = h.find("##canvas_area")->min.x;
    const float pad = ImGui::GetStyle().FramePadding.x;
    for (const char* l : {"➕ ページ追加", "🗑️ ページ削除"}) {
        auto b = h.find(l);
        ASSERT_TRUE(b) << l;
        EXPECT_LE(b->max.x, canvas_left) << l;
        EXPECT_GE(b->max.x - b->min.x, text_width(l) + 2 * pad) << l;
        EXPECT_LE(b->max.y, h.find("##status_bar")->min.y) << l;
    }
    // The new page (the 60th) is in view in the list.
    auto last = h.find("ページ 60");
    ASSERT_TRUE(last);
    EXPECT_LT(last->max.y, h.find("➕ ページ追加")->min.y);
    // Properties: the missing font's name and the size field whole.
    // (The drop-down reports no item; it takes the row, as the text field does.)
    auto combo = h.find("##text");
    ASSERT_TRUE(combo);
    EXPECT_GE(combo->max.x - combo->min.x, text_width("Yu Gothic（未インストール）") + ImGui::GetFrameHeight() + 2 * pad);
    auto size = h.find("##サイズ:");
    ASSERT_TRUE(size);
    EXPECT_GE(size->max.x - size->min.x, text_width("144.0 pt") + 2 * pad);
    EXPECT_LE(h.find("太字 (Bold)")->max.x, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Widths, Layout, ::testing::Values(1280.0f, 960.0f));

TEST(StatusText, LongMessagesEndInAnEllipsis) {
    // One point per byte: easy to reason about.
    auto bytes = [](std::string_view s) { return static_cast<float>(s.size()); };
    EXPECT_EQ(fit_text("short", 10, bytes), "short");
    EXPECT_EQ(fit_text("abcdefghij", 8, bytes), "abcde…");  // "…" is three bytes
    EXPECT_EQ(fit_text("abc", 2, bytes), "…");
    // Whole characters only: "保存" is 6 bytes.
    EXPECT_EQ(fit_text("保存しました", 8, bytes), "保…");
}

}  // namespace

namespace {

using namespace hm;
using hm::test_app::Ui;

class View : public Ui {
protected:
    // The page's screen rectangle lies inside the canvas.
    bool page_inside_canvas() const {
        auto c = h.find("##canvas");
        const Page& p = state.document.pages.at(state.current_page);
        const float z = state.canvas.zoom;
        const float cx = c->center().x + state.canvas.pan.x, cy = c->center().y + state.canvas.pan.y;
        return cx - p.w * z / 2 >= c->min.x && cx + p.w * z / 2 <= c->max.x && cy - p.h * z / 2 >= c->min.y &&
               cy + p.h * z / 2 <= c->max.y;
    }
};

TEST_F(View, TheFirstPageShowsWholeAndPageFitComesBack) {
    // An A4 page is taller than the canvas at 1280 × 800: it opens fitted,
    // once the panels around have settled.
    h.frames(2);
    EXPECT_LT(state.canvas.zoom, 1.0f);
    EXPECT_TRUE(page_inside_canvas());
    const float fitted = state.canvas.zoom;
    click("100%");
    EXPECT_EQ(state.canvas.zoom, 1.0f);
    EXPECT_FALSE(page_inside_canvas());
    click("ページ全体");
    EXPECT_FLOAT_EQ(state.canvas.zoom, fitted);
    EXPECT_EQ(state.canvas.pan, Vec2{});
    state.canvas.zoom = 4;
    state.canvas.pan = Vec2{100, 100};
    h.press(ImGuiMod_Ctrl | ImGuiKey_0);
    EXPECT_FLOAT_EQ(state.canvas.zoom, fitted);
    EXPECT_TRUE(page_inside_canvas());
    EXPECT_TRUE(state.undo_stack.empty());
}

TEST_F(View, EveryDocumentOpensFittedSmallPagesToo) {
    // A business card grows to fill the canvas rather than sit tiny at 100 %.
    Document card = new_document();
    card.pages[0].w = 257.95276f;
    card.pages[0].h = 155.90552f;
    replace_document(state, card, std::nullopt, "");
    h.frames(2);
    EXPECT_GT(state.canvas.zoom, 2.0f);
    EXPECT_TRUE(page_inside_canvas());
    const auto c = h.find("##canvas");
    const float side_room = (c->max.x - c->min.x) - card.pages[0].w * state.canvas.zoom;
    const float top_room = (c->max.y - c->min.y) - card.pages[0].h * state.canvas.zoom;
    EXPECT_NEAR(std::min(side_room, top_room), 2 * FIT_MARGIN, 1.0f);
    // A large page opened after it: fitted again.
    replace_document(state, new_document(), std::nullopt, "");
    h.frames(2);
    EXPECT_LT(state.canvas.zoom, 1.0f);
    EXPECT_TRUE(page_inside_canvas());
}

TEST_F(View, AZoomTypedInTheStatusBar) {
    h.frames(2);
    state.canvas.pan = Vec2{30, -20};
    const float z0 = state.canvas.zoom;
    struct Case {
        const char* typed;
        float zoom;  // 0: unchanged, with a message
    };
    for (const Case& c : {Case{"150", 1.5f}, Case{"２５０％", 2.5f}, Case{"5", ZOOM_MIN}, Case{"ズーム", 0},
                          Case{"", 0}, Case{"80 %", 0.8f}}) {
        const float before = state.canvas.zoom;
        const Vec2 pan = state.canvas.pan;
        click("##zoom");
        h.press(ImGuiMod_Ctrl | ImGuiKey_A);
        h.press(ImGuiKey_Delete);
        h.type(c.typed);
        h.press(ImGuiKey_Enter);
        h.frames(1);
        if (c.zoom == 0) {
            EXPECT_EQ(state.canvas.zoom, before) << c.typed;
            EXPECT_NE(state.status.find("ズームは"), std::string::npos) << c.typed;
            continue;
        }
        EXPECT_FLOAT_EQ(state.canvas.zoom, c.zoom) << c.typed;
        // About the canvas centre.
        EXPECT_NEAR(state.canvas.pan.x, pan.x * c.zoom / before, 1e-3) << c.typed;
        EXPECT_NEAR(state.canvas.pan.y, pan.y * c.zoom / before, 1e-3) << c.typed;
    }
    // Escape leaves the zoom as it was.
    const float before = state.canvas.zoom;
    click("##zoom");
    h.type("300");
    h.press(ImGuiKey_Escape);
    h.frames(1);
    EXPECT_EQ(state.canvas.zoom, before);
    EXPECT_NE(z0, before);
    EXPECT_TRUE(state.undo_stack.empty());
}

}  // namespace

namespace {

ObjKind test_support_text(const char* family) {
    TextBox t;
    t.text = "営業時間";
    t.font = family;
    return t;
}

// The font list through the per-frame update: the document's families on
// top, a family that is not installed shown with what draws it, the search
// box filtering by name, and a choice that new text boxes then take.
TEST_F(Panel, FontListOrdersSearchesAndRemembersTheChoice) {
    (void)font_registry();  // scanned, as soon after start-up
    insert_text_box(state);
    insert_text_box(state);
    state.document.pages[0].objs[0].kind = test_support_text("Nimbus Sans");
    state.document.pages[0].objs[1].kind = test_support_text("Yu Gothic");
    state.selection = {state.document.pages[0].objs[1].id};
    h.frames(3);
    // A combo reports no label to the probe: it is the row right above the size field.
    const auto text = h.find("##text"), size = h.find("##サイズ:");
    ASSERT_TRUE(text && size);
    const ImGuiStyle& style = ImGui::GetStyle();
    h.click_at(ImVec2(text->center().x, size->min.y - style.ItemSpacing.y - ImGui::GetFrameHeight() * 0.5f));
    h.frames(2);
    std::set<std::string> names;
    for (const FamilyEntry& e : font_registry().families()) names.insert(e.display_name);
    std::vector<std::string> listed;
    for (const std::string& l : h.labels())
        if (names.count(l)) listed.push_back(l);
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[0], "Nimbus Sans");  // used in the document
    EXPECT_EQ(listed[1], "BIZ UDPゴシック");  // then the Japanese families
    EXPECT_TRUE(shown("##フォント検索"));
    h.type("serif cjk j");
    h.frames(2);
    EXPECT_TRUE(shown("Noto Serif CJK JP"));
    EXPECT_FALSE(shown("BIZ UDPゴシック"));
    click("Noto Serif CJK JP");
    h.frames(2);
    EXPECT_EQ(std::get<TextBox>(state.document.pages[0].objs[1].kind).font, "Noto Serif CJK JP");
    EXPECT_EQ(state.last_font, "Noto Serif CJK JP");
    insert_text_box(state);
    EXPECT_EQ(std::get<TextBox>(state.document.pages[0].objs.back().kind).font, "Noto Serif CJK JP");
}

}  // namespace
