// The panel's fields and the keyboard, through the real per-frame update: a
// single click types in a number field, keys typed there stay there, Escape
// keeps what was typed, compositions committed where they were typed when
// the user moves on, full-width numbers, one step per field, Ctrl+S in a
// field, the keys of "保存しますか？" and what the panel shows after undo.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <thread>

#include "app/commands.h"
#include "app/properties.h"
#include "app/text_editing.h"
#include "fonts/fonts.h"
#include "model/package.h"
#include "support/test_support.h"
#include "ui_fixture.h"

namespace {

using namespace hm;
using hm::test_app::Ui;
using hm::test_support::TempDir;

class Fields : public Ui {
protected:
    void SetUp() override {
        Ui::SetUp();
        // Scanned before the first frame, as soon after start-up: the text
        // panel's rows do not move when a scan ends between finding a field
        // and clicking it.
        (void)font_registry();
    }
    Obj& obj(std::size_t i = 0) { return state.document.pages.at(0).objs.at(i); }
    ImVec2 on_page(float x, float y) const {
        auto c = h.find("##canvas");
        const Page& p = state.document.pages.at(0);
        const float z = state.canvas.zoom;
        return ImVec2(c->center().x + state.canvas.pan.x + (x - p.w / 2) * z,
                      c->center().y + state.canvas.pan.y + (y - p.h / 2) * z);
    }
    // One click, as a person clicks: no double click, no Ctrl.
    void click_field(const char* label) {
        h.frames(2);
        h.click_at(centre_of(label));
    }
    // The composition as the input method reports it (SDL_TEXTEDITING).
    void compose(const char* text) {
        input_method_editing(state.ime, text, 0, 0);
        h.frame();
    }
    bool typing() const { return h.io().WantTextInput; }
    std::string& text_of(std::size_t i = 0) { return std::get<TextBox>(obj(i).kind).text; }
};

// Every number field of the panel, for each kind that has one.
struct NumberField {
    const char* label;
    std::function<void(AppState&)> insert;
    std::function<float(const Obj&)> value;
    const char* typed;
    float expected;
};

const NumberField NUMBER_FIELDS[] = {
    {"##X:", [](AppState& s) { insert_shape(s, ShapeKind::Rect); }, [](const Obj& o) { return o.rect.x; }, "300", 300},
    {"##Y:", [](AppState& s) { insert_shape(s, ShapeKind::Rect); }, [](const Obj& o) { return o.rect.y; }, "-12.5",
     -12.5f},
    {"##幅:", [](AppState& s) { insert_shape(s, ShapeKind::Rect); }, [](const Obj& o) { return o.rect.w; }, "250", 250},
    {"##高さ:", [](AppState& s) { insert_shape(s, ShapeKind::Rect); }, [](const Obj& o) { return o.rect.h; }, "2",
     5},  // brought into the range
    {"##サイズ:", insert_text_box, [](const Obj& o) { return std::get<TextBox>(o.kind).size; }, "36", 36},
    {"##太さ:", [](AppState& s) { insert_shape(s, ShapeKind::Rect); },
     [](const Obj& o) { return std::get<Shape>(o.kind).stroke->width; }, "4", 4},
    {"##角丸半径:", [](AppState& s) { insert_shape(s, ShapeKind::RoundRect); },
     [](const Obj& o) { return std::get<Shape>(o.kind).radius; }, "20", 20},
    {"##線の太さ:", insert_line, [](const Obj& o) { return std::get<Line>(o.kind).stroke.width; }, "7.5", 7.5f},
    {"##字間:", insert_text_box, [](const Obj& o) { return std::get<TextBox>(o.kind).tracking; }, "50", 50},
    {"##回転", [](AppState& s) { insert_shape(s, ShapeKind::Rect); }, [](const Obj& o) { return o.rotation; }, "30",
     30},
    {"##頂点の数:", [](AppState& s) { insert_shape(s, ShapeKind::Star); },
     [](const Obj& o) { return static_cast<float>(std::get<Shape>(o.kind).points); }, "16", 16},
};

// What the input method gives for the same keys while it is on.
std::string full_width(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        if (c >= '0' && c <= '9') out += std::string("０１２３４５６７８９").substr(static_cast<std::size_t>(c - '0') * 3, 3);
        else if (c == '-') out += "－";
        else if (c == '.') out += "．";
        else out += c;
    }
    return out;
}

