// Shared by the picture, sheet, merge and print tests: a font configuration
// of our own (only the BIZ UDPGothic the setup installs), set before any font
// is looked up and inherited by the command-line tool, and small readers of
// what the outside tools say.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace hm::test {

namespace fs = std::filesystem;
using test_support::CommandResult;
using test_support::quote;

inline const fs::path OWN_FONT_DIR = "/usr/share/fonts/truetype/bizud-gothic";

// Writes the configuration once per program and points FONTCONFIG_FILE at it.
inline bool use_own_fonts() {
    static const bool done = [] {
        static const test_support::TempDir dir("hm_fonts_");
        const fs::path conf = dir.path / "fonts.conf";
        std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                               "<fontconfig><dir>" << OWN_FONT_DIR.string() << "</dir><cachedir>"
                            << (dir.path / "cache").string() << "</cachedir></fontconfig>\n";
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        return true;
    }();
    return done && fs::is_directory(OWN_FONT_DIR);
}

// Outside tools: UTF-8 text in the C locale, stderr apart.
inline CommandResult run(const std::string& cmd) {
    return test_support::run_command(cmd, {"C.UTF-8", test_support::Stderr::Separate});
}

inline CommandResult cli(const std::string& args) { return run(quote(HM_CLI_PATH) + " " + args); }

// The characters mutool reads off page `page` (1-based): each with the
// top-left of its quad in points, y down.
struct PlacedChar {
    char32_t c = 0;
    double x = 0, y = 0;
};
inline std::vector<PlacedChar> mutool_chars(const fs::path& pdf, int page) {
    CommandResult r = run("mutool draw -F stext -o - " + quote(pdf) + " " + std::to_string(page));
    std::vector<PlacedChar> out;
    std::size_t at = 0;
    while ((at = r.out.find("<char quad=\"", at)) != std::string::npos) {
        at += 12;
        PlacedChar pc;
        std::istringstream(r.out.substr(at, 64)) >> pc.x >> pc.y;
        const std::size_t c = r.out.find(" c=\"", at);
        if (c == std::string::npos) break;
        const std::string v = r.out.substr(c + 4, r.out.find('"', c + 4) - c - 4);
        if (v.rfind("&#x", 0) == 0) pc.c = static_cast<char32_t>(std::stoul(v.substr(3), nullptr, 16));
        else if (v == "&amp;") pc.c = '&';
        else if (v == "&lt;") pc.c = '<';
        else if (v == "&gt;") pc.c = '>';
        else if (v == "&quot;") pc.c = '"';
        else pc.c = static_cast<unsigned char>(v[0]);
        out.push_back(pc);
    }
    return out;
}

// A PPM/PGM file as pdftoppm writes it ("P6" only).
struct Ppm {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
};
inline Ppm read_ppm(const fs::path& p) {
    Ppm img;
    std::ifstream f(p, std::ios::binary);
    std::string magic;
    int maxv = 0;
    f >> magic >> img.w >> img.h >> maxv;
    f.get();
    if (magic != "P6") return {};
    img.rgb.resize(std::size_t(img.w) * img.h * 3);
    f.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
    return img;
}

}  // namespace hm::test
