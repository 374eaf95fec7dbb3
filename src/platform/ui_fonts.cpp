/*
 * Lists candidate font files for the interface in order of preference, without checking that they
 * exist. Both platform lists are compiled everywhere; the build target only decides which one
 * ui_font_files returns.
 */
#include "platform/ui_fonts.h"

namespace hm {

UiFontFiles windows_ui_font_files() {
    UiFontFiles f;
    const std::filesystem::path dir = "C:\\Windows\\Fonts";
    // A .ttc file holds several faces; 0 takes the first.
    for (const char* name : {"YuGothM.ttc", "YuGothR.ttc", "meiryo.ttc", "msgothic.ttc"})
        f.regular.push_back({dir / name, 0});
    for (const char* name : {"YuGothB.ttc", "meiryob.ttc"}) f.bold.push_back({dir / name, 0});
    for (const char* name : {"seguiemj.ttf", "seguisym.ttf"}) f.pictographs.push_back({dir / name, 0});
    // fallback stays empty here.
    return f;
}

UiFontFiles linux_ui_font_files() {
    const std::filesystem::path share = "/usr/share/fonts";
    const std::filesystem::path bizud = share / "truetype/bizud-gothic";
    const std::filesystem::path noto = share / "opentype/noto";
    UiFontFiles f;
    f.regular = {{bizud / "BIZUDPGothic-Regular.ttf", 0},
                 {share / "opentype/ipaexfont-gothic/ipaexg.ttf", 0},
                 {noto / "NotoSansCJK-Regular.ttc", 0}};  // face 0 is the Japanese one
    f.bold = {{bizud / "BIZUDPGothic-Bold.ttf", 0}, {noto / "NotoSansCJK-Bold.ttc", 0}};
    f.pictographs = {{share / "truetype/ancient-scripts/Symbola_hint.ttf", 0}};
    // Also the last regular choice: when an earlier font wins there, this one still supplies kanji
    // it lacks.
    f.fallback = {{noto / "NotoSansCJK-Regular.ttc", 0}};
    return f;
}

UiFontFiles ui_font_files() {
#ifdef _WIN32
    return windows_ui_font_files();
#else
    return linux_ui_font_files();
#endif
}

}  // namespace hm
