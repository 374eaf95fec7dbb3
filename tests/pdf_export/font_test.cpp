// Font embedding: glyph remapping, the subset tag, the Unicode map, the
// TrueType subsetter and the font objects of an exported file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <random>
#include <set>

#include "helpers.h"
#include "layout/layout.h"
#include "pdf_export/font_embed.h"
#include "pdf_export/pdf_export.h"
#include "fonts/sfnt.h"
#include "pdf_export/ttf_subset.h"
#include "pdf_export/writer.h"
#include "platform/files.h"

namespace hm {
namespace {

using test::make_obj;

// Follows a font from its file to the finished PDF: glyphs get new numbers in order of first use,
// the subsetter cuts the TrueType file down to them, and the export writes widths, descriptor and
// Unicode map for the same numbering. The subsetter's results are judged by other readers,
// FreeType through outlines() and fontTools through small Python scripts. Exported files are read
// back with QPDF, and in places with pdftotext, pdffonts and mutool. The fixture tests share a
// folder of generated fonts, made on the first call of fixture_fonts(), and scan parts of it into
// registries of their own.
std::span<const std::uint8_t> span_of(const ByteVec& v) { return {v.data(), v.size()}; }

// The static copy is read once and lives until the program ends, so spans and pointers into it
// stay valid in the tests that use it.
const ByteVec& dejavu_bytes() {
    static const ByteVec b = test::read_bytes(test::DEJAVU);
    return b;
}

TEST(SubsetTag, DependsOnlyOnTheCacheKey) {
    // The tags are pinned because exported files must not change from run to run. ONAWVM appears
    // again as the prefix of the DejaVu font name in the export test below, and an empty key gets
    // six letters too.
    const struct {
        const char* key;
        const char* tag;
    } cases[] = {
        {"msgothic.ttc#1", "SQOEAN"},
        {"dejavusans.ttf#0", "ONAWVM"},
        {"bizudpgothic-regular.ttf#0", "BRUBUT"},
        {"", "DEHNLM"},
    };
    for (const auto& c : cases) EXPECT_EQ(subset_tag(c.key), c.tag) << c.key;
}

TEST(RemapGlyph, FirstUseOrderWithNotdefFixed) {
    // A new entry already holds .notdef in slot 0, so the first real glyph becomes 1 and two
    // distinct glyphs make three slots.
    FontEntry e;
    EXPECT_EQ(remap_glyph(e, 36, U'A'), 1);
    EXPECT_EQ(remap_glyph(e, 36, U'X'), 1);  // keeps its first character
    EXPECT_EQ(remap_glyph(e, 37, U'B'), 2);
    // Glyph 0 maps to 0 without adding a slot, and its character is not recorded: slot 0 keeps
    // character 0.
    EXPECT_EQ(remap_glyph(e, 0, U'?'), 0);
    ASSERT_EQ(e.used.size(), 3u);
    EXPECT_EQ(e.used[0].glyph, 0);
    EXPECT_EQ(e.used[0].ch, 0u);
    EXPECT_EQ(e.used[1].glyph, 36);
    EXPECT_EQ(e.used[1].ch, U'A');
    EXPECT_EQ(e.used[2].glyph, 37);
}

// Sizes in bytes of the text before and after the character blocks. They are fixed because nothing
// in either part depends on the font.
constexpr std::size_t CMAP_HEADER = 238, CMAP_TRAILER = 62;

TEST(ToUnicode, FixedHeaderAndTrailer) {
    // The single default entry is .notdef, which has no character, so no block is written and the
    // length is just 238 + 62 = 300.
    const std::string empty = to_unicode_cmap({UsedGlyph{}});
    ASSERT_EQ(empty.size(), CMAP_HEADER + CMAP_TRAILER);
    EXPECT_EQ(empty.substr(CMAP_HEADER - 18, 18), "endcodespacerange\n");
    EXPECT_EQ(empty.substr(CMAP_HEADER), "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
}

TEST(ToUnicode, MatchesExpectedFile) {
    // Covers .notdef, two letters, a glyph without a character, a kana and a character beyond
    // FFFF, which takes two UTF-16 units in the map.
    const std::vector<UsedGlyph> used = {{0, 0}, {36, U'A'}, {37, U'B'}, {900, 0}, {55, U'あ'}, {2000, U'😀'}};
    EXPECT_EQ(to_unicode_cmap(used),
              test::read_text(std::filesystem::path(HM_TEST_DATA_DIR) / "pdf_export/tounicode_mixed.txt"));
}

TEST(ToUnicode, BlocksOfAtMostOneHundred) {
    const struct {
        // A CMap allows at most 100 entries in one bfchar block, so 101 characters need a second
        // block with a single entry.
        int chars;
        std::vector<int> blocks;
    } cases[] = {{0, {}}, {1, {1}}, {100, {100}}, {101, {100, 1}}, {250, {100, 100, 50}}};
    for (const auto& c : cases) {
        // Slot 0 is .notdef, so the first character added below gets code 0001.
        std::vector<UsedGlyph> used{UsedGlyph{}};
        for (int i = 0; i < c.chars; ++i)
            used.push_back({static_cast<std::uint16_t>(i + 1), static_cast<char32_t>(0x4E00 + i)});
        const std::string map = to_unicode_cmap(used);
        std::vector<int> blocks;
        std::size_t at = 0;
        while ((at = map.find(" beginbfchar\n", at)) != std::string::npos) {
            // The count stands in front of the keyword on the same line, so the search goes back
            // to the line's start and stoi reads from there. Moving on by one character is enough
            // for the next find to skip this block.
            const std::size_t line = map.rfind('\n', at) + 1;
            blocks.push_back(std::stoi(map.substr(line, at - line)));
            ++at;
        }
        EXPECT_EQ(blocks, c.blocks) << c.chars;
        if (c.chars == 250) {
            // Codes are positions in the used list: the 250th entry is 00FA, and its character is
            // 4E00 + 249 = 4EF9.
            EXPECT_NE(map.find("<0001> <4E00>\n"), std::string::npos);
            EXPECT_NE(map.find("<00FA> <4EF9>\n"), std::string::npos);
        }
    }
}

// ---- Subsetter -----------------------------------------------------------------

struct Outline {
    // Coordinates are in font units, so two fonts can be compared exactly, without a tolerance.
    std::vector<std::pair<long, long>> points;
    // The index of the last point of each contour, as FreeType gives it.
    std::vector<short> contours;
    // Stays 0 until a glyph is loaded; -1 marks one that FreeType could not load.
    long advance = 0;
    friend bool operator==(const Outline&, const Outline&) = default;
};

// Unscaled, unhinted outlines (composites resolved by FreeType).
std::vector<Outline> outlines(const ByteVec& font, const std::vector<std::uint16_t>& glyphs,
                              long face_index = 0) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    std::vector<Outline> out;
    // A font that does not open gives an empty list, which differs from the outlines of a font
    // that does.
    if (FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), face_index, &face) == 0) {
        for (std::uint16_t g : glyphs) {
            Outline o;
            // Without scaling the points keep their design units, and without hinting the
            // instructions cannot move them, so a subset that dropped its instructions still
            // compares equal.
            if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
                const FT_Outline& ol = face->glyph->outline;
                for (int i = 0; i < ol.n_points; ++i) o.points.emplace_back(ol.points[i].x, ol.points[i].y);
                o.contours.assign(ol.contours, ol.contours + ol.n_contours);
                o.advance = face->glyph->metrics.horiAdvance;
            } else {
                // The slot is kept for a failed glyph, so position i in the result still belongs
                // to glyphs[i].
                o.advance = -1;
            }
            out.push_back(o);
        }
        // The face reads straight from the caller's bytes and belongs to the library, so it goes
        // before the library does.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return out;
}

