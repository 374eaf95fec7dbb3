// Vertical columns and ruby with real Debian fonts. BIZ UDGothic is
// monospaced (at size 10 an ASCII character advances 5 points, a Japanese
// one 10) and, like BIZ UDPGothic and IPAexGothic, has vertical metrics of
// one em for Japanese characters and 'vert' alternates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fonts/vertical.h"
#include "layout/layout.h"
#include "layout/ruby.h"
#include "line_text.h"

using namespace hm;
using test::line_text;

namespace {

const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-gothic",
                                         "/usr/share/fonts/truetype/dejavu"});
    return *reg;
}

TextBox vbox(const std::string& text, const std::string& font = "BIZ UDGothic", float size = 10) {
    TextBox b;
    b.text = text;
    b.font = font;
    b.size = size;
    b.padding = 0;
    b.line_gap = 1.5f;
    b.writing_mode = WritingMode::Vertical;
    return b;
}

std::vector<std::string> texts(const TextLayout& lay) {
    std::vector<std::string> out;
    for (const auto& l : lay.lines) out.push_back(line_text(l));
    return out;
}

// Every glyph of a line with its place, in order.
struct Seen {
    char32_t ch;
    std::uint16_t glyph;
    float along, advance;
    GlyphPlace place;
};
std::vector<Seen> glyphs_of(const LayoutLine& line) {
    std::vector<Seen> out;
    for (const GlyphRun& run : line.runs)
        for (std::size_t k = 0; k < run.glyphs.size(); ++k)
            out.push_back({run.glyphs[k].ch, run.glyphs[k].glyph_id, run.glyphs[k].x, run.glyphs[k].advance,
                           k < run.places.size() ? run.places[k] : GlyphPlace{}});
    return out;
}

std::vector<Seen> reading_of(const RubyGroup& group) {
    std::vector<Seen> out;
    for (const GlyphRun& run : group.runs)
        for (std::size_t k = 0; k < run.glyphs.size(); ++k)
            out.push_back({run.glyphs[k].ch, run.glyphs[k].glyph_id, run.glyphs[k].x, run.glyphs[k].advance,
                           run.places[k]});
    return out;
}

}  // namespace

