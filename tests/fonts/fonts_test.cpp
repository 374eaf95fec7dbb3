// The font registry over generated fixture fonts and real Debian fonts, the
// font folder rules, and loaded faces checked against fontTools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "base/paths.h"
#include "fonts/fonts.h"
#include "fonts/vertical.h"
#include "platform/font_folders.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;
using test_support::make_temp_dir;
using test_support::quote;
using test_support::read_text;
using test_support::run_command;

namespace {

const char* PYTHON = "/usr/bin/python3";
const fs::path BIZ_DIR = "/usr/share/fonts/truetype/bizud-gothic";
const fs::path IPAEX_DIR = "/usr/share/fonts/opentype/ipaexfont-gothic";
const fs::path DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu";
const fs::path NOTO_CJK_DIR = "/usr/share/fonts/opentype/noto";
const fs::path LIBERATION_DIR = "/usr/share/fonts/truetype/liberation2";
const fs::path URW_DIR = "/usr/share/fonts/opentype/urw-base35";

// Fixture fonts made once for the whole program.
class Fixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = make_temp_dir("hm-fonts.");
        std::string cmd = std::string(PYTHON) + " " HM_TEST_DATA_DIR "/fonts/make_fixtures.py " + quote(root_);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        reg_ = scan_font_folders({root_ / "a", root_ / "b"}).release();
    }
    void SetUp() override {
        if (!reg_) GTEST_FAIL() << "fixture fonts could not be made under " << root_;
    }
    static void TearDownTestSuite() {
        delete reg_;
        reg_ = nullptr;
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    static fs::path root_;
    static FontRegistry* reg_;
};
fs::path Fixtures::root_;
FontRegistry* Fixtures::reg_ = nullptr;

// The face, or null when it does not load.
FacePtr load(const FaceRef& ref) {
    Result<FacePtr> face = load_face_uncached(ref);
    return face ? *face : nullptr;
}

std::string fname(const std::optional<FaceRef>& ref) {
    return ref ? ref->path.filename().string() + "#" + std::to_string(ref->index) : "-";
}

}  // namespace

// ---- Registration rules ------------------------------------------------------

TEST_F(Fixtures, FamiliesAndTheirFaces) {
    struct Case {
        const char* family;
        const char* regular;  // file#index, "-" for an empty slot, nullptr when not registered
        const char* bold;
    };
    const Case cases[] = {
        // Upper-case extension passes; the first bold in scan order wins.
        {"Alpha Test", "Alpha-Regular.ttf#0", "ALPHA-BOLD.TTF#0"},
        {"Heavy Only", "-", "heavy-bold.ttf#0"},
        {"Slanted", nullptr, nullptr},              // italic and oblique faces are dropped
        {"Dot Name", nullptr, nullptr},             // file named ".ttf"
        {"No Extension", nullptr, nullptr},
        {"Wrong Extension", nullptr, nullptr},
        {"Kana File", "フォント.TTF#0", "-"},
        {"Fullwidth Extension", nullptr, nullptr},  // ｔｔｆ is not ttf
        {"日本語だけ", nullptr, nullptr},          // no English family name
        {"Cff Test", "cff.otf#0", "-"},             // PostScript outlines
        {"Cff Named Ttf", "cff-as.ttf#0", "-"},     // PostScript outlines behind .ttf
        {"Outline Otf", "glyf.otf#0", "-"},         // TrueType outlines behind .otf
        {"Lang Test", "-", "lang.ttf#0"},           // English name and subfamily win
        {"Deutsch Name", nullptr, nullptr},
        {"Nom Francais", nullptr, nullptr},
        {"Nur Deutsch", "-", "deutsch.ttf#0"},      // any language while no English one
        {"Mac Only", nullptr, nullptr},             // only Windows-platform names count
        {"", nullptr, nullptr},                     // an empty family name
        {"Bounds Test", "bounds.ttf#0", "-"},       // out-of-range record skipped
        {"Beta Test", "beta.ttf#0", "-"},           // found in a nested folder
        {"Coll 000", "hundred.ttc#0", "-"},
        {"Coll 063", "hundred.ttc#63", "-"},
        {"Coll 064", nullptr, nullptr},             // a collection gives at most 64 faces
        {"Coll 099", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const FamilyEntry* e = reg_->find_family(c.family);
        if (!c.regular) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(fname(e->regular), c.regular);
        EXPECT_EQ(fname(e->bold), c.bold);
    }
}

TEST_F(Fixtures, EarlierFolderFillsTheSlot) {
    const FamilyEntry* e = reg_->find_family("Alpha Test");
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->regular);
    EXPECT_EQ(e->regular->path, root_ / "a" / "Alpha-Regular.ttf");
}

TEST_F(Fixtures, LookupIsExactAndCaseSensitive) {
    EXPECT_NE(reg_->find_family("Alpha Test"), nullptr);
    EXPECT_EQ(reg_->find_family("alpha test"), nullptr);
    EXPECT_EQ(reg_->find_family("Alpha Test "), nullptr);
    EXPECT_EQ(reg_->find_family(""), nullptr);
}