TEST(Subset, KeepsOrderAndClosesOverComposites) {
    // .notdef, eacute (e + acute), A, Ccedilla (C + cedilla), A again
    const std::vector<std::uint16_t> want = {0, 171, 36, 137};
    auto subset = subset_truetype(span_of(dejavu_bytes()), 0, want, Hinting::Keep);
    ASSERT_TRUE(subset.ok()) << subset.error().text;

    std::vector<std::uint16_t> sub_ids;
    for (std::uint16_t i = 0; i < want.size(); ++i) sub_ids.push_back(i);
    // New glyph i must draw what want[i] drew in the original, which proves the order. FreeType
    // resolves the composites, so a wrongly remapped component would show here as well.
    EXPECT_EQ(outlines(*subset, sub_ids), outlines(dejavu_bytes(), want));

    const auto dir = test::temp_dir();
    test::write_bytes(dir / "subset.ttf", *subset);
    // fontTools reads it whole, and finds the components appended and remapped.
    auto r = test::run("/usr/bin/python3 -c \""
                       "from fontTools.ttLib import TTFont\n"
                       "f=TTFont('" + (dir / "subset.ttf").string() + "', checkChecksums=2)\n"
                       "g=f['glyf']; o=f.getGlyphOrder()\n"
                       "print(len(o), f['maxp'].numGlyphs, f['hhea'].numberOfHMetrics)\n"
                       "for n in o[:4]: print(n, [o.index(c.glyphName) for c in g[n].components] if g[n].isComposite() else g[n].numberOfContours)\n"
                       "print(sorted(f.keys()))\n\"");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    // Four glyphs were asked for and two of them are composites with two parts each, so 4 + 4 = 8
    // glyphs, with as many entries in maxp and in the metrics count.
    EXPECT_EQ(line, "8 8 8");
    std::getline(in, line);  // .notdef
    std::getline(in, line);
    // The accented glyph is new number 1, and its parts are appended after the four requested
    // glyphs, so they are 4 and 5. The parts of the next composite follow as 6 and 7.
    EXPECT_NE(line.find("[4, 5]"), std::string::npos) << line;
    std::getline(in, line);  // A
    std::getline(in, line);
    EXPECT_NE(line.find("[6, 7]"), std::string::npos) << line;
    std::getline(in, line);
    // GlyphOrder is fontTools' own entry, not a table in the file. No cmap, name or post table is
    // left: the PDF addresses glyphs by number and carries its own Unicode map.
    EXPECT_EQ(line, "['GlyphOrder', 'cvt ', 'fpgm', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'prep']");
    // The whole font sums to the magic number through head's adjustment.
    std::uint32_t sum = 0;
    // Adds the file up as big-endian 32-bit words that wrap on overflow; a last word that is cut
    // short is filled with zeros.
    for (std::size_t i = 0; i < subset->size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < subset->size() ? (*subset)[i + k] : 0);
        sum += word;
    }
    EXPECT_EQ(sum, 0xB1B0AFBAu);
    // The appended components are the original components.
    EXPECT_EQ(outlines(*subset, {4, 5, 6, 7}), outlines(dejavu_bytes(), {72, 118, 38, 122}));
}

