// The input method's composition: whole text, cursor and segment.
#include <gtest/gtest.h>

#include "app/composition.h"

namespace {

using namespace hm;

TEST(Composition, KeepsTheWholeTextCursorAndSegment) {
    Composition c;
    // Longer than SDL's 31-byte pieces: kept whole.
    const std::string long_text = "とうきょうとっきょきょかきょくへのしんせいしょ";
    composition_edit(c, long_text, 23, 0);
    EXPECT_EQ(c.text, long_text);
    EXPECT_EQ(c.cursor, 23);
    EXPECT_EQ(composition_segment(c).begin, long_text.size());
    EXPECT_EQ(composition_segment(c).end, long_text.size());

    // Converting: the cursor at the segment, in characters; bytes for drawing.
    composition_edit(c, "今日は天気が良いので", 3, 3);
    const ByteRange seg = composition_segment(c);
    EXPECT_EQ(c.text.substr(seg.begin, seg.end - seg.begin), "天気が");
    // Out-of-range numbers from the input method stay inside the text.
    composition_edit(c, "さくら", 2, 9);
    EXPECT_EQ(c.text.substr(composition_segment(c).begin), "ら");
    EXPECT_EQ(composition_segment(c).end, c.text.size());
    composition_edit(c, "さくら", -4, -1);
    EXPECT_EQ(c.cursor, 0);
    EXPECT_EQ(c.segment_length, 0);

    // An empty text, or a commit, ends it.
    composition_edit(c, "", 0, 0);
    EXPECT_TRUE(c.text.empty());
    composition_edit(c, "さくら", 3, 0);
    composition_clear(c);
    EXPECT_TRUE(c.text.empty());
    EXPECT_EQ(c.cursor, 0);
}

}  // namespace

namespace {

using namespace hm;

// Every byte 10 wide: the numbers read as characters.
float tens(std::string_view s) { return 10.0f * static_cast<float>(s.size()); }

TEST(FieldComposition, InsertedAtTheCursorAndScrolledIntoView) {
    Composition c;
    composition_edit(c, "XY", 2, 0);
    FieldComposition f = field_composition("abcdef", 3, c, 0, 100, tens);
    EXPECT_EQ(f.text, "abcXYdef");  // what follows the cursor moves on
    EXPECT_EQ(f.begin, 3u);
    EXPECT_EQ(f.end, 5u);
    EXPECT_EQ(f.shift, 0.0f);
    // Its end past the field's width: the text moves left just enough.
    EXPECT_EQ(field_composition("abcdef", 3, c, 0, 40, tens).shift, 10.0f);
    // On a later line of a field scrolled 5 already.
    EXPECT_EQ(field_composition("l1\nabc", 6, c, -5, 40, tens).shift, 5.0f);
    // Longer than the field: the converting segment stays in view.
    composition_edit(c, "0123456789", 0, 2);
    EXPECT_EQ(field_composition("ab", 2, c, 0, 50, tens).shift, 20.0f);
    composition_edit(c, "0123456789", 8, 2);
    EXPECT_EQ(field_composition("ab", 2, c, 0, 50, tens).shift, 70.0f);
    // A cursor past the text's end is taken as its end.
    EXPECT_EQ(field_composition("ab", 99, c, 0, 500, tens).text, "ab0123456789");
}

}  // namespace

namespace {

using namespace hm;
using Clock = InputMethod::Clock;

// The input method's own commit of a composition the window committed or
// cancelled is dropped once, soon after, and only when it is that text.
TEST(InputMethodEcho, DroppedOnlyOnceSoonAfterAndWhenItMatches) {
    const Clock::time_point t0{};
    struct Case {
        const char* name;
        std::string committed;
        Clock::duration later;
        bool edit_between;
        bool dropped;
    };
    const Case cases[] = {
        {"its echo", "さくら", std::chrono::milliseconds(50), false, true},
        {"other text", "さく", std::chrono::milliseconds(50), false, false},
        {"too late", "さくら", std::chrono::milliseconds(1500), false, false},
        {"after a new composition", "さくら", std::chrono::milliseconds(50), true, false},
    };
    for (const Case& c : cases) {
        InputMethod ime;
        input_method_editing(ime, "さくら", 3, 0);
        EXPECT_EQ(commit_composition(ime, t0), "さくら") << c.name;
        EXPECT_TRUE(ime.reset_wanted) << c.name;
        EXPECT_TRUE(ime.composition.text.empty()) << c.name;
        if (c.edit_between) input_method_editing(ime, "さくら", 3, 0);
        input_method_editing(ime, "", 0, 0);  // the reset ends the composition first
        EXPECT_EQ(input_method_committed(ime, c.committed, t0 + c.later), c.dropped) << c.name;
        EXPECT_FALSE(input_method_committed(ime, "さくら", t0 + c.later)) << c.name << ": only once";
    }
    // Nothing open: nothing committed, no reset.
    InputMethod idle;
    EXPECT_EQ(commit_composition(idle, t0), "");
    cancel_composition(idle, t0);
    EXPECT_FALSE(idle.reset_wanted);
    EXPECT_FALSE(input_method_committed(idle, "", t0));
}

}  // namespace