TEST_F(Fixtures, JapaneseNamesAndDisplayOrder) {
    struct Case {
        const char* family;
        const char* display;
        bool japanese;
    };
    const Case cases[] = {
        {"Kana Test", "かなテスト", true},
        {"Zeta Test", "ぜーた", true},
        {"Same Name", "Same Name", false},  // a Japanese name equal to the English one does not count
        {"Alpha Test", "Alpha Test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const FamilyEntry* e = reg_->find_family(c.family);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->display_name, c.display);
        EXPECT_EQ(e->has_japanese_name, c.japanese);
    }
    // Japanese-named entries first, then byte order of the display name.
    const auto& fams = reg_->families();
    ASSERT_GE(fams.size(), 3u);
    EXPECT_EQ(fams[0].family, "Kana Test");  // か < ぜ in UTF-8 byte order
    EXPECT_EQ(fams[1].family, "Zeta Test");
    for (std::size_t i = 2; i < fams.size(); ++i) {
        EXPECT_FALSE(fams[i].has_japanese_name);
        if (i > 2) {
            EXPECT_LE(fams[i - 1].display_name, fams[i].display_name);
        }
    }
    for (std::size_t i = 0; i < fams.size(); ++i) {
        EXPECT_TRUE(fams[i].regular || fams[i].bold) << fams[i].family;
        EXPECT_EQ(reg_->find_family(fams[i].family), &fams[i]);
    }
    // Not one of the preferred families: the first in display order.
    EXPECT_EQ(reg_->default_family(), "Kana Test");
}

// ---- Default family ------------------------------------------------------------

TEST(DefaultFamily, PreferenceOrderThenFirstEntry) {
    fs::path root = make_temp_dir("hm-default.");
    ASSERT_FALSE(root.empty());
    // Small fonts named like the preferred families, one per folder.
    std::string script = R"PY(
import sys, os
sys.path.insert(0, sys.argv[1])
from make_fixtures import build, names
for fam in ["Meiryo", "MS Gothic", "BIZ UDPGothic", "Aardvark"]:
    d = os.path.join(sys.argv[2], fam.replace(" ", "_"))
    os.makedirs(d)
    build(names(fam)).save(os.path.join(d, "f.ttf"))
)PY";
    fs::path py = root / "make.py";
    std::ofstream(py) << script;
    std::string cmd = std::string(PYTHON) + " " + quote(py) + " " HM_TEST_DATA_DIR "/fonts " + quote(root);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    struct Case {
        std::vector<const char*> folders;
        const char* expected;
    };
    const Case cases[] = {
        {{"Aardvark", "BIZ_UDPGothic", "MS_Gothic", "Meiryo"}, "Meiryo"},
        {{"Aardvark", "BIZ_UDPGothic", "MS_Gothic"}, "MS Gothic"},
        {{"Aardvark", "BIZ_UDPGothic"}, "BIZ UDPGothic"},
        {{"Aardvark"}, "Aardvark"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> folders;
        for (const char* f : c.folders) folders.push_back(root / f);
        auto reg = scan_font_folders(folders);
        EXPECT_EQ(reg->default_family(), c.expected);
    }
    fs::remove_all(root);
}

TEST(DefaultFamily, MissingAndUnreadableFoldersAreSkipped) {
    auto reg = scan_font_folders({"/nonexistent/hm-fonts", "/proc/self/fdinfo-not-there", BIZ_DIR});
    EXPECT_EQ(reg->default_family(), "BIZ UDPGothic");
}

// ---- Real Debian fonts -----------------------------------------------------------

TEST(DebianFonts, JapaneseFamiliesAndCffCollectionsRegistered) {
    auto reg = scan_font_folders({BIZ_DIR, IPAEX_DIR, DEJAVU_DIR, NOTO_CJK_DIR, URW_DIR});
    struct Case {
        const char* family;
        const char* display;
        const char* regular;
        const char* bold;
        bool cff;
    };
    const Case cases[] = {
        {"BIZ UDPGothic", "BIZ UDPゴシック", "BIZUDPGothic-Regular.ttf#0", "BIZUDPGothic-Bold.ttf#0", false},
        {"BIZ UDGothic", "BIZ UDゴシック", "BIZUDGothic-Regular.ttf#0", "BIZUDGothic-Bold.ttf#0", false},
        {"IPAexGothic", "IPAexゴシック", "ipaexg.ttf#0", "-", false},
        {"DejaVu Sans", "DejaVu Sans", "DejaVuSans.ttf#0", "DejaVuSans-Bold.ttf#0", false},
        // fonts-noto-cjk: OpenType collections of CID-keyed CFF faces.
        {"Noto Sans CJK JP", "Noto Sans CJK JP", "NotoSansCJK-Regular.ttc#0", "NotoSansCJK-Bold.ttc#0", true},
        {"Noto Sans CJK KR", "Noto Sans CJK KR", "NotoSansCJK-Regular.ttc#1", "NotoSansCJK-Bold.ttc#1", true},
        {"Noto Sans Mono CJK JP", "Noto Sans Mono CJK JP", "NotoSansCJK-Regular.ttc#5", "NotoSansCJK-Bold.ttc#5",
         true},
        {"Noto Serif CJK JP", "Noto Serif CJK JP", "NotoSerifCJK-Regular.ttc#0", "NotoSerifCJK-Bold.ttc#0", true},
        // fonts-urw-base35: single .otf files with name-keyed CFF.
        {"Nimbus Sans", "Nimbus Sans", "NimbusSans-Regular.otf#0", "NimbusSans-Bold.otf#0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const FamilyEntry* e = reg->find_family(c.family);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->display_name, c.display);
        EXPECT_EQ(fname(e->regular), c.regular);
        EXPECT_EQ(fname(e->bold), c.bold);
        EXPECT_EQ(e->cff, c.cff);
        FacePtr regular = reg->load_family_face(*e, false);
        ASSERT_TRUE(regular);
        EXPECT_EQ(regular->cff, c.cff);
        EXPECT_TRUE(regular->glyph_for(U'A'));
    }
    // The collections' italic-free faces: ten per weight in each file.
    std::size_t noto = 0;
    for (const auto& e : reg->families()) noto += e.family.find("CJK") != std::string::npos;
    EXPECT_EQ(noto, 15u);
    EXPECT_EQ(reg->default_family(), "BIZ UDPGothic");
    EXPECT_TRUE(reg->families().front().has_japanese_name);
}

// A CFF face serves the same lookups as a TrueType one: the characters,
// advances from hmtx, metrics and the vertical tables of a Japanese face.
TEST(DebianFonts, NotoSansCjkJpLoads) {
    FacePtr face = load({NOTO_CJK_DIR / "NotoSansCJK-Regular.ttc", 0});
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->cff);
    EXPECT_EQ(face->postscript_name, "NotoSansCJKjp-Regular");
    EXPECT_EQ(face->units_per_em, 1000.0f);
    EXPECT_EQ(face->num_glyphs(), 65535);
    EXPECT_GT(face->mapped_characters(), 40000u);
    for (char32_t ch : std::u32string(U"あア漢字，。Aa1")) {
        auto g = face->glyph_for(ch);
        ASSERT_TRUE(g) << static_cast<unsigned>(ch);
        EXPECT_GT(face->advance_units(*g), 0.0f);
        EXPECT_EQ(face->glyph_state(*g), LoadedFace::INKED);
    }
    EXPECT_EQ(face->advance_units(*face->glyph_for(U'漢')), 1000.0f);
    // The ideographic space maps to a blank glyph, which it may.
    auto space = face->glyph_for(U'\u3000');
    ASSERT_TRUE(space);
    EXPECT_EQ(face->glyph_state(*space), LoadedFace::BLANK);
    EXPECT_FLOAT_EQ(face->ascender, 1.16f);
    EXPECT_FLOAT_EQ(face->descender, -0.288f);
}

TEST(DebianFonts, ProcessRegistryIsBuiltOnceForAllThreads) {
    std::vector<const FontRegistry*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &font_registry(); });
    for (auto& t : threads) t.join();
    for (auto* r : seen) EXPECT_EQ(r, seen[0]);
    EXPECT_EQ(seen[0]->default_family(), "BIZ UDPGothic");
}

