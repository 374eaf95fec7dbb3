// Japanese line breaking: the characters that may not start or end a line,
// hanging 、。, pushing out (追い出し) and closing up (追い込み), punctuation
// spacing, numbers and URLs kept whole, and ruby at a line's end; every case
// in both writing modes and in a gothic and a mincho face. At size 10 every
// Japanese character of both faces is 10 long in either direction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.h"
#include "layout/layout.h"
#include "line_text.h"

using namespace hm;
using test::line_text;

namespace {

const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-mincho",
                                         "/usr/share/fonts/truetype/dejavu"});
    return *reg;
}

const char* const kFonts[] = {"BIZ UDGothic", "IPAexMincho"};
const WritingMode kModes[] = {WritingMode::Horizontal, WritingMode::Vertical};

const char* mode_name(WritingMode m) { return m == WritingMode::Vertical ? "vertical" : "horizontal"; }

// A box whose lines (or columns) are `length` long, with room for many of them.
TextLayout lay_out(const std::string& text, float length, const char* font, WritingMode mode) {
    TextBox b;
    b.text = text;
    b.font = font;
    b.size = 10;
    b.padding = 0;
    b.line_gap = 1.5f;
    b.writing_mode = mode;
    const R frame = mode == WritingMode::Vertical ? R{0, 0, 2000, length} : R{0, 0, length, 2000};
    return layout_text_box(b, frame, debian_fonts());
}

std::vector<std::string> texts(const TextLayout& lay) {
    std::vector<std::string> out;
    for (const auto& l : lay.lines) out.push_back(line_text(l));
    return out;
}

std::u32string u32(const std::string& s) { return decode_utf8(s); }

// Glyph starts along the line (from the line's start) with the characters.
std::vector<std::pair<char32_t, float>> starts(const LayoutLine& line) {
    std::vector<std::pair<char32_t, float>> out;
    for (const GlyphRun& run : line.runs)
        for (const PlacedGlyph& g : run.glyphs) out.emplace_back(g.ch, g.x);
    return out;
}

// Where a line's text ends along it.
float line_end(const TextLayout& lay, const LayoutLine& line) {
    return lay.writing_mode == WritingMode::Vertical ? line.baseline + line.width : line.x + line.width;
}

}  // namespace

// Whole results for Japanese text, the same in both faces and both modes.
TEST(Kinsoku, BreaksInBothModesAndFaces) {
    struct Case {
        const char* name;
        const char* text;
        float length;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"plain text breaks anywhere", "あいうえお", 30, {"あいう", "えお"}},
        // Only 、。，． hang, and by one mark.
        {"、 hangs", "あいう、え", 30, {"あいう、", "え"}},
        {"。 hangs", "あいう。え", 30, {"あいう。", "え"}},
        {"， hangs", "あいう，え", 30, {"あいう，", "え"}},
        {"． hangs", "あいう．え", 30, {"あいう．", "え"}},
        {"two marks do not hang together", "あいう、、え", 30, {"あい", "う、、", "え"}},
        {"。 before 」 cannot hang", "あいう。」え", 30, {"あい", "う。」", "え"}},
        // Every other mark that may not start a line takes う along.
        {"」 pushes う on", "あいう」え", 30, {"あい", "う」え"}},
        {"） pushes う on", "あいう）え", 30, {"あい", "う）え"}},
        {"ー pushes う on", "あいうーえ", 30, {"あい", "うーえ"}},
        {"っ pushes う on", "あいうっえ", 30, {"あい", "うっえ"}},
        {"ゝ pushes う on", "あいうゝえ", 30, {"あい", "うゝえ"}},
        {"ヶ pushes う on", "あいうヶえ", 30, {"あい", "うヶえ"}},
        {"ヵ pushes う on", "あいうヵえ", 30, {"あい", "うヵえ"}},
        {"ヽ pushes う on", "あいうヽえ", 30, {"あい", "うヽえ"}},
        {"〜 pushes う on", "あいう〜え", 30, {"あい", "う〜え"}},
        {"〟 pushes う on", "あいう〟え", 30, {"あい", "う〟え"}},
        {"！ pushes う on", "あいう！え", 30, {"あい", "う！え"}},
        {"々 pushes 日 on", "あい日々え", 30, {"あい", "日々え"}},
        // Opening brackets never end a line.
        {"「 moves with what it opens", "あい「うえ", 30, {"あい", "「うえ"}},
        {"（ moves with what it opens", "あい（うえ", 30, {"あい", "（うえ"}},
        {"【 moves with what it opens", "あい【うえ", 30, {"あい", "【うえ"}},
        {"《 moves with what it opens", "あい《うえ", 30, {"あい", "《うえ"}},
        // Marks set doubled stay together; Unicode's rules also keep …… and
        // ‥‥ from starting a line.
        {"…… stays whole", "あいう……え", 40, {"あい", "う……え"}},
        {"―― stays whole", "あいう――え", 40, {"あいう", "――え"}},
        {"‥‥ stays whole", "あいう‥‥え", 40, {"あい", "う‥‥え"}},
        // 追い出し when the short line stays at 80 % or more of the length ...
        {"push-out keeps a full enough line", "あいうえお」か", 50, {"あいうえ", "お」か"}},
        // ... 追い込み otherwise: 「 and 」 give up their blanks to fit.
        {"close-up when pushing out leaves a short line", "あいう「え」お", 50, {"あいう「え」", "お"}},
        {"no close-up when the blanks do not suffice", "あいうえ」お", 40, {"あいう", "え」お"}},
    };
    for (const char* font : kFonts)
        for (WritingMode mode : kModes)
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + ", " + font + ", " + mode_name(mode));
                const TextLayout lay = lay_out(c.text, c.length, font, mode);
                EXPECT_EQ(texts(lay), c.lines);
                EXPECT_FALSE(lay.overset);
            }
}

