// Faces for characters a text box's own faces lack: the font configuration's
// fallback over the installed Debian fonts, the registry's own scan (what
// Windows uses), characters no face has, and hostile faces that must not take
// their text off the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/utf8.h"
#include "fonts/vertical.h"
#include "layout/layout.h"
#include "line_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;

namespace {

TextBox box_of(const std::string& text, const std::string& font, FontWeight weight = FontWeight::Regular) {
    TextBox b;
    b.text = text;
    b.font = font;
    b.size = 20;
    b.weight = weight;
    return b;
}

const R FRAME{0, 0, 1000, 100};

// Every glyph of the layout with the run it sits in.
template <class F>
void for_each_glyph(const TextLayout& lay, F&& f) {
    for (const auto& line : lay.lines)
        for (const auto& run : line.runs)
            for (const auto& g : run.glyphs) f(run, g);
}

// The fixture fonts, made once for this program.
// Each case that uses them says so when they could not be made, with the
// run's exit code.
const fs::path& fixtures() {
    static const test_support::TempDir dir("hm-layout-fallback.");
    static const int made = [] {
        const auto r = test_support::run_command("/usr/bin/python3 " HM_TEST_DATA_DIR "/fonts/make_fixtures.py " +
                                                 test_support::quote(dir.path));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return r.exit_code;
    }();
    EXPECT_EQ(made, 0) << "make_fixtures.py could not make the fixture fonts";
    return dir.path;
}

}  // namespace

// "Yu Gothic" is not installed: the default family stands in, and the
// characters it lacks come from the faces fontconfig names for them, each
// from a face that has it: 🍣 from Symbola, 𠮷 from Noto Sans CJK JP (of
// the weight asked for; IPAmj Mincho has it too, after it in fontconfig's
// order).
TEST(Fallback, EveryCharacterGetsAFaceThatHasIt) {
    const FontRegistry& reg = font_registry();
    for (FontWeight weight : {FontWeight::Regular, FontWeight::Bold}) {
        SCOPED_TRACE(weight == FontWeight::Bold ? "bold" : "regular");
        const TextLayout lay = layout_text_box(box_of("寿司🍣と𠮷野家☕", "Yu Gothic", weight), FRAME, reg);
        ASSERT_EQ(lay.lines.size(), 1u);
        EXPECT_EQ(test::line_text(lay.lines[0]), "寿司🍣と𠮷野家☕");
        std::u32string seen;
        for_each_glyph(lay, [&](const GlyphRun& run, const PlacedGlyph& g) {
            seen += g.ch;
            ASSERT_NE(g.glyph_id, 0) << static_cast<unsigned>(g.ch);
            EXPECT_EQ(run.face->glyph_for(g.ch), g.glyph_id) << static_cast<unsigned>(g.ch);
            EXPECT_FLOAT_EQ(g.advance, 20 * run.face->advance_units(g.glyph_id) / run.face->units_per_em);
            const bool bold_face = run.face->file_key.find("bold") != std::string::npos;
            // Emboldened exactly where bold is asked for and the face is not.
            EXPECT_EQ(run.synthetic_bold, weight == FontWeight::Bold && !bold_face) << run.face->file_key;
            if (g.ch == U'寿') {
                EXPECT_EQ(run.face->file_key, weight == FontWeight::Bold ? "bizudpgothic-bold.ttf#0"
                                                                        : "bizudpgothic-regular.ttf#0");
            }
            if (g.ch == U'🍣') { EXPECT_EQ(run.face->file_key, "symbola_hint.ttf#0"); }
            if (g.ch == U'𠮷') {
                EXPECT_EQ(run.face->file_key, weight == FontWeight::Bold ? "notosanscjk-bold.ttc#0"
                                                                        : "notosanscjk-regular.ttc#0");
            }
        });
        EXPECT_EQ(seen, U"寿司🍣と𠮷野家☕");
        EXPECT_TRUE(missing_characters(lay).empty());
    }
}