// ---- Family names from other programs' files --------------------------------------

// fontconfig's substitution rules, restricted to what the registry offers:
// with fonts-liberation2 the common Windows families get metric-compatible
// faces; Japanese names get a face that draws the text.
TEST(SubstituteFamily, ThroughTheFontConfiguration) {
    const auto reg = scan_font_folders({BIZ_DIR, IPAEX_DIR, DEJAVU_DIR, NOTO_CJK_DIR, LIBERATION_DIR});
    struct Case {
        const char* name;
        std::u32string text;
        std::vector<std::string> expected;  // any of these
    } cases[] = {
        {"Times New Roman", U"Hello", {"Liberation Serif"}},
        {"Arial", U"Hello", {"Liberation Sans"}},
        {"Courier New", U"Hello", {"Liberation Mono"}},
        {"DejaVu Sans", U"日本", {"DejaVu Sans"}},  // registered: kept, whatever the text
        {"ＭＳ ゴシック", U"営業時間のご案内", {"IPAexGothic", "BIZ UDGothic", "BIZ UDPGothic"}},
        {"ＭＳ 明朝", U"春の特売", {"IPAexGothic", "BIZ UDGothic", "BIZ UDPGothic"}},
        {"Meiryo", U"メイリオ", {"IPAexGothic", "BIZ UDGothic", "BIZ UDPGothic"}},
    };
    for (const auto& c : cases) {
        std::string got = substitute_family(*reg, c.name, c.text);
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), got), c.expected.end()) << c.name << " -> " << got;
    }
    // An unknown family with Latin text still gets a registered face that draws it.
    std::string unknown = substitute_family(*reg, "No Such Family 4711", U"Text");
    const FamilyEntry* e = reg->find_family(unknown);
    ASSERT_NE(e, nullptr) << unknown;
    auto face = reg->load_face(*e->regular);
    ASSERT_TRUE(face);
    for (char32_t ch : std::u32string(U"Text")) EXPECT_TRUE(face->glyph_for(ch)) << unknown;
}

TEST_F(Fixtures, SubstituteFamilyFallsBackToTheDefault) {
    // The fixture families are unknown to the font configuration, so none of
    // its substitutes is registered here.
    EXPECT_EQ(substitute_family(*reg_, "Times New Roman", U"Hello"), reg_->default_family());
    EXPECT_EQ(substitute_family(*reg_, std::string("Ari\0al", 6), U"x"), reg_->default_family());
    EXPECT_EQ(substitute_family(*reg_, "Kana Test", U"x"), "Kana Test");
}

// ---- Loading faces -------------------------------------------------------------

TEST(LoadFace, MatchesFontToolsOnRealFonts) {
    const fs::path files[] = {BIZ_DIR / "BIZUDPGothic-Regular.ttf", IPAEX_DIR / "ipaexg.ttf",
                              DEJAVU_DIR / "DejaVuSans.ttf"};
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        FacePtr face = load({file, 0});
        ASSERT_TRUE(face);
        // fontTools' view: units per em, number of glyphs, then every
        // eligible mapping as "code glyph advance", first subtable wins.
        std::string py = std::string(PYTHON) + " -c \"" R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
print(f['head'].unitsPerEm, f['maxp'].numGlyphs, f['post'].__dict__.get('formatType'))
seen = {}
for t in f['cmap'].tables:
    ok = t.platformID == 0 and t.format != 14 or (t.platformID, t.platEncID) == (3, 1) or ((t.platformID, t.platEncID) == (3, 10) and t.format in (12, 13))
    if not ok: continue
    for c, name in t.cmap.items():
        g = f.getGlyphID(name)
        if g and c not in seen: seen[c] = g
for c in sorted(seen): print(c, seen[c], f['hmtx'][f.getGlyphName(seen[c])][0])
)PY" "\" " + quote(file);
        std::istringstream in(run_command(py).out);
        float upem;
        unsigned glyphs;
        std::string post;
        ASSERT_TRUE(in >> upem >> glyphs >> post);
        EXPECT_EQ(face->units_per_em, upem);
        EXPECT_EQ(face->num_glyphs(), glyphs);
        std::size_t mapped = 0;
        unsigned long c, g, adv;
        while (in >> c >> g >> adv) {
            ++mapped;
            auto got = face->glyph_for(static_cast<char32_t>(c));
            ASSERT_TRUE(got) << c;
            ASSERT_EQ(*got, g) << c;
            ASSERT_EQ(face->advance_units(*got), static_cast<float>(adv)) << c;
        }
        EXPECT_GT(mapped, 1000u);
        EXPECT_EQ(face->mapped_characters(), mapped);
        EXPECT_FALSE(face->glyph_for(0x10FFFF));
        EXPECT_FALSE(face->glyph_for(0x110000));
        EXPECT_EQ(face->advance_units(0xFFFF), 0.0f);
        EXPECT_EQ(face->data->size(), fs::file_size(file));
    }
}