TEST_F(Fields, ASingleClickTypesInEveryNumberFieldAndADragStillDrags) {
    for (const NumberField& f : NUMBER_FIELDS) {
        state.document.pages.at(0).objs.clear();
        f.insert(state);
        click_field(f.label);
        EXPECT_TRUE(typing()) << f.label;
        // The old value is selected: typing replaces it.
        h.type(f.typed);
        h.press(ImGuiKey_Enter);
        EXPECT_FALSE(typing()) << f.label;
        EXPECT_FLOAT_EQ(f.value(obj()), f.expected) << f.label;
    }
    const float x = obj().rect.x;
    const ImVec2 at = centre_of("##X:");
    drag_at(at, ImVec2(at.x + 40, at.y));
    EXPECT_GT(obj().rect.x, x + 25);
    EXPECT_FALSE(typing());
}

// Typed with the input method on, every field reads the full-width number
// (the font size once threw it away at Enter).
TEST_F(Fields, EveryNumberFieldTakesFullWidthNumbers) {
    for (const NumberField& f : NUMBER_FIELDS) {
        state.document.pages.at(0).objs.clear();
        f.insert(state);
        click_field(f.label);
        h.type(full_width(f.typed).c_str());
        h.press(ImGuiKey_Enter);
        EXPECT_FLOAT_EQ(f.value(obj()), f.expected) << f.label;
    }
}

TEST_F(Fields, KeysTypedInANumberFieldNeverReachTheObjects) {
    insert_shape(state, ShapeKind::Rect);
    insert_shape(state, ShapeKind::Ellipse);
    h.frames(2);
    const Selection selected = state.selection;
    const R other = obj(0).rect;
    click_field("##X:");
    ASSERT_TRUE(typing());
    const ImGuiKeyChord keys[] = {ImGuiMod_Ctrl | ImGuiKey_A, ImGuiKey_Backspace,  ImGuiKey_Delete,
                                  ImGuiKey_LeftArrow,         ImGuiKey_RightArrow, ImGuiKey_UpArrow,
                                  ImGuiKey_DownArrow,         ImGuiMod_Ctrl | ImGuiKey_D, ImGuiMod_Ctrl | ImGuiKey_X,
                                  ImGuiKey_Escape};
    for (ImGuiKeyChord chord : keys) h.press(chord);
    EXPECT_EQ(state.document.pages[0].objs.size(), 2u);
    EXPECT_EQ(state.selection, selected);
    EXPECT_EQ(obj(0).rect, other);
    click_field("##X:");
    h.press(ImGuiMod_Ctrl | ImGuiKey_A);
    h.press(ImGuiKey_Backspace);
    h.type("42");
    h.press(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(obj(1).rect.x, 42);
    EXPECT_EQ(obj(0).rect, other);
    // Keys right after Tab, while the next field takes the keyboard.
    click_field("##X:");
    ImGuiIO& io = h.io();
    for (ImGuiKey k : {ImGuiKey_Tab, ImGuiKey_Backspace, ImGuiKey_Delete}) {
        io.AddKeyEvent(k, true);
        io.AddKeyEvent(k, false);
    }
    h.frames(12);
    EXPECT_EQ(state.document.pages[0].objs.size(), 2u);
    h.press(ImGuiKey_Enter);
    // Out of the field the same keys act on the objects again.
    h.press(ImGuiKey_Backspace);
    EXPECT_EQ(state.document.pages[0].objs.size(), 1u);
}

TEST_F(Fields, EscapeKeepsWhatWasTypedAsOneStep) {
    click("🔤 テキスト追加");
    const std::size_t steps = state.undo_stack.size();
    click_field("##text");
    h.type("、夏祭り");
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(typing());
    EXPECT_EQ(text_of(), "ここに文字を入力、夏祭り");
    EXPECT_EQ(state.selection, Selection{1});  // only the field let go
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    ASSERT_EQ(state.document.pages[0].objs.size(), 1u);
    EXPECT_EQ(text_of(), "ここに文字を入力");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Y);
    EXPECT_EQ(text_of(), "ここに文字を入力、夏祭り");
    // A number field the same.
    click_field("##幅:");
    h.type("321");
    h.press(ImGuiKey_Escape);
    EXPECT_FALSE(typing());
    EXPECT_FLOAT_EQ(obj().rect.w, 321);
}