TEST(Subset, LeavesHintingOutUnlessAsked) {
    // Simple and composite glyphs, with and without instructions.
    const std::vector<std::uint16_t> want = {0, 171, 36, 137, 3, 2000};
    auto hinted = subset_truetype(span_of(dejavu_bytes()), 0, want, Hinting::Keep);
    // No hinting argument here: the default is to leave the instructions out.
    auto plain = subset_truetype(span_of(dejavu_bytes()), 0, want);
    ASSERT_TRUE(hinted.ok() && plain.ok());
    EXPECT_LT(plain->size(), hinted->size() * 3 / 4);
    std::vector<std::uint16_t> ids;
    // Ten numbers for six requested glyphs, so the comparison also reaches the components appended
    // behind them.
    for (std::uint16_t i = 0; i < 10; ++i) ids.push_back(i);
    EXPECT_EQ(outlines(*plain, ids), outlines(*hinted, ids));
    const auto dir = test::temp_dir();
    test::write_bytes(dir / "plain.ttf", *plain);
    test::write_bytes(dir / "hinted.ttf", *hinted);
    // fontTools: tables, instruction bytes over all glyphs, maxp's program
    // limits; checksums checked on reading.
    auto facts = [&](const char* file) {
        // Prints the table names, the total of instruction bytes and three limits from maxp. The
        // hasattr test is needed because a glyph without instructions may have no program at all.
        auto r = test::run("/usr/bin/python3 -c \""
                           "from fontTools.ttLib import TTFont\n"
                           "f=TTFont('" + (dir / file).string() + "', checkChecksums=2)\n"
                           "g=f['glyf']; m=f['maxp']\n"
                           "n=sum(len(g[x].program.getBytecode()) if hasattr(g[x], 'program') else 0 for x in f.getGlyphOrder())\n"
                           "print(sorted(f.keys()), n, m.maxFunctionDefs, m.maxStackElements, m.maxSizeOfInstructions)\n\"");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return r.out;
    };
    // Besides the tables, the limits in maxp must drop to 0, so the header does not promise
    // programs that are gone.
    EXPECT_EQ(facts("plain.ttf"),
              "['GlyphOrder', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp'] 0 0 0 0\n");
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    const std::string h = facts("hinted.ttf");
    EXPECT_EQ(h.rfind("['GlyphOrder', 'cvt ', 'fpgm', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'prep'] ", 0),
              0u) << h;
    EXPECT_EQ(h.find(" 0 0 0 0\n"), std::string::npos) << h;
}

TEST(Subset, TrailingEqualAdvancesShareOneMetric) {
    // .notdef, then the digits 0 to 3, which all have the same advance.
    const std::vector<std::uint16_t> want = {0, 19, 20, 21, 22};
    auto subset = subset_truetype(span_of(dejavu_bytes()), 0, want);
    ASSERT_TRUE(subset.ok()) << subset.error().text;
    auto face = open_sfnt_face(span_of(*subset), 0);
    ASSERT_TRUE(face.ok());
    auto hhea = face->table_or_none(sfnt_tag("hhea"));
    auto hmtx = face->table_or_none(sfnt_tag("hmtx"));
    ASSERT_TRUE(hhea && hmtx);
    // Bytes 34 and 35 of hhea hold the number of full metrics. .notdef and the digit 0 are written
    // in full, and the later digits reuse the last advance.
    EXPECT_EQ(be16(*hhea, 34), 2);
    // A full entry takes 4 bytes, advance and side bearing, and a shortened one just the 2-byte
    // bearing: 2 * 4 + 3 * 2 = 14.
    EXPECT_EQ(hmtx->size(), 2 * 4 + 3 * 2u);
    // outlines() also compares advances, so this shows that readers get the shared width back for
    // the digits after the first.
    EXPECT_EQ(outlines(*subset, {0, 1, 2, 3, 4}), outlines(dejavu_bytes(), want));
}

TEST(Subset, FaceOfACollection) {
    const auto dir = test::temp_dir();
    const auto ttc = dir / "pair.ttc";
    auto r = test::run("/usr/bin/python3 -c \""
                       "from fontTools.ttLib import TTFont\n"
                       "from fontTools.ttLib.ttCollection import TTCollection\n"
                       "c=TTCollection(); c.fonts=[TTFont('" + test::DEJAVU.string() + "'), TTFont('" +
                       test::BIZ_UDP.string() + "')]\n"
                       "c.save('" + ttc.string() + "')\n\"");
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const ByteVec collection = test::read_bytes(ttc);
    const ByteVec biz = test::read_bytes(test::BIZ_UDP);
    const std::vector<std::uint16_t> want = {0, 1000, 3, 7000};
    // Index 1 is the second font put into the collection. Offsets in a collection count from the
    // start of the whole file, so a reader that took them from the face's own header would fetch
    // the wrong data.
    auto subset = subset_truetype(span_of(collection), 1, want);
    ASSERT_TRUE(subset.ok()) << subset.error().text;
    // The first comparison is with the font in its own file, the next with the same face inside
    // the collection; both must agree with the subset.
    EXPECT_EQ(outlines(*subset, {0, 1, 2, 3}), outlines(biz, want));
    EXPECT_EQ(outlines(*subset, {0, 1, 2, 3}), outlines(collection, want, 1));
    auto face = load_face_from_bytes(view_bytes(collection), {ttc, 1});
    ASSERT_TRUE(face.ok());
    EXPECT_EQ((*face)->descriptor.ascent, 1802);
    EXPECT_EQ((*face)->descriptor.cap_height, 1567.0f);
    EXPECT_EQ((*face)->postscript_name, "BIZUDPGothic-Regular");
    // The collection has two faces, 0 and 1, so 2 is the first index past the end.
    auto beyond = subset_truetype(span_of(collection), 2, want);
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error().text, "face index out of range");
}