TEST(LoadFace, MetricsAndNames) {
    struct Case {
        fs::path file;
        std::uint32_t index;
        const char* key;
        const char* postscript;
        float ascender, descender;  // font units over units per em
    };
    const Case cases[] = {
        // BIZ UD fonts set USE_TYPO_METRICS; typo and hhea agree there.
        {BIZ_DIR / "BIZUDPGothic-Bold.ttf", 0, "bizudpgothic-bold.ttf#0", "BIZUDPGothic-Bold", 1802.0f / 2048,
         -246.0f / 2048},
        // DejaVu Sans does not: the hhea values.
        {DEJAVU_DIR / "DejaVuSans.ttf", 0, "dejavusans.ttf#0", "DejaVuSans", 1901.0f / 2048, -483.0f / 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FacePtr face = load({c.file, c.index});
        ASSERT_TRUE(face);
        EXPECT_EQ(face->file_key, c.key);
        EXPECT_EQ(face->cache_key, c.file.string() + "#0");
        EXPECT_EQ(face->postscript_name, c.postscript);
        EXPECT_EQ(face->face_index, c.index);
        EXPECT_FLOAT_EQ(face->ascender, c.ascender);
        EXPECT_FLOAT_EQ(face->descender, c.descender);
    }
}

TEST_F(Fixtures, LoadedFixtureFaces) {
    struct Case {
        const char* file;
        std::uint32_t index;
        const char* key;
        const char* postscript;
        float ascender = 0.88f, descender = -0.12f;  // hhea unless USE_TYPO_METRICS
    };
    const Case cases[] = {
        {"a/Alpha-Regular.ttf", 0, "alpha-regular.ttf#0", "ABCFont-Bold"},  // space removed
        {"a/ALPHA-BOLD.TTF", 0, "alpha-bold.ttf#0", "AlphaTest-Bold"},
        {"a/hundred.ttc", 1, "hundred.ttc#1", "Coll001"},
        {"a/hundred.ttc", 99, "hundred.ttc#99", "Coll099"},  // loadable, only not registered
        {"a/typo.ttf", 0, "typo.ttf#0", "TypoTest-Regular", 0.8f, -0.2f},
        {"a/cff.otf", 0, "cff.otf#0", "CffTest-Regular"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        FacePtr face = load({root_ / c.file, c.index});
        ASSERT_TRUE(face);
        EXPECT_EQ(face->file_key, c.key);
        EXPECT_EQ(face->postscript_name, c.postscript);
        EXPECT_EQ(face->units_per_em, 1000.0f);
        EXPECT_FLOAT_EQ(face->ascender, c.ascender);
        EXPECT_FLOAT_EQ(face->descender, c.descender);
    }
    // Files that cannot be read or parsed give none, and say why by kind.
    const struct {
        const char* file;
        std::uint32_t index;
        ErrorKind kind;
    } bad[] = {
        {"a/garbage.ttf", 0, ErrorKind::Unsupported},
        {"a/empty.ttf", 0, ErrorKind::Damaged},
        {"a/short.ttc", 0, ErrorKind::Damaged},
        {"a/missing.ttf", 0, ErrorKind::NotFound},
        {"a/hundred.ttc", 100, ErrorKind::Damaged},
        {"a", 0, ErrorKind::Unreadable},
    };
    for (const auto& b : bad) {
        Result<FacePtr> face = load_face_uncached({root_ / b.file, b.index});
        ASSERT_FALSE(face) << b.file;
        EXPECT_EQ(face.error().kind, b.kind) << b.file << ": " << face.error().cause;
        EXPECT_EQ(face.error().text, "フォントを読み込めませんでした") << b.file;
    }
}

TEST_F(Fixtures, UnicodeLookupTakesTheFirstEligibleSubtable) {
    FacePtr face = load({root_ / "a/cmaprule.ttf", 0});
    ASSERT_TRUE(face);
    // Glyph order: .notdef A A2 B C D smile space
    struct Case {
        char32_t ch;
        int glyph;  // -1: unmapped
    };
    const Case cases[] = {
        {U'A', 1},      // platform 0 comes first and decides
        {U'B', 3},      // not in the first subtable: 3/1 maps it
        {U'C', -1},     // only the symbol subtable maps it
        {U'D', -1},     // only the Mac subtable maps it
        {0x1F600, 6},   // 3/10 format 12
        {0x1F601, 5},   // above the BMP the earlier subtable still decides
        {U'E', -1},     // mapped to glyph 200 of a font with 8
        {U'F', -1},
    };
    for (const auto& c : cases) {
        auto g = face->glyph_for(c.ch);
        if (c.glyph < 0) {
            EXPECT_FALSE(g) << std::hex << (unsigned)c.ch;
        } else {
            EXPECT_EQ(g, std::optional<std::uint16_t>(c.glyph)) << std::hex << (unsigned)c.ch;
        }
    }
    EXPECT_EQ(face->advance_units(7), 250.0f);
    EXPECT_EQ(face->advance_units(1), 600.0f);
}

TEST(LoadFace, Keys) {
    struct Case {
        const char* path;
        std::uint32_t index;
        const char* key;
    };
    // The cache key is the whole path; the file key only the file name.
    EXPECT_EQ(face_cache_key({"/x/Fonts/MSGOTHIC.TTC", 1}), "/x/Fonts/MSGOTHIC.TTC#1");
    EXPECT_NE(face_cache_key({"/x/a/f.ttf", 0}), face_cache_key({"/x/b/f.ttf", 0}));
    const Case cases[] = {
        {"/x/Fonts/MSGOTHIC.TTC", 1, "msgothic.ttc#1"},
        {"/home/u/.local/share/fonts/msgothic.ttc", 1, "msgothic.ttc#1"},
        {"/x/Ünï.TTF", 0, "Ünï.ttf#0"},  // only ASCII is lower-cased
        {"/x/フォント.TTC", 2, "フォント.ttc#2"},
        {"/x/y/", 3, "font#3"},
        {"", 0, "font#0"},
    };
    for (const auto& c : cases) EXPECT_EQ(face_file_key({path_from_utf8(c.path), c.index}), c.key) << c.path;
#ifndef _WIN32
    EXPECT_EQ(face_file_key({"/x/\xff\xfe.ttf", 2}), "font#2");  // not valid UTF-8
#endif
}

TEST_F(Fixtures, FacesAreCachedByPathAndIndex) {
    FontRegistry& reg = *reg_;
    // Two files of one name in two folders are two faces.
    FacePtr first = reg.load_face({root_ / "a/Alpha-Regular.ttf", 0});
    FacePtr second = reg.load_face({root_ / "b/Alpha-Regular.ttf", 0});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->postscript_name, "ABCFont-Bold");
    EXPECT_EQ(second->postscript_name, "AlphaFromB");
    EXPECT_EQ(first->file_key, second->file_key);
    EXPECT_NE(first->cache_key, second->cache_key);
    EXPECT_EQ(reg.load_face({root_ / "b/Alpha-Regular.ttf", 0}).get(), second.get());
    FacePtr one = reg.load_face({root_ / "a/hundred.ttc", 1});
    ASSERT_TRUE(one);
    EXPECT_EQ(reg.load_face({root_ / "a/hundred.ttc", 1}).get(), one.get());
    EXPECT_NE(reg.load_face({root_ / "a/hundred.ttc", 2}).get(), one.get());
    EXPECT_NE(reg.load_face({root_ / "b/HUNDRED.TTC", 1}).get(), one.get());
    EXPECT_FALSE(reg.load_face({root_ / "a/garbage.ttf", 0}));
    EXPECT_FALSE(reg.load_face({root_ / "a/garbage.ttf", 0}));  // failures are not cached as faces
    Result<FacePtr> again = reg.try_load_face({root_ / "a/garbage.ttf", 0});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, ErrorKind::Unsupported);
}