TEST_F(Fields, EscapeDuringACompositionCancelsOnlyTheComposition) {
    click("🔤 テキスト追加");
    click_field("##text");
    h.type("あ");
    compose("なつ");
    h.press(ImGuiKey_Escape);
    EXPECT_TRUE(state.ime.composition.text.empty());
    EXPECT_TRUE(state.ime.reset_wanted);
    EXPECT_TRUE(typing());  // the field goes on
    EXPECT_EQ(text_of(), "ここに文字を入力あ");
    // What the input method sends for it on the reset is not typed.
    EXPECT_TRUE(input_method_committed(state.ime, "なつ", std::chrono::steady_clock::now()));
    h.type("い");
    EXPECT_EQ(text_of(), "ここに文字を入力あい");
}

TEST_F(Fields, EscapeDuringACompositionOnThePageCancelsOnlyTheComposition) {
    click("🔤 テキスト追加");
    h.frames(2);
    h.press(ImGuiKey_Enter);
    ASSERT_TRUE(editing(state.canvas.edit));
    compose("なつ");
    h.press(ImGuiKey_Escape);
    EXPECT_TRUE(editing(state.canvas.edit));
    EXPECT_TRUE(state.canvas.edit.preedit.empty());
    EXPECT_EQ(text_of(), "ここに文字を入力");
    h.press(ImGuiKey_Escape);  // now it ends, with what was typed
    EXPECT_FALSE(editing(state.canvas.edit));
    EXPECT_EQ(state.selection, Selection{1});
}

TEST_F(Fields, AClickElsewhereCommitsTheCompositionWhereItWasTyped) {
    click("🔤 テキスト追加");
    click_field("##text");
    h.press(ImGuiKey_End);
    compose("さくら");
    EXPECT_EQ(text_of(), "ここに文字を入力");
    // In the panel: X takes the keyboard, the text went into the text field.
    click_field("##X:");
    EXPECT_EQ(text_of(), "ここに文字を入力さくら");
    EXPECT_TRUE(state.ime.composition.text.empty());
    EXPECT_TRUE(state.ime.reset_wanted);
    EXPECT_TRUE(typing());
    const float x = obj().rect.x;
    // The input method's own commit, sent when it is reset, is dropped ...
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(input_method_committed(state.ime, "さくら", now));
    EXPECT_FLOAT_EQ(obj().rect.x, x);
    // ... once: later text is typed.
    EXPECT_FALSE(input_method_committed(state.ime, "さくら", now));
    h.press(ImGuiKey_Enter);

    // On the page, away from the box: the same, and the field lets go.
    state.ime.reset_wanted = false;
    click_field("##text");
    h.press(ImGuiKey_End);
    compose("はな");
    h.click_at(on_page(30, 30));
    h.frames(2);
    EXPECT_EQ(text_of(), "ここに文字を入力さくらはな");
    EXPECT_FALSE(typing());
    EXPECT_TRUE(state.ime.reset_wanted);
    EXPECT_TRUE(state.selection.empty());
}

// Another window takes the focus (as SDL reports it: the focus event, then
// the window's commit): the composition stays in its field.
TEST_F(Fields, LosingTheFocusCommitsTheComposition) {
    click("🔤 テキスト追加");
    click_field("##text");
    h.press(ImGuiKey_End);
    compose("ゆき");
    h.io().AddFocusEvent(false);
    commit_on_focus_lost(state.ime, std::chrono::steady_clock::now());
    h.frames(3);
    EXPECT_EQ(text_of(), "ここに文字を入力ゆき");
    EXPECT_TRUE(state.ime.reset_wanted);
    h.io().AddFocusEvent(true);
    h.type("!");
    EXPECT_EQ(text_of(), "ここに文字を入力ゆき!");
}

