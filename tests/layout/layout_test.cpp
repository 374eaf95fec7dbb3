// Text layout with real Debian fonts. BIZ UDGothic is monospaced: at size 10
// an ASCII character advances 5 points and a Japanese one 10, exactly, which
// keeps the widths in these tables easy to follow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "layout/breaks.h"
#include "layout/layout.h"
#include "line_text.h"
#include "base/utf8.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;
using test::line_text;

namespace {

// The folders are scanned on the first call and the registry is kept in a function static, so the
// tests that call this share one registry and the returned reference stays valid between them.
const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-gothic",
                                         "/usr/share/fonts/truetype/dejavu"});
    return *reg;
}

std::vector<std::string> texts(const TextLayout& lay) {
    std::vector<std::string> out;
    for (const auto& l : lay.lines) out.push_back(line_text(l));
    return out;
}

// With no padding the frame's width is the line length itself, and a line gap of 1.0 makes lines
// one em apart: frame(30) holds three Japanese characters at size 10.
TextBox box_of(const std::string& text, const std::string& font = "BIZ UDGothic", float size = 10,
               float padding = 0) {
    TextBox b;
    b.text = text;
    b.font = font;
    b.size = size;
    b.padding = padding;
    b.line_gap = 1.0f;
    return b;
}

// The origin is deliberately not zero. Expected positions in the geometry tests leave it out (a
// left-aligned line with padding 4 has x 4, not 127), so adding the frame's origin to line
// positions would fail them.
R frame(float w, float h = 100) { return R{123, 456, w, h}; }

// Every line: runs non-empty, glyph x the running sum, width the total;
// where punctuation closes up, a glyph starts earlier by at most half its
// advance (the blank it gives up) and never before the one ahead of it.
void expect_consistent(const TextLayout& lay) {
    for (const auto& line : lay.lines) {
        // x is where the next glyph would start with no closing up. last starts far below zero
        // because a line's first glyph may have a negative x, as an opening bracket that gives up
        // its leading blank does.
        float x = 0, last = -1e9f;
        for (const auto& run : line.runs) {
            EXPECT_FALSE(run.glyphs.empty());
            EXPECT_TRUE(run.face);
            for (const auto& g : run.glyphs) {
                EXPECT_LE(g.x, x);
                EXPECT_GE(g.x, x - g.advance * 0.5f - 1e-4f);
                // Strictly greater, so a zero-advance glyph followed by another at the same x
                // fails here; use this helper on text without such characters.
                EXPECT_GT(g.x, last);
                last = g.x;
                // Continues from the glyph's actual start, not from a plain sum of advances, so
                // one closed-up mark shifts what is expected of the glyphs after it. In あ」「い the 「
                // starts at 15 instead of 20, and い is then expected at 25.
                x = g.x + g.advance;
            }
        }
        EXPECT_LE(line.width, x + 1e-4f);
        EXPECT_GE(line.width, x - 5.0f);  // a closing mark's blank at the line end, at size 10
    }
}

}  // namespace

TEST(LineStartForbidden, IsTheFortySevenCharactersInOrder) {
    // The size counts UTF-8 bytes: 39 characters of three bytes and 8 ASCII ones give 117 + 8 =
    // 125.
    EXPECT_EQ(LINE_START_FORBIDDEN.size(), 125u);
    EXPECT_EQ(LINE_START_FORBIDDEN,
              "、。，．,.!?！？）)]」』】〕〉》ー～ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ々・：；:;");
}