TEST(Subset, FailsWithADescription) {
    // The first 1000 bytes still pass as the start of a font, but tables it points to lie past the
    // end, so the failure is about ranges and not about the file type.
    ByteVec truncated(dejavu_bytes().begin(), dejavu_bytes().begin() + 1000);
    const ByteVec cff = test::read_bytes("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    const ByteVec garbage = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!'};
    const struct {
        const char* name;
        // Pointers, so the table of cases does not copy whole font files; the byte vectors above
        // outlive it.
        const ByteVec* font;
        std::uint32_t index;
        std::vector<std::uint16_t> glyphs;
        const char* message;
    } cases[] = {
        {"not a font", &garbage, 0, {0}, "not a TrueType font"},
        {"truncated", &truncated, 0, {0}, "out of range"},
        {"glyph beyond the font", &dejavu_bytes(), 0, {0, 60000}, "glyph 60000 is beyond the font's"},
        {"face index beyond a single font", &dejavu_bytes(), 1, {0}, "face index out of range"},
        {"CFF outlines", &cff, 0, {0}, "CFF outlines"},
    };
    for (const auto& c : cases) {
        auto r = subset_truetype(span_of(*c.font), c.index, c.glyphs);
        ASSERT_FALSE(r.ok()) << c.name;
        // Looks for the words inside the message, so detail around them, such as the font's glyph
        // count, may change.
        EXPECT_NE(r.error().text.find(c.message), std::string::npos) << c.name << ": " << r.error().text;
    }
}

TEST(Subset, DamagedFontsFailCleanly) {
    // Flipped bytes in the directory and the small tables, bytes anywhere, and
    // truncations: every result is a subset or an error, never a crash.
    const ByteVec& good = dejavu_bytes();
    const std::vector<std::uint16_t> glyphs = {0, 171, 36, 137, 5000, 6000};
    // A fixed seed makes the 300 rounds damage the same bytes on each run, so a crash can be
    // repeated.
    std::mt19937 rng(1234);
    int failures = 0;
    for (int round = 0; round < 300; ++round) {
        ByteVec bad = good;
        // A third of the rounds hit the whole file and the others its first 4096 bytes. Spread
        // evenly, a few flips in a large font would mostly land in outlines the test does not use.
        const std::size_t span = round % 3 == 0 ? bad.size() : 4096;
        // Rounds flip one to eight bytes. The mask runs from 1 to 255 and is never 0, so a flip
        // really changes its byte.
        for (int k = 0; k < 1 + round % 8; ++k) bad[rng() % span] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        // The new length can be anything from 0 up to one byte short, so an empty file is possible
        // too.
        if (round % 10 == 9) bad.resize(rng() % bad.size());
        auto r = subset_truetype(span_of(bad), 0, glyphs);
        if (!r.ok()) {
            ++failures;
            EXPECT_FALSE(r.error().text.empty());
        }
        (void)load_face_from_bytes(view_bytes(bad), {"bad.ttf", 0});
    }
    // Shows that the damage reaches what the subsetter reads; with no failure at all the loop
    // would prove little.
    EXPECT_GT(failures, 0);
}

// ---- Exported fonts ---------------------------------------------------------------------

Document text_doc(std::vector<std::string> texts_per_page, std::string font = "DejaVu Sans") {
    Document doc;
    doc.title = "fonts";
    // One page with one text box for each text. An empty list gives a document without pages, to
    // which the caller adds its own.
    for (const auto& t : texts_per_page) {
        Page p;
        p.w = 300;
        p.h = 200;
        p.objs.push_back(make_obj(R{10, 20, 280, 100}, test::text_box(t, font)));
        doc.pages.push_back(p);
    }
    return doc;
}

// The Type0 font objects of an exported file.
std::vector<QPDFObjectHandle> type0_fonts(test::Parsed& p) {
    std::vector<QPDFObjectHandle> out;
    // Searches all objects of the file, not the pages' resources, so a font written twice or left
    // unused is counted as well.
    for (auto& o : p.pdf->getAllObjects())
        if (o.isDictionary() && o.getKey("/Subtype").isNameAndEquals("/Type0")) out.push_back(o);
    return out;
}

TEST(ExportedFont, ShowStringWidthsAndUnicodeMap) {
    auto bytes = build_pdf_bytes(text_doc({"AAB"}), font_registry());
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    const std::string content = test::decoded(p.pages[0].getKey("/Contents"));
    EXPECT_NE(content.find("/HMF1 18 Tf\n"), std::string::npos) << content;
    // Two bytes per glyph in the new numbering: A is used first and becomes 1, B becomes 2, so AAB
    // is 0001 0001 0002.
    EXPECT_NE(content.find("<000100010002> Tj\n"), std::string::npos) << content;

    auto fonts = type0_fonts(p);
    ASSERT_EQ(fonts.size(), 1u);
    QPDFObjectHandle t0 = fonts[0];
    EXPECT_EQ(p.pages[0].getKey("/Resources").getKey("/Font").getKey("/HMF1").getObjGen(), t0.getObjGen());
    EXPECT_EQ(t0.getKey("/BaseFont").getName(), "/ONAWVM+DejaVuSans");
    // With Identity-H and an identity glyph map, the code in the string is directly the glyph
    // number in the embedded subset. The content, the widths and the font program therefore have
    // to use the same numbering.
    EXPECT_EQ(t0.getKey("/Encoding").getName(), "/Identity-H");
    QPDFObjectHandle cid = t0.getKey("/DescendantFonts").getArrayItem(0);
    EXPECT_EQ(cid.getKey("/Subtype").getName(), "/CIDFontType2");
    EXPECT_EQ(cid.getKey("/CIDToGIDMap").getName(), "/Identity");
    EXPECT_EQ(cid.getKey("/DW").getIntValue(), 1000);
    EXPECT_EQ(cid.getKey("/CIDSystemInfo").getKey("/Ordering").getStringValue(), "Identity");
    QPDFObjectHandle w = cid.getKey("/W");
    // The array has the form [0 [w0 w1 w2]]: a first code and the widths from there on, .notdef
    // included.
    ASSERT_EQ(w.getArrayNItems(), 2);
    EXPECT_EQ(w.getArrayItem(0).getIntValue(), 0);
    QPDFObjectHandle widths = w.getArrayItem(1);
    ASSERT_EQ(widths.getArrayNItems(), 3);
    // PDF widths are in thousandths of an em and this font has 2048 units per em, so 1229 units
    // become about 600.098.
    EXPECT_NEAR(widths.getArrayItem(0).getNumericValue(), 1229 * 1000.0 / 2048, 1e-3);
    EXPECT_NEAR(widths.getArrayItem(1).getNumericValue(), 1401 * 1000.0 / 2048, 1e-3);
    EXPECT_NEAR(widths.getArrayItem(2).getNumericValue(), 1405 * 1000.0 / 2048, 1e-3);

    QPDFObjectHandle desc = cid.getKey("/FontDescriptor");
    EXPECT_EQ(desc.getKey("/FontName").getName(), "/ONAWVM+DejaVuSans");
    // 4 is the symbolic flag: the codes are glyph numbers and follow no standard Latin character
    // set.
    EXPECT_EQ(desc.getKey("/Flags").getIntValue(), 4);
    EXPECT_EQ(desc.getKey("/StemV").getIntValue(), 80);
    EXPECT_NEAR(desc.getKey("/Ascent").getNumericValue(), 1901 * 1000.0 / 2048, 1e-3);
    EXPECT_NEAR(desc.getKey("/Descent").getNumericValue(), -483 * 1000.0 / 2048, 1e-3);
    EXPECT_NEAR(desc.getKey("/CapHeight").getNumericValue(), 1901 * 1000.0 / 2048, 1e-3);
    const double bbox[] = {-2090, -948, 3673, 2524};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(desc.getKey("/FontBBox").getArrayItem(i).getNumericValue(), bbox[i] * 1000 / 2048, 1e-3);
    QPDFObjectHandle file = desc.getKey("/FontFile2");
    const std::string program = test::decoded(file);
    // Length1 is the size of the font program after decompression, not the size stored in the
    // file.
    EXPECT_EQ(file.getDict().getKey("/Length1").getIntValue(), static_cast<long long>(program.size()));
    EXPECT_TRUE(file.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    const ByteVec prog(program.begin(), program.end());
    // Ties the numbering to the shapes: glyphs 1 and 2 of the embedded program are 36 and 37 of
    // the original, the A and B shown by the string above.
    EXPECT_EQ(outlines(prog, {0, 1, 2}), outlines(dejavu_bytes(), {0, 36, 37}));

    EXPECT_EQ(test::decoded(t0.getKey("/ToUnicode")),
              test::read_text(std::filesystem::path(HM_TEST_DATA_DIR) / "pdf_export/tounicode_aab.txt"));
}

TEST(ExportedFont, OneFaceSharedAcrossPagesAndStableBetweenRuns) {
    const Document doc = text_doc({"Hello", "World"});
    auto first = build_pdf_bytes(doc, font_registry());
    auto second = build_pdf_bytes(doc, font_registry());
    ASSERT_TRUE(first.ok());
    // Equal byte for byte, so nothing that varies from run to run, such as a time or a random id,
    // may enter the file.
    EXPECT_EQ(*first, *second);
    test::Parsed p = test::parse(*first);
    ASSERT_EQ(type0_fonts(p).size(), 1u);
    for (auto& page : p.pages)
        EXPECT_EQ(page.getKey("/Resources").getKey("/Font").getKeys(), std::set<std::string>{"/HMF1"});
    int font_files = 0, descriptors = 0, cids = 0;
    for (auto& o : p.pdf->getAllObjects()) {
        // The font program is recognised by its Length1 entry, as its stream has no type name to
        // look for.
        if (o.isStream() && o.getDict().hasKey("/Length1")) ++font_files;
        if (o.isDictionary() && o.getKey("/Type").isNameAndEquals("/FontDescriptor")) ++descriptors;
        if (o.isDictionary() && o.getKey("/Subtype").isNameAndEquals("/CIDFontType2")) ++cids;
    }
    EXPECT_EQ(font_files, 1);
    EXPECT_EQ(descriptors, 1);
    EXPECT_EQ(cids, 1);
    // "World" adds W, r, d after H e l o and reuses o and l.
    const std::string c2 = test::decoded(p.pages[1].getKey("/Contents"));
    // Hello gives H, e, l, o the numbers 1 to 4. World then reads W = 5, o = 4, r = 6, l = 3, d =
    // 7.
    EXPECT_NE(c2.find("<00050004000600030007> Tj"), std::string::npos) << c2;
}

TEST(ExportedFont, SyntheticBoldThenRegular) {
    // A registry of the one font, which has no bold face, whatever the
    // system's fonts are.
    const auto ipaex = scan_font_folders({"/usr/share/fonts/opentype/ipaexfont-gothic"});
    ASSERT_TRUE(ipaex && ipaex->find_family("IPAexGothic"));
    TextBox bold = test::text_box("A");
    bold.weight = FontWeight::Bold;
    // The missing bold is made with render mode 2, fill and stroke, and a line of 0.54 at size 18,
    // which is 3 hundredths of the size. The stroke colour has to be set along with the fill.
    bold.font = "IPAexGothic";  // no bold face: drawn bold by stroking
    TextBox regular = test::text_box("B");
    regular.font = "IPAexGothic";
    TextBox translucent_bold = bold;
    // Translucent text opens a q and Q group, which matters for the reset: Q also restores the
    // render mode.
    translucent_bold.color.a = 128;
    // The render mode outlives ET, so regular text after bold has to write 0 Tr or it would be
    // drawn bold. After a group, Q has already restored the mode, and a second reset must not
    // appear.
    const struct {
        const char* name;
        std::vector<TextBox> boxes;
        std::vector<const char*> in_order;
        std::vector<const char*> absent;
    } cases[] = {
        {"regular after bold resets the render mode", {bold, regular},
         {"BT\n0 0 0 rg\n0 0 0 RG\n2 Tr 0.54 w\n/HMF1 18 Tf\n", "ET\nBT\n0 0 0 rg\n0 Tr\n/HMF1 18 Tf\n"}, {}},
        {"regular alone sets nothing", {regular}, {"BT\n0 0 0 rg\n/HMF1 18 Tf\n"}, {"Tr"}},
        {"a group's Q already undid bold", {translucent_bold, regular},
         {"q /HMGS128_128 gs\nBT\n", "2 Tr 0.54 w\n", "ET\nQ\nBT\n0 0 0 rg\n/HMF1 18 Tf\n"}, {"0 Tr"}},
    };
    for (const auto& c : cases) {
        Document doc = text_doc({});
        Page page;
        page.w = 300;
        page.h = 200;
        float y = 0;
        // y grows before it is used, so the boxes sit at 40 and 80 and come out in the order of
        // the list.
        for (const auto& b : c.boxes) page.objs.push_back(make_obj(R{0, y += 40, 200, 40}, b));
        doc.pages.push_back(page);
        ExportContext ctx = new_export_context(doc, *ipaex);
        std::string out;
        PageResourceUse use;
        ASSERT_TRUE(build_page_content(ctx, doc.pages[0], out, use).ok());
        // Each search begins just behind the start of the previous match, so the pieces must
        // appear in this order, though they may overlap.
        std::size_t at = 0;
        for (const char* piece : c.in_order) {
            const std::size_t found = out.find(piece, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << piece << "\n" << out;
            if (found != std::string::npos) at = found + 1;
        }
        for (const char* piece : c.absent) EXPECT_EQ(out.find(piece), std::string::npos) << c.name << "\n" << out;
    }
}

TEST(ExportedFont, TextColourAlphaZeroIsGrouped) {
    TextBox t = test::text_box("A");
    t.color = Rgba{10, 20, 30, 0};
    Document doc = test::one_page(300, 200, {make_obj(R{0, 0, 200, 40}, t)});
    ExportContext ctx = new_export_context(doc, font_registry());
    std::string out;
    PageResourceUse use;
    ASSERT_TRUE(build_page_content(ctx, doc.pages[0], out, use).ok());
    // Fully transparent text is still written, inside its group, instead of being skipped. The 21
    // characters end within the red value 10/255 = 0.039.
    EXPECT_EQ(out.substr(0, 21), "q /HMGS0_0 gs\nBT\n0.03");
    EXPECT_EQ(out.substr(out.size() - 5), "ET\nQ\n");
    EXPECT_TRUE(use.alphas.count({0, 0}));
}

TEST(ExportedFont, ExactContentStream) {
    // Two lines, a translucent frame and the text matrix from the layout.
    TextBox t = test::text_box("AB\nA", "DejaVu Sans", 20);
    t.fill = Rgba{255, 255, 255, 128};
    t.stroke = Stroke{1, Rgba{255, 0, 0, 255}};
    t.color = Rgba{0, 0, 255, 255};
    Document doc = test::one_page(300, 200, {make_obj(R{10, 20, 200, 80}, t)});
    auto bytes = build_pdf_bytes(doc, font_registry());
    ASSERT_TRUE(bytes.ok());
    test::Parsed p = test::parse(*bytes);
    // The whole stream is compared with a stored file, so a deliberate change to the operators or
    // their order means updating that file as well.
    EXPECT_EQ(test::decoded(p.pages[0].getKey("/Contents")),
              test::read_text(std::filesystem::path(HM_TEST_DATA_DIR) / "pdf_export/content_text_box.txt"));
}

TEST(ExportedFont, SubsettingFailureNamesTheFace) {
    // A CFF-flavoured face cannot become a TrueType subset.
    auto face = std::make_shared<LoadedFace>();
    face->cache_key = "notosanscjk-regular.ttc#0";
    face->postscript_name = "NotoSansCJKjp-Regular";
    face->data = view_bytes(test::read_bytes("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    Document doc = test::one_page(100, 100);
    ExportContext ctx = new_export_context(doc, font_registry());
    PageResourceUse use;
    // Registers the face under its cache key, where the next line finds it; without this call
    // ctx.fonts has no entry and at() would throw.
    EXPECT_EQ(use_font(ctx, face, use), "HMF1");
    remap_glyph(ctx.fonts.at(face->cache_key), 5, U'x');
    // Subsetting waits until embed_fonts, when the glyphs in use are known, so the failure appears
    // here and not in use_font.
    Status st = embed_fonts(ctx);
    ASSERT_FALSE(st.ok());
    // The outer text names the face for the user, and the subsetter's own reason follows after the
    // colon.
    EXPECT_EQ(st.error().text,
              "フォントのサブセット化に失敗しました (NotoSansCJKjp-Regular): CFF outlines cannot be subset as TrueType");
}

// ---- Exports with fixture fonts -------------------------------------------------------

// The registry tests' fixture fonts, made once for this program.
// Each case that uses them says so when they could not be made, with the
// run's exit code.
const std::filesystem::path& fixture_fonts() {
    // Static, so the lambda can set it without a capture, and declared first, so it exists when
    // the lambda runs. Later calls skip the lambda but still see the exit code of that one run.
    static int made = 0;
    static const std::filesystem::path root = [] {
        const auto dir = test::temp_dir() / "fixture-fonts";
        auto r = test::run("/usr/bin/python3 " HM_TEST_DATA_DIR "/fonts/make_fixtures.py " + test::quote(dir));
        EXPECT_EQ(r.exit_code, 0) << r.out;
        made = r.exit_code;
        return dir;
    }();
    EXPECT_EQ(made, 0) << "make_fixtures.py could not make the fixture fonts";
    return root;
}

// A page with one text box per (text, family).
Document boxes_doc(const std::vector<std::pair<std::string, std::string>>& boxes) {
    Document doc = test::one_page(300, 200);
    float y = 10;
    for (const auto& [text, family] : boxes) {
        doc.pages[0].objs.push_back(make_obj(R{10, y, 280, 40}, test::text_box(text, family)));
        // Boxes are 40 high and 50 apart, so neighbouring texts do not overlap on the page.
        y += 50;
    }
    return doc;
}

// The descendant font of each Type0 font, by its base font name.
std::map<std::string, QPDFObjectHandle> descendants(test::Parsed& p) {
    std::map<std::string, QPDFObjectHandle> out;
    // The keys keep the leading slash and the tag, as in /ONAWVM+DejaVuSans. Those are 1 + 6 + 1 =
    // 8 characters, which the tests below cut off with substr(8).
    for (auto& t0 : type0_fonts(p)) out[t0.getKey("/BaseFont").getName()] = t0.getKey("/DescendantFonts").getArrayItem(0);
    return out;
}

// Two different fonts with one file name, in two folders: each text keeps
// its own font and widths, and the second one gets a tag of its own.
TEST(FixtureExport, SameFileNameInTwoFoldersEmbedsBothFonts) {
    const auto root = fixture_fonts();
    // The folders are told apart only by their path: both files are called twin.ttf, so the name
    // alone would give both fonts the same key and the same tag.
    auto reg = scan_font_folders({root / "twins/one", root / "twins/two"});
    ASSERT_TRUE(reg->find_family("Twin One") && reg->find_family("Twin Two"));
    auto bytes = build_pdf_bytes(boxes_doc({{"AB", "Twin One"}, {"BA", "Twin Two"}}), *reg);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    auto fonts = descendants(p);
    ASSERT_EQ(fonts.size(), 2u);
    const std::string first_tag = subset_tag("twin.ttf#0");
    ASSERT_TRUE(fonts.count("/" + first_tag + "+TwinOne-Regular")) << fonts.begin()->first;
    std::string second;
    for (const auto& [name, font] : fonts)
        if (name.find("TwinTwo") != std::string::npos) second = name;
    // Compares the length with a sample name, which proves that the tag has six letters. It also
    // fails if no second font was found, before substr is used on an empty string.
    ASSERT_EQ(second.size(), std::string("/ABCDEF+TwinTwo-Regular").size());
    EXPECT_NE(second.substr(1, 6), first_tag);
    auto widths = [&](const std::string& name) {
        std::vector<double> w;
        QPDFObjectHandle list = fonts.at(name).getKey("/W").getArrayItem(1);
        for (int i = 0; i < list.getArrayNItems(); ++i) w.push_back(list.getArrayItem(i).getNumericValue());
        return w;
    };
    EXPECT_EQ(widths("/" + first_tag + "+TwinOne-Regular"), (std::vector<double>{600, 600, 600}));
    // .notdef comes first, then the glyphs in order of use. The second text is BA, so B with 950
    // stands before A with 900; widths taken from the first font would all be 600.
    EXPECT_EQ(widths(second), (std::vector<double>{600, 950, 900}));
    const auto pdf = test::temp_dir() / "twins.pdf";
    test::write_bytes(pdf, *bytes);
    auto text = test::run("pdftotext " + test::quote(pdf) + " -");
    const std::size_t ab = text.out.find("AB");
    ASSERT_NE(ab, std::string::npos) << text.out;
    // The search starts at the first text, so the second has to come after it in reading order.
    EXPECT_NE(text.out.find("BA", ab), std::string::npos) << text.out;
}

// A damaged face found before a good one of the same family: the export
// embeds the good one.
TEST(FixtureExport, DamagedFaceFoundFirstDoesNotBreakTheExport) {
    const auto root = fixture_fonts();
    auto reg = scan_font_folders({root / "broken", root / "mended"});
    // The folder with the damaged face is scanned first, yet the default family must come from the
    // font that works.
    ASSERT_EQ(reg->default_family(), "Mended Test");
    // A family that is not installed, in bold: it has to reach the bold face of the default
    // family.
    TextBox bold = test::text_box("BA", "Not Installed");
    bold.weight = FontWeight::Bold;
    Document doc = boxes_doc({{"AB", "Mended Test"}, {"AB", "Aaa Broken"}});
    doc.pages[0].objs.push_back(make_obj(R{10, 120, 280, 40}, bold));
    auto bytes = build_pdf_bytes(doc, *reg);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    auto fonts = descendants(p);
    std::set<std::string> names;
    for (const auto& [name, font] : fonts) names.insert(name.substr(8));
    // Three boxes end in two fonts: the text that asks for the damaged family is drawn with the
    // good regular face, and nothing of the damaged one is embedded.
    EXPECT_EQ(names, (std::set<std::string>{"MendedGood", "MendedGoodBold"}));
}

// Only faces that need their instructions keep them.
TEST(FixtureExport, TrickyFacesKeepTheirInstructions) {
    const auto root = fixture_fonts();
    auto reg = scan_font_folders({root / "hinted"});
    // MingLiU is among the family names FreeType treats as tricky, whose outlines come out wrong
    // unless their instructions run.
    auto bytes = build_pdf_bytes(boxes_doc({{"AB", "Hinted Test"}, {"AB", "MingLiU"}}), *reg);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    std::map<std::string, std::string> tables;
    auto fonts = descendants(p);
    for (auto& [name, font] : fonts) {
        const std::string program = test::decoded(font.getKey("/FontDescriptor").getKey("/FontFile2"));
        const auto file = test::temp_dir() / "program.ttf";
        // The same path is written again in each round, so the script has to run before the next
        // font replaces the file.
        test::write_bytes(file, ByteVec(program.begin(), program.end()));
        auto r = test::run("/usr/bin/python3 -c \""
                           "from fontTools.ttLib import TTFont\n"
                           "f=TTFont('" + file.string() + "', checkChecksums=2); g=f['glyf']\n"
                           "n=sum(len(g[x].program.getBytecode()) if hasattr(g[x], 'program') else 0 for x in f.getGlyphOrder())\n"
                           "print(' '.join(t for t in ('cvt ', 'fpgm', 'prep') if t in f), n)\n\"");
        EXPECT_EQ(r.exit_code, 0) << r.out;
        tables[name.substr(8)] = r.out;
    }
    // With no hinting table the joined list is empty, so the line holds just the separating space
    // and the count 0.
    EXPECT_EQ(tables["HintedTest-Regular"], " 0\n");
    // The two spaces after cvt are right: the table's name is four characters long and ends in a
    // space itself.
    EXPECT_EQ(tables["MingLiU-Regular"], "cvt  fpgm prep 9\n");  // three glyphs with outlines
}

// Hostile faces (see make_fixtures.py): every box keeps its three letters,
// and no face that cannot be subset reaches the file.
TEST(FixtureExport, HostileFacesKeepTheirText) {
    const auto root = fixture_fonts();
    auto reg = scan_font_folders({root / "hostile", root / "hostile-good"});
    const char* families[] = {"BIZ UDPGothic", "Tall Metrics", "Wide Advance", "Empty Outline", "Broken Composite"};
    Document doc = test::one_page(300, 400);
    float y = 10;
    for (const char* f : families) {
        doc.pages[0].objs.push_back(make_obj(R{10, y, 280, 40}, test::text_box("ABC", f)));
        y += 60;
    }
    auto bytes = build_pdf_bytes(doc, *reg);
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    std::set<std::string> names;
    for (const auto& [name, font] : descendants(p)) names.insert(name.substr(8));
    // Five families lead to four fonts. Tall Metrics has no font of its own in the list, so its
    // text must have been drawn with another face.
    EXPECT_EQ(names, (std::set<std::string>{"GoodDefault", "WideAdvance", "EmptyOutline", "BrokenComposite"}));
    const auto pdf = test::temp_dir() / "hostile.pdf";
    test::write_bytes(pdf, *bytes);
    auto text = test::run("pdftotext " + test::quote(pdf) + " -");
    std::size_t lines = 0;
    for (std::size_t at = text.out.find("ABC"); at != std::string::npos; at = text.out.find("ABC", at + 3)) ++lines;
    // One match for each of the five boxes, so a face that was replaced did not cost its box the
    // text.
    EXPECT_EQ(lines, 5u) << text.out;
}

// ---- Fallback faces ---------------------------------------------------------------

// Characters the box's family lacks come from other installed faces: each
// face is embedded as a subset with its own Unicode map, so every character
// is extracted again, and viewers draw the page without complaint.
TEST(FallbackExport, EveryCharacterExtractedAndEachFaceASubset) {
    Document doc = test::one_page(400, 200);
    // Bold as well as regular, since the substitute faces are chosen for the weight too: the list
    // below expects a bold Noto face next to the regular one.
    for (FontWeight w : {FontWeight::Regular, FontWeight::Bold}) {
        TextBox t = test::text_box("寿司🍣と𠮷野家☕", "Yu Gothic", 24);
        t.weight = w;
        doc.pages[0].objs.push_back(make_obj(R{10, w == FontWeight::Bold ? 80.0f : 10.0f, 380, 60}, t));
    }
    auto bytes = build_pdf_bytes(doc, font_registry());
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    const auto pdf = test::temp_dir() / "fallback.pdf";
    test::write_bytes(pdf, *bytes);

    auto text = test::run("pdftotext " + test::quote(pdf) + " -");
    const std::string line = "寿司🍣と𠮷野家☕\n";
    const std::size_t first = text.out.find(line);
    ASSERT_NE(first, std::string::npos) << text.out;
    // The second search starts behind the first match, so both the regular and the bold line have
    // to come out whole.
    EXPECT_NE(text.out.find(line, first + line.size()), std::string::npos) << text.out;

    // name, type, encoding, embedded, subset, unicode map
    auto fonts = test::run("pdffonts " + test::quote(pdf));
    EXPECT_EQ(fonts.exit_code, 0) << fonts.out;
    // 𠮷 from Noto Sans CJK JP, a CFF face.
    for (const char* face : {"BIZUDPGothic-Regular", "BIZUDPGothic-Bold", "Symbola", "NotoSansCJKjp-Regular",
                             "NotoSansCJKjp-Bold"}) {
        // The plus sign belongs to the subset tag and the space ends the name, so a font embedded
        // without a tag is not accepted.
        const std::size_t at = fonts.out.find(std::string("+") + face + " ");
        ASSERT_NE(at, std::string::npos) << face << "\n" << fonts.out;
        const std::string row = fonts.out.substr(at, fonts.out.find('\n', at) - at);
        const bool cff = std::string(face).find("Noto") == 0;
        // The spacing is that of the pdffonts columns, and the three answers are embedded, subset
        // and Unicode map. A face with CFF outlines must appear as CID Type 0C, not as TrueType.
        EXPECT_NE(row.find(cff ? "CID Type 0C       Identity-H       yes yes yes"
                               : "CID TrueType      Identity-H       yes yes yes"),
                  std::string::npos)
            << row;
    }
    // Error output is merged into the normal output, so messages are seen even when the program
    // finishes with exit code 0.
    auto drawn = test::run("mutool draw -o /dev/null " + test::quote(pdf) + " 2>&1");
    EXPECT_EQ(drawn.exit_code, 0) << drawn.out;
    EXPECT_EQ(drawn.out.find("error"), std::string::npos) << drawn.out;
}

// A character no face has prints as the face's .notdef, and the characters
// after it stay where the layout put them, however wide .notdef is; a
// variation selector no face maps is left out.
TEST(FallbackExport, MissingGlyphKeepsTheLayoutsPositions) {
    Document doc = test::one_page(300, 100, {make_obj(R{10, 10, 280, 40}, test::text_box("a\uE000b\U000E0101c"))});
    auto bytes = build_pdf_bytes(doc, font_registry());
    ASSERT_TRUE(bytes.ok()) << bytes.error().text;
    test::Parsed p = test::parse(*bytes);
    const std::string content = test::decoded(p.pages[0].getKey("/Contents"));
    // DejaVu's .notdef is 1229/2048 em wide, the layout's half an em: the
    // string moves back by the difference, in thousandths of an em.
    const std::string notdef = format_pdf_number(1229 * 1000.0f / 2048 - 500);
    // The numbers run a = 1, the missing character = 2, b = 3, c = 4: the selector takes none, and
    // the missing character has one of its own instead of 0.
    EXPECT_NE(content.find("[<00010002> " + notdef + " <00030004>] TJ\n"), std::string::npos) << content;
    const auto pdf = test::temp_dir() / "notdef.pdf";
    test::write_bytes(pdf, *bytes);
    // The missing character is still in the text, under an id of its own.
    auto text = test::run("pdftotext " + test::quote(pdf) + " -");
    // Code 0 has no character in the Unicode map, so text shown through it would be lost on
    // extraction; the separate number is what brings U+E000 back.
    EXPECT_EQ(text.out.rfind("a\uE000bc\n", 0), 0u) << text.out;
}

}  // namespace
}  // namespace hm