TEST_F(Fields, AClickElsewhereCommitsTheCompositionIntoTheBoxEditedOnThePage) {
    click("🔤 テキスト追加");
    h.frames(2);
    h.press(ImGuiKey_Enter);  // edits the selected box in place
    ASSERT_TRUE(editing(state.canvas.edit));
    const std::size_t steps = state.undo_stack.size();
    compose("まつり");
    h.click_at(on_page(30, 30));
    h.frames(2);
    EXPECT_FALSE(editing(state.canvas.edit));
    EXPECT_EQ(text_of(), "ここに文字を入力まつり");
    EXPECT_EQ(state.undo_stack.size(), steps + 1);
    // A new composition after the commit is no echo: its commit is typed.
    compose("まつり");
    EXPECT_FALSE(input_method_committed(state.ime, "まつり", std::chrono::steady_clock::now()));
}

// The number field selects its value when it starts: a composition shows in
// place of the selection it will replace, not after it.
TEST_F(Fields, ACompositionShowsInPlaceOfTheSelection) {
    insert_shape(state, ShapeKind::Rect);
    h.set_ui([this] {
        update_frame(state, fonts);
        draw_composition(state.ime.composition, state.text_field);
    });
    click_field("##X:");
    ASSERT_TRUE(typing());
    input_method_editing(state.ime, "３００", 0, 0);
    h.frame();
    const auto field = h.find("##X:");
    const float pad = ImGui::GetStyle().FramePadding.x;
    EXPECT_LT(ImGui::GetCurrentContext()->PlatformImeData.InputPos.x, field->min.x + pad + 3);
}

TEST(NumberFieldChars, FullWidthDigitsSignsAndPointsBecomeAscii) {
    const std::pair<char32_t, char32_t> cases[] = {
        {U'０', U'0'}, {U'５', U'5'}, {U'９', U'9'}, {U'＋', U'+'}, {U'－', U'-'}, {U'ー', U'-'}, {U'−', U'-'},
        {U'．', U'.'}, {U'，', U'.'}, {U'。', U'.'}, {U'、', U'.'}, {U'7', U'7'}, {U'あ', U'あ'}, {U'Ｘ', U'Ｘ'},
    };
    for (auto [in, out] : cases) EXPECT_EQ(number_field_char(in), out) << static_cast<unsigned>(in);
}

TEST_F(Fields, NumberFieldsTakeFullWidthNumbers) {
    insert_shape(state, ShapeKind::Rect);
    struct Case {
        const char* field;
        const char* typed;
        float R::*member;
        float expected;
    };
    const Case cases[] = {
        {"##X:", "３００", &R::x, 300},          {"##Y:", "－１２．５", &R::y, -12.5f},
        {"##幅:", "＋２５０，５", &R::w, 250.5f}, {"##高さ:", "ー４０。２５", &R::h, 40.25f},  // into the range: 5..2000
    };
    for (const Case& c : cases) {
        click_field(c.field);
        h.type(c.typed);
        h.press(ImGuiKey_Enter);
        EXPECT_FLOAT_EQ(obj().rect.*c.member, c.field == std::string("##高さ:") ? 5 : c.expected) << c.field;
    }
}

TEST_F(Fields, TabWithACompositionCommitsItAndMovesToTheNextField) {
    insert_shape(state, ShapeKind::Rect);
    const std::size_t steps = state.undo_stack.size();
    const R before = obj().rect;
    click_field("##X:");
    compose("１２０");
    h.press(ImGuiKey_Tab);
    h.frames(2);
    EXPECT_FLOAT_EQ(obj().rect.x, 120);
    EXPECT_TRUE(typing());
    EXPECT_EQ(ImGui::GetActiveID(), h.find("##Y:")->id);
    h.type("80");
    h.press(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(obj().rect.y, 80);
    // One step per field.
    EXPECT_EQ(state.undo_stack.size(), steps + 2);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_FLOAT_EQ(obj().rect.y, before.y);
    EXPECT_FLOAT_EQ(obj().rect.x, 120);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rect, before);
}

