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
