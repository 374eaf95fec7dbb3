/*
 * Checks the change of paragraph marks to line feeds twice: on literal strings given straight to
 * the helper, and on the text boxes extracted from a sample publication. The second test also
 * demands a box with several lines, because text without a single break would pass the search for
 * '\r' and prove nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"

using namespace hm;

TEST(PubParagraphs, CarriageReturnsBecomeLineFeeds) {
    // A CR LF pair is one break, but two CRs in a row are two, so "a\r\rb" keeps its empty line as
    // "a\n\nb".
    const struct {
        std::u32string in, out;
    } cases[] = {
        {U"one\rtwo", U"one\ntwo"},
        {U"one\r\ntwo", U"one\ntwo"},
        {U"one\ntwo", U"one\ntwo"},
        {U"a\r\rb", U"a\n\nb"},
        {U"end\r", U"end\n"},
        {U"価格\r500円", U"価格\n500円"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pub_detail::paragraphs_with_line_feeds(c.in), c.out) << encode_utf8(c.in);
}

// Publisher's own paragraph marks must not reach the page as missing glyphs.
TEST(PubParagraphs, ExtractedBoxesHoldNoCarriageReturn) {
    auto result = extract_publisher(std::string(HM_CORPUS_DIR) + "/pub/Sample.pub");
    ASSERT_TRUE(result) << result.error().text;
    int multi_line = 0;
    for (const Obj& o : result->doc.pages[0].objs)
        if (const auto* box = std::get_if<TextBox>(&o.kind)) {
            EXPECT_EQ(box->text.find('\r'), std::string::npos) << box->text;
            if (box->text.find('\n') != std::string::npos) ++multi_line;
        }
    EXPECT_GT(multi_line, 0);
}
