/*
 * Two listings of what the font registry and the text layout come up with: one line for each font
 * family, and a JSON array of the laid-out text boxes of a package. The layout command walks pages
 * and objects, runs the real layout on each text box and builds the whole output in one string
 * before writing it. Both turn running out of memory into an error message.
 */
#include <cstdio>
#include <new>
#include <string>
#include <variant>

#include "base/paths.h"
#include "cli/commands.h"
#include "fonts/fonts.h"
#include "layout/layout.h"
#include "model/json.h"
#include "model/package.h"
#include "base/utf8.h"

namespace hm::cli {

namespace {

// A family may lack a face; "-" keeps its column in the listing.
std::string face_text(const std::optional<FaceRef>& ref) {
    if (!ref) return "-";
    return path_text(ref->path) + " #" + std::to_string(ref->index);
}

// The family a text box actually lays out with (what layout_text_box picks).
std::string used_family(const TextBox& box, const FontRegistry& reg) {
    // The box's own font wins, then the registry's default; an empty string means neither is
    // registered.
    if (reg.find_family(box.font)) return box.font;
    if (reg.find_family(reg.default_family())) return reg.default_family();
    return "";
}

}  // namespace

int cmd_fonts(const Args& args) try {
    if (!args.empty()) return usage("fonts");
    const FontRegistry& reg = font_registry();
    for (const FamilyEntry& e : reg.families()) {
        std::printf("%s\tfamily: %s\tregular: %s\tbold: %s\n", e.display_name.c_str(), e.family.c_str(),
                    face_text(e.regular).c_str(), face_text(e.bold).c_str());
    }
    std::printf("default family: %s\n", reg.default_family().c_str());
    return 0;
} catch (const std::bad_alloc&) {
    return fail("", "メモリが不足しています");
}

int cmd_layout(const Args& args) try {
    if (args.size() != 1) return usage("layout FILE.hmly");
    // Returns without a message of its own.
    auto doc = open_package(args[0]);
    if (!doc) return 1;
    const FontRegistry& reg = font_registry();
    std::string out = "[";
    bool first = true;
    for (std::size_t p = 0; p < doc->pages.size(); ++p) {
        for (const Obj& obj : doc->pages[p].objs) {
            const auto* box = std::get_if<TextBox>(&obj.kind);
            if (!box) continue;
            TextLayout lay = layout_text_box(*box, obj.rect, reg);
            // The separator goes before each entry, so none trails the last one. `first` spans all
            // pages, since the array is flat.
            out += first ? "\n" : ",\n";
            first = false;
            out += "{\"page\":" + std::to_string(p) + ",\"id\":" + std::to_string(obj.id) + ",\"family\":";
            append_json_string(out, used_family(*box, reg));
            out += ",\"font_size\":";
            append_json_number(out, lay.font_size, NumberStyle::Compact);
            out += ",\"lines\":[";
            for (std::size_t i = 0; i < lay.lines.size(); ++i) {
                const LayoutLine& line = lay.lines[i];
                // Rebuilt from the placed glyphs rather than the box's source text, so it shows
                // what landed on this line.
                std::string text;
                for (const GlyphRun& run : line.runs)
                    for (const PlacedGlyph& g : run.glyphs) append_utf8(text, g.ch);
                if (i) out += ",";
                out += "{\"text\":";
                append_json_string(out, text);
                out += ",\"x\":";
                append_json_number(out, line.x, NumberStyle::Compact);
                out += ",\"baseline\":";
                append_json_number(out, line.baseline, NumberStyle::Compact);
                out += ",\"width\":";
                append_json_number(out, line.width, NumberStyle::Compact);
                out += "}";
            }
            out += "]}";
        }
    }
    // With no text box the output is "[]"; otherwise the closing bracket gets its own line.
    out += first ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
} catch (const std::bad_alloc&) {
    // Nothing is written until the array is complete, so running out of memory during layout
    // leaves no partial JSON on stdout.
    return fail("", "メモリが不足しています");
}

}  // namespace hm::cli