TEST(RubyNotation, Parsing) {
    struct Case {
        const char* text;
        const char* plain;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        std::vector<const char*> readings;
    };
    const Case cases[] = {
        {"東京《とうきょう》へ", "東京へ", {{0, 2}}, {"とうきょう"}},
        {"ここは東京《とうきょう》", "ここは東京", {{3, 5}}, {"とうきょう"}},  // kanji only
        {"｜あいう《えお》か", "あいうか", {{0, 3}}, {"えお"}},
        {"今日は｜東京駅《とうきょうえき》", "今日は東京駅", {{3, 6}}, {"とうきょうえき"}},
        {"人々《ひとびと》", "人々", {{0, 2}}, {"ひとびと"}},
        {"｜｜と｜《は文字", "｜と《は文字", {}, {}},
        {"あ《い》", "あ《い》", {}, {}},       // no kanji and no ｜: literal
        {"漢字《》", "漢字《》", {}, {}},       // empty reading: literal
        {"漢字《かんじ", "漢字《かんじ", {}, {}},  // never closed: literal
        {"｜東京", "｜東京", {}, {}},           // a ｜ with no reading after it
        {"｜《漢字《かんじ》", "《漢字", {{1, 3}}, {"かんじ"}},  // the escaped 《 is no base
        {"一《いち》二《に》", "一二", {{0, 1}, {1, 2}}, {"いち", "に"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RubyText rt = parse_ruby(decode_utf8(c.text));
        EXPECT_EQ(encode_utf8(rt.text), c.plain);
        ASSERT_EQ(rt.spans.size(), c.spans.size());
        for (std::size_t i = 0; i < c.spans.size(); ++i) {
            EXPECT_EQ(rt.spans[i].begin, c.spans[i].first);
            EXPECT_EQ(rt.spans[i].end, c.spans[i].second);
            EXPECT_EQ(encode_utf8(rt.spans[i].reading), c.readings[i]);
        }
    }
    EXPECT_FALSE(has_ruby_notation("東京(とうきょう)"));
    EXPECT_TRUE(has_ruby_notation("東京《とうきょう》"));
}

// The faces' vertical tables, read by our own parser.
TEST(VerticalFace, AlternatesAndMetricsOfDebianFaces) {
    for (const char* family : {"BIZ UDPGothic", "BIZ UDGothic", "IPAexGothic"}) {
        SCOPED_TRACE(family);
        const FamilyEntry* f = debian_fonts().find_family(family);
        ASSERT_TRUE(f);
        FacePtr face = debian_fonts().load_family_face(*f, false);
        ASSERT_TRUE(face);
        const VerticalFace& v = vertical_face(face);
        EXPECT_TRUE(v.has_metrics());
        for (char32_t c : std::u32string(U"、。「」『』（）ー〜…ぁっャ")) {
            const std::uint16_t g = *face->glyph_for(c);
            EXPECT_NE(v.alternate(g), g) << std::hex << static_cast<unsigned>(c);
        }
        EXPECT_EQ(v.alternate(*face->glyph_for(U'漢')), *face->glyph_for(U'漢'));
        EXPECT_FLOAT_EQ(v.advance_em(*face->glyph_for(U'漢')), 1.0f);
        // Brackets and the long vowel mark turn; the comma moves to the upper right.
        EXPECT_TRUE(v.look(*face->glyph_for(U'「')).turned);
        EXPECT_TRUE(v.look(*face->glyph_for(U'ー')).turned);
        const AlternateLook comma = v.look(*face->glyph_for(U'、'));
        EXPECT_FALSE(comma.turned);
        EXPECT_GT(comma.dx, 0.5f);
        EXPECT_GT(comma.dy, 0.5f);
    }
    // DejaVu Sans has no vertical metrics: one em per glyph.
    FacePtr dejavu = debian_fonts().load_family_face(*debian_fonts().find_family("DejaVu Sans"), false);
    EXPECT_FALSE(vertical_face(dejavu).has_metrics());
    EXPECT_FLOAT_EQ(vertical_face(dejavu).advance_em(*dejavu->glyph_for(U'A')), 1.0f);
}

// Columns run top to bottom and follow each other right to left, line_gap
// apart; halign places text along the column, valign the block across.
TEST(VerticalLayout, ColumnsAndAlignment) {
    struct Case {
        HAlign h;
        VAlign v;
        float first_centre, second_centre, first_top, second_top;
    };
    // Frame 100 × 100, pitch 15, columns of 3 and 2 characters (30 and 20 long).
    const Case cases[] = {
        {HAlign::Left, VAlign::Top, 92.5f, 77.5f, 0, 0},
        {HAlign::Center, VAlign::Middle, 57.5f, 42.5f, 35, 40},
        {HAlign::Right, VAlign::Bottom, 22.5f, 7.5f, 70, 80},
    };
    for (const Case& c : cases) {
        TextBox b = vbox("あいう\nかき");
        b.halign = c.h;
        b.valign = c.v;
        const TextLayout lay = layout_text_box(b, R{0, 0, 100, 100}, debian_fonts());
        EXPECT_EQ(lay.writing_mode, WritingMode::Vertical);
        ASSERT_EQ(texts(lay), (std::vector<std::string>{"あいう", "かき"}));
        EXPECT_FLOAT_EQ(lay.lines[0].x, c.first_centre);
        EXPECT_FLOAT_EQ(lay.lines[1].x, c.second_centre);
        EXPECT_FLOAT_EQ(lay.lines[0].baseline, c.first_top);
        EXPECT_FLOAT_EQ(lay.lines[1].baseline, c.second_top);
        EXPECT_FLOAT_EQ(lay.lines[0].width, 30);
        const auto g = glyphs_of(lay.lines[0]);
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].place.stance, GlyphStance::Vertical);
            EXPECT_FLOAT_EQ(g[i].along, 10.0f * static_cast<float>(i));
            // Centred across the column, the cell's top 0.88 em above the baseline.
            EXPECT_NEAR(g[i].place.x, c.first_centre - 5.0f, 0.01f);
            EXPECT_NEAR(g[i].place.y, c.first_top + 10.0f * static_cast<float>(i) + 8.8f, 0.01f);
        }
    }
}