// Every character of the line-start and line-end sets, after a full line:
// none starts (or ends) a line, whatever its width in the face.
TEST(Kinsoku, EveryForbiddenCharacterInBothModesAndFaces) {
    const std::u32string start_forbidden =
        U"、。，．,.!?！？）)]」』】〕〉》ー～ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ々・：；:;"
        U"‐〜゠–‼⁇⁈⁉”’〟ゝゞヽヾヵヶㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ｡｣､･ｧｨｩｪｫｬｭｮｯｰﾞﾟ";
    const std::u32string end_forbidden = U"「『（［｛〈《【〔〘〖“‘｢([{";
    for (const char* font : kFonts)
        for (WritingMode mode : kModes) {
            for (char32_t c : start_forbidden) {
                std::string ch;
                append_utf8(ch, c);
                SCOPED_TRACE("start " + ch + ", " + font + ", " + mode_name(mode));
                const TextLayout lay = lay_out("あいう" + ch + "え", 30, font, mode);
                ASSERT_GE(lay.lines.size(), 1u);
                for (std::size_t i = 1; i < lay.lines.size(); ++i)
                    EXPECT_NE(u32(line_text(lay.lines[i])).front(), c);
            }
            for (char32_t c : end_forbidden) {
                std::string ch;
                append_utf8(ch, c);
                SCOPED_TRACE("end " + ch + ", " + font + ", " + mode_name(mode));
                const TextLayout lay = lay_out("あい" + ch + "うえお", 30, font, mode);
                for (const LayoutLine& l : lay.lines) EXPECT_NE(u32(line_text(l)).back(), c);
            }
        }
}

// A hanging mark stands past the end by at most one em, and the line's
// alignment leaves it outside: the text before it ends at the edge.
TEST(Kinsoku, HangingIsOneEmAtMost) {
    for (const char* font : kFonts)
        for (WritingMode mode : kModes) {
            SCOPED_TRACE(std::string(font) + ", " + mode_name(mode));
            TextBox b;
            b.text = "あいう。え";
            b.font = font;
            b.size = 10;
            b.padding = 0;
            b.halign = HAlign::Right;
            b.writing_mode = mode;
            const R frame = mode == WritingMode::Vertical ? R{0, 0, 200, 30} : R{0, 0, 30, 200};
            const TextLayout lay = layout_text_box(b, frame, debian_fonts());
            ASSERT_EQ(texts(lay), (std::vector<std::string>{"あいう。", "え"}));
            EXPECT_FLOAT_EQ(line_end(lay, lay.lines[0]), 40.0f);
            EXPECT_FALSE(lay.overset);
        }
}

// Punctuation of half-em ink closes up: one half-em blank between two
// marks, none between two closing ones, and a bracket starting a line gives
// up its blank before it.
TEST(Kinsoku, PunctuationClosesUp) {
    struct Case {
        const char* text;
        std::vector<float> starts;
        float width;
    };
    const Case cases[] = {
        {"あ」「い", {0, 10, 15, 25}, 35},
        {"あ。」い", {0, 10, 15, 25}, 35},
        {"あ）（い", {0, 10, 15, 25}, 35},
        {"あ、「い", {0, 10, 15, 25}, 35},
        {"「あ」", {-5, 5, 15}, 25},
        {"あいう", {0, 10, 20}, 30},
    };
    for (const char* font : kFonts)
        for (WritingMode mode : kModes)
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.text) + ", " + font + ", " + mode_name(mode));
                const TextLayout lay = lay_out(c.text, 200, font, mode);
                ASSERT_EQ(lay.lines.size(), 1u);
                const auto s = starts(lay.lines[0]);
                ASSERT_EQ(s.size(), c.starts.size());
                for (std::size_t i = 0; i < s.size(); ++i) EXPECT_FLOAT_EQ(s[i].second, c.starts[i]) << i;
                EXPECT_FLOAT_EQ(lay.lines[0].width, c.width);
            }
}

