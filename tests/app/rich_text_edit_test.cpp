// Character styles set while a text box is edited on the page, through the
// real per-frame update: Shift+arrows select, Ctrl+B and Ctrl+] / Ctrl+[
// style the selection, each styling one undo step, typed text takes the
// style before the caret.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/text_editing.h"
#include "canvas/text_edit.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;

class RichEditUi : public Ui {
protected:
    void SetUp() override {
        Ui::SetUp();
        TextBox box;
        box.text = "全品50%OFF";
        box.font = "BIZ UDGothic";
        box.size = 18;
        state.document.pages[0].objs = {Obj{1, R{100, 100, 300, 120}, box}};
        state.document.next_id = 2;
        state.selection = {1};
        (void)font_registry();
        h.frames(3);
    }
    TextBox& box() { return std::get<TextBox>(state.document.pages[0].objs[0].kind); }
    // The runs as (text, size, bold) for comparing.
    std::vector<std::tuple<std::string, float, bool>> runs() {
        std::vector<std::tuple<std::string, float, bool>> out;
        for (const StyleSpan& s : style_spans(box()))
            out.emplace_back(box().text.substr(s.begin, s.end - s.begin), s.style.size,
                             s.style.weight == FontWeight::Bold);
        return out;
    }
    using Runs = std::vector<std::tuple<std::string, float, bool>>;
};

}  // namespace

TEST_F(RichEditUi, KeysStyleTheSelectionEachAsOneStep) {
    h.press(ImGuiKey_Enter);
    ASSERT_TRUE(editing(state.canvas.edit));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    h.press(ImGuiKey_RightArrow);
    h.press(ImGuiKey_RightArrow);
    // "50%" selected with Shift+→.
    for (int i = 0; i < 3; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 18, true}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_RightBracket);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 19, true}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_RightBracket);
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_RightBracket);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 24, true}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_LeftBracket);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 23, true}, {"OFF", 18, false}}));
    // Bold again on an all-bold selection takes it off.
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 23, false}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    EXPECT_EQ(state.undo_stack.size(), steps + 7);
    EXPECT_TRUE(state.changed);

    // Typed after the styled characters: in their style.
    h.press(ImGuiKey_RightArrow);
    h.type("引");
    EXPECT_EQ(box().text, "全品50%引OFF");
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%引", 23, true}, {"OFF", 18, false}}));
    // Deleting a run's characters removes it.
    for (int i = 0; i < 4; ++i) h.press(ImGuiKey_Backspace);
    EXPECT_EQ(box().text, "全品OFF");
    EXPECT_TRUE(box().runs.empty());
    h.press(ImGuiKey_Escape);

    // Undo goes back one styling at a time: the typing, then each key.
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 23, true}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 23, false}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 23, true}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 24, true}, {"OFF", 18, false}}));
    for (int i = 0; i < 4; ++i) h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(runs(), (Runs{{"全品50%OFF", 18, false}}));
    EXPECT_TRUE(box().runs.empty());
}

TEST_F(RichEditUi, WithNothingSelectedTheWholeBoxChanges) {
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    EXPECT_EQ(box().weight, FontWeight::Bold);
    EXPECT_TRUE(box().runs.empty());
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_LeftBracket);
    EXPECT_EQ(box().size, 16.0f);
}

// Copy and paste on the page: the styles travel inside the program, the
// system clipboard gets plain text, and another program's text takes the
// style before the caret. Each paste is one undo step.
class RichClipUi : public RichEditUi {
protected:
    std::string clipboard;
    void SetUp() override {
        RichEditUi::SetUp();
        state.system_clipboard.get_text = [this] { return std::optional<std::string>(clipboard); };
        state.system_clipboard.set_text = [this](const std::string& s) { clipboard = s; };
        TextBox other;
        other.text = "本日";
        other.font = "BIZ UDGothic";
        other.size = 12;
        state.document.pages[0].objs.push_back(Obj{2, R{100, 300, 300, 120}, other});
        state.document.next_id = 3;
        h.frames(2);
    }
    TextBox& box2() { return std::get<TextBox>(state.document.pages[0].objs[1].kind); }
    Runs runs_of(const TextBox& b) {
        Runs out;
        for (const StyleSpan& s : style_spans(b))
            out.emplace_back(b.text.substr(s.begin, s.end - s.begin), s.style.size, s.style.weight == FontWeight::Bold);
        return out;
    }
    // Edits box `id` with the caret at the text's end.
    void edit_at_end(std::uint64_t id) {
        h.press(ImGuiKey_Escape);
        state.selection = {id};
        h.frame();
        h.press(ImGuiKey_Enter);
        ASSERT_EQ(state.canvas.edit.id, id);
        h.press(ImGuiMod_Ctrl | ImGuiKey_End);
    }
};