TEST_F(Fields, XTabYEnterIsOneStepPerField) {
    insert_shape(state, ShapeKind::Rect);
    const std::size_t steps = state.undo_stack.size();
    const R before = obj().rect;
    click_field("##X:");
    h.type("10");
    h.press(ImGuiKey_Tab);
    h.type("20");
    h.press(ImGuiKey_Tab);
    h.type("30");
    h.press(ImGuiKey_Enter);
    EXPECT_EQ(obj().rect, (R{10, 20, 30, before.h}));
    EXPECT_EQ(state.undo_stack.size(), steps + 3);
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rect, (R{10, 20, before.w, before.h}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rect, (R{10, before.y, before.w, before.h}));
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_EQ(obj().rect, before);
}

TEST_F(Fields, CtrlSInAFieldSavesWhatIsShownAndTheMarkFollowsTheFile) {
    TempDir dir("hm_fields_save_");
    insert_text_box(state);
    script.answers = {dir / "a.hmly"};
    click_field("##X:");
    h.type("123");
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);
    EXPECT_EQ(state.status, "保存しました: " + (dir / "a.hmly").string());
    EXPECT_FALSE(state.changed);
    auto saved = load_package(dir / "a.hmly");
    ASSERT_TRUE(saved);
    EXPECT_FLOAT_EQ(saved->pages.at(0).objs.at(0).rect.x, 123);
    // The field lets go: nothing changed since the save.
    h.press(ImGuiKey_Enter);
    h.frames(2);
    EXPECT_FALSE(state.changed);
    EXPECT_EQ(window_title(state).rfind("● ", 0), std::string::npos);
    request_close(state);
    EXPECT_EQ(state.close, CloseRequest::Confirmed);

    // Typing on after the save marks it again.
    state.close = CloseRequest::None;
    click_field("##text");
    h.type("!");
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);
    h.type("?");
    h.press(ImGuiKey_Escape);
    h.frames(2);
    EXPECT_TRUE(state.changed);
    EXPECT_EQ(std::get<TextBox>(load_package(dir / "a.hmly")->pages.at(0).objs.at(0).kind).text, "ここに文字を入力!");
}

// As in the window: the save runs in the background and its cover takes
// the keyboard from the field meanwhile.
TEST_F(Fields, CtrlSInAFieldWithTheSaveInTheBackground) {
    TempDir dir("hm_fields_save_bg_");
    insert_text_box(state);
    state.current_path = dir / "b.hmly";
    state.run_tasks_inline = false;
    click_field("##X:");
    h.type("250");
    h.press(ImGuiMod_Ctrl | ImGuiKey_S);
    for (int i = 0; i < 400 && busy(state); ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(busy(state));
    EXPECT_EQ(state.status, "保存しました: " + (dir / "b.hmly").string());
    h.press(ImGuiKey_Enter);
    h.frames(3);
    EXPECT_FALSE(state.changed);
    EXPECT_FLOAT_EQ(load_package(dir / "b.hmly")->pages.at(0).objs.at(0).rect.x, 250);
}

TEST_F(Fields, TheSavePromptAnswersEnterEscapeAndTab) {
    TempDir dir("hm_fields_prompt_");
    insert_text_box(state);
    request_close(state);
    h.frames(2);
    ASSERT_TRUE(shown("保存しない"));
    h.press(ImGuiKey_Escape);  // キャンセル
    EXPECT_EQ(state.close, CloseRequest::None);
    EXPECT_FALSE(shown("保存しない"));
    EXPECT_EQ(state.document.pages[0].objs.size(), 1u);  // the Escape did nothing else

    request_close(state);
    h.frames(2);
    h.press(ImGuiKey_Tab);  // 保存しない
    h.press(ImGuiKey_Tab);  // キャンセル
    h.press(ImGuiMod_Shift | ImGuiKey_Tab);
    h.press(ImGuiKey_Enter);
    EXPECT_EQ(state.close, CloseRequest::Confirmed);
    EXPECT_TRUE(script.asked.empty());

    state.close = CloseRequest::None;
    script.answers = {dir / "p.hmly"};
    request_close(state);
    h.frames(2);
    h.press(ImGuiKey_Enter);  // 保存, the first
    EXPECT_EQ(state.close, CloseRequest::Confirmed);
    EXPECT_TRUE(std::filesystem::exists(dir / "p.hmly"));
}

TEST_F(Fields, UndoingAnInsertLeavesNothingSelected) {
    click("🔤 テキスト追加");
    h.press(ImGuiMod_Ctrl | ImGuiKey_Z);
    EXPECT_TRUE(state.document.pages[0].objs.empty());
    EXPECT_TRUE(state.selection.empty());
    state.status = "before";
    click("🗑️ 削除");
    click("⬆️ 最前面へ");
    EXPECT_EQ(state.status, "before");
    EXPECT_EQ(state.redo_stack.size(), 1u);  // nothing recorded
    h.press(ImGuiMod_Ctrl | ImGuiKey_Y);
    EXPECT_EQ(state.document.pages[0].objs.size(), 1u);
}

// The scrolling area of the properties panel: nothing in it is wider than it.
bool panel_fits_its_content() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).starts_with("##properties/##properties_scroll") && w->Active)
        {
            EXPECT_LE(w->ContentSize.x, w->ContentRegionRect.GetWidth() + 0.5f);
            return w->ContentSize.x <= w->ContentRegionRect.GetWidth() + 0.5f;
        }
    ADD_FAILURE() << "no properties panel";
    return false;
}

