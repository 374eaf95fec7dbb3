// The selection's commands without a window, and their keys through the
// real per-frame update: select all, nudge, align and distribute, stacking,
// and the clipboard between two documents.
#include <gtest/gtest.h>

#include "app/arrange.h"
#include "app_fixture.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::make_bmp;
using hm::test_app::scripted_state;
using hm::test_app::Ui;

TEST(Arrange, AlignmentsAndDistributionsOnATableOfCases) {
    const std::vector<R> in{{10, 10, 20, 10}, {50, 40, 40, 20}, {100, 0, 10, 30}};
    struct Case {
        Align how;
        std::vector<R> out;
    };
    const Case cases[] = {
        {Align::Left, {{10, 10, 20, 10}, {10, 40, 40, 20}, {10, 0, 10, 30}}},
        {Align::CentreX, {{50, 10, 20, 10}, {40, 40, 40, 20}, {55, 0, 10, 30}}},
        {Align::Right, {{90, 10, 20, 10}, {70, 40, 40, 20}, {100, 0, 10, 30}}},
        {Align::Top, {{10, 0, 20, 10}, {50, 0, 40, 20}, {100, 0, 10, 30}}},
        {Align::CentreY, {{10, 25, 20, 10}, {50, 20, 40, 20}, {100, 15, 10, 30}}},
        {Align::Bottom, {{10, 50, 20, 10}, {50, 40, 40, 20}, {100, 30, 10, 30}}},
    };
    for (const Case& c : cases) EXPECT_EQ(align_rects(in, c.how, std::nullopt), c.out) << static_cast<int>(c.how);
    // One object on its page.
    EXPECT_EQ(align_rects({{10, 10, 20, 10}}, Align::CentreX, R{0, 0, 100, 50}), (std::vector<R>{{40, 10, 20, 10}}));
    EXPECT_EQ(align_rects({{10, 10, 20, 10}}, Align::Bottom, R{0, 0, 100, 50}), (std::vector<R>{{10, 40, 20, 10}}));
    // Equal gaps: 10..110 holds 70 of widths, so two gaps of 15; the order
    // of the list does not matter.
    EXPECT_EQ(distribute_rects({{100, 0, 10, 5}, {10, 0, 20, 5}, {40, 9, 40, 5}}, true),
              (std::vector<R>{{100, 0, 10, 5}, {10, 0, 20, 5}, {45, 9, 40, 5}}));
    EXPECT_EQ(distribute_rects({{0, 0, 5, 10}, {0, 50, 5, 10}, {0, 12, 5, 10}}, false),
              (std::vector<R>{{0, 0, 5, 10}, {0, 50, 5, 10}, {0, 25, 5, 10}}));
    EXPECT_EQ(distribute_rects({{0, 0, 5, 10}, {30, 0, 5, 10}}, true), (std::vector<R>{{0, 0, 5, 10}, {30, 0, 5, 10}}));
}

// A turned object is aligned by its bounds on the page: a 40 × 20 box
// turned a quarter stands 20 wide, so its left is 10 right of its rect's.
TEST(Arrange, TurnedObjectsAlignByTheirBounds) {
    DialogScript script;
    AppState s = scripted_state(script);
    insert_shape(s, ShapeKind::Rect);
    insert_shape(s, ShapeKind::Rect);
    Page& page = s.document.pages[0];
    page.objs[0].rect = R{100, 100, 40, 20};
    page.objs[1].rect = R{300, 200, 40, 20};
    page.objs[1].rotation = 90;
    select_all(s);
    align_selection(s, Align::Left);
    EXPECT_EQ(page.objs[0].rect, (R{100, 100, 40, 20}));
    EXPECT_EQ(page.objs[1].rect, (R{90, 200, 40, 20}));
    EXPECT_EQ(turned_bounds(page.objs[1]).x, 100);
}

TEST(Arrange, CommandsRecordOneStepAndNoneForNoChange) {
    DialogScript script;
    AppState s = scripted_state(script);
    for (int i = 0; i < 3; ++i) insert_shape(s, ShapeKind::Rect);
    Page& page = s.document.pages[0];
    page.objs[1].rect.x += 30;
    page.objs[2].rect.x += 100;
    select_all(s);
    EXPECT_EQ(s.selection, (Selection{1, 2, 3}));
    const std::size_t steps = s.undo_stack.size();
    align_selection(s, Align::Left);
    EXPECT_EQ(page.objs[2].rect.x, page.objs[0].rect.x);
    EXPECT_EQ(s.undo_stack.size(), steps + 1);
    align_selection(s, Align::Left);  // already so
    EXPECT_EQ(s.undo_stack.size(), steps + 1);
    // Stacking one place: 3 goes below 2, then back on top; all of them at
    // the front already changes nothing.
    s.selection = {3};
    send_backward(s);
    EXPECT_EQ(page.objs[1].id, 3u);
    bring_forward(s);
    EXPECT_EQ(page.objs[2].id, 3u);
    bring_forward(s);
    select_all(s);
    bring_to_front(s);
    EXPECT_EQ(s.undo_stack.size(), steps + 3);
    delete_selected(s);
    EXPECT_TRUE(page.objs.empty());
    EXPECT_TRUE(s.selection.empty());
}

