// Text boxes of several character styles, laid out with real Debian fonts.
// BIZ UDGothic is monospaced: an ASCII character advances half the size and
// a Japanese one the size, exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/layout.h"
#include "line_text.h"
#include "support/test_support.h"

using namespace hm;
using test::line_text;

namespace {

const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-gothic",
                                         "/usr/share/fonts/truetype/dejavu"});
    return *reg;
}

struct RunSpec {
    std::string text;
    float size = 0;  // 0: the box's
    float tracking = 0;
    bool red = false;
};

// A box of size 10 in BIZ UDGothic whose text is the runs joined.
TextBox styled(const std::vector<RunSpec>& runs, float tracking = 0) {
    TextBox b;
    b.font = "BIZ UDGothic";
    b.size = 10;
    b.padding = 0;
    b.line_gap = 1.3f;
    b.tracking = tracking;
    b.text.clear();
    for (const RunSpec& s : runs) {
        TextRun r;
        r.text = s.text;
        if (s.size > 0) r.size = s.size;
        if (s.tracking != 0) r.tracking = s.tracking;
        if (s.red) r.color = Rgba{255, 0, 0, 255};
        b.text += s.text;
        b.runs.push_back(r);
    }
    return b;
}

std::vector<std::string> texts(const TextLayout& lay) {
    std::vector<std::string> out;
    for (const auto& l : lay.lines) out.push_back(line_text(l));
    return out;
}

// Every glyph's x along its line, line by line.
std::vector<std::vector<float>> xs(const TextLayout& lay) {
    std::vector<std::vector<float>> out;
    for (const auto& l : lay.lines) {
        out.emplace_back();
        for (const auto& r : l.runs)
            for (const auto& g : r.glyphs) out.back().push_back(g.x);
    }
    return out;
}

}  // namespace

TEST(RichTextLayout, LinesOfSeveralStyles) {
    struct Case {
        const char* name;
        std::vector<RunSpec> runs;
        float box_tracking;
        float width;
        std::vector<std::string> lines;
        std::vector<std::vector<float>> x;  // empty: not checked
        std::vector<float> widths;          // empty: not checked
    };
    const std::vector<Case> cases = {
        // A 20 pt word after 10 pt text: its glyphs advance at its own size.
        {"mixed sizes", {{"全品 "}, {"30%OFF", 20}}, 0, 200, {"全品 30%OFF"},
         {{0, 10, 20, 25, 35, 45, 55, 65, 75}}, {85}},
        // Letter spacing after every character but the line's last.
        {"box tracking", {{"ABC"}}, 100, 200, {"ABC"}, {{0, 6, 12}}, {17}},
        {"run tracking", {{"A"}, {"B", 0, 200}, {"C"}}, 0, 200, {"ABC"}, {{0, 5, 12}}, {17}},
        // ッ may not start a line, though it is a run of its own.
        {"kinsoku at a run boundary", {{"あいうえ"}, {"ッ", 0, 0, true}}, 0, 40, {"あいう", "えッ"}, {}, {}},
        // 。 hangs past the end in its own run.
        {"hanging mark in its own run", {{"あいう"}, {"。", 0, 0, true}}, 0, 30, {"あいう。"}, {}, {}},
        // A word across two runs of two sizes is not split.
        {"word across runs", {{"aa bb"}, {"bb", 14}}, 0, 30, {"aa", "bbbb"}, {{0, 5}, {0, 5, 10, 17}}, {}},
        // A wider run breaks the line sooner.
        {"large run wraps", {{"あい"}, {"うえ", 20}}, 0, 50, {"あいう", "え"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextBox b = styled(c.runs, c.box_tracking);
        const TextLayout lay = layout_text_box(b, R{0, 0, c.width, 400}, debian_fonts());
        EXPECT_EQ(texts(lay), c.lines);
        if (!c.x.empty()) {
            const auto got = xs(lay);
            ASSERT_EQ(got.size(), c.x.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].size(), c.x[i].size()) << "line " << i;
                for (std::size_t k = 0; k < got[i].size(); ++k) EXPECT_NEAR(got[i][k], c.x[i][k], 0.01f) << i << ":" << k;
            }
        }
        for (std::size_t i = 0; i < c.widths.size(); ++i) EXPECT_NEAR(lay.lines[i].width, c.widths[i], 0.01f);
    }
}