// Numbers, prices, times, dates and URLs never split, at every line length
// from the one that just holds them (a number at every length at all: one
// longer than the line runs past its end): the lines put back together are
// the text, and the token stands whole on one of them.
TEST(Kinsoku, NumbersAndUrlsStayWholeAtEveryLength) {
    const char* const tokens[] = {"¥1,980", "10:00〜18:00", "3.5mm", "2027.12.15", "30%OFF", "1,000円",
                                  "$100",   "€5",           "#12",   "info@example.com"};
    for (const char* font : kFonts)
        for (WritingMode mode : kModes)
            for (const char* token : tokens) {
                const std::string text = std::string("本日") + token + "です。特価";
                const float whole = lay_out(token, 1000, font, mode).lines.at(0).width;
                // 1,000円 may part before 円 when the line holds no more than the number.
                const bool number = std::string(token).find_first_of("0123456789") != std::string::npos &&
                                    std::string(token) != "1,000円";
                for (float length = number ? 10.0f : whole; length <= whole + 60; length += 1.0f) {
                    SCOPED_TRACE(std::string(token) + " at " + std::to_string(length) + ", " + font + ", " +
                                 mode_name(mode));
                    const auto lines = texts(lay_out(text, length, font, mode));
                    std::string joined;
                    bool whole_on_a_line = false;
                    for (const std::string& l : lines) {
                        joined += l;
                        whole_on_a_line |= l.find(token) != std::string::npos;
                    }
                    ASSERT_EQ(joined, text);
                    ASSERT_TRUE(whole_on_a_line);
                }
            }
}

// A URL breaks only after a slash (never inside "://") or before ? and #.
TEST(Kinsoku, UrlsBreakOnlyAfterSlashesOrBeforeQueries) {
    const std::string url = "https://example.com/sale/spring?id=12#top";
    const std::string text = "詳細は" + url + "へ";
    for (const char* font : kFonts)
        for (WritingMode mode : kModes)
            // From a length that holds the longest piece, "spring?id=12".
            for (float length = 80; length <= 300; length += 1.0f) {
                SCOPED_TRACE(std::to_string(length) + ", " + font + ", " + mode_name(mode));
                const auto lines = texts(lay_out(text, length, font, mode));
                std::size_t at = 0;
                for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
                    at += lines[i].size();
                    const std::size_t in_url = at - std::string("詳細は").size();
                    if (at <= std::string("詳細は").size() || in_url >= url.size()) continue;
                    const char before = url[in_url - 1], after = url[in_url];
                    EXPECT_TRUE((before == '/' && after != '/') || after == '?' || after == '#')
                        << lines[i] << " | " << lines[i + 1];
                }
            }
}

// A reading on a base that ends the line keeps to the line's end; readings
// over neighbouring kana bases do not overlap.
TEST(Kinsoku, RubyAtTheLineEndAndOverNeighbouringBases) {
    for (const char* font : kFonts)
        for (WritingMode mode : kModes) {
            SCOPED_TRACE(std::string(font) + ", " + mode_name(mode));
            // 漢 ends the first line; its reading is 15 long over a base of 10.
            const TextLayout end = lay_out("あい漢《かんじ》え", 30, font, mode);
            ASSERT_EQ(texts(end), (std::vector<std::string>{"あい漢", "え"}));
            ASSERT_EQ(end.lines[0].ruby.size(), 1u);
            const auto& reading = end.lines[0].ruby[0].runs;
            ASSERT_FALSE(reading.empty());
            const PlacedGlyph& last = reading.back().glyphs.back();
            EXPECT_FLOAT_EQ(last.x + last.advance, 30.0f);
            EXPECT_FALSE(end.overset);

            // Two kana bases side by side, each reading twice its base.
            const TextLayout pair = lay_out("｜あ《ああああ》｜い《いいいい》", 200, font, mode);
            ASSERT_EQ(pair.lines.size(), 1u);
            ASSERT_EQ(pair.lines[0].ruby.size(), 2u);
            const auto& first = pair.lines[0].ruby[0].runs;
            const auto& second = pair.lines[0].ruby[1].runs;
            const PlacedGlyph& first_end = first.back().glyphs.back();
            EXPECT_LE(first_end.x + first_end.advance, second.front().glyphs.front().x + 1e-4f);
        }
}

// Text past the frame is reported; text that fits, and a hanging 、 past the
// edge, are not.
TEST(Kinsoku, OversetIsReported) {
    struct Case {
        const char* text;
        float w, h;
        bool overset;
    };
    const Case cases[] = {
        {"あいうえお", 50, 20, false},
        {"あいうえおか", 50, 20, true},     // a second line below a 20-point frame
        {"あいうえお、", 50, 20, false},    // 、 hangs, nothing moves down
        {"", 5, 5, false},                  // no text, nothing past
        {"あ", 5, 20, true},                // one character wider than the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TextBox b;
        b.text = c.text;
        b.font = "BIZ UDGothic";
        b.size = 10;
        b.padding = 0;
        b.line_gap = 1.5f;
        EXPECT_EQ(layout_text_box(b, R{0, 0, c.w, c.h}, debian_fonts()).overset, c.overset);
        b.writing_mode = WritingMode::Vertical;
        EXPECT_EQ(layout_text_box(b, R{0, 0, c.h, c.w}, debian_fonts()).overset, c.overset) << "vertical";
    }
}
