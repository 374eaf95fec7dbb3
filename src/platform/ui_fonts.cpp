/*
 * Builds ordered lists of candidate font files, one list per role, by joining fixed names to
 * folders. Nothing here checks that a file exists, so a missing font stays in its list and the
 * caller has to try the entries in turn. The Windows builder gets both folders as arguments and
 * makes no system call, so it compiles on every platform; only the lookup of the real folders is
 * conditional. ui_font_files picks the builder at compile time.
 */
#include "platform/ui_fonts.h"

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/exe_path.h"
#endif

namespace hm {

UiFontFiles windows_ui_font_files(const std::filesystem::path& fonts_dir,
                                  const std::filesystem::path& program_dir) {
    UiFontFiles f;
    const std::filesystem::path& dir = fonts_dir;
    const std::filesystem::path shipped = program_dir / "fonts";
    for (const char* name : {"YuGothM.ttc", "YuGothR.ttc", "meiryo.ttc", "msgothic.ttc"})
        f.regular.push_back({dir / name, 0});
    f.regular.push_back({shipped / "BIZUDPGothic-Regular.ttf", 0});
    for (const char* name : {"YuGothB.ttc", "meiryob.ttc"}) f.bold.push_back({dir / name, 0});
    f.bold.push_back({shipped / "BIZUDPGothic-Bold.ttf", 0});
    for (const char* name : {"seguiemj.ttf", "seguisym.ttf"}) f.pictographs.push_back({dir / name, 0});
    f.pictographs.push_back({shipped / "Symbola_hint.ttf", 0});
    // The fallback list stays empty here; only the Linux builder fills it.
    return f;
}

#ifdef _WIN32
namespace {

std::filesystem::path windows_fonts_dir() {
    PWSTR p = nullptr;
    std::filesystem::path dir;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &p)) && p) dir = std::filesystem::path(p);
    // Freed whether or not the lookup succeeded; the path already holds its own copy of the text.
    CoTaskMemFree(p);
    if (dir.empty()) dir = L"C:\\Windows\\Fonts";
    return dir;
}

}  // namespace
#endif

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
    // The same file as the last regular choice: when an earlier font wins there, this one still
    // supplies the characters it lacks.
    f.fallback = {{noto / "NotoSansCJK-Regular.ttc", 0}};
    return f;
}

UiFontFiles ui_font_files() {
#ifdef _WIN32
    // Without a known program folder, the shipped fonts are looked for in "fonts" under the
    // current directory.
    return windows_ui_font_files(windows_fonts_dir(), executable_dir().value_or(std::filesystem::path(L".")));
#else
    return linux_ui_font_files();
#endif
}

}  // namespace hm
