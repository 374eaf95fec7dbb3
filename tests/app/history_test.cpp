// Undo and redo over whole-document snapshots.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

using namespace hm;
using hm::test_app::DialogScript;
using hm::test_app::scripted_state;

// History is capped at 40 snapshots: 45 inserts drop the oldest five, so 40 undos stop at the
// state after the fifth insert, with 5 objects on the page.
TEST(History, FortyFiveCommandsGiveFortyUndos) {
    DialogScript script;
    AppState s = scripted_state(script);
    for (int i = 0; i < 45; ++i) insert_shape(s, ShapeKind::Rect);
    EXPECT_EQ(s.undo_stack.size(), 40u);
    for (int i = 0; i < 40; ++i) undo(s);
    EXPECT_EQ(s.document.pages[0].objs.size(), 5u);
    EXPECT_EQ(s.status, "元に戻しました。");
    s.status = "x";
    // The stack is empty by now. The marker "x" shows that such an undo returns before it writes
    // its status message, and the redo stack stays at 40.
    undo(s);
    EXPECT_EQ(s.document.pages[0].objs.size(), 5u);
    EXPECT_EQ(s.status, "x");
    EXPECT_EQ(s.redo_stack.size(), 40u);
    redo(s);
    EXPECT_EQ(s.document.pages[0].objs.size(), 6u);
    EXPECT_EQ(s.status, "やり直しました。");
}

TEST(History, EmptyHistoryChangesNothingStatusIncluded) {
    DialogScript script;
    AppState s = scripted_state(script);
    undo(s);
    redo(s);
    EXPECT_EQ(s.status, WELCOME_STATUS);
    EXPECT_FALSE(s.changed);
}

TEST(History, NewCommandAfterUndoEmptiesRedo) {
    DialogScript script;
    AppState s = scripted_state(script);
    insert_text_box(s);
    insert_line(s);
    undo(s);
    EXPECT_EQ(s.redo_stack.size(), 1u);
    insert_shape(s, ShapeKind::Ellipse);
    EXPECT_TRUE(s.redo_stack.empty());
    s.status = "y";
    redo(s);
    EXPECT_EQ(s.status, "y");
}

TEST(History, UndoOfAddPagePullsTheIndexBack) {
    DialogScript script;
    AppState s = scripted_state(script);
    add_page(s);
    EXPECT_EQ(s.current_page, 1u);
    undo(s);
    // The restored document has one page, so an index still at 1 would point past its end.
    EXPECT_EQ(s.current_page, 0u);
    EXPECT_EQ(s.document.pages.size(), 1u);
}

TEST(History, UndoAfterNewDocumentBringsEverythingBackButNotThePath) {
    DialogScript script;
    AppState s = scripted_state(script);
    s.document.images["img1"] = share_bytes(ByteVec(1000, 7));
    s.document.base_pdf = share_bytes(ByteVec{'%', 'P', 'D', 'F'});
    s.document.title = "mine";
    s.current_path = "/tmp/mine.hmly";
    const Document before = copy(s.document);
    new_document_command(s);
    EXPECT_EQ(s.status, "新規ドキュメントを作成しました。");
    EXPECT_FALSE(s.current_path);
    EXPECT_EQ(s.document.title, "無題");
    undo(s);
    EXPECT_TRUE(same_content(s.document, before));
    // The path belongs to AppState and not to the Document snapshot, so undo leaves it empty.
    EXPECT_FALSE(s.current_path);
}

TEST(History, PanelEditsTravelWithTheNeighbouringStep) {
    DialogScript script;
    AppState s = scripted_state(script);
    insert_text_box(s);
    // This direct write records no step. Undo puts the live document, size 30 included, on the
    // redo stack, which is why redo brings 30 back.
    std::get<TextBox>(s.document.pages[0].objs[0].kind).size = 30;  // as the properties panel does
    undo(s);
    EXPECT_TRUE(s.document.pages[0].objs.empty());
    redo(s);
    EXPECT_EQ(std::get<TextBox>(s.document.pages[0].objs[0].kind).size, 30.0f);
}

TEST(History, SnapshotsShareThePictureBytes) {
    DialogScript script;
    AppState s = scripted_state(script);
    s.document.images["img1"] = share_bytes(ByteVec(1 << 20, 1));
    for (int i = 0; i < 10; ++i) insert_line(s);
    // Pointers are compared, not bytes: ten snapshots and the open document hold one 1 MiB buffer
    // between them.
    for (const Document& d : s.undo_stack) EXPECT_EQ(d.images.at("img1").get(), s.document.images.at("img1").get());
    // A snapshot is independent of the open document.
    s.document.pages[0].objs.clear();
    // A snapshot is taken before its command runs, so the tenth holds nine lines.
    EXPECT_EQ(s.undo_stack.back().pages[0].objs.size(), 9u);
}

}  // namespace