TEST_F(Fixtures, ConcurrentLoadsAgreeAndEndInOneCachedFace) {
    auto reg = scan_font_folders({root_ / "a"});
    const FaceRef ref{root_ / "a/kana.ttf", 0};
    std::vector<FacePtr> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = reg->load_face(ref); });
    for (auto& t : threads) t.join();
    for (const auto& f : got) {
        ASSERT_TRUE(f);
        EXPECT_EQ(f->file_key, "kana.ttf#0");
    }
    FacePtr cached = reg->load_face(ref);
    EXPECT_EQ(reg->load_face(ref).get(), cached.get());
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const FacePtr& f) { return f.get() == cached.get(); }));
}

// ---- What the PDF descriptor needs ----------------------------------------------------

TEST(LoadFace, DescriptorAscenderAndDescenderRules) {
    test_support::TempDir tmp("hm-desc.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path biz = BIZ_DIR / "BIZUDPGothic-Regular.ttf", dejavu = DEJAVU_DIR / "DejaVuSans.ttf";
    // Variants of real fonts with the OS/2 and hhea fields that pick the rule.
    const std::string script =
        "from fontTools.ttLib import TTFont\n"
        "f=TTFont('" + biz.string() + "'); o=f['OS/2']\n"
        "o.fsSelection|=1<<7; o.sTypoAscender=1700; o.sTypoDescender=-300; f.save('" + (tmp.path / "typo.ttf").string() + "')\n"
        "f=TTFont('" + dejavu.string() + "'); f['hhea'].descent=0; f.save('" + (tmp.path / "nodesc.ttf").string() + "')\n"
        "f['OS/2'].sTypoDescender=0; f['OS/2'].usWinDescent=600; f.save('" + (tmp.path / "windesc.ttf").string() + "')\n";
    std::ofstream(tmp.path / "variants.py") << script;
    ASSERT_EQ(run_command(std::string(PYTHON) + " " + quote(tmp.path / "variants.py")).exit_code, 0);
    const struct {
        fs::path file;
        float asc, desc;
        std::optional<float> cap;
    } cases[] = {
        {dejavu, 1901, -483, std::nullopt},                // OS/2 version 1: no cap height
        {biz, 1802, -246, 1567.0f},                        // version 4 without the typo bit: hhea
        {tmp.path / "typo.ttf", 1700, -300, 1567.0f},      // USE_TYPO_METRICS
        {tmp.path / "nodesc.ttf", 1901, -492, std::nullopt},   // hhea descender 0: sTypoDescender
        {tmp.path / "windesc.ttf", 1901, -600, std::nullopt},  // then minus usWinDescent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        FacePtr face = load({c.file, 0});
        ASSERT_TRUE(face);
        EXPECT_EQ(face->descriptor.ascent, c.asc);
        EXPECT_EQ(face->descriptor.descent, c.desc);
        EXPECT_EQ(face->descriptor.cap_height, c.cap);
    }
    // The typo bit moves the parser's ascender too; only the descriptor
    // keeps the hhea fallbacks.
    FacePtr typo = load({tmp.path / "typo.ttf", 0});
    ASSERT_TRUE(typo);
    EXPECT_FLOAT_EQ(typo->ascender, 1700.0f / 2048);
    FacePtr nodesc = load({tmp.path / "nodesc.ttf", 0});
    ASSERT_TRUE(nodesc);
    EXPECT_EQ(nodesc->descender, 0.0f);
    FacePtr plain = load({dejavu, 0});
    ASSERT_TRUE(plain);
    const std::array<std::int16_t, 4> bbox{-2090, -948, 3673, 2524};
    EXPECT_EQ(plain->descriptor.bbox, bbox);
}

TEST_F(Fixtures, TrickyFacesAreMarked) {
    const struct {
        fs::path file;
        bool tricky;
    } cases[] = {
        {root_ / "hinted/mingliu.ttf", true},  // a family FreeType knows needs its instructions
        {root_ / "hinted/hinted.ttf", false},
        {DEJAVU_DIR / "DejaVuSans.ttf", false},
        {BIZ_DIR / "BIZUDPGothic-Regular.ttf", false},
    };
    for (const auto& c : cases) {
        FacePtr face = load({c.file, 0});
        ASSERT_TRUE(face) << c.file;
        EXPECT_EQ(face->tricky, c.tricky) << c.file;
    }
}

// ---- Limits and damaged faces -------------------------------------------------------

// A sparse file of 64 GiB that starts like a real font: the scan must not
// register it and loading must refuse it without reading it.
TEST_F(Fixtures, HugeFontFilesAreSkippedAndRefused) {
    test_support::TempDir tmp("hm-huge.");
    ASSERT_FALSE(tmp.path.empty());
    const fs::path huge = tmp.path / "huge.ttf", edge = tmp.path / "edge.ttf";
    fs::copy_file(root_ / "a/kana.ttf", huge);
    fs::copy_file(root_ / "a/zeta.ttf", edge);
    fs::resize_file(huge, std::uint64_t{64} << 30);
    fs::resize_file(edge, MAX_FONT_FILE_BYTES);  // exactly at the limit: still a font
    auto reg = scan_font_folders({tmp.path});
    EXPECT_EQ(reg->find_family("Kana Test"), nullptr);
    ASSERT_NE(reg->find_family("Zeta Test"), nullptr);
    Result<FacePtr> face = load_face_uncached({huge, 0});
    ASSERT_FALSE(face);
    EXPECT_EQ(face.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(face.error().text, "フォントファイルが大きすぎます (上限 256 MiB)");
    EXPECT_FALSE(reg->load_face({huge, 0}));
    // The memory seam holds the same limit.
    Result<FacePtr> from_bytes = load_face_from_bytes(view_bytes(ByteVec(MAX_FONT_FILE_BYTES + 1)), {"big.ttf", 0});
    ASSERT_FALSE(from_bytes);
    EXPECT_EQ(from_bytes.error().kind, ErrorKind::TooLarge);
}

// Damaged faces found first do not take their family from good faces found
// later, nor become the default family.
TEST_F(Fixtures, FacesThatDoNotLoadGiveWayToOnesThatDo) {
    auto reg = scan_font_folders({root_ / "broken", root_ / "mended"});
    const FamilyEntry* e = reg->find_family("Mended Test");
    ASSERT_NE(e, nullptr);
    // The scan still lists them first: it reads no whole file.
    EXPECT_EQ(fname(e->regular), "broken-head.ttf#0");
    EXPECT_EQ(fname(e->bold), "broken-loca.ttf#0");
    EXPECT_FALSE(reg->load_face(*e->regular));
    EXPECT_FALSE(reg->load_face(*e->bold));  // FreeType opens it, but no glyph could be embedded
    FacePtr regular = reg->load_family_face(*e, false);
    FacePtr bold = reg->load_family_face(*e, true);
    ASSERT_TRUE(regular && bold);
    EXPECT_EQ(regular->postscript_name, "MendedGood");
    EXPECT_EQ(bold->postscript_name, "MendedGoodBold");
    // "Aaa Broken" comes first in display order but cannot be loaded.
    ASSERT_NE(reg->find_family("Aaa Broken"), nullptr);
    EXPECT_EQ(reg->families().front().family, "Aaa Broken");
    EXPECT_EQ(reg->default_family(), "Mended Test");
    // Nothing usable at all: no default.
    EXPECT_EQ(scan_font_folders({root_ / "broken"})->default_family(), "");
}

// The scan and the loader driven from bytes in memory agree with the files.
TEST_F(Fixtures, BytesInMemoryScanAndLoadLikeFiles) {
    for (const char* file : {"a/hundred.ttc", "a/lang.ttf", "a/bounds.ttf", "a/cff.otf", "a/garbage.ttf"}) {
        SCOPED_TRACE(file);
        const ByteVec bytes = test_support::read_bytes(root_ / file);
        const auto faces = scan_font_faces(sfnt_memory_reader(bytes));
        std::ifstream f(root_ / file, std::ios::binary);
        const auto from_file = scan_font_faces([&f](std::uint64_t at, std::size_t n, ByteVec& out) {
            out.assign(n, 0);
            f.clear();
            f.seekg(static_cast<std::streamoff>(at));
            f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
            return f.gcount() == static_cast<std::streamsize>(n);
        });
        ASSERT_EQ(faces.size(), from_file.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            EXPECT_EQ(faces[i].index, from_file[i].index);
            EXPECT_EQ(faces[i].family, from_file[i].family);
            EXPECT_EQ(faces[i].bold, from_file[i].bold);
        }
        Result<FacePtr> a = load_face_from_bytes(view_bytes(bytes), {root_ / file, 0});
        Result<FacePtr> b = load_face_uncached({root_ / file, 0});
        ASSERT_EQ(a.ok(), b.ok());
        if (a) {
            EXPECT_EQ((*a)->cache_key, (*b)->cache_key);
            EXPECT_EQ((*a)->bmp_, (*b)->bmp_);
            EXPECT_EQ((*a)->supplementary_, (*b)->supplementary_);
            EXPECT_EQ((*a)->advances_, (*b)->advances_);
        }
    }
    EXPECT_EQ(scan_font_faces(sfnt_memory_reader(test_support::read_bytes(root_ / "a/hundred.ttc"))).size(), 64u);
}

// ---- Font folders ----------------------------------------------------------------

TEST(FontFolders, WindowsRule) {
    using V = std::vector<std::string>;
    struct Case {
        std::optional<std::string> windir, localappdata;
        V expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"C:\\Windows\\Fonts"}},
        // Same folder: the duplicate right after it goes.
        {"C:\\Windows", std::nullopt, {"C:\\Windows\\Fonts"}},
        {"C:\\Windows\\", std::nullopt, {"C:\\Windows\\Fonts"}},
        // Windows ignores letter case: still the same folder.
        {"C:\\WINDOWS", std::nullopt, {"C:\\WINDOWS\\Fonts"}},
        {"c:\\windows", "C:\\Users\\u\\AppData\\Local",
         {"c:\\windows\\Fonts", "C:\\Users\\u\\AppData\\Local\\Microsoft\\Windows\\Fonts"}},
        {"D:\\Win", "C:\\Users\\u\\AppData\\Local",
         {"D:\\Win\\Fonts", "C:\\Windows\\Fonts", "C:\\Users\\u\\AppData\\Local\\Microsoft\\Windows\\Fonts"}},
        {std::nullopt, "C:\\L", {"C:\\Windows\\Fonts", "C:\\L\\Microsoft\\Windows\\Fonts"}},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_font_folders(c.windir, c.localappdata), c.expected);
}