TEST_F(RichClipUi, StyledCharactersPasteWithTheirStylesIntoAnotherBoxAndTheSame) {
    // "品50%O": 全品 plain, 50% bold 24 pt, OFF plain; the copy spans three runs.
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    h.press(ImGuiKey_RightArrow);
    h.press(ImGuiKey_RightArrow);
    for (int i = 0; i < 3; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_RightBracket);
    h.press(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_RightBracket);
    ASSERT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 24, true}, {"OFF", 18, false}}));
    h.press(ImGuiKey_LeftArrow);
    h.press(ImGuiKey_LeftArrow);
    for (int i = 0; i < 5; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_C);
    EXPECT_EQ(clipboard, "品50%O");  // plain text for other programs

    // Into the 12 pt box: each character keeps its own size and weight.
    edit_at_end(2);
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box2().text, "本日品50%O");
    EXPECT_EQ(runs_of(box2()), (Runs{{"本日", 12, false}, {"品", 18, false}, {"50%", 24, true}, {"O", 18, false}}));
    EXPECT_EQ(state.canvas.edit.caret, box2().text.size());
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // Typed after the paste: the style of the character before the caret.
    h.type("!");
    EXPECT_EQ(runs_of(box2()), (Runs{{"本日", 12, false}, {"品", 18, false}, {"50%", 24, true}, {"O!", 18, false}}));

    // Into the same box, over a selection: neighbours of one style merge.
    edit_at_end(1);
    h.press(ImGuiMod_Shift | ImGuiKey_LeftArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box().text, "全品50%OF品50%O");
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 24, true}, {"OF品", 18, false}, {"50%", 24, true}, {"O", 18, false}}));

    // Each paste undoes alone (the typing between was a step of its own).
    h.press(ImGuiKey_Escape);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%", 24, true}, {"OFF", 18, false}}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(box2().text, "本日品50%O");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(box2().text, "本日");
    EXPECT_TRUE(box2().runs.empty());
}

TEST_F(RichClipUi, AnotherProgramsTextTakesTheStyleBeforeTheCaret) {
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    h.press(ImGuiKey_RightArrow);
    h.press(ImGuiKey_RightArrow);
    for (int i = 0; i < 3; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    h.press(ImGuiMod_Ctrl | ImGuiKey_C);
    // Another program takes the clipboard with the very same characters and
    // then with others: both paste plain, in the style before the caret.
    clipboard = "x\r\ny";
    h.press(ImGuiKey_RightArrow);
    const std::size_t steps = state.undo_stack.size();
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box().text, "全品50%x\nyOFF");
    EXPECT_EQ(runs(), (Runs{{"全品", 18, false}, {"50%x\ny", 18, true}, {"OFF", 18, false}}));
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box().text, "x\ny全品50%x\nyOFF");
    EXPECT_EQ(runs().front(), (std::tuple<std::string, float, bool>{"x\ny全品", 18, false}));
    // Bytes that are not UTF-8: nothing pasted, no step.
    clipboard = "\xff\xfe";
    const std::size_t before = state.undo_stack.size();
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    EXPECT_EQ(box().text, "x\ny全品50%x\nyOFF");
    EXPECT_EQ(state.undo_stack.size(), before);
}