TEST(RichTextLayout, RunsCarryTheirSizeAndColourOnOneBaseline) {
    const TextLayout lay =
        layout_text_box(styled({{"全品 "}, {"30%", 20, 0, true}, {"OFF"}}), R{0, 0, 300, 100}, debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    const auto& runs = lay.lines[0].runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].size, 10.0f);
    EXPECT_FALSE(runs[0].color.has_value());
    EXPECT_EQ(runs[1].size, 20.0f);
    ASSERT_TRUE(runs[1].color.has_value());
    EXPECT_EQ(*runs[1].color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(runs[2].size, 10.0f);
    // Ascent from the largest run: the baseline sits lower than a 10 pt line's.
    const TextLayout plain = layout_text_box(styled({{"全品 30%OFF"}}), R{0, 0, 300, 100}, debian_fonts());
    const LoadedFace& face = *runs[0].face;
    EXPECT_NEAR(lay.lines[0].baseline - plain.lines[0].baseline, (13.0f + 20 * face.ascender - 20 * (face.ascender - face.descender) / 2) -
                                                                   (6.5f + 10 * face.ascender - 10 * (face.ascender - face.descender) / 2),
                0.01f);
}

// Each character takes its own run's style, for runs long and short of
// one-, two- and three-byte characters; runs that split a character or hold
// bytes that are no UTF-8 lay out without a fault.
TEST(RichTextLayout, EveryCharacterTakesItsRunsSize) {
    const TextLayout lay = layout_text_box(
        styled({{"price ¥980 "}, {"税込価格です。", 20}, {"x"}, {"abcdefghijklmnop", 14}, {"é"}}), R{0, 0, 2000, 100},
        debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    std::string sizes;
    for (const GlyphRun& r : lay.lines[0].runs)
        for (std::size_t i = 0; i < r.glyphs.size(); ++i) sizes += r.size == 10 ? 'a' : r.size == 20 ? 'b' : 'c';
    EXPECT_EQ(sizes, std::string(11, 'a') + std::string(7, 'b') + "a" + std::string(16, 'c') + "a");

    for (const auto& runs : std::vector<std::vector<RunSpec>>{
             {{"\xE3\x81"}, {"\x82", 20}, {"い"}},         // あ split between two runs
             {{"ab\xFF\xFE" "cd"}, {"\xC3", 20}, {"あ\x80"}},  // bytes that start or continue nothing
         }) {
        const TextLayout odd = layout_text_box(styled(runs), R{0, 0, 300, 100}, debian_fonts());
        ASSERT_EQ(odd.lines.size(), 1u);
        std::size_t glyphs = 0;
        for (const GlyphRun& r : odd.lines[0].runs) glyphs += r.glyphs.size();
        EXPECT_GT(glyphs, 0u);
    }
}

TEST(RichTextLayout, EachLineTakesThePitchOfItsLargestSize) {
    // Lines of 10, 10 with a 30 pt word, 10, 10: 13, 39, 13 apart at their tops.
    const TextBox b = styled({{"あ\nい"}, {"大", 30}, {"\nう\nえ"}});
    const TextLayout lay = layout_text_box(b, R{0, 0, 300, 400}, debian_fonts());
    ASSERT_EQ(lay.lines.size(), 4u);
    const LoadedFace& face = *lay.lines[0].runs[0].face;
    const float mid = (face.ascender + face.descender) / 2;  // baseline below the middle of the pitch, per em
    auto top = [&](std::size_t i, float size) { return lay.lines[i].baseline - (1.3f * size / 2 + mid * size); };
    EXPECT_NEAR(top(0, 10), 0, 0.01f);
    EXPECT_NEAR(top(1, 30), 13, 0.01f);
    EXPECT_NEAR(top(2, 10), 13 + 39, 0.01f);
    EXPECT_NEAR(top(3, 10), 13 + 39 + 13, 0.01f);
}

TEST(RichTextLayout, FallbackCharacterInsideAStyledRun) {
    // 🍣 is in no face of the box: the configuration's fallback sets it at the run's size.
    TextBox b = styled({{"寿司"}, {"🍣", 30, 0, true}, {"です"}});
    const TextLayout lay = layout_text_box(b, R{0, 0, 300, 100}, font_registry());
    ASSERT_EQ(lay.lines.size(), 1u);
    bool seen = false;
    for (const GlyphRun& run : lay.lines[0].runs)
        for (const PlacedGlyph& g : run.glyphs)
            if (g.ch == U'🍣') {
                seen = true;
                EXPECT_FALSE(glyph_missing(g));
                EXPECT_EQ(run.size, 30.0f);
                EXPECT_TRUE(run.color.has_value());
                EXPECT_NEAR(g.advance, 30.0f * run.face->advance_units(g.glyph_id) / run.face->units_per_em, 0.01f);
                EXPECT_NE(run.face, lay.lines[0].runs.front().face);
            }
    EXPECT_TRUE(seen);
}

TEST(RichTextLayout, RubyReadingTakesHalfItsStyledBase) {
    const TextBox b = styled({{"｜全品《ぜんぴん》", 20, 0, true}, {"です"}});
    const TextLayout lay = layout_text_box(b, R{0, 0, 300, 100}, debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_EQ(line_text(lay.lines[0]), "全品です");
    ASSERT_EQ(lay.lines[0].ruby.size(), 1u);
    for (const GlyphRun& run : lay.lines[0].ruby[0].runs)
        for (const GlyphPlace& p : run.places) EXPECT_EQ(p.size, 10.0f);
    ASSERT_GE(lay.lines[0].runs.size(), 2u);
    EXPECT_EQ(lay.lines[0].runs[0].size, 20.0f);
    EXPECT_TRUE(lay.lines[0].runs[0].color.has_value());
    EXPECT_EQ(lay.lines[0].runs.back().size, 10.0f);
    // The base's glyphs advance at 20 pt, the rest at 10.
    EXPECT_NEAR(lay.lines[0].runs.back().glyphs.front().x, 40.0f, 0.01f);
}

TEST(RichTextLayout, VerticalColumnIsAsWideAsItsLargestRun) {
    TextBox b = styled({{"あい\n"}, {"う", 30}, {"え\nお"}});
    b.writing_mode = WritingMode::Vertical;
    const TextLayout lay = layout_text_box(b, R{0, 0, 300, 300}, debian_fonts());
    ASSERT_EQ(lay.lines.size(), 3u);
    // Centres from the right edge: 13 / 2, then 13 + 39 / 2, then 13 + 39 + 13 / 2.
    EXPECT_NEAR(lay.lines[0].x, 300 - 6.5f, 0.01f);
    EXPECT_NEAR(lay.lines[1].x, 300 - 13 - 19.5f, 0.01f);
    EXPECT_NEAR(lay.lines[2].x, 300 - 13 - 39 - 6.5f, 0.01f);
    ASSERT_FALSE(lay.lines[1].runs.empty());
    EXPECT_EQ(lay.lines[1].runs[0].places[0].size, 30.0f);
    // The 10 pt え stands below the 30 pt う.
    EXPECT_NEAR(lay.lines[1].runs.back().glyphs.back().x, 30.0f, 0.01f);
}

TEST(RichTextLayout, WithoutRunsTheLayoutIsTheSame) {
    TextBox plain = styled({{"本日限りの特別セール。お買い得です"}});
    TextBox none = plain;
    none.runs.clear();
    const TextLayout a = layout_text_box(plain, R{0, 0, 60, 200}, debian_fonts());
    const TextLayout b = layout_text_box(none, R{0, 0, 60, 200}, debian_fonts());
    EXPECT_EQ(texts(a), texts(b));
    EXPECT_EQ(xs(a), xs(b));
    for (std::size_t i = 0; i < a.lines.size() && i < b.lines.size(); ++i)
        EXPECT_EQ(a.lines[i].baseline, b.lines[i].baseline);
}

TEST(RichTextLayout, AHundredThousandStylesAreLaidOutPromptly) {
    // Every character a size of its own: the styles past the bound take the first.
    TextBox b;
    b.font = "BIZ UDGothic";
    b.size = 10;
    b.text.clear();
    for (int i = 0; i < 100000; ++i) {
        TextRun r;
        r.text = "a";
        r.size = 5.0f + static_cast<float>(i % 5000) * 0.01f;
        b.text += "a";
        b.runs.push_back(r);
    }
    const TextLayout lay = layout_text_box(b, R{0, 0, 300, 100000}, debian_fonts());
    std::size_t glyphs = 0;
    for (const auto& l : lay.lines)
        for (const auto& r : l.runs) glyphs += r.glyphs.size();
    EXPECT_EQ(glyphs, 100000u);
    EXPECT_EQ(lay.lines.front().runs.front().size, 5.0f);
}