TEST(Clipboard, ObjectsAndTheirPicturesTravelBetweenDocuments) {
    DialogScript script;
    AppState a = scripted_state(script);
    std::string system;
    a.system_clipboard = {[&] { return std::optional<std::string>(system); }, [&](const std::string& t) { system = t; }};
    insert_picture_bytes(a, make_bmp(40, 20));
    insert_text_box(a);
    select_all(a);
    copy_selection(a);
    EXPECT_EQ(system, "ここに文字を入力");  // the text box's text for other programs
    const R pic = a.document.pages[0].objs[0].rect;

    // Same page: 10 pt right and down, then 20.
    paste(a);
    ASSERT_EQ(a.document.pages[0].objs.size(), 4u);
    EXPECT_EQ(a.document.pages[0].objs[2].rect, (R{pic.x + 10, pic.y + 10, pic.w, pic.h}));
    EXPECT_EQ(std::get<Picture>(a.document.pages[0].objs[2].kind).image, "img1");  // the same bytes: same key
    EXPECT_EQ(a.selection.size(), 2u);
    paste(a);
    EXPECT_EQ(a.document.pages[0].objs[4].rect.x, pic.x + 20);
    // Another page: in place.
    add_page(a);
    paste(a);
    EXPECT_EQ(a.document.pages[1].objs[0].rect, pic);

    // Another document: the picture comes with its bytes.
    replace_document(a, new_document(), std::nullopt, "");
    paste(a);
    ASSERT_EQ(a.document.pages[0].objs.size(), 2u);
    const std::string key = std::get<Picture>(a.document.pages[0].objs[0].kind).image;
    ASSERT_NE(image_bytes(a.document, key), nullptr);
    EXPECT_EQ(*image_bytes(a.document, key), make_bmp(40, 20));
    EXPECT_EQ(a.document.pages[0].objs[0].rect, pic);

    // Another program's text pastes as a text box holding it.
    system = "外から\n二行";
    paste(a);
    const Obj& box = a.document.pages[0].objs.back();
    EXPECT_EQ(std::get<TextBox>(box.kind).text, "外から\n二行");
    EXPECT_EQ(a.selection, Selection{box.id});

    // Cut takes away; duplicate puts a copy 10 pt away without the clipboard.
    a.selection = {a.document.pages[0].objs[0].id};
    duplicate_selection(a);
    EXPECT_EQ(a.document.pages[0].objs.back().rect, (R{pic.x + 10, pic.y + 10, pic.w, pic.h}));
    const std::size_t n = a.document.pages[0].objs.size();
    cut_selection(a);
    EXPECT_EQ(a.document.pages[0].objs.size(), n - 1);
    EXPECT_EQ(a.status, "切り取りました。");
}

class Keys : public Ui {};

TEST_F(Keys, SelectAllNudgeAndClipboardKeysOutsideTextFields) {
    insert_shape(state, ShapeKind::Rect);
    insert_shape(state, ShapeKind::Ellipse);
    state.document.pages[0].objs[1].lock = LockState::Locked;
    state.selection.clear();
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    EXPECT_EQ(state.selection, (Selection{1, 2}));
    h.frames(2);
    EXPECT_TRUE(shown("左右に均等配置"));  // the panel shows the arrangement
    const R r0 = state.document.pages[0].objs[0].rect, r1 = state.document.pages[0].objs[1].rect;
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiKey_RightArrow);
    h.press(ImGuiMod_Shift | ImGuiKey_DownArrow);
    EXPECT_EQ(state.document.pages[0].objs[0].rect, (R{r0.x + 1, r0.y + 10, r0.w, r0.h}));
    EXPECT_EQ(state.document.pages[0].objs[1].rect, r1);  // locked
    EXPECT_EQ(state.undo_stack.size(), steps + 2);        // two taps, two steps
    h.press(ImGuiMod_Ctrl | ImGuiKey_D);
    EXPECT_EQ(state.document.pages[0].objs.size(), 4u);
    h.press(ImGuiKey_Escape);
    EXPECT_TRUE(state.selection.empty());
    // In a text field the keys are the field's.
    insert_text_box(state);
    h.frames(2);
    click("##text");
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.press(ImGuiKey_LeftArrow);
    EXPECT_EQ(state.selection.size(), 1u);
    EXPECT_EQ(state.document.pages[0].objs.size(), 5u);
}

}  // namespace
