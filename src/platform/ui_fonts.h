// The font files the window's own interface is drawn with. On Windows the
// system's Japanese UI fonts; on Linux the Japanese fonts of the distribution.
#pragma once

#include <filesystem>
#include <vector>

namespace hm {

struct FontFile {
    std::filesystem::path path;
    unsigned face_index = 0;
};

// Each list in order of preference; the first file that can be read wins.
// The pictograph and fallback faces are merged into the main one, so what it
// lacks (emoji on labels, rare kanji such as 𠮷) still draws.
struct UiFontFiles {
    std::vector<FontFile> regular;
    std::vector<FontFile> bold;
    std::vector<FontFile> pictographs;
    std::vector<FontFile> fallback;
};

// The system's Japanese UI fonts in `fonts_dir` (the real Fonts folder, which
// need not be C:\Windows\Fonts) first, then the fonts shipped in
// `program_dir`/fonts, so a Windows without the Japanese supplemental fonts
// still reads every label.
UiFontFiles windows_ui_font_files(const std::filesystem::path& fonts_dir,
                                  const std::filesystem::path& program_dir);
UiFontFiles linux_ui_font_files();
// This machine's list.
UiFontFiles ui_font_files();

}  // namespace hm
