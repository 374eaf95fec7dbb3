// The print preflight names each family that is not installed once, at its
// first text box, with the family that stands in for it.
#include <gtest/gtest.h>

#include "helpers.h"
#include "pdf_export/preflight.h"

namespace hm {
namespace {

TEST(PreflightMissingFamily, OncePerFamilyAtItsFirstBox) {
    // A registry of this one folder, so that other fonts installed on the machine cannot make a
    // family below count as present.
    auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic"});
    Document doc = test::one_page(595.27563f, 841.8898f);
    // Copied while the first page is still empty; taken after the loop it would repeat that page's
    // boxes.
    Page second = doc.pages[0];
    // Yu Gothic comes twice and is named at index 0 alone; BIZ UDPGothic is installed and gives
    // nothing; Meiryo is first met at index 3.
    for (const char* family : {"Yu Gothic", "BIZ UDPGothic", "Yu Gothic", "Meiryo"})
        doc.pages[0].objs.push_back(test::make_obj(R{50, 100, 200, 40}, test::text_box("営業時間", family)));
    // Once per family holds for the whole document, not per page: Meiryo was named on page 1, so
    // page 2 reports just its second box.
    second.objs.push_back(test::make_obj(R{50, 100, 200, 40}, test::text_box("営業時間", "Meiryo")));
    second.objs.push_back(test::make_obj(R{50, 200, 200, 40}, test::text_box("営業時間", "HGS創英角ﾎﾟｯﾌﾟ体")));
    doc.pages.push_back(second);
    std::vector<std::string> got;
    // Other kinds of findings are dropped, so they cannot upset the comparison.
    for (const PreflightFinding& f : preflight_print(doc, *reg))
        if (f.kind == FindingKind::MissingFamily) got.push_back(format_finding(f));
    const auto id = [&](std::size_t page, std::size_t i) { return std::to_string(doc.pages[page].objs[i].id); };
    EXPECT_EQ(got, (std::vector<std::string>{
                       "警告: 1ページ目 (id " + id(0, 0) + "): インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）",
                       "警告: 1ページ目 (id " + id(0, 3) + "): インストールされていないフォント: Meiryo（BIZ UDPゴシック で代用）",
                       "警告: 2ページ目 (id " + id(1, 1) +
                           "): インストールされていないフォント: HGS創英角ﾎﾟｯﾌﾟ体（BIZ UDPゴシック で代用）",
                   }));
}

// A family that only a run of a box names is found too.
TEST(PreflightMissingFamily, FamiliesOfRunsAreChecked) {
    auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic"});
    Document doc = test::one_page(595.27563f, 841.8898f);
    // The box itself names an installed family and the first run sets none, so the finding can
    // come from nowhere but the second run.
    TextBox t = test::text_box("営業時間", "BIZ UDPGothic");
    TextRun plain, odd;
    plain.text = "営業";
    odd.text = "時間";
    odd.font = "Meiryo";
    t.runs = {plain, odd};
    doc.pages[0].objs.push_back(test::make_obj(R{50, 100, 200, 40}, t));
    std::vector<std::string> got;
    for (const PreflightFinding& f : preflight_print(doc, *reg))
        if (f.kind == FindingKind::MissingFamily) got.push_back(format_finding(f));
    EXPECT_EQ(got, (std::vector<std::string>{"警告: 1ページ目 (id " + std::to_string(doc.pages[0].objs[0].id) +
                                             "): インストールされていないフォント: Meiryo（BIZ UDPゴシック で代用）"}));
}

}  // namespace
}  // namespace hm
