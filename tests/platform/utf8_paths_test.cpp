// File names outside ASCII through every file layer: on Windows a path made
// from a narrow string is read in the ANSI code page, so each layer must
// take our UTF-8 through path_from_utf8 and give it back through path_text.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "base/paths.h"
#include "fonts/fonts.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "recovery/recovery.h"
#include "support/test_support.h"
#include "templates/templates.h"

namespace {

using namespace hm;
using hm::test_support::TempDir;
namespace fs = std::filesystem;

struct NameCase {
    const char* label;
    const char* name;  // UTF-8; used for a folder and for the files in it
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// The file names in `dir`, as UTF-8.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(path_text(e.path().filename()));
    return out;
}

class Utf8Paths : public ::testing::TestWithParam<NameCase> {};

TEST_P(Utf8Paths, TextAndPathRoundTrip) {
    const std::string name = GetParam().name;
    const fs::path p = path_from_utf8(name);
    EXPECT_EQ(path_text(p), name);
    // The standard library's own UTF-8 reading agrees, on either system.
    EXPECT_EQ(p, fs::path(std::u8string(name.begin(), name.end())));
    EXPECT_EQ(path_text(path_from_utf8("dir/" + name + ".hmly").filename()), name + ".hmly");
    EXPECT_EQ(title_from_path(path_from_utf8("dir/" + name + ".pdf")), name);
}

TEST_P(Utf8Paths, EveryFileLayerKeepsTheName) {
    const std::string name = GetParam().name;
    TempDir tmp("hm_utf8_");
    const fs::path dir = tmp / name;
    ASSERT_TRUE(fs::create_directory(dir));
    EXPECT_EQ(names_in(tmp.path), std::set<std::string>{name});

    // Package save and load.
    const Document doc = make_template(1);
    const fs::path package = dir / path_from_utf8(name + ".hmly");
    ASSERT_TRUE(save_package(doc, package));
    Result<Document> loaded = load_package(package);
    ASSERT_TRUE(loaded) << loaded.error().text;
    EXPECT_EQ(loaded->pages.size(), doc.pages.size());

    // PDF export, then the PDF read back and opened to write over.
    const fs::path pdf = dir / path_from_utf8(name + ".pdf");
    Status exported = export_pdf(doc, pdf);
    ASSERT_TRUE(exported) << exported.error().text;
    Result<ByteVec> bytes = read_file(pdf);
    ASSERT_TRUE(bytes) << bytes.error().cause;
    Result<Document> over = open_pdf_for_overlay(pdf, share_bytes(std::move(*bytes)));
    ASSERT_TRUE(over) << over.error().text;
    EXPECT_EQ(over->title, name + "（書き足し）");
    EXPECT_EQ(over->pages.size(), doc.pages.size());

    // A font file of that name, found by the folder scan and loaded.
    const fs::path font = dir / path_from_utf8(name + ".ttf");
    fs::copy_file("/usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf", font);
    std::unique_ptr<FontRegistry> reg = scan_font_folders({dir});
    ASSERT_TRUE(reg);
    Result<FacePtr> face = load_face_uncached({font, 0});
    ASSERT_TRUE(face) << face.error().cause;
    EXPECT_EQ((*face)->postscript_name, "BIZUDPGothic-Regular");
    EXPECT_EQ((*face)->file_key, face_file_key({font, 0}));

    // A recovery copy records the document's path and gives it back.
    const RecoverySlot slot = recovery_slot(dir / path_from_utf8("復元"));
    ASSERT_TRUE(write_copy(slot, doc, make_record(doc, package)));
    std::vector<RecoveryCopy> copies = list_copies(slot.folder, CopyCheck::Packages);
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_TRUE(copies[0].record);
    EXPECT_EQ(copies[0].record->document_path, package);
    Result<RestoredCopy> restored = load_copy(copies[0]);
    ASSERT_TRUE(restored) << restored.error().text;
    ASSERT_TRUE(restored->document_path);
    EXPECT_EQ(path_text(*restored->document_path), path_text(package));

    // Nothing was written under another spelling of the name.
    EXPECT_EQ(names_in(tmp.path), std::set<std::string>{name});
    EXPECT_EQ(names_in(dir), (std::set<std::string>{name + ".hmly", name + ".pdf", name + ".ttf", "復元"}));
}

INSTANTIATE_TEST_SUITE_P(Names, Utf8Paths,
                         ::testing::Values(NameCase{"Japanese", "チラシ"},
                                           NameCase{"Emoji", "花🌸\xF0\x9F\x93\x84"},  // outside the BMP
                                           NameCase{"Mixed", "Sale 2026 セール ü (1)"}),
                         [](const ::testing::TestParamInfo<NameCase>& i) { return i.param.label; });

}  // namespace
