// Groups in the window: grouping and ungrouping, nested and turned, copy
// and paste between documents with a picture, and the canvas's clicks,
// drags, double clicks and Escape through the real per-frame update; each
// change one undo step.
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/commands_table.h"
#include "canvas/geometry.h"
#include "model/json.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::make_bmp;
using hm::test_app::scripted_state;
using hm::test_app::Ui;

Obj shape_at(AppState& s, R r) {
    Obj o;
    o.id = allocate_id(s.document);
    o.rect = r;
    o.kind = Shape{};
    return o;
}

const Group& group_in(const Obj& o) { return std::get<Group>(o.kind); }

std::vector<std::uint64_t> ids_of(const std::vector<Obj>& objs) {
    std::vector<std::uint64_t> out;
    for (const Obj& o : objs) out.push_back(o.id);
    return out;
}

TEST(GroupCommands, GroupAtTheTopmostsPlaceUngroupFoldsTheTurnUndoEach) {
    test_app::DialogScript script;
    AppState s = scripted_state(script);
    Page& page = s.document.pages[0];
    for (R r : {R{10, 10, 20, 20}, R{100, 100, 20, 20}, R{50, 10, 20, 20}, R{200, 200, 10, 10}})
        page.objs.push_back(shape_at(s, r));
    s.selection = {3, 1};
    EXPECT_TRUE(command_enabled(s, Cmd::Group));
    EXPECT_FALSE(command_enabled(s, Cmd::Ungroup));
    const Document before = s.document;
    const std::size_t steps = s.undo_stack.size();
    ASSERT_TRUE(run_command(s, Cmd::Group));
    // In stacking order, where the topmost of them (3) stood.
    ASSERT_EQ(ids_of(s.document.pages[0].objs), (std::vector<std::uint64_t>{2, 5, 4}));
    const Obj& g = s.document.pages[0].objs[1];
    EXPECT_EQ(ids_of(group_in(g).objs), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(g.rect, (R{10, 10, 60, 20}));
    EXPECT_EQ(s.selection, Selection{5});
    EXPECT_EQ(s.undo_stack.size(), steps + 1);
    EXPECT_EQ(s.status, "グループ化しました。");
    // One object is no group.
    s.selection = {2};
    EXPECT_FALSE(command_enabled(s, Cmd::Group));

    // Turned a quarter and ungrouped: the children where they showed.
    s.document.pages[0].objs[1].rotation = 90;
    s.selection = {5};
    std::vector<Obj> shown;
    append_leaves(s.document.pages[0].objs[1], shown);
    const Document turned = s.document;
    ASSERT_TRUE(run_command(s, Cmd::Ungroup));
    ASSERT_EQ(ids_of(s.document.pages[0].objs), (std::vector<std::uint64_t>{2, 1, 3, 4}));
    EXPECT_EQ(s.document.pages[0].objs[1], shown[0]);
    EXPECT_EQ(s.document.pages[0].objs[2], shown[1]);
    EXPECT_EQ(s.document.pages[0].objs[1].rotation, 90);
    EXPECT_EQ(s.document.pages[0].objs[1].rect, (R{30, -10, 20, 20}));
    EXPECT_EQ(s.selection, (Selection{1, 3}));
    undo(s);
    EXPECT_EQ(s.document.pages, turned.pages);
    undo(s);
    EXPECT_EQ(s.document.pages, before.pages);
}

TEST(GroupCommands, NestedGroupsUngroupOneLevelAtATime) {
    test_app::DialogScript script;
    AppState s = scripted_state(script);
    Page& page = s.document.pages[0];
    for (R r : {R{10, 10, 20, 20}, R{40, 10, 20, 20}, R{70, 10, 20, 20}}) page.objs.push_back(shape_at(s, r));
    s.selection = {1, 2};
    group_selection(s);
    const std::uint64_t inner = s.selection[0];
    s.selection = {inner, 3};
    group_selection(s);
    const Obj& outer = s.document.pages[0].objs.at(0);
    ASSERT_EQ(s.document.pages[0].objs.size(), 1u);
    EXPECT_EQ(outer.rect, (R{10, 10, 80, 20}));
    EXPECT_TRUE(is_group(group_in(outer).objs[0]));
    // The object list names it.
    ungroup_selection(s);
    ASSERT_EQ(s.document.pages[0].objs.size(), 2u);
    EXPECT_TRUE(is_group(s.document.pages[0].objs[0]));
    EXPECT_EQ(s.status, "グループを解除しました。");

    // Grouped again and again: no deeper than a file can hold, so what is
    // saved opens again.
    for (std::size_t i = 0; i < MAX_GROUP_DEPTH + 3; ++i) {
        std::vector<Obj>& objs = s.document.pages[0].objs;
        if (objs.size() < 2) objs.push_back(shape_at(s, R{0, 0, 5, 5}));
        s.selection = {objs[0].id, objs[1].id};
        group_selection(s);
    }
    EXPECT_EQ(group_depth(s.document.pages[0].objs[0]), MAX_GROUP_DEPTH);
    EXPECT_EQ(s.status, "グループの入れ子が深すぎます (上限 16 段)");
    auto json = write_document_json(s.document);
    ASSERT_TRUE(json.ok());
    EXPECT_TRUE(read_document_json(*json).ok());
}

// A group holding a picture copied in one document and pasted in another:
// the picture's bytes come along, every object gets a new id.
TEST(GroupCommands, CopyAndPasteOfAGroupWithAPictureBetweenDocuments) {
    test_app::DialogScript script;
    AppState a = scripted_state(script);
    std::string system;
    a.system_clipboard = {[&] { return std::optional<std::string>(system); }, [&](const std::string& t) { system = t; }};
    insert_picture_bytes(a, make_bmp(8, 4));
    insert_text_box(a);
    select_all(a);
    group_selection(a);
    copy_selection(a);
    const Obj copied = a.document.pages[0].objs[0];

    replace_document(a, new_document(), std::nullopt, "");
    a.document.next_id = 50;
    const std::size_t steps = a.undo_stack.size();
    paste(a);
    ASSERT_EQ(a.document.pages[0].objs.size(), 1u);
    const Obj pasted = a.document.pages[0].objs[0];
    ASSERT_TRUE(is_group(pasted));
    EXPECT_EQ(pasted.rect, copied.rect);
    const auto& kids = group_in(pasted).objs;
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_GE(pasted.id, 50u);
    EXPECT_GE(kids[0].id, 50u);
    EXPECT_NE(kids[0].id, kids[1].id);
    const std::string key = std::get<Picture>(kids[0].kind).image;
    ASSERT_NE(image_bytes(a.document, key), nullptr);
    EXPECT_EQ(*image_bytes(a.document, key), make_bmp(8, 4));
    EXPECT_EQ(a.undo_stack.size(), steps + 1);
    // Pasted again: in place (it came from another document), new ids again.
    paste(a);
    const Obj& again = a.document.pages[0].objs[1];
    EXPECT_EQ(group_in(again).objs[1].rect, kids[1].rect);
    EXPECT_GT(group_in(again).objs[0].id, kids[1].id);
    undo(a);
    undo(a);
    EXPECT_TRUE(a.document.pages[0].objs.empty());
}

class GroupUi : public Ui {
protected:
    const Page& page() const { return state.document.pages.at(0); }
    ImVec2 on_page(float x, float y) const {
        auto c = h.find("##canvas");
        const Page& p = page();
        const float z = state.canvas.zoom;
        return ImVec2(c->center().x + state.canvas.pan.x + (x - p.w / 2) * z,
                      c->center().y + state.canvas.pan.y + (y - p.h / 2) * z);
    }
    void SetUp() override {
        Ui::SetUp();
        state.canvas.snap_to_grid = false;
        Page& p = state.document.pages[0];
        p.objs.push_back(shape_at(state, R{100, 100, 100, 60}));
        Obj text;
        text.id = allocate_id(state.document);
        text.rect = R{220, 100, 120, 60};
        TextBox t;
        t.text = "値札";
        text.kind = t;
        p.objs.push_back(text);
        (void)font_registry();
        h.frames(3);
    }
};

TEST_F(GroupUi, CtrlGThenMoveResizeDoubleClickInEscapeOutEachOneStep) {
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.press(ImGuiMod_Ctrl | ImGuiKey_G);
    ASSERT_EQ(page().objs.size(), 1u);
    ASSERT_TRUE(is_group(page().objs[0]));
    const std::uint64_t gid = page().objs[0].id;
    EXPECT_EQ(page().objs[0].rect, (R{100, 100, 240, 60}));
    EXPECT_EQ(state.undo_stack.size(), steps + 1);

    // The object list shows the group and, indented under it, its
    // children; a click on one chooses it inside the group.
    click("オブジェクト");
    ASSERT_TRUE(shown("グループ (2 個)"));
    click("テキスト: 値札");
    EXPECT_EQ(state.selection, Selection{page().objs[0].id == gid ? group_in(page().objs[0]).objs[1].id : 0});
    click("グループ (2 個)");
    EXPECT_EQ(state.selection, Selection{gid});

    // A click on a child selects the group; a drag moves it whole.
    h.click_at(on_page(150, 130));
    EXPECT_EQ(state.selection, Selection{gid});
    h.frames(40);  // not a double click
    const ImVec2 grab = on_page(150, 130);
    drag_at(grab, ImVec2(grab.x + 40 * state.canvas.zoom, grab.y + 20 * state.canvas.zoom));
    const R moved = page().objs[0].rect;
    const float dx = moved.x - 100, dy = moved.y - 100;
    // Within a pixel: the document opens fitted, under 100 %.
    const float pixel = 1.0f / state.canvas.zoom;
    EXPECT_NEAR(dx, 40, pixel);
    EXPECT_NEAR(dy, 20, pixel);
    EXPECT_EQ(moved.w, 240);
    EXPECT_NEAR(group_in(page().objs[0]).objs[1].rect.x, 220 + dx, 1e-3f);
    EXPECT_NEAR(group_in(page().objs[0]).objs[1].rect.y, 100 + dy, 1e-3f);
    EXPECT_EQ(state.undo_stack.size(), steps + 2);

    // The right middle handle stretches it; the children scale with it.
    h.frames(40);
    const ImVec2 handle = on_page(moved.x + moved.w, moved.y + moved.h / 2);
    drag_at(handle, ImVec2(handle.x + 240 * state.canvas.zoom, handle.y));
    const R wide = page().objs[0].rect;
    EXPECT_NEAR(wide.w, 480, 1);
    const R text_rect = group_in(page().objs[0]).objs[1].rect;
    EXPECT_NEAR(text_rect.x, wide.x + 120 * wide.w / 240, 1e-2f);
    EXPECT_NEAR(text_rect.w, 120 * wide.w / 240, 1e-2f);
    EXPECT_EQ(text_rect.h, 60);
    EXPECT_EQ(state.undo_stack.size(), steps + 3);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(page().objs[0].rect, moved);

    // Arrows nudge the group whole.
    h.press(ImGuiKey_RightArrow);
    EXPECT_EQ(group_in(page().objs[0]).objs[0].rect.x, moved.x + 1);
    const R at = page().objs[0].rect;

    // A double click inside picks the shape under the pointer; Escape goes
    // back out to the group.
    const std::uint64_t shape_id = group_in(page().objs[0]).objs[0].id;
    const std::uint64_t text_id = group_in(page().objs[0]).objs[1].id;
    h.click_at(on_page(at.x + 40, at.y + 30));
    h.click_at(on_page(at.x + 40, at.y + 30));
    EXPECT_EQ(state.selection, Selection{shape_id});
    EXPECT_FALSE(editing(state.canvas.edit));
    h.press(ImGuiKey_Escape);
    EXPECT_EQ(state.selection, Selection{gid});
    h.frames(40);
    // Deleting the chosen child leaves the other in the group, fitted to it.
    state.selection = {shape_id};
    h.press(ImGuiKey_Delete);
    ASSERT_EQ(page().objs.size(), 1u);
    ASSERT_EQ(group_in(page().objs[0]).objs.size(), 1u);
    EXPECT_EQ(page().objs[0].rect, group_in(page().objs[0]).objs[0].rect);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    ASSERT_EQ(group_in(page().objs[0]).objs.size(), 2u);
    EXPECT_EQ(page().objs[0].rect, at);
    state.selection = {gid};
    h.frames(2);

    // A double click on the text child edits it in place; typing is one step.
    const std::size_t before_typing = state.undo_stack.size();
    h.click_at(on_page(at.x + 180, at.y + 10));
    h.click_at(on_page(at.x + 180, at.y + 10));
    ASSERT_TRUE(editing(state.canvas.edit));
    EXPECT_EQ(state.canvas.edit.id, text_id);
    h.type("!");
    const std::string typed = std::get<TextBox>(group_in(page().objs[0]).objs[1].kind).text;
    EXPECT_NE(typed.find('!'), std::string::npos) << typed;
    h.press(ImGuiKey_Escape);
    h.press(ImGuiKey_Escape);
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(editing(state.canvas.edit));
    EXPECT_EQ(state.undo_stack.size(), before_typing + 1);

    // Delete takes the group whole; Ctrl+Shift+G on a new group ungroups it.
    state.selection = {gid};
    h.press(ImGuiKey_Delete);
    EXPECT_TRUE(page().objs.empty());
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    ASSERT_EQ(page().objs.size(), 1u);
    state.selection = {gid};
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_G);
    EXPECT_EQ(page().objs.size(), 2u);
    EXPECT_EQ(state.selection, (Selection{shape_id, text_id}));
}

