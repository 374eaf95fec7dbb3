#include <gtest/gtest.h>

#include "platform/ui_fonts.h"

namespace fs = std::filesystem;
using hm::FontFile;

namespace {

std::vector<fs::path> paths(const std::vector<FontFile>& files) {
    std::vector<fs::path> out;
    for (const auto& f : files) out.push_back(f.path);
    return out;
}

}  // namespace

// The system's own fonts come first from whatever folder Windows names; the
// fonts shipped beside the program stand last, so a Windows without the
// Japanese supplemental fonts still draws every label and heading.
TEST(UiFontFiles, WindowsSystemFolderFirstThenTheShippedFonts) {
    const fs::path sys = "D:/Win/Fonts", prog = "E:/Apps/Hanamori";
    hm::UiFontFiles f = hm::windows_ui_font_files(sys, prog);
    ASSERT_FALSE(f.regular.empty());
    ASSERT_FALSE(f.bold.empty());
    ASSERT_FALSE(f.pictographs.empty());
    for (const auto* list : {&f.regular, &f.bold, &f.pictographs}) {
        auto p = paths(*list);
        for (size_t i = 0; i + 1 < p.size(); ++i) EXPECT_EQ(p[i].parent_path(), sys) << p[i];
        EXPECT_EQ(p.back().parent_path(), prog / "fonts");
    }
    EXPECT_EQ(paths(f.regular).front(), sys / "YuGothM.ttc");
    EXPECT_EQ(paths(f.regular).back(), prog / "fonts" / "BIZUDPGothic-Regular.ttf");
    EXPECT_EQ(paths(f.bold).back(), prog / "fonts" / "BIZUDPGothic-Bold.ttf");
    EXPECT_EQ(paths(f.pictographs).back(), prog / "fonts" / "Symbola_hint.ttf");
}
