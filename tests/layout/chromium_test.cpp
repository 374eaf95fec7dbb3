// Our line breaks against headless Chromium's (line-break: strict) for the
// same text, face and length, in both writing modes. Where they differ it is
// by one of JLREQ's rules that Chromium does not follow; each such case is
// listed below with the rule, and any other difference fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "layout/layout.h"
#include "line_text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;
using test::line_text;
using test_support::quote;
using test_support::run_command;
using test_support::TempDir;

namespace {

// Lays out a table of short Japanese and mixed strings twice, with our library and with headless
// Chromium, from the same font files, and compares where the lines end. chromium_lines writes one
// page holding the cases; its script measures them and leaves the lines in a pre element, read
// back as a map keyed by face index, writing mode and text. The test walks the same cases,
// rebuilds that key and lays the text out itself. A difference passes only when kKnown lists it,
// and a listed case that agrees fails too. Our registry is scanned once, on first use, from three
// fixed folders.
const FontRegistry& debian_fonts() {
    static auto reg = scan_font_folders({"/usr/share/fonts/truetype/bizud-gothic",
                                         "/usr/share/fonts/opentype/ipaexfont-mincho",
                                         "/usr/share/fonts/truetype/dejavu"});
    return *reg;
}

// Both members must lead to the same face: family is looked up in our registry while the browser
// opens file by its path. With two different faces the advances would differ, and so would the
// breaks.
struct Face {
    const char* family;  // ours
    const char* file;    // Chromium's, through @font-face
};
// The index in this array names the face in the page's CSS (F0, F1) and is the first field of each
// result key.
const Face kFaces[] = {{"BIZ UDGothic", "/usr/share/fonts/truetype/bizud-gothic/BIZUDGothic-Regular.ttf"},
                       {"IPAexMincho", "/usr/share/fonts/opentype/ipaexfont-mincho/ipaexm.ttf"}};

struct Case {
    const char* text;
    // Becomes the width of a row or the height of a column. At size 10 a full-width character
    // takes 10, so 30 holds three of them.
    int length;            // of a line, at size 10
    bool vertical_too;     // Latin sets differently in columns (縦中横 here, sideways there)
};
// Early cases put the character under test fourth, just past a line of three, so a plain break
// would start a line with it. A text must hold no tab or newline, which separate fields and
// records, and no &, < or >, which the dumped page would return as entities.
const Case kCases[] = {
    {"あいうえお", 30, true},       {"あいう」え", 30, true},      {"あいうっえ", 30, true},
    {"あいうーえ", 30, true},       {"あいう〜え", 30, true},      {"あいうゝえ", 30, true},
    {"あいうヶえ", 30, true},       {"あい「うえ", 30, true},      {"あい（うえ", 30, true},
    {"あいう、え", 30, true},       {"あいう。え", 30, true},      {"あいう。」え", 30, true},
    {"あいう……え", 40, true},      {"あいう――え", 40, true},     {"あいうえお」か", 50, true},
    {"あいう「え」お", 50, true},   {"本日¥1,980です", 40, false}, {"本日10:00〜18:00まで", 60, false},
    {"価格は1,000円です", 50, false}, {"3.5mmの紙", 30, false},    {"2027.12.15開催", 50, false},
    {"30%OFFです", 30, false},     {"見本example.com/saleへ", 70, false},
};

// A difference by a rule of ours that Chromium does not have: face, mode,
// text, and the rule.
struct Known {
    // An entry applies when family, vertical and text all match a case; rule is for the reader and
    // is not compared.
    const char* family;
    bool vertical;
    const char* text;
    const char* rule;
};
const Known kKnown[] = {
#include "chromium_differences.inc"
};

std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '"' ? std::string("&quot;") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// Chromium's lines for every face, mode and case, one "key\tlines" a line
// (lines joined by |).
std::map<std::string, std::string> chromium_lines(const fs::path& dir) {
    std::ostringstream page;
    page << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>\n";
    // A name of its own per file keeps an installed font of the same family from being used
    // instead.
    for (std::size_t f = 0; f < std::size(kFaces); ++f)
        page << "@font-face { font-family: F" << f << "; src: url(\"file://" << kFaces[f].file << "\"); }\n";
    // The size matches the 10 given to our text box. The script relies on successive lines having
    // different positions.
    page << "div { font-size: 10px; line-height: 15px; line-break: strict; word-break: normal;"
            " overflow-wrap: normal; white-space: normal; }\n"
            ".v { writing-mode: vertical-rl; }\n</style></head><body><pre id=\"out\"></pre><script>\n"
            "const cases = [\n";
    for (std::size_t f = 0; f < std::size(kFaces); ++f)
        for (int v = 0; v < 2; ++v)
            for (const Case& c : kCases) {
                // The test skips the same cases; if only one side did, a key would be missing or
                // never compared.
                if (v && !c.vertical_too) continue;
                page << "[" << f << "," << v << ",\"" << html_escape(c.text) << "\"," << c.length << "],\n";
            }
    page << "];\nasync function run() {\n";
    // Faces declared in CSS load lazily, so they are awaited here; measuring earlier could use the
    // advances of a substitute font.
    for (std::size_t f = 0; f < std::size(kFaces); ++f) page << "  await document.fonts.load('10px F" << f << "');\n";
    // The script finds breaks by the position of each character: its top in rows, its left edge in
    // columns. Tops of 0, 0, 0, 15, 15 for あいうえお give あいう|えお. A character without a rectangle
    // takes the previous position and so stays on the current line.
    page << R"JS(  const out = [];
  for (const [f, v, t, len] of cases) {
    const d = document.createElement('div');
    d.style.fontFamily = 'F' + f;
    if (v) { d.className = 'v'; d.style.height = len + 'px'; } else { d.style.width = len + 'px'; }
    d.textContent = t;
    document.body.appendChild(d);
    const node = d.firstChild, lines = [];
    let cur = '', at = null;
    for (let i = 0; i < t.length; ++i) {
      const r = document.createRange();
      r.setStart(node, i);
      r.setEnd(node, i + 1);
      const rc = r.getClientRects()[0];
      const p = rc ? (v ? rc.left : rc.top) : at;
      if (at !== null && p !== at) { lines.push(cur); cur = ''; }
      at = p;
      cur += t[i];
    }
    lines.push(cur);
    out.push(f + '\t' + v + '\t' + t + '\t' + lines.join('|'));
    d.remove();
  }
  document.getElementById('out').textContent = out.join('\n');
}
run();
</script></body></html>
)JS";
    // The temporary stream closes at the end of the statement, so the page is complete on disk
    // before the browser opens it.
    std::ofstream(dir / "page.html") << page.str();
    // The page is a local file, so it needs the access flag to load the font files. The virtual
    // time budget lets the asynchronous script finish before the DOM is dumped.
    const auto r = run_command("timeout 120 chromium --headless --no-sandbox --disable-gpu --allow-file-access-from-files"
                               " --virtual-time-budget=10000 --dump-dom " +
                               quote("file://" + (dir / "page.html").string()) + " 2>/dev/null");
    std::map<std::string, std::string> out;
    const std::string open = "<pre id=\"out\">";
    // The pre element stands before the script, so the first closing tag is its own. Without both
    // tags the map stays empty, which the test rejects.
    const std::size_t at = r.out.find(open), end = r.out.find("</pre>");
    if (at == std::string::npos || end == std::string::npos) return out;
    std::istringstream lines(r.out.substr(at + open.size(), end - at - open.size()));
    for (std::string l; std::getline(lines, l);) {
        // The key holds two tabs itself, so the split is at the last one: 0, 1 and the text stay
        // left, the lines go right.
        const std::size_t last = l.rfind('\t');
        if (last != std::string::npos) out[l.substr(0, last)] = l.substr(last + 1);
    }
    return out;
}

}  // namespace