// Columns and ruby choose faces per character as plain lines do: each
// character, in the text and in its reading, from a face that has it.
TEST(Fallback, ColumnsAndRubyGetTheSameFaces) {
    const FontRegistry& reg = font_registry();
    const struct {
        const char* name;
        WritingMode mode;
        const char* text;
        const char* chars;  // what the lines and readings hold
    } cases[] = {
        {"columns", WritingMode::Vertical, "寿司🍣と𠮷野家☕", "寿司🍣と𠮷野家☕"},
        {"ruby", WritingMode::Horizontal, "寿司🍣と𠮷《🍣𠮷》野家☕", "寿司🍣と𠮷🍣𠮷野家☕"},
        {"ruby in columns", WritingMode::Vertical, "寿司🍣と𠮷《🍣𠮷》野家☕", "寿司🍣と𠮷🍣𠮷野家☕"},
    };
    for (const auto& c : cases) {
        for (FontWeight weight : {FontWeight::Regular, FontWeight::Bold}) {
            SCOPED_TRACE(std::string(c.name) + (weight == FontWeight::Bold ? " bold" : " regular"));
            TextBox b = box_of(c.text, "Yu Gothic", weight);
            b.writing_mode = c.mode;
            const TextLayout lay = layout_text_box(b, R{0, 0, 1000, 1000}, reg);
            ASSERT_EQ(lay.lines.size(), 1u);
            std::u32string seen;
            auto check = [&](const GlyphRun& run, const PlacedGlyph& g) {
                seen += g.ch;
                ASSERT_NE(g.glyph_id, 0) << static_cast<unsigned>(g.ch);
                const auto cmap = run.face->glyph_for(g.ch);
                ASSERT_TRUE(cmap) << static_cast<unsigned>(g.ch);
                // In columns the glyph set may be the face's vertical alternate.
                EXPECT_TRUE(g.glyph_id == *cmap || g.glyph_id == vertical_face(run.face).alternate(*cmap));
                const bool bold_face = run.face->file_key.find("bold") != std::string::npos;
                EXPECT_EQ(run.synthetic_bold, weight == FontWeight::Bold && !bold_face) << run.face->file_key;
                if (g.ch == U'🍣') { EXPECT_EQ(run.face->file_key, "symbola_hint.ttf#0"); }
                if (g.ch == U'𠮷') {
                    EXPECT_EQ(run.face->file_key, weight == FontWeight::Bold ? "notosanscjk-bold.ttc#0"
                                                                            : "notosanscjk-regular.ttc#0");
                }
            };
            for (const GlyphRun& run : lay.lines[0].runs)
                for (const PlacedGlyph& g : run.glyphs) check(run, g);
            for (const RubyGroup& group : lay.lines[0].ruby)
                for (const GlyphRun& run : group.runs)
                    for (const PlacedGlyph& g : run.glyphs) check(run, g);
            std::u32string want = decode_utf8(c.chars);
            std::sort(seen.begin(), seen.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(seen, want);
            EXPECT_TRUE(missing_characters(lay).empty());
        }
    }
}

// A private-use and an unassigned character no face has are glyph 0 at half
// an em and are reported; a variation selector nothing maps takes no room and
// is not; a tab is neither.
TEST(Fallback, CharactersNoFaceHas) {
    const TextLayout lay = layout_text_box(box_of("a\uE000b\U000E01EF\u2615\uFE0F\t\U0010FFFD\uE000", "Yu Gothic"),
                                           FRAME, font_registry());
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_EQ(missing_characters(lay), U"\uE000\U0010FFFD");
    for_each_glyph(lay, [&](const GlyphRun&, const PlacedGlyph& g) {
        if (g.ch == 0xE000 || g.ch == 0x10FFFD || g.ch == U'\t') {
            EXPECT_EQ(g.glyph_id, 0);
            EXPECT_EQ(g.advance, 10.0f);
        }
        if (g.ch == 0xE01EF || (g.ch == 0xFE0F && g.glyph_id == 0)) { EXPECT_EQ(g.advance, 0.0f); }
        EXPECT_EQ(glyph_missing(g), g.ch == 0xE000 || g.ch == 0x10FFFD) << static_cast<unsigned>(g.ch);
    });

    Document doc;
    doc.pages.resize(2);
    doc.pages[1].objs.push_back(Obj{7, R{0, 0, 300, 50}, box_of("ok", "Yu Gothic"), LockState::Free});
    doc.pages[1].objs.push_back(Obj{9, R{0, 0, 300, 50}, box_of("x\uE000y\u0378\uE000", "Yu Gothic"), LockState::Free});
    const auto boxes = missing_characters(doc, font_registry());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].page, 1u);
    EXPECT_EQ(boxes[0].id, 9u);
    EXPECT_EQ(boxes[0].chars, U"\uE000\u0378");
}