TEST(FontFolders, LinuxFallbackAndConfiguredFolders) {
    using V = std::vector<fs::path>;
    EXPECT_EQ(linux_font_folders({"/a", "/b"}, "/home/u"), (V{"/a", "/b"}));
    EXPECT_EQ(linux_font_folders({}, "/home/u"),
              (V{"/usr/share/fonts", "/usr/local/share/fonts", "/home/u/.local/share/fonts", "/home/u/.fonts"}));
    EXPECT_EQ(linux_font_folders({}, ""), (V{"/usr/share/fonts", "/usr/local/share/fonts"}));
    // The configuration FONTCONFIG_FILE names (the tests' own) gives its folders.
    auto configured = fontconfig_folders();
    EXPECT_NE(std::find(configured.begin(), configured.end(), fs::path("/usr/share/fonts/truetype/bizud-gothic")),
              configured.end());
    EXPECT_EQ(std::find(configured.begin(), configured.end(), fs::path("/usr/share/fonts")), configured.end());
}

TEST(FontFolders, ListingIsSortedRecursiveAndSurvivesLoops) {
    fs::path root = make_temp_dir("hm-list.");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root / "b/inner");
    fs::create_directories(root / "a");
    for (const char* f : {"z.ttf", "a/2.ttf", "a/1.ttf", "b/inner/x.ttf", "c.ttf"}) std::ofstream(root / f) << "x";
    fs::create_directory_symlink(root, root / "b/loop");  // must not be walked again
    std::vector<fs::path> visited;
    auto files = list_font_folder(root, visited);
    std::vector<std::string> rel;
    for (const auto& f : files) rel.push_back(fs::relative(f, root).string());
    EXPECT_EQ(rel, (std::vector<std::string>{"a/1.ttf", "a/2.ttf", "b/inner/x.ttf", "c.ttf", "z.ttf"}));
    // A folder already walked (as part of an earlier one) gives nothing.
    EXPECT_TRUE(list_font_folder(root / "a", visited).empty());
    std::vector<fs::path> fresh;
    EXPECT_TRUE(list_font_folder(root / "missing", fresh).empty());
    fs::remove_all(root);
}