// Which glyph is set and how it stands, character by character.
TEST(VerticalLayout, GlyphForms) {
    struct Case {
        const char* text;
        const char* font;
        std::vector<GlyphStance> stances;
        std::vector<bool> alternate;  // the glyph is not the cmap's
        std::vector<float> along;     // start along the column
    };
    using S = GlyphStance;
    const Case cases[] = {
        // Punctuation and small kana take their vertical forms.
        // The bracket at the column's start gives up its blank, and 」、。
        // close up to half an em each.
        {"「あ」、。ー", "BIZ UDGothic", {S::Vertical, S::Vertical, S::Vertical, S::Vertical, S::Vertical, S::Vertical},
         {true, false, true, true, true, true}, {-5, 5, 15, 20, 25, 35}},
        {"ぁっャ", "IPAexGothic", {S::Vertical, S::Vertical, S::Vertical}, {true, true, true}, {0, 10, 20}},
        // BIZ UDPGothic's vertical brackets are half an em long.
        {"「漢」", "BIZ UDPGothic", {S::Vertical, S::Vertical, S::Vertical}, {true, false, true}, {0, 5, 15}},
        // One or two half-width letters or digits: one upright cell of one em.
        {"第6回12月", "BIZ UDGothic",
         {S::Vertical, S::Horizontal, S::Vertical, S::Horizontal, S::Horizontal, S::Vertical},
         {false, false, false, false, false, false}, {0, 10, 20, 30, 30, 40}},
        // Three or more, and Latin words, go sideways at their own width.
        {"2026年ABC", "BIZ UDGothic",
         {S::Sideways, S::Sideways, S::Sideways, S::Sideways, S::Vertical, S::Sideways, S::Sideways, S::Sideways},
         {false, false, false, false, false, false, false, false}, {0, 5, 10, 15, 20, 30, 35, 40}},
        // Full-width digits stay upright.
        {"１２３", "BIZ UDGothic", {S::Vertical, S::Vertical, S::Vertical}, {false, false, false}, {0, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TextLayout lay = layout_text_box(vbox(c.text, c.font), R{0, 0, 100, 200}, debian_fonts());
        ASSERT_EQ(lay.lines.size(), 1u);
        const auto g = glyphs_of(lay.lines[0]);
        ASSERT_EQ(g.size(), c.stances.size());
        FacePtr face = lay.lines[0].runs[0].face;
        for (std::size_t i = 0; i < g.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(g[i].place.stance, c.stances[i]);
            EXPECT_EQ(g[i].glyph != *face->glyph_for(g[i].ch), c.alternate[i]);
            EXPECT_FLOAT_EQ(g[i].along, c.along[i]);
        }
    }
}

TEST(VerticalLayout, TateChuYokoStandsSideBySideInOneCell) {
    const TextLayout lay = layout_text_box(vbox("12月"), R{0, 0, 100, 200}, debian_fonts());
    const auto g = glyphs_of(lay.lines[0]);
    ASSERT_EQ(g.size(), 3u);
    // Two 5-point digits fill the em across the column centre (92.5).
    EXPECT_FLOAT_EQ(g[0].place.x, 87.5f);
    EXPECT_FLOAT_EQ(g[1].place.x, 92.5f);
    EXPECT_FLOAT_EQ(g[0].place.y, g[1].place.y);
    EXPECT_FLOAT_EQ(g[0].place.scale_x, 1.0f);
    // Wider digits (BIZ UDPGothic's proportional ones stay within the em).
    const TextLayout wide = layout_text_box(vbox("WW", "DejaVu Sans"), R{0, 0, 100, 200}, debian_fonts());
    const auto w = glyphs_of(wide.lines[0]);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_LT(w[0].place.scale_x, 1.0f);
    EXPECT_NEAR(w[0].place.x, 92.5f - 5.0f, 0.01f);  // squeezed to the em
}

// Line breaking in columns: the column length is the line length.
TEST(VerticalLayout, BreakingInColumns) {
    struct Case {
        const char* text;
        float length;
        std::vector<std::string> columns;
    };
    const Case cases[] = {
        {"あいうえお", 30, {"あいう", "えお"}},
        {"あいう。え", 30, {"あいう。", "え"}},          // 。 hangs at the column's end
        {"あいうっえ", 30, {"あい", "うっえ"}},          // a small kana takes う along
        {"ab cd", 20, {"ab", "cd"}},                     // Latin wraps at the space
        {"あabcd", 20, {"あ", "abcd"}},                  // and carries its word
        {"あい12月", 30, {"あい12", "月"}},              // 縦中横 is one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TextLayout lay = layout_text_box(vbox(c.text), R{0, 0, 200, c.length}, debian_fonts());
        EXPECT_EQ(texts(lay), c.columns);
    }
}

// Ruby: centred on its base at half size; a longer reading overhangs
// neighbouring kana by up to half a ruby character each side and spreads
// its base for the rest. Horizontal text in BIZ UDGothic at size 10: a kana
// of the reading is 5 long.
TEST(Ruby, PlacementAlongTheLine) {
    struct Case {
        const char* text;
        std::size_t base;   // index of the first base glyph on the line
        float base_x;       // where that glyph starts
        float reading_x;    // where the reading starts
        float line_width;
    };
    const Case cases[] = {
        {"漢字《かんじ》", 0, 0, 2.5f, 20},          // shorter: centred
        {"あ漢《かんじ》あ", 1, 10, 7.5f, 30},       // overhangs both kana by 2.5
        {"字｜漢《かんじ》字", 1, 12.5f, 10, 35},    // no kana: the base spreads by 5
        {"あ漢《かんじかん》字", 1, 16.25f, 7.5f, 42.5f},  // 15 too long: 2.5 over あ, the base spreads 12.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextBox b = vbox(c.text);
        b.writing_mode = WritingMode::Horizontal;
        const TextLayout lay = layout_text_box(b, R{0, 0, 200, 100}, debian_fonts());
        ASSERT_EQ(lay.lines.size(), 1u);
        const LayoutLine& line = lay.lines[0];
        ASSERT_EQ(line.ruby.size(), 1u);
        const auto g = glyphs_of(line);
        EXPECT_FLOAT_EQ(g[c.base].along, c.base_x);
        const auto r = reading_of(line.ruby[0]);
        ASSERT_FALSE(r.empty());
        EXPECT_FLOAT_EQ(r[0].place.x, c.reading_x);
        EXPECT_FLOAT_EQ(r[0].place.size, 5.0f);
        EXPECT_FLOAT_EQ(line.width, c.line_width);
    }
}

TEST(Ruby, LinePitchGrowsOnlyWhereNeeded) {
    TextBox b = vbox("あ\n漢《かん》\nい\nう");
    b.writing_mode = WritingMode::Horizontal;
    b.line_gap = 1.0f;
    const TextLayout lay = layout_text_box(b, R{0, 0, 200, 100}, debian_fonts());
    ASSERT_EQ(lay.lines.size(), 4u);
    EXPECT_FLOAT_EQ(lay.lines[1].baseline - lay.lines[0].baseline, 15.0f);  // room for the reading
    EXPECT_FLOAT_EQ(lay.lines[2].baseline - lay.lines[1].baseline, 10.0f);
    EXPECT_FLOAT_EQ(lay.lines[3].baseline - lay.lines[2].baseline, 10.0f);
    // The reading sits on the base's em box.
    const auto r = reading_of(lay.lines[1].ruby[0]);
    EXPECT_NEAR(r[0].place.y, lay.lines[1].baseline - 8.8f - 0.6f, 0.01f);
    // A pitch of 1.6 already holds it: nothing moves.
    b.line_gap = 1.6f;
    const TextLayout roomy = layout_text_box(b, R{0, 0, 200, 100}, debian_fonts());
    EXPECT_FLOAT_EQ(roomy.lines[1].baseline - roomy.lines[0].baseline, 16.0f);
}

TEST(Ruby, NeverSplitFromItsBaseAtALineEnd) {
    TextBox b = vbox("あいう漢字《かんじ》え");
    b.writing_mode = WritingMode::Horizontal;
    const TextLayout lay = layout_text_box(b, R{0, 0, 40, 100}, debian_fonts());
    EXPECT_EQ(texts(lay), (std::vector<std::string>{"あいう", "漢字え"}));
    EXPECT_TRUE(lay.lines[0].ruby.empty());
    ASSERT_EQ(lay.lines[1].ruby.size(), 1u);
    EXPECT_EQ(lay.lines[1].ruby[0].base_begin, 0u);
    EXPECT_EQ(lay.lines[1].ruby[0].base_end, 2u);
    // At the start of a line the reading does not hang out before it.
    b.text = "あいう漢《かんじ》え";
    const TextLayout start = layout_text_box(b, R{0, 0, 30, 100}, debian_fonts());
    ASSERT_EQ(texts(start), (std::vector<std::string>{"あいう", "漢え"}));
    const auto r = reading_of(start.lines[1].ruby[0]);
    EXPECT_FLOAT_EQ(r[0].place.x, 0.0f);
}

TEST(Ruby, InColumnsStandsRightOfItsBase) {
    const TextLayout lay = layout_text_box(vbox("東京《とうきょう》"), R{0, 0, 100, 200}, debian_fonts());
    ASSERT_EQ(lay.lines.size(), 1u);
    ASSERT_EQ(lay.lines[0].ruby.size(), 1u);
    const auto r = reading_of(lay.lines[0].ruby[0]);
    ASSERT_EQ(r.size(), 5u);
    // Base em box right edge (column centre + 5) plus half the ruby em.
    const float ruby_centre = lay.lines[0].x + 5.0f + 2.5f;
    for (const Seen& s : r) {
        EXPECT_EQ(s.place.stance, GlyphStance::Vertical);
        EXPECT_NEAR(s.place.x + 2.5f, ruby_centre, 0.01f);
    }
    // The small ょ takes its vertical form at the ruby size too.
    FacePtr face = lay.lines[0].ruby[0].runs[0].face;
    EXPECT_NE(r[3].glyph, *face->glyph_for(U'ょ'));
    // The reading (25) is longer than the base (20) with no kana beside it:
    // the column is 25 long.
    EXPECT_FLOAT_EQ(lay.lines[0].width, 25.0f);
}

// Marks that make no ruby leave the text as plain text lays it out.
TEST(Ruby, TextWithoutRubyLaysOutAsPlainText) {
    TextBox marks = vbox("あいう｜えお｜｜か");
    marks.writing_mode = WritingMode::Horizontal;
    TextBox plain = marks;
    plain.text = "あいう＿えお＿か";  // the same widths, no marks
    const TextLayout a = layout_text_box(marks, R{0, 0, 45, 100}, debian_fonts());
    const TextLayout b = layout_text_box(plain, R{0, 0, 45, 100}, debian_fonts());
    EXPECT_EQ(texts(a), (std::vector<std::string>{"あいう｜", "えお｜か"}));
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        EXPECT_FLOAT_EQ(a.lines[i].baseline, b.lines[i].baseline);
        EXPECT_FLOAT_EQ(a.lines[i].x, b.lines[i].x);
        EXPECT_FLOAT_EQ(a.lines[i].width, b.lines[i].width);
        EXPECT_TRUE(a.lines[i].ruby.empty());
        const auto ga = glyphs_of(a.lines[i]), gb = glyphs_of(b.lines[i]);
        ASSERT_EQ(ga.size(), gb.size());
        for (std::size_t k = 0; k < ga.size(); ++k) EXPECT_FLOAT_EQ(ga[k].along, gb[k].along);
        for (const GlyphRun& run : a.lines[i].runs) EXPECT_TRUE(run.places.empty());
    }
}

// Odd input lays out without trouble in both directions.
TEST(VerticalLayout, OddInputNeverFails) {
    const char* texts_[] = {"", "\n\n", "｜", "《》", "｜《", "《", "》", "｜｜《", "漢《", "｜漢字《", "a《b》",
                            "漢字《かんじ》\n\n｜《《》》", "\t\r\n\r", "12345678901234567890", "!?!?", "𠮷《よし》"};
    const float sizes[] = {10, 0, -5, std::nanf(""), 1e6f};
    for (WritingMode mode : {WritingMode::Horizontal, WritingMode::Vertical})
        for (const char* t : texts_)
            for (float size : sizes)
                for (R frame : {R{0, 0, 100, 100}, R{0, 0, 0, 0}, R{0, 0, -10, 1e9f}}) {
                    TextBox b = vbox(t, "BIZ UDPGothic", size);
                    b.writing_mode = mode;
                    b.line_gap = std::nanf("");
                    const TextLayout lay = layout_text_box(b, frame, debian_fonts());
                    EXPECT_FALSE(lay.lines.empty()) << t;
                    for (const LayoutLine& line : lay.lines)
                        for (const GlyphRun& run : line.runs) {
                            EXPECT_FALSE(run.glyphs.empty());
                            if (mode == WritingMode::Vertical) {
                                EXPECT_EQ(run.places.size(), run.glyphs.size());
                            }
                        }
                }
}
