// Text edited in place: the edited text and its characters, the caret map
// over real layouts (lines and columns, soft breaks with dropped spaces), the
// moves, the edits, and the mouse on the real canvas frame.
#include "canvas/text_edit.h"

#include "canvas_fixture.h"

namespace hm {
namespace {

using test_support::CanvasTest;
using test_support::one_page;
using Kind = PaintOp::Kind;

// BIZ UDGothic is fixed-pitch: kana are 1 em, ASCII half an em, so every
// stop is known. At 20 pt with 4 pt padding a frame 68 pt long holds three
// kana per line.
TextBox mono_box(const char* text, WritingMode mode = WritingMode::Horizontal) {
    TextBox box;
    box.text = text;
    box.font = "BIZ UDGothic";
    box.size = 20;
    box.padding = 4;
    box.writing_mode = mode;
    return box;
}

const R kLines{0, 0, 68, 200};
const R kColumns{0, 0, 200, 68};

CaretMap map_of(const TextBox& box, const R& frame, const TextEdit& e = {}) {
    FaceAccess access{font_registry()};
    return edit_caret_map(box, frame, e, access);
}

std::vector<std::size_t> offsets(const CaretLine& l) {
    std::vector<std::size_t> out;
    for (const CaretStop& s : l.stops) out.push_back(s.offset);
    return out;
}

TEST(TextEditText, CompositionAtTheCaretAndRubyNotationAsTyped) {
    TextEdit e;
    e.caret = 1;
    e.preedit = "xy";
    const EditText t = edit_text("a漢《かん》\r\nb", e);
    // ｜ and 《 are escaped so the layout sets them as written.
    EXPECT_EQ(t.text, "axy漢｜《かん》\r\nb");
    ASSERT_EQ(t.paragraphs.size(), 2u);
    const auto& p = t.paragraphs[0];
    ASSERT_EQ(p.size(), 8u);  // the carriage return before the line feed is left out
    EXPECT_EQ(p[1].composing, 0);
    EXPECT_EQ(p[2].composing, 1);
    EXPECT_EQ(p[2].offset, 1u);
    EXPECT_EQ(p[3].ch, U'漢');
    EXPECT_EQ(p[3].offset, 1u);
    EXPECT_EQ(p[4].ch, U'《');
    EXPECT_EQ(p[4].offset, 4u);
    EXPECT_EQ(t.paragraphs[1][0].offset, 18u);
    EXPECT_EQ(t.ends, (std::vector<std::size_t>{17, 19}));
    // At the very end too.
    e.caret = 1;
    EXPECT_EQ(edit_text("a", e).text, "axy");
}

TEST(TextEditMap, LinesStopAtEveryCharacterAndEndsOfLines) {
    const CaretMap m = map_of(mono_box("あいうえお\nか"), kLines);
    ASSERT_FALSE(m.vertical);
    ASSERT_EQ(m.lines.size(), 3u);
    EXPECT_EQ(offsets(m.lines[0]), (std::vector<std::size_t>{0, 3, 6, 9}));
    EXPECT_EQ(offsets(m.lines[1]), (std::vector<std::size_t>{9, 12, 15}));
    EXPECT_EQ(offsets(m.lines[2]), (std::vector<std::size_t>{16, 19}));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(m.lines[0].stops[i].along, 4 + 20.0f * i, 0.01) << i;
    EXPECT_LT(m.lines[0].across_max, m.lines[1].across_min + 0.01f);
    // A soft break: the same offset ends one line and starts the next.
    EXPECT_EQ(caret_place(m, 9, false).line, 1u);
    EXPECT_EQ(caret_place(m, 9, true).line, 0u);
    EXPECT_NEAR(caret_place(m, 9, true).along, 64, 0.01);
    // An empty text still has one line to stand on.
    EXPECT_EQ(map_of(mono_box(""), kLines).lines.size(), 1u);
}

TEST(TextEditMap, DroppedSpacesAtASoftBreakBelongToTheLineBefore) {
    // Five half-width characters fit; the overflowing space is dropped.
    const CaretMap m = map_of(mono_box("ab cd ef"), R{0, 0, 58, 200});
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(offsets(m.lines[0]), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(offsets(m.lines[1]), (std::vector<std::size_t>{6, 7, 8}));
    EXPECT_EQ(caret_place(m, 5, false).line, 0u);
    EXPECT_EQ(caret_place(m, 6, false).line, 1u);
}

TEST(TextEditMap, ColumnsRunDownAndFollowRightToLeft) {
    const CaretMap m = map_of(mono_box("あいうえお\nか", WritingMode::Vertical), kColumns);
    ASSERT_TRUE(m.vertical);
    ASSERT_EQ(m.lines.size(), 3u);
    EXPECT_EQ(offsets(m.lines[1]), (std::vector<std::size_t>{9, 12, 15}));
    EXPECT_GT(m.lines[0].across_min, m.lines[1].across_max - 0.01f);  // the first column is rightmost
    EXPECT_LT(m.lines[0].stops[0].along, m.lines[0].stops[1].along);  // and runs down
    // A click lands on the nearest stop of the column under it.
    const CaretLine& c1 = m.lines[1];
    const CaretHit hit = caret_hit(m, (c1.across_min + c1.across_max) / 2, c1.stops[1].along + 4);
    EXPECT_EQ(hit.offset, 12u);
}

struct MoveCase {
    const char* name;
    WritingMode mode;
    std::size_t from;
    std::vector<CaretMove> moves;
    std::size_t to;
};

TEST(TextEditMoves, Table) {
    using M = CaretMove;
    const auto H = WritingMode::Horizontal, V = WritingMode::Vertical;
    // "あいう|えお|か": bytes 0 3 6 | 9 12 15 | 16 19 (a line feed after お).
    const MoveCase cases[] = {
        {"next char", H, 0, {M::NextChar}, 3},
        {"prev char", H, 3, {M::PrevChar}, 0},
        {"prev char at the start", H, 0, {M::PrevChar}, 0},
        {"next char at the end", H, 19, {M::NextChar}, 19},
        {"down keeps the place along", H, 3, {M::NextLine}, 12},
        {"down to a shorter line", H, 12, {M::NextLine}, 19},
        {"down on the last line goes to its end", H, 16, {M::NextLine}, 19},
        {"up on the first line goes to its start", H, 6, {M::PrevLine}, 0},
        {"down twice then up comes back", H, 6, {M::NextLine, M::NextLine, M::PrevLine}, 15},
        {"home", H, 12, {M::LineStart}, 9},
        {"end", H, 3, {M::LineEnd}, 9},
        {"end of a paragraph", H, 12, {M::LineEnd}, 15},
        {"text start and end", H, 12, {M::TextEnd, M::TextStart}, 0},
        {"column: next char runs down", V, 0, {M::NextChar}, 3},
        {"column: next line is the column on the left", V, 3, {M::NextLine}, 12},
        {"column: prev line is the column on the right", V, 12, {M::PrevLine}, 3},
        {"column: home and end", V, 12, {M::LineStart}, 9},
        {"column: end", V, 3, {M::LineEnd}, 9},
    };
    for (const MoveCase& c : cases) {
        const TextBox box = mono_box("あいうえお\nか", c.mode);
        const CaretMap m = map_of(box, c.mode == H ? kLines : kColumns);
        TextEdit e;
        e.caret = e.anchor = c.from;
        for (CaretMove mv : c.moves) move_caret(e, box.text, m, mv, false);
        EXPECT_EQ(e.caret, c.to) << c.name;
        EXPECT_EQ(e.anchor, e.caret) << c.name;
    }
}

TEST(TextEditMoves, ShiftExtendsAndAPlainMoveCollapsesToTheEdge) {
    const TextBox box = mono_box("あいうえお\nか");
    const CaretMap m = map_of(box, kLines);
    TextEdit e;
    e.caret = e.anchor = 3;
    move_caret(e, box.text, m, CaretMove::NextChar, true);
    move_caret(e, box.text, m, CaretMove::NextLine, true);
    EXPECT_EQ(e.anchor, 3u);
    EXPECT_EQ(e.caret, 15u);
    EXPECT_EQ(selected_text(e, box.text), "いうえお");
    move_caret(e, box.text, m, CaretMove::PrevChar, false);
    EXPECT_EQ(e.caret, 3u);
    EXPECT_FALSE(has_selection(e));
    // End shows the caret at the end of the line, not at the next one's start.
    move_caret(e, box.text, m, CaretMove::LineEnd, false);
    EXPECT_TRUE(e.upstream);
    EXPECT_EQ(caret_place(m, e.caret, e.upstream).line, 0u);
}

TEST(TextEditOps, InsertEraseAndSelect) {
    std::string text = "あいう";
    TextEdit e;
    e.caret = e.anchor = 3;
    insert_text(e, text, "x\n");
    EXPECT_EQ(text, "あx\nいう");
    EXPECT_EQ(e.caret, 5u);
    erase_back(e, text);
    erase_back(e, text);
    EXPECT_EQ(text, "あいう");
    EXPECT_EQ(e.caret, 3u);
    erase_forward(e, text);
    EXPECT_EQ(text, "あう");
    e.caret = e.anchor = 6;
    erase_forward(e, text);  // at the end: nothing
    EXPECT_EQ(text, "あう");
    select_all(e, text);
    EXPECT_EQ(selected_text(e, text), "あう");
    insert_text(e, text, "花");
    EXPECT_EQ(text, "花");
    e.anchor = 0;
    erase_back(e, text);  // the selection
    EXPECT_EQ(text, "");
    erase_back(e, text);
    EXPECT_EQ(e.caret, 0u);
    // Offsets from an outside change are brought back onto characters.
    text = "あい";
    e.caret = 4;
    e.anchor = 99;
    clamp_edit(e, text);
    EXPECT_EQ(e.caret, 3u);
    EXPECT_EQ(e.anchor, 6u);
}

// ---- On the real canvas frame ----

class EditCanvas : public CanvasTest {
protected:
    const R frame{100, 100, 68, 120};
    void SetUp() override {
        CanvasTest::SetUp();
        ui.doc = one_page(600, 400, {Obj{1, frame, mono_box("あいうえお\nか")}});
        h.frames(2);
    }
    // Screen point of a place in the box's frame.
    Vec2 at(float x, float y) const { return screen_of({frame.x + x, frame.y + y}); }
    void double_click(Vec2 p) {
        click(p);
        click(p);
    }
};

TEST_F(EditCanvas, DoubleClickEditsWhereItLandsAndAClickOutsideEnds) {
    double_click(at(25, 15));  // just right of い's start, on the first line
    ASSERT_TRUE(editing(ui.view.edit));
    EXPECT_EQ(ui.view.edit.id, 1u);
    EXPECT_EQ(ui.view.edit.caret, 3u);
    EXPECT_EQ(ui.selection, Selection{1});
    // A click in the box moves the caret; a drag selects; the box stays put.
    click(at(45, 40));
    EXPECT_EQ(ui.view.edit.caret, 15u);
    drag(at(5, 15), {at(30, 15), at(44, 15)});
    EXPECT_EQ(ui.view.edit.anchor, 0u);
    EXPECT_EQ(ui.view.edit.caret, 6u);
    EXPECT_EQ(ui.doc.pages[0].objs[0].rect, frame);
    h.frame();
    // The selection behind the text, the caret in the text's colour.
    EXPECT_EQ(ops(Kind::FillRect, Rgba{0, 120, 215, 80}).size(), 1u);
    const auto carets = ops(Kind::Line, Rgba{0, 0, 0, 255});
    ASSERT_EQ(carets.size(), 1u);
    EXPECT_NEAR(carets[0].points[0].x, at(44, 0).x, 0.01);
    // Outside: editing ends and the click selects as always.
    click(screen_of({400, 300}));
    EXPECT_FALSE(editing(ui.view.edit));
    EXPECT_TRUE(ui.selection.empty());
    EXPECT_EQ(ui.changes, 0);
}

// In a turned box, clicks are mapped back into its frame: turned half way
// round, the frame's point (25, 15) stands where (43, 105) stood.
TEST_F(EditCanvas, ATurnedBoxIsEditedInItsOwnFrame) {
    ui.doc.pages[0].objs[0].rotation = 180;
    h.frame();
    auto turned_at = [&](float x, float y) { return at(frame.w - x, frame.h - y); };
    double_click(turned_at(25, 15));
    ASSERT_TRUE(editing(ui.view.edit));
    EXPECT_EQ(ui.view.edit.caret, 3u);
    click(turned_at(45, 40));
    EXPECT_EQ(ui.view.edit.caret, 15u);
    // Outside the box: editing ends.
    click(screen_of({400, 300}));
    EXPECT_FALSE(editing(ui.view.edit));
    EXPECT_EQ(ui.doc.pages[0].objs[0].rotation, 180);
}

TEST_F(EditCanvas, LockedBoxesAndShapesAreNotEdited) {
    ui.doc.pages[0].objs[0].lock = LockState::Locked;
    double_click(at(25, 15));
    EXPECT_FALSE(editing(ui.view.edit));
    ui.doc.pages[0].objs[0].lock = LockState::Free;
    ui.doc.pages[0].objs.push_back(test_support::shape_obj(2, R{300, 100, 50, 50}));
    h.frame();
    double_click(screen_of({320, 120}));
    EXPECT_FALSE(editing(ui.view.edit));
    // Editing, the box locked meanwhile: editing ends.
    double_click(at(25, 15));
    ASSERT_TRUE(editing(ui.view.edit));
    ui.doc.pages[0].objs[0].lock = LockState::Locked;
    h.frame();
    EXPECT_FALSE(editing(ui.view.edit));
}

TEST_F(EditCanvas, CompositionStandsAtTheCaretWithItsSegmentMarked) {
    double_click(at(25, 15));
    ASSERT_EQ(ui.view.edit.caret, 3u);
    ui.view.edit.preedit = "漢字";
    ui.view.edit.preedit_cursor = 1;
    ui.view.edit.preedit_segment = 1;
    h.frame();
    // The composition takes the place after あ and pushes い onto the next line.
    std::vector<char32_t> chars;
    for (const PaintOp& g : ops(Kind::Glyph)) chars.push_back(g.ch);
    EXPECT_EQ(chars, (std::vector<char32_t>{U'あ', U'漢', U'字', U'い', U'う', U'え', U'お', U'か'}));
    EXPECT_NEAR(ops(Kind::Glyph)[3].points[0].x, at(4, 0).x, 0.01);
    EXPECT_GT(ops(Kind::Glyph)[3].points[0].y, ops(Kind::Glyph)[2].points[0].y);
    // Thin under 漢, thick under 字 (the segment), the cursor before 字.
    const auto lines = ops(Kind::Line, Rgba{0, 0, 0, 255});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_LT(lines[0].width, lines[1].width);
    EXPECT_NEAR(lines[2].points[0].x, at(44, 0).x, 0.01);
    // The input method's window goes to the cursor; the document is untouched.
    EXPECT_TRUE(ImGui::GetCurrentContext()->PlatformImeData.WantVisible);
    EXPECT_EQ(std::get<TextBox>(ui.doc.pages[0].objs[0].kind).text, "あいうえお\nか");
}

}  // namespace
}  // namespace hm