// Each line-filling rule, one row per situation.
TEST(LineFilling, Rules) {
    // font and padding come last and have defaults, so a row names them only when it departs from
    // BIZ UDGothic without padding. lines holds the text left after breaking, with trimmed spaces
    // and line ends gone.
    struct Case {
        const char* name;
        const char* text;
        float width;
        std::vector<std::string> lines;
        const char* font = "BIZ UDGothic";
        float padding = 0;
    };
    // Widths follow from 5 per ASCII and 10 per Japanese character. "ab cdeあ" at 25: "ab cde"
    // needs 30, so the break falls at the space and "cdeあ" fills 15 + 10 = 25. "abcd  efgh" at 20:
    // the first space overflows and vanishes, the second starts a line, "efgh" would end at 25 and
    // is carried on, and trimming leaves that middle line empty. With width 10 and padding 5 the
    // inner width is 0, yet each line still takes one character.
    const Case cases[] = {
        {"empty text is one empty line", "", 100, {""}},
        {"final line feed leaves an empty paragraph", "abc\n", 100, {"abc", ""}},
        {"lone line feed", "\n", 100, {"", ""}},
        {"CR LF pairs", "a\r\n\r\nb", 100, {"a", "", "b"}},
        {"every trailing CR goes", "a\r\r\r\nb\r", 100, {"a", "b"}},
        {"inner CR stays", "a\rb", 100, {"a\rb"}},
        {"exact fit keeps the last character", "あいう", 30, {"あいう"}},
        {"a hair less does not", "あいう", 29.99f, {"あい", "う"}},
        {"。 hangs past the edge", "あいう。え", 30, {"あいう。", "え"}},
        // Only 、 may hang: the closing brackets take う along (追い出し), and the
        // marks close up to one em and a half.
        {"closing marks push the character before them on", "あいう」』、え", 30, {"あい", "う」』、", "え"}},
        {"hanging mark on an empty line", "あいう\n。", 30, {"あいう", "。"}},
        {"an opening bracket that does not fit starts the line", "あいう「え", 30, {"あいう", "「え"}},
        {"an opening bracket never ends a line", "あい「う", 30, {"あい", "「う"}},
        {"word carried, space before it trimmed", "hello world", 40, {"hello", "world"}},
        {"nine characters do not fit", "hello world", 44.99f, {"hello", "world"}},
        {"30-letter word breaks at the first letter that does not fit", "abcdefghijklmnopqrstuvwxyzabcd", 50,
         {"abcdefghij", "klmnopqrst", "uvwxyzabcd"}},
        {"overflowing space vanishes", "abcd efgh", 20, {"abcd", "efgh"}},
        {"space overflowing at the end leaves an empty line", "abcd ", 20, {"abcd", ""}},
        // Latin and Japanese may part where Unicode's rules let them.
        {"Japanese after a whole Latin word starts the line", "ab cdあ", 25, {"ab cd", "あ"}},
        {"Japanese after a Latin word part takes it along", "ab cdeあ", 25, {"ab", "cdeあ"}},
        {"digits stay with digits", "x 2026年", 30, {"x 2026", "年"}},
        {"Latin after Japanese breaks plainly", "あいうabc", 30, {"あいう", "abc"}},
        {"a Latin period does not hang: its word moves", "ab cd.", 25, {"ab", "cd."}},
        {"comma hangs, next word starts the line", "ab,cd", 15, {"ab,", "cd"}},
        {"hyphen is not a word character", "ab-cdef", 25, {"ab-", "cdef"}},
        {"two spaces: the carried word leaves an empty line", "abcd  efgh", 20, {"abcd", "", "efgh"}},
        {"box narrower than padding and size holds one character", "あいう", 10, {"あ", "い", "う"}, "BIZ UDGothic",
         5},
        {"a character wider than the line stands alone", "\u2031a", 10, {"\u2031", "a"}, "DejaVu Sans"},
        {"NaN width gives the size as the available width", "あい", std::numeric_limits<float>::quiet_NaN(),
         {"あ", "い"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox b = box_of(c.text, c.font, 10, c.padding);
        TextLayout lay = layout_text_box(b, frame(c.width), debian_fonts());
        EXPECT_EQ(texts(lay), c.lines);
        expect_consistent(lay);
    }
}

// An empty line has no runs at all rather than one run without glyphs, which agrees with the check
// in expect_consistent that a run is never empty.
TEST(LineFilling, EmptyTextIsOneLineWithNoRuns) {
    TextLayout lay = layout_text_box(box_of(""), frame(100), debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_TRUE(lay.lines[0].runs.empty());
    EXPECT_EQ(lay.lines[0].width, 0.0f);
}

TEST(LineFilling, HangingLineIsWiderThanTheBox) {
    TextLayout lay = layout_text_box(box_of("あいう。え"), frame(30), debian_fonts());
    ASSERT_EQ(lay.lines.size(), 2u);
    // The width counts the hanging mark: four characters of 10 in a 30-wide frame. Code that
    // compares a line's width with the frame must allow for this.
    EXPECT_EQ(lay.lines[0].width, 40.0f);
}

// Only 、。，． and their half-width forms hang; a character that may not
// start a line takes the one before it along (追い出し); any other moves to
// the next line, alone or, where Unicode's rules keep it to what precedes
// (combining marks, joiners), with the character before it.
TEST(LineFilling, EveryBmpCharacterAgainstTheRules) {
    const FontRegistry& reg = debian_fonts();
    TextBox b = box_of("");
    std::size_t hung = 0, pushed = 0;
    for (char32_t c = 1; c < 0x10000; ++c) {
        // Line ends are handled as paragraph breaks, so they would not land at the end of the full
        // line, and surrogates have no valid UTF-8 form.
        if (c == U'\n' || c == U'\r' || (c >= 0xD800 && c <= 0xDFFF)) continue;
        std::string ch;
        append_utf8(ch, c);
        b.text = "あいう" + ch;
        TextLayout lay = layout_text_box(b, frame(30), reg);
        // The order of the branches matters: hanging marks are in the line-start set too, so
        // asking line_start_forbidden first would expect 、 to take う to the next line instead of
        // staying on the first.
        if (layout_detail::hangs(c)) {
            ++hung;
            ASSERT_EQ(lay.lines.size(), 1u) << std::hex << (unsigned)c;
        } else if (layout_detail::line_start_forbidden(c)) {
            ++pushed;
            // Three kana already fill the 30, so the fourth character cannot fit, and う has to go
            // with it to keep it from starting the second line.
            ASSERT_EQ(texts(lay), (std::vector<std::string>{"あい", "う" + ch})) << std::hex << (unsigned)c;
        } else if (c == U' ') {
            ASSERT_EQ(texts(lay), (std::vector<std::string>{"あいう", ""}));  // the space overflows and goes
        } else if (lay.lines.size() == 1) {
            // Only a zero-width character still fits the full line.
            ASSERT_EQ(lay.lines[0].runs.back().glyphs.back().advance, 0.0f) << std::hex << (unsigned)c;
        } else {
            ASSERT_EQ(lay.lines.size(), 2u) << std::hex << (unsigned)c;
            const std::string second = line_text(lay.lines[1]);
            // Both outcomes are accepted because which one applies depends on Unicode's line
            // breaking rules for the character, and this loop does not work them out again.
            ASSERT_TRUE(second == ch || second == "う" + ch) << std::hex << (unsigned)c;
        }
    }
    // The loop picks its branch with the same functions it is testing, so a character wrongly
    // added to or dropped from a set could still pass inside it. These totals catch that; a
    // deliberate change to either set has to update them.
    EXPECT_EQ(hung, 6u);
    EXPECT_EQ(pushed, 103u - 6u);  // the set less the marks that hang
}

TEST(Geometry, HorizontalAlignment) {
    struct Case {
        HAlign align;
        const char* text;
        float width, padding, x;
    };
    // "ab" is 10 wide in an inner width of 100 - 2 * 4 = 92, so centring gives 4 + 41 = 45 and
    // right alignment 86. In the narrow box the inner width is 0 and x may fall to 0 or -5. For
    // あいう。 only the 30 before the mark is aligned; counting the mark would give -10 on the right
    // and -5 in the centre.
    const Case cases[] = {
        {HAlign::Left, "ab", 100, 4, 4},
        {HAlign::Center, "ab", 100, 4, 4 + (92 - 10) * 0.5f},
        {HAlign::Right, "ab", 100, 4, 96 - 10},
        // Against the inner width even when it is below the size.
        {HAlign::Center, "あ", 10, 5, 5 + (0 - 10) * 0.5f},
        {HAlign::Right, "あ", 10, 5, 5 + 0 - 10},
        // A hanging mark stands outside the edge the line is aligned to.
        {HAlign::Right, "あいう。", 30, 0, 0},
        {HAlign::Center, "あいう。", 30, 0, 0},
    };
    for (const auto& c : cases) {
        TextBox b = box_of(c.text, "BIZ UDGothic", 10, c.padding);
        b.halign = c.align;
        TextLayout lay = layout_text_box(b, frame(c.width), debian_fonts());
        ASSERT_EQ(lay.lines.size(), 1u);
        EXPECT_FLOAT_EQ(lay.lines[0].x, c.x) << c.text << " " << static_cast<int>(c.align);
    }
}

TEST(Geometry, VerticalPlacement) {
    // The face's ascent and descent in units of a 2048 em, scaled to size 10. Since 1802 + 246 =
    // 2048, ascent - descent is exactly 10, the same as the size.
    const float ascent = 1802.0f / 2048 * 10, descent = -246.0f / 2048 * 10;
    struct Case {
        const char* name;
        VAlign align;
        float line_gap, frame_h, padding;
        const char* text;
        std::vector<float> baselines;
    };
    // The line height less the glyph height, half of it above the text: 2.5 for a line gap of 1.5
    // and 0 for 1.0.
    const float hl15 = (15 - (ascent - descent)) * 0.5f;
    const float hl10 = (10 - (ascent - descent)) * 0.5f;
    // The last number in each baseline is the top of that line. Two lines of 15 make a block of 30
    // in an inner height of 92: middle starts at 4 + 31 = 35, bottom at 4 + 62 = 66. Three lines
    // of 10 in a height of 20 start at -5 or -10, not held to the top edge. Gaps of 0.2 and NaN
    // both act as 0.5, so the lines stand 5 apart and the half leading is -2.5.
    const Case cases[] = {
        {"top", VAlign::Top, 1.5f, 100, 4, "a\nb", {ascent + hl15 + 4, ascent + hl15 + 19}},
        {"middle", VAlign::Middle, 1.5f, 100, 4, "a\nb", {ascent + hl15 + 35, ascent + hl15 + 50}},
        {"bottom", VAlign::Bottom, 1.5f, 100, 4, "a\nb", {ascent + hl15 + 66, ascent + hl15 + 81}},
        // Three lines in a box two lines high start above the top edge.
        {"middle overflow", VAlign::Middle, 1.0f, 20, 0, "a\nb\nc",
         {ascent + hl10 - 5, ascent + hl10 + 5, ascent + hl10 + 15}},
        {"bottom overflow", VAlign::Bottom, 1.0f, 20, 0, "a\nb\nc",
         {ascent + hl10 - 10, ascent + hl10, ascent + hl10 + 10}},
        {"gap floor", VAlign::Top, 0.2f, 100, 0, "a\nb", {ascent + (5 - (ascent - descent)) * 0.5f,
                                                          ascent + (5 - (ascent - descent)) * 0.5f + 5}},
        {"NaN gap", VAlign::Top, std::numeric_limits<float>::quiet_NaN(), 100, 0, "a\nb",
         {ascent + (5 - (ascent - descent)) * 0.5f, ascent + (5 - (ascent - descent)) * 0.5f + 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox b = box_of(c.text, "BIZ UDGothic", 10, c.padding);
        b.valign = c.align;
        b.line_gap = c.line_gap;
        TextLayout lay = layout_text_box(b, frame(100, c.frame_h), debian_fonts());
        // Must stop the test on a mismatch, since the loop below indexes lines by the expected
        // count.
        ASSERT_EQ(lay.lines.size(), c.baselines.size());
        for (std::size_t i = 0; i < c.baselines.size(); ++i) EXPECT_FLOAT_EQ(lay.lines[i].baseline, c.baselines[i]);
    }
}

TEST(Geometry, SizeFloor) {
    struct Case {
        float size, effective;
    };
    // Sizes below 1, and NaN, act as 1; from 1 up a size is used as it is, with no rounding (1.5
    // stays 1.5).
    const Case cases[] = {{0.5f, 1.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                          {1.0f, 1.0f}, {1.5f, 1.5f}, {12.0f, 12.0f}};
    for (const auto& c : cases) {
        TextBox b = box_of("あa", "BIZ UDGothic", c.size);
        // A gap below the floor of 0.5 makes the baseline step half the effective size, so the
        // last check shows that spacing follows the floored size and not the one asked for.
        b.line_gap = 0.2f;
        b.text = "あa\nb";
        TextLayout lay = layout_text_box(b, frame(100), debian_fonts());
        EXPECT_EQ(lay.font_size, c.effective) << c.size;
        ASSERT_EQ(lay.lines.size(), 2u);
        // One full-width and one half-width character: 1.5 em.
        EXPECT_FLOAT_EQ(lay.lines[0].width, 1.5f * c.effective);
        EXPECT_FLOAT_EQ(lay.lines[1].baseline - lay.lines[0].baseline, 0.5f * c.effective);
    }
}

TEST(Faces, WeightAndFamilyChoice) {
    struct Case {
        const char* name;
        const char* font;
        FontWeight weight;
        const char* face;
        bool synthetic;
    };
    // Emboldening is asked for only when the chosen family has no bold face. An unknown family
    // goes to the default one before the weight is picked, so "Yu Gothic" in bold gets that
    // family's real bold face and no synthetic one.
    const Case cases[] = {
        {"bold face exists", "BIZ UDGothic", FontWeight::Bold, "bizudgothic-bold.ttf#0", false},
        {"regular", "BIZ UDGothic", FontWeight::Regular, "bizudgothic-regular.ttf#0", false},
        {"no bold face: regular, emboldened", "IPAexGothic", FontWeight::Bold, "ipaexg.ttf#0", true},
        {"not installed: default family", "Yu Gothic", FontWeight::Regular, "bizudpgothic-regular.ttf#0", false},
        {"not installed, bold", "Yu Gothic", FontWeight::Bold, "bizudpgothic-bold.ttf#0", false},
        {"names are case-sensitive", "biz udgothic", FontWeight::Regular, "bizudpgothic-regular.ttf#0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextBox b = box_of("日本語テキスト", c.font);
        b.weight = c.weight;
        TextLayout lay = layout_text_box(b, frame(200), debian_fonts());
        ASSERT_EQ(lay.lines.size(), 1u);
        // A single run shows that one face drew the whole text; a character taken from a fallback
        // face would have split it.
        ASSERT_EQ(lay.lines[0].runs.size(), 1u);
        EXPECT_EQ(lay.lines[0].runs[0].face->file_key, c.face);
        EXPECT_EQ(lay.lines[0].runs[0].synthetic_bold, c.synthetic);
    }
}

TEST(Faces, FallbackFaceAndMissingGlyphs) {
    const FontRegistry& reg = debian_fonts();
    TextBox b = box_of("ab\u3042c\uE000", "DejaVu Sans", 10);
    // DejaVu Sans has a real bold face, so no emboldening is asked for, and the glyph from the
    // fallback's regular face stays unemboldened too.
    b.weight = FontWeight::Bold;
    TextLayout lay = layout_text_box(b, frame(500), reg);
    ASSERT_EQ(lay.lines.size(), 1u);
    const auto& runs = lay.lines[0].runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].face->file_key, "dejavusans-bold.ttf#0");
    // The braces build a temporary line holding just the first run, so line_text can read that run
    // alone.
    EXPECT_EQ(line_text({{runs[0]}}), "ab");
    // あ is not in DejaVu: the default family's regular face draws it.
    EXPECT_EQ(runs[1].face->file_key, "bizudpgothic-regular.ttf#0");
    EXPECT_EQ(runs[1].glyphs[0].glyph_id, *runs[1].face->glyph_for(U'あ'));
    // The advance comes from the fallback face's own metrics: that face is proportional, so あ is
    // about 9.8 long here, not 10.
    EXPECT_FLOAT_EQ(runs[1].glyphs[0].advance, 10 * 2007.0f / 2048);
    EXPECT_FALSE(runs[1].synthetic_bold);
    // c and the unmapped private-use character return to the primary face;
    // the latter is glyph 0, half an em wide.
    EXPECT_EQ(runs[2].face.get(), runs[0].face.get());
    ASSERT_EQ(runs[2].glyphs.size(), 2u);
    // Shows that the fallback lacks the character as well, which is why it returns to the primary
    // face as a missing glyph instead of joining the あ run.
    ASSERT_FALSE(runs[1].face->glyph_for(0xE000));
    EXPECT_EQ(runs[2].glyphs[1].glyph_id, 0);
    EXPECT_EQ(runs[2].glyphs[1].advance, 5.0f);
    expect_consistent(lay);
}

TEST(Faces, SyntheticBoldCarriesToFallbackGlyphs) {
    // IPAexGothic has no bold face and no U+010A; the fallback glyph still
    // asks for emboldening.
    TextBox b = box_of("あ\u010A", "IPAexGothic");
    b.weight = FontWeight::Bold;
    TextLayout lay = layout_text_box(b, frame(500), debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    ASSERT_EQ(lay.lines[0].runs.size(), 2u);
    EXPECT_EQ(lay.lines[0].runs[1].face->file_key, "bizudpgothic-regular.ttf#0");
    // The flag follows the primary face: the default family does have a bold face, but its regular
    // one is used and marked like the rest of the line. Compare FallbackFaceAndMissingGlyphs,
    // where the primary is truly bold and the fallback is not marked.
    for (const auto& run : lay.lines[0].runs) EXPECT_TRUE(run.synthetic_bold);
}

TEST(Faces, BoldOnlyFamilyServesRegularText) {
    test_support::TempDir tmp("hm-layout.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path& root = tmp.path;
    // HM_TEST_DATA_DIR is joined to its neighbours at compile time, so it must be a string
    // literal. The script's output folder goes through quote because the command is run by a
    // shell.
    std::string cmd = "/usr/bin/python3 " HM_TEST_DATA_DIR "/fonts/make_fixtures.py " + test_support::quote(root);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto reg = scan_font_folders({root / "a"});
    // The family has just its bold face, so both weights must get it, and neither may be
    // emboldened on top.
    for (FontWeight w : {FontWeight::Regular, FontWeight::Bold}) {
        TextBox b = box_of("AB", "Heavy Only");
        b.weight = w;
        TextLayout lay = layout_text_box(b, frame(100), *reg);
        ASSERT_EQ(lay.lines.size(), 1u);
        EXPECT_EQ(lay.lines[0].runs[0].face->file_key, "heavy-bold.ttf#0");
        EXPECT_FALSE(lay.lines[0].runs[0].synthetic_bold);
        EXPECT_FLOAT_EQ(lay.lines[0].width, 12.0f);  // 600 units of 1000 at size 10
    }    // Damaged faces found first give way to the good ones after them.
    // The order of the folders is the point of the test: with "broken" first, its faces are met
    // before the good ones of the same family.
    auto mended = scan_font_folders({root / "broken", root / "mended"});
    // Writing std::pair on the first element fixes the element type, which lets the second use
    // bare braces.
    for (auto [w, name] : {std::pair{FontWeight::Regular, "MendedGood"}, {FontWeight::Bold, "MendedGoodBold"}}) {
        TextBox b = box_of("AB", "Mended Test");
        b.weight = w;
        TextLayout lay = layout_text_box(b, frame(100), *mended);
        ASSERT_EQ(lay.lines.size(), 1u);
        ASSERT_EQ(lay.lines[0].runs.size(), 1u);
        EXPECT_EQ(lay.lines[0].runs[0].face->postscript_name, name);
        EXPECT_FALSE(lay.lines[0].runs[0].synthetic_bold);
    }
}

TEST(Faces, NoUsableFontGivesNoLines) {
    FontRegistry empty;
    TextLayout lay = layout_text_box(box_of("abc", "BIZ UDGothic", 0.5f), frame(100), empty);
    // No usable font gives no lines at all, unlike empty text in a usable font, which gives one
    // empty line. The size is still floored and reported.
    EXPECT_TRUE(lay.lines.empty());
    EXPECT_EQ(lay.font_size, 1.0f);

    // A family whose file has gone away.
    FontRegistry broken;
    // A registry built by hand: index_ maps the family name to its position in families_, so the
    // entry pushed first is number 0. The default family is the same missing file, which leaves no
    // other face to fall back to.
    FamilyEntry e;
    e.family = e.display_name = "Gone";
    e.regular = FaceRef{"/nonexistent/gone.ttf", 0};
    broken.families_.push_back(e);
    broken.index_["Gone"] = 0;
    broken.default_family_ = "Gone";
    lay = layout_text_box(box_of("abc", "Gone", 14), frame(100), broken);
    EXPECT_TRUE(lay.lines.empty());
    EXPECT_EQ(lay.font_size, 14.0f);
}

TEST(Faces, MalformedUtf8IsReplacedNotDropped) {
    // The literal is split after \xff because a following b would be read as part of the hex
    // escape. The length is given as 5 bytes: a, ff, b, e3, 81.
    TextBox b = box_of(std::string("a\xff" "b\xe3\x81", 5));
    TextLayout lay = layout_text_box(b, frame(100), debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    // Each bad byte gets its own replacement character: one for ff and two for the cut-off
    // sequence e3 81.
    EXPECT_EQ(line_text(lay.lines[0]), "a\uFFFDb\uFFFD\uFFFD");
}

TEST(Faces, LayoutOutlivesTheRegistry) {
    TextLayout lay;
    {
        // reg goes out of scope at the end of this block, so the face in the layout has to keep
        // what it needs alive by itself; the glyph lookup below would otherwise read freed data.
        auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic"});
        lay = layout_text_box(box_of("テスト"), frame(100), *reg);
    }
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_TRUE(lay.lines[0].runs[0].face->glyph_for(U'テ'));
}

TEST(Faces, ProcessRegistryOverload) {
    TextBox b = box_of("テスト", "Yu Gothic");
    TextLayout a = layout_text_box(b, frame(100), font_registry());
    TextLayout c = layout_text_box(b, frame(100), font_registry());
    ASSERT_EQ(a.lines.size(), 1u);
    // Comparing pointers shows that the second layout reuses the loaded face instead of loading
    // the file again.
    EXPECT_EQ(a.lines[0].runs[0].face.get(), c.lines[0].runs[0].face.get());
    // Depends on the fonts of the machine: "Yu Gothic" must be absent and BIZ UDPGothic must be
    // the default family.
    EXPECT_EQ(a.lines[0].runs[0].face->file_key, "bizudpgothic-regular.ttf#0");
}

// ---- Memory --------------------------------------------------------------------

namespace {

std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Equals the number of characters when each one gets a glyph and none is dropped at a break, which
// is how the memory tests use it.
std::size_t glyph_count(const TextLayout& lay) {
    std::size_t n = 0;
    for (const auto& line : lay.lines)
        for (const auto& run : line.runs) n += run.glyphs.size();
    return n;
}

#ifndef _WIN32  // /proc, fork and setrlimit
// Virtual memory of this process, from /proc.
std::uint64_t vm_size_bytes() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmSize:") {
            std::uint64_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
        // Skips the rest of a line whose key is not the wanted one, so that the next read starts
        // at a key again.
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    // Zero means the entry was not found; the caller's check on the limit turns that into a
    // failure.
    return 0;
}
#endif

}  // namespace

// A line that changes face at every character ("a" from DejaVu Sans, "あ"
// from the default family) holds exactly its glyphs, not the rest of the
// line once per run.
TEST(Memory, ListsAreSizedToTheirGlyphs) {
    TextBox b = box_of(repeat("aあ", 2000), "DejaVu Sans");
    TextLayout lay = layout_text_box(b, frame(1e7f), debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    const auto& runs = lay.lines[0].runs;
    // Neighbouring characters never share a face, so there are as many runs as characters, with
    // one glyph in each.
    ASSERT_EQ(runs.size(), 4000u);
    EXPECT_EQ(runs.capacity(), runs.size());
    std::size_t capacity = 0;
    for (const auto& run : runs) capacity += run.glyphs.capacity();
    // Reserving the rest of the line for each run would add up to 4000 + 3999 + ... + 1, about
    // eight million places, instead of 4000.
    EXPECT_EQ(capacity, 4000u);
    EXPECT_NE(runs[0].face.get(), runs[1].face.get());
    EXPECT_EQ(runs[0].face.get(), runs[2].face.get());
    expect_consistent(lay);
}

#ifndef _WIN32
// Three million such characters on one line, laid out in a child process
// whose address space may grow by at most 1 GiB (it once took 5 GB).
TEST(Memory, ThreeMillionAlternatingCharactersStayBounded) {
    const FontRegistry& reg = debian_fonts();
    TextBox b = box_of(repeat("aあ", 1'500'000), "DejaVu Sans");
    (void)layout_text_box(box_of("aあ", "DejaVu Sans"), frame(100), reg);  // faces loaded before the limit
    // RLIMIT_AS bounds the whole address space and not its growth, so what the process already
    // uses is added to the 1 GiB.
    const std::uint64_t limit = vm_size_bytes() + (std::uint64_t{1} << 30);
    // Fails when vm_size_bytes returned 0, since the limit would then be exactly 1 GiB and have
    // nothing to do with the real size.
    ASSERT_GT(limit, std::uint64_t{1} << 30);
    // The limit is set in the child alone, so the later tests run without it. The text and the
    // faces were made before the fork and are inherited, so they do not count against the allowed
    // growth.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        int code = 3;
        try {
            TextLayout lay = layout_text_box(b, frame(1e9f), reg);
            code = lay.lines.size() == 1 && glyph_count(lay) == 3'000'000 && !lay.truncated ? 0 : 2;
        } catch (const std::bad_alloc&) {
            code = 1;
        }
        // Leaves at once, without exit handlers or flushing inherited buffers, so the child does
        // not go on running the remaining tests as a second copy of the program.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so a child ended by a signal has to
    // be ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: out of memory, 2: wrong layout";
}
#endif

TEST(Memory, TextBeyondTheLimitIsCutAtACharacter) {
    // One character over the limit, which counts characters and not bytes: あ is the last one kept
    // and い is cut.
    TextBox b = box_of(std::string(MAX_LAYOUT_CHARS - 1, 'a') + "あい");
    TextLayout lay = layout_text_box(b, frame(1e9f), debian_fonts());
    EXPECT_TRUE(lay.truncated);
    EXPECT_EQ(glyph_count(lay), MAX_LAYOUT_CHARS);
    EXPECT_EQ(lay.lines.back().runs.back().glyphs.back().ch, U'あ');
    // い takes three bytes in UTF-8, so this removes exactly that character; text of just the
    // limit's length must not be reported as truncated.
    b.text.resize(b.text.size() - 3);  // exactly the limit
    lay = layout_text_box(b, frame(1e9f), debian_fonts());
    EXPECT_FALSE(lay.truncated);
    EXPECT_EQ(glyph_count(lay), MAX_LAYOUT_CHARS);
}