// Characters copied on the page and pasted with no box being edited make a
// new box, their styles kept.
TEST_F(RichClipUi, StyledCharactersPastedOnThePageMakeAStyledBox) {
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    for (int i = 0; i < 2; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    for (int i = 0; i < 3; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_C);
    EXPECT_EQ(clipboard, "全品50%");
    h.press(ImGuiKey_Escape);
    h.press(ImGuiKey_Escape);
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    ASSERT_EQ(state.document.pages[0].objs.size(), 3u);
    const auto& pasted = std::get<TextBox>(state.document.pages[0].objs[2].kind);
    EXPECT_EQ(runs_of(pasted), (Runs{{"全品", 18, true}, {"50%", 18, false}}));
    // Another program's text since: a plain box.
    clipboard = "全品50%引";
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    ASSERT_EQ(state.document.pages[0].objs.size(), 4u);
    EXPECT_EQ(runs_of(std::get<TextBox>(state.document.pages[0].objs[3].kind)), (Runs{{"全品50%引", 18, false}}));
}

// A whole text box copied (not edited) keeps its runs, in this window and
// through the clipboard's own format to another.
TEST_F(RichClipUi, AWholeBoxCopiedKeepsItsRuns) {
    h.press(ImGuiKey_Enter);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Home);
    for (int i = 0; i < 2; ++i) h.press(ImGuiMod_Shift | ImGuiKey_RightArrow);
    h.press(ImGuiMod_Ctrl | ImGuiKey_B);
    h.press(ImGuiKey_Escape);
    ASSERT_FALSE(box().runs.empty());
    std::string payload;
    state.system_clipboard.set_objects = [&](const std::string& p, const std::string& t) {
        payload = p;
        clipboard = t;
    };
    state.selection = {1};
    h.frame();
    h.press(ImGuiMod_Ctrl | ImGuiKey_C);
    EXPECT_EQ(clipboard, "全品50%OFF");
    h.press(ImGuiMod_Ctrl | ImGuiKey_V);
    ASSERT_EQ(state.document.pages[0].objs.size(), 3u);
    const auto& pasted = std::get<TextBox>(state.document.pages[0].objs[2].kind);
    EXPECT_EQ(pasted.runs, box().runs);
    Result<ClipPayload> back = read_clip_payload(payload);
    ASSERT_TRUE(back) << back.error().cause;
    ASSERT_EQ(back->objs.size(), 1u);
    EXPECT_EQ(std::get<TextBox>(back->objs[0].kind).runs, box().runs);
}

TEST(RichTextModel, RunsFollowTextEdits) {
    struct Case {
        const char* name;
        std::string after;
        std::vector<std::string> runs;  // texts; the odd ones styled
    };
    // Runs "ab" | "CD" (styled) | "ef".
    const Case cases[] = {
        {"typed inside a styled run", "abCxDef", {"ab", "CxD", "ef"}},
        {"typed after a styled run", "abCDxef", {"ab", "CDx", "ef"}},
        {"typed at the start", "xabCDef", {"xab", "CD", "ef"}},
        {"a styled run deleted", "abef", {}},
        {"across runs replaced", "aXf", {}},
        {"replaced inside the styled run", "abCXef", {"ab", "CX", "ef"}},
        {"at the end", "abCDefx", {"ab", "CD", "efx"}},
        {"Japanese typed into a styled run", "abC引Def", {"ab", "C引D", "ef"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox b;
        b.text = "abCDef";
        TextRun styled;
        styled.text = "CD";
        styled.size = 40.0f;
        TextRun a, e;
        a.text = "ab";
        e.text = "ef";
        b.runs = {a, styled, e};
        const std::string before = b.text;
        b.text = c.after;
        follow_text_change(b, before);
        EXPECT_TRUE(runs_join(b));
        std::vector<std::string> got;
        for (const TextRun& r : b.runs) got.push_back(r.text);
        std::vector<std::string> want;
        for (const std::string& s : c.runs)
            if (!s.empty()) want.push_back(s);
        EXPECT_EQ(got, want);
    }
}

// The caret and selection of a line reach as far across as its largest run.
TEST(RichTextCaret, LineExtentFollowsItsLargestRun) {
    TextBox b;
    b.font = "BIZ UDGothic";
    b.size = 10;
    b.text = "あい\nう";
    TextRun small, big, rest;
    small.text = "あ";
    big.text = "い";
    big.size = 30.0f;
    rest.text = "\nう";
    b.runs = {small, big, rest};
    FaceAccess access{font_registry()};
    const CaretMap map = edit_caret_map(b, R{0, 0, 300, 200}, TextEdit{}, access);
    ASSERT_EQ(map.lines.size(), 2u);
    EXPECT_NEAR(map.lines[0].across_max - map.lines[0].across_min, 30.0f, 0.01f);
    EXPECT_NEAR(map.lines[1].across_max - map.lines[1].across_min, 10.0f, 0.01f);
}