// ---- Damaged files -----------------------------------------------------------------

// Truncated and byte-flipped copies of real fonts: the scan skips or keeps
// them and loading gives a face or none, never a crash or a hang.
TEST_F(Fixtures, DamagedFontsAreSkippedQuietly) {
    fs::path dir = make_temp_dir("hm-damaged.");
    ASSERT_FALSE(dir.empty());
    const std::string sources[] = {read_text(root_ / "a/Alpha-Regular.ttf"), read_text(root_ / "a/hundred.ttc"),
                                   read_text(root_ / "a/cmaprule.ttf")};
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int n = 0;
    for (const std::string& src : sources) {
        ASSERT_GT(src.size(), 200u);
        for (int k = 0; k < 60; ++k) {
            std::string bytes = src;
            if (k % 3 == 0) {
                bytes.resize(next() % bytes.size());
            } else {
                // Damage concentrated in the headers, where offsets and counts live.
                int flips = 1 + static_cast<int>(next() % 8);
                for (int f = 0; f < flips; ++f) {
                    std::size_t at = (k % 3 == 1) ? next() % std::min<std::size_t>(bytes.size(), 400)
                                                  : next() % bytes.size();
                    bytes[at] = static_cast<char>(next());
                }
            }
            std::ofstream(dir / ("d" + std::to_string(n++) + (k % 2 ? ".ttf" : ".ttc")), std::ios::binary) << bytes;
        }
    }
    auto reg = scan_font_folders({dir});
    for (const auto& e : reg->families()) EXPECT_TRUE(e.regular || e.bold);
    for (int i = 0; i < n; ++i) {
        for (std::uint32_t index : {0u, 1u, 70u}) {
            fs::path p = dir / ("d" + std::to_string(i) + (i % 2 ? ".ttf" : ".ttc"));
            if (FacePtr face = load({p, index})) {
                EXPECT_GT(face->units_per_em, 0.0f);
                (void)face->glyph_for(U'A');
                (void)face->advance_units(1);
            }
        }
    }
    // A large real font cut short at a few places.
    const std::string big = read_text(BIZ_DIR / "BIZUDGothic-Regular.ttf");
    for (std::size_t cut : {std::size_t{12}, std::size_t{300}, big.size() / 3, big.size() - 1}) {
        std::ofstream(dir / "cut.ttf", std::ios::binary | std::ios::trunc) << big.substr(0, cut);
        (void)load({dir / "cut.ttf", 0});
        (void)scan_font_folders({dir});
    }
    fs::remove_all(dir);
}

// ---- Vertical tables of a CFF face -------------------------------------------------

// Noto Sans CJK JP: its 'vert' alternates, vmtx advances and the vertical
// origins of VORG (880 for most glyphs), and the turns a drawer without the
// alternates would make.
TEST(VerticalCff, NotoSansCjkJpColumnForms) {
    FacePtr face = load({NOTO_CJK_DIR / "NotoSansCJK-Regular.ttc", 0});
    ASSERT_TRUE(face);
    const VerticalFace& v = vertical_face(face);
    EXPECT_TRUE(v.has_metrics());
    EXPECT_GT(v.alternate_count(), 100u);
    struct Case {
        char32_t ch;
        bool alternate;  // has a vertical form
        bool turned;     // its horizontal glyph would be turned in its place
    } cases[] = {
        {U'、', true, false}, {U'。', true, false}, {U'ー', true, true}, {U'「', true, true},
        {U'（', true, true},  {U'漢', false, false},
        {U'あ', true, false},  // this version of the face has vertical kana too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.ch));
        const std::uint16_t g = *face->glyph_for(c.ch);
        EXPECT_EQ(v.alternate(g) != g, c.alternate);
        EXPECT_EQ(v.look(g).turned, c.turned);
        const auto form = v.column_form(g);
        EXPECT_FLOAT_EQ(form.advance_em, 1.0f);
        EXPECT_FLOAT_EQ(form.origin_em, 0.88f);
    }
}

// ---- Damaged CFF faces ---------------------------------------------------------