TEST(PanelHeadings, NoSpaceBeforeTheSuffix) {
    Shape round;
    round.kind = ShapeKind::RoundRect;
    EXPECT_EQ(object_heading(Obj{1, R{}, TextBox{}}), "テキストの設定");
    EXPECT_EQ(object_heading(Obj{1, R{}, round}), "角丸四角形の設定");
    EXPECT_EQ(object_heading(Obj{1, R{}, Line{}}), "線の設定");
}

TEST_F(Fields, HeadingsFitThePanel) {
    for (int i = 0; i < 144; ++i) insert_shape(state, ShapeKind::Rect);
    select_all(state);
    h.frames(3);
    EXPECT_TRUE(panel_fits_its_content());
    for (float width : {300.0f, 240.0f}) {
        ImGui::SetWindowSize("##properties", ImVec2(width, 600));
        h.frames(3);
        EXPECT_TRUE(panel_fits_its_content()) << width;
    }
}

}  // namespace

namespace {

using namespace hm;
using hm::test_support::UiHarness;

// A section's strong label in the ribbon ("【配置・順序】") never ends a line
// with its tools on the next: its first tool stands right of it, at every
// window width from the smallest up.
TEST(RibbonLabels, StayWithTheirFirstTool) {
    struct Section {
        RibbonTab tab;
        const char* label;
        const char* first;
    };
    const Section sections[] = {{RibbonTab::Home, "【挿入】", "🔤 テキスト追加"},
                                {RibbonTab::Home, "【配置・順序】", "⬆️ 最前面へ"},
                                {RibbonTab::PageDesign, "【用紙サイズ】", "A4 (210×297mm)"},
                                {RibbonTab::PageDesign, "【用紙の向き】", "↕️ 縦向き"}};
    for (float width = 960; width <= 1600; width += 8) {
        hm::test_app::DialogScript script;
        AppState state = hm::test_app::scripted_state(script);
        UiFonts fonts;
        UiHarness h{[&] { update_frame(state, fonts); }, ImVec2(width, 700)};
        ASSERT_NE(h.font(), nullptr);
        fonts = UiFonts{h.font(), h.font(), 16, 21};
        apply_ui_style();
        for (const Section& s : sections) {
            state.ribbon_tab = s.tab;
            h.frames(2);
            const auto first = h.find(s.first);
            ASSERT_TRUE(first) << s.first;
            ImGui::PushFont(fonts.bold, 0.0f);
            const float label = ImGui::CalcTextSize(s.label).x;
            ImGui::PopFont();
            EXPECT_GT(first->min.x, label) << s.label << " at " << width;
        }
    }
}

}  // namespace