// A group turned a quarter: dragged by a child it moves whole, and its
// right handle (below it on the page, turned with it) stretches it in its
// own frame, the opposite side staying where it shows.
TEST_F(GroupUi, ATurnedGroupMovesAndStretchesInItsOwnFrame) {
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.press(ImGuiMod_Ctrl | ImGuiKey_G);
    ASSERT_EQ(page().objs.size(), 1u);
    state.document.pages[0].objs[0].rotation = 90;  // centre (220, 130)
    h.frames(40);
    auto leaves = [&] {
        std::vector<Obj> out;
        append_leaves(page().objs[0], out);
        return out;
    };
    // The shape shows 60 wide and 100 high, from (190, 10).
    const R shape_before = turned_bounds(leaves()[0]);
    EXPECT_NEAR(shape_before.y, 10, 1e-3f);
    EXPECT_NEAR(shape_before.h, 100, 1e-3f);

    const ImVec2 handle = on_page(220, 250);
    drag_at(handle, ImVec2(handle.x, handle.y + 60 * state.canvas.zoom));
    const Obj& g = page().objs[0];
    EXPECT_EQ(g.rotation, 90);
    EXPECT_NEAR(g.rect.w, 300, 2);
    const R shape_after = turned_bounds(leaves()[0]);
    EXPECT_NEAR(shape_after.y, 10, 0.5f);  // the far side stays
    EXPECT_NEAR(shape_after.h, 100 * g.rect.w / 240, 0.5f);
    EXPECT_NEAR(shape_after.w, 60, 1e-3f);

    // A drag on the text child moves the group; the leaves move alike.
    h.frames(40);
    const std::vector<Obj> before = leaves();
    const R text_shown = turned_bounds(before[1]);
    const ImVec2 grab = on_page(text_shown.x + text_shown.w / 2, text_shown.y + text_shown.h / 2);
    drag_at(grab, ImVec2(grab.x + 30 * state.canvas.zoom, grab.y));
    const std::vector<Obj> after = leaves();
    const float dx = after[0].rect.x - before[0].rect.x;
    EXPECT_NEAR(dx, 30, 1);
    EXPECT_NEAR(after[1].rect.x - before[1].rect.x, dx, 1e-3f);
    EXPECT_NEAR(after[1].rect.y, before[1].rect.y, 1e-3f);
    EXPECT_EQ(after[1].rotation, 90);
}

}  // namespace