// Structure out of range: the face is refused as damaged. A glyph whose
// charstring cannot be run (a subroutine calling itself, a call tree far
// beyond any real glyph's work, a call to a subroutine that is not there)
// counts as missing, so its character comes from another face; the face's
// other glyphs stay.
TEST_F(Fixtures, DamagedCffFacesAreRefusedOrLoseOnlyTheirBrokenGlyphs) {
    const struct {
        const char* file;
        bool loads;
        bool has_a;
    } cases[] = {
        {"bad-count.otf", false, false},  {"bad-offsets.otf", false, false}, {"huge-subrs.otf", false, false},
        {"recursion.otf", true, false},   {"call-tree.otf", true, false},    {"missing-gsubr.otf", true, false},
        {"good-subrs.otf", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Result<FacePtr> face = load_face_uncached({root_ / "hostile-cff" / c.file, 0});
        ASSERT_EQ(static_cast<bool>(face), c.loads) << (face ? "" : face.error().cause);
        if (!face) {
            EXPECT_EQ(face.error().kind, ErrorKind::Damaged);
            EXPECT_EQ(face.error().text, "フォントを読み込めませんでした");
            continue;
        }
        EXPECT_EQ(static_cast<bool>((*face)->glyph_for(U'A')), c.has_a);
        EXPECT_TRUE((*face)->glyph_for(U'B'));
        EXPECT_EQ((*face)->glyph_state(1), c.has_a ? LoadedFace::INKED : LoadedFace::BROKEN);
    }
    // The scan lists them all (it reads names only); the default passes
    // over none of the loadable ones.
    auto reg = scan_font_folders({root_ / "hostile-cff"});
    EXPECT_EQ(reg->families().size(), 7u);
}

// Truncated and byte-flipped copies of CFF faces load or are refused, and
// their glyphs are looked up, never crashing or hanging.
TEST_F(Fixtures, CorruptedCffFacesNeverCrash) {
    fs::path dir = make_temp_dir("hm-damaged-cff.");
    ASSERT_FALSE(dir.empty());
    const std::string sources[] = {read_text(root_ / "hostile-cff/good-subrs.otf"), read_text(root_ / "a/cff.otf")};
    std::uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int loaded = 0;
    for (const std::string& src : sources) {
        for (int k = 0; k < 200; ++k) {
            std::string bytes = src;
            if (k % 4 == 0) {
                bytes.resize(next() % bytes.size());
            } else {
                for (int f = 0, n = 1 + static_cast<int>(next() % 6); f < n; ++f)
                    bytes[next() % bytes.size()] = static_cast<char>(next());
            }
            std::ofstream(dir / "d.otf", std::ios::binary | std::ios::trunc) << bytes;
            if (FacePtr face = load({dir / "d.otf", 0})) {
                ++loaded;
                for (char32_t ch : std::u32string(U"AB ")) (void)face->glyph_for(ch);
                for (std::uint16_t g = 0; g < face->num_glyphs(); ++g) (void)face->glyph_state(g);
                (void)vertical_face(face);
            }
        }
    }
    EXPECT_GT(loaded, 0);
    fs::remove_all(dir);
}

// ---- Families that are not installed ---------------------------------------------

// The same words wherever a family is missing: in the list and the panel,
// in check, the preflight and the export; and the family new text boxes
// take.
TEST(MissingFamily, LabelsMessagesAndTheNewBoxFamily) {
    auto reg = scan_font_folders({BIZ_DIR, NOTO_CJK_DIR});
    auto none = scan_font_folders({"/nonexistent/hm-fonts"});
    ASSERT_EQ(reg->default_family(), "BIZ UDPGothic");
    const struct {
        const FontRegistry* reg;
        const char* family;
        const char* label;
        const char* message;
        const char* draws;  // nullptr: nothing draws it
    } cases[] = {
        {reg.get(), "Yu Gothic", "Yu Gothic → BIZ UDPゴシック で表示",
         "インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）", "BIZ UDPGothic"},
        {reg.get(), "ＭＳ 明朝", "ＭＳ 明朝 → BIZ UDPゴシック で表示",
         "インストールされていないフォント: ＭＳ 明朝（BIZ UDPゴシック で代用）", "BIZ UDPGothic"},
        {reg.get(), "BIZ UDGothic", "BIZ UDゴシック", "インストールされていないフォント: BIZ UDGothic", "BIZ UDGothic"},
        {reg.get(), "Noto Serif CJK JP", "Noto Serif CJK JP", "インストールされていないフォント: Noto Serif CJK JP",
         "Noto Serif CJK JP"},
        {reg.get(), "", " → BIZ UDPゴシック で表示", "インストールされていないフォント: （BIZ UDPゴシック で代用）",
         "BIZ UDPGothic"},
        {none.get(), "Yu Gothic", "Yu Gothic（未インストール）", "インストールされていないフォント: Yu Gothic", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        EXPECT_EQ(family_label(*c.reg, c.family), c.label);
        const FamilyEntry* e = drawing_family(*c.reg, c.family);
        EXPECT_EQ(e ? e->family : "-", c.draws ? c.draws : "-");
        if (!c.reg->find_family(c.family)) EXPECT_EQ(missing_family_message(*c.reg, c.family), c.message);
    }
    EXPECT_EQ(missing_families(*reg, {"Yu Gothic", "BIZ UDPGothic", "Meiryo", "Yu Gothic", "Noto Sans CJK JP", "Meiryo"}),
              (std::vector<std::string>{"Yu Gothic", "Meiryo"}));
    EXPECT_EQ(new_box_family(*reg, "Noto Serif CJK JP", "Yu Gothic"), "Noto Serif CJK JP");
    EXPECT_EQ(new_box_family(*reg, "Meiryo", "Yu Gothic"), "BIZ UDPGothic");  // chosen, then uninstalled
    EXPECT_EQ(new_box_family(*reg, "", "Yu Gothic"), "BIZ UDPGothic");
    EXPECT_EQ(new_box_family(*none, "", "Yu Gothic"), "Yu Gothic");
}

// The font list's order and search: the document's registered families
// first (an uninstalled one left out: the list shows it apart), then those
// whose OS/2 table declares Japanese, then the rest; the query matches the
// family or its Japanese name, ASCII letters in either case.
TEST(FontList, DocumentFamiliesThenJapaneseThenTheRest) {
    auto reg = scan_font_folders({BIZ_DIR, IPAEX_DIR, DEJAVU_DIR, NOTO_CJK_DIR, URW_DIR});
    auto names = [](const std::vector<const FamilyEntry*>& list) {
        std::vector<std::string> out;
        for (const FamilyEntry* e : list) out.push_back(e->family);
        return out;
    };
    const std::vector<std::string> all = names(font_list(*reg, {"Nimbus Sans", "Yu Gothic", "Nimbus Sans"}, ""));
    ASSERT_EQ(all.size(), reg->families().size());
    EXPECT_EQ(all[0], "Nimbus Sans");
    EXPECT_EQ(all[1], "BIZ UDPGothic");
    const auto at = [&](const char* f) { return std::find(all.begin(), all.end(), f) - all.begin(); };
    EXPECT_LT(at("Noto Serif CJK JP"), at("DejaVu Sans"));  // Japanese by OS/2, though its name is Latin
    EXPECT_LT(at("IPAexGothic"), at("C059"));
    const struct {
        const char* query;
        std::vector<std::string> want;
    } cases[] = {
        {"ゴシック", {"BIZ UDPGothic", "BIZ UDGothic", "IPAexGothic"}},
        {"SERIF cjk jp", {"Noto Serif CJK JP"}},
        {"biz udp", {"BIZ UDPGothic"}},
        {"no such font", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(font_list(*reg, {}, c.query)), c.want) << c.query;
}
