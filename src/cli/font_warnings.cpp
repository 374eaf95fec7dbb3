/*
 * Turns the results of the font and layout checks into warning lines on a stream chosen by the
 * caller. Each function asks another module for its findings, prints one line for each and returns
 * their number, so a caller can warn without stopping.
 */
#include "cli/font_warnings.h"

#include <string>
#include <vector>

#include "base/utf8.h"
#include "layout/layout.h"

namespace hm::cli {

std::size_t report_missing_families(const Document& doc, const FontRegistry& registry, std::FILE* to) {
    std::vector<std::string> used;
    for (const Page& page : doc.pages)
        for (const Obj& o : page.objs)
            if (const auto* box = std::get_if<TextBox>(&o.kind)) {
                // The font of the box goes in before those of its runs, and repeats are kept, so
                // the list follows the order of use.
                used.push_back(box->font);
                for (const TextRun& r : box->runs)
                    if (r.font) used.push_back(*r.font);
            }
    const std::vector<std::string> missing = missing_families(registry, used);
    for (const std::string& family : missing)
        std::fprintf(to, "%s\n", missing_family_message(registry, family).c_str());
    return missing.size();
}

std::size_t report_missing_characters(const Document& doc, const FontRegistry& registry, std::FILE* to) {
    // The number of missing families is dropped here; the value returned counts only boxes.
    report_missing_families(doc, registry, to);
    const auto boxes = missing_characters(doc, registry);
    for (const BoxMissingCharacters& box : boxes) {
        std::string chars, codes;
        for (char32_t c : box.chars) {
            append_utf8(chars, c);
            char code[16];
            // Codes have at least four hex digits, as in U+0041 or U+1F600, with a space before
            // all but the first. Even eight digits fit in the 16 bytes.
            std::snprintf(code, sizeof code, "%sU+%04X", codes.empty() ? "" : " ", static_cast<unsigned>(c));
            codes += code;
        }
        std::fprintf(to, "フォントにない文字があります: ページ %zu, テキストボックス id %llu: 「%s」 (%s)\n",
                     box.page + 1, static_cast<unsigned long long>(box.id), chars.c_str(), codes.c_str());
    }
    return boxes.size();
}

std::size_t report_overset_text(const Document& doc, const FontRegistry& registry, std::FILE* to) {
    const auto boxes = overset_text_boxes(doc, registry);
    // Page indexes count from 0, so 1 is added for the reader.
    for (const OversetBox& box : boxes)
        std::fprintf(to, "テキストがあふれています: ページ %zu, テキストボックス id %llu\n", box.page + 1,
                     static_cast<unsigned long long>(box.id));
    return boxes.size();
}

}  // namespace hm::cli