TEST(Chromium, BreaksAgreeButWhereOurRuleIsJlreqs) {
    ASSERT_EQ(run_command("command -v chromium >/dev/null").exit_code, 0) << "the setup installs chromium";
    TempDir tmp("hm-chromium.");
    ASSERT_FALSE(tmp.path.empty());
    const auto theirs = chromium_lines(tmp.path);
    ASSERT_FALSE(theirs.empty()) << "Chromium gave no lines";
    std::size_t compared = 0, differ = 0;
    for (std::size_t f = 0; f < std::size(kFaces); ++f)
        for (int v = 0; v < 2; ++v)
            for (const Case& c : kCases) {
                if (v && !c.vertical_too) continue;
                // Must equal what the script joins, byte for byte.
                const std::string key = std::to_string(f) + "\t" + std::to_string(v) + "\t" + c.text;
                SCOPED_TRACE(std::string(kFaces[f].family) + (v ? " vertical " : " horizontal ") + c.text);
                auto it = theirs.find(key);
                ASSERT_NE(it, theirs.end());
                TextBox b;
                b.text = c.text;
                b.font = kFaces[f].family;
                b.size = 10;
                // The div on the page has no padding, so the whole length must be free for text
                // here too.
                b.padding = 0;
                b.writing_mode = v ? WritingMode::Vertical : WritingMode::Horizontal;
                const float len = static_cast<float>(c.length);
                const TextLayout lay = layout_text_box(b, v ? R{0, 0, 500, len} : R{0, 0, len, 500}, debian_fonts());
                std::string ours;
                for (const LayoutLine& l : lay.lines) ours += (ours.empty() ? "" : "|") + line_text(l);
                ++compared;
                bool known = false;
                for (const Known& k : kKnown)
                    known |= std::string(k.family) == kFaces[f].family && k.vertical == (v != 0) && std::string(k.text) == c.text;
                if (ours == it->second) {
                    // Keeps the list of differences from outliving them.
                    EXPECT_FALSE(known) << "listed as a difference but agrees: " << ours;
                    continue;
                }
                ++differ;
                EXPECT_TRUE(known) << "ours " << ours << ", Chromium's " << it->second;
                std::printf("%s\t%s\t%s\tours %s\tChromium %s\n", kFaces[f].family, v ? "vertical" : "horizontal",
                            c.text, ours.c_str(), it->second.c_str());
            }
    std::printf("%zu cases compared, %zu differ\n", compared, differ);
}