// Faces outside the registry are never used: a registry of fixture folders
// stays within them, however the system's fonts would fill the gap.
TEST(Fallback, OnlyRegisteredFacesServe) {
    auto reg = scan_font_folders({fixtures() / "hostile-good"});
    const TextLayout lay = layout_text_box(box_of("A寿🍣", "BIZ UDPGothic"), FRAME, *reg);
    ASSERT_EQ(lay.lines.size(), 1u);
    EXPECT_EQ(missing_characters(lay), U"寿🍣");
}

// What Windows does without a font configuration: the registry's faces in
// display order, the first that has the character.
TEST(Fallback, RegistryScan) {
    auto reg = scan_font_folders({fixtures() / "a"});
    const FallbackFace smile = scan_fallback_face(*reg, false, 0x1F600);
    ASSERT_TRUE(smile.face);
    EXPECT_EQ(smile.face->postscript_name, "CmapRule-Regular");
    EXPECT_FALSE(smile.bold);
    EXPECT_FALSE(scan_fallback_face(*reg, false, 0xE000).face);
    // The weight asked for first, within a family.
    auto mended = scan_font_folders({fixtures() / "mended"});
    for (bool bold : {false, true}) {
        const FallbackFace f = scan_fallback_face(*mended, bold, U'A');
        ASSERT_TRUE(f.face);
        EXPECT_EQ(f.face->postscript_name, bold ? "MendedGoodBold" : "MendedGood");
        EXPECT_EQ(f.bold, bold);
    }
}

// Hostile faces, each in a family of its own or claiming the default family
// ahead of its good face. Each character lands in a face that draws it.
TEST(Fallback, HostileFacesDoNotLoseTheirText) {
    auto reg = scan_font_folders({fixtures() / "hostile", fixtures() / "hostile-good"});
    ASSERT_EQ(reg->default_family(), "BIZ UDPGothic");
    const struct {
        const char* family;
        const char* faces;  // PostScript name initial per character of "ABC": G for the good default
    } cases[] = {
        {"BIZ UDPGothic", "GGG"},     // every glyph a composite of a glyph the face lacks: the next face
        {"Tall Metrics", "GGG"},      // ascender of 30 em: not loaded, the default family instead
        {"Wide Advance", "GWW"},      // A 60 em wide: from the default family
        {"Empty Outline", "GGE"},     // A and B drawn as nothing: from the default family
        {"Broken Composite", "GBB"},  // A's part missing: from the default family
        {"Not Installed", "GGG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const TextLayout lay = layout_text_box(box_of("ABC", c.family), FRAME, *reg);
        ASSERT_EQ(lay.lines.size(), 1u);
        EXPECT_EQ(test::line_text(lay.lines[0]), "ABC");
        // A sane line: the baseline inside the box.
        EXPECT_GT(lay.lines[0].baseline, 0.0f);
        EXPECT_LT(lay.lines[0].baseline, 40.0f);
        std::string initials;
        for_each_glyph(lay, [&](const GlyphRun& run, const PlacedGlyph& g) {
            EXPECT_NE(g.glyph_id, 0);
            EXPECT_LE(g.advance, 20.0f);
            initials += run.face->postscript_name == "GoodDefault" ? 'G' : run.face->postscript_name[0];
        });
        EXPECT_EQ(initials, c.faces);
        EXPECT_TRUE(missing_characters(lay).empty());
    }
}
