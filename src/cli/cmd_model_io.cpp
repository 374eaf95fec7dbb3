/*
 * Shows what a package holds: check prints a summary of the document, or with --print the findings
 * about printing it, and json writes the whole document as JSON. Both load through open_package,
 * which words its own failure, so a failed load here just returns 1. The helpers at the top turn
 * model values into the short strings that the summary is put together from. Print findings leave
 * the exit code at 0, while the plain check returns 1 if a picture has no image bytes.
 */
#include <cstdio>
#include <set>
#include <string>

#include "cli/commands.h"
#include "cli/font_warnings.h"
#include "model/enum_names.h"
#include "model/json.h"
#include "model/package.h"
#include "base/paths.h"
#include "color/color.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/preflight.h"
#include "pdf_export/preflight_x1a.h"
#include "platform/files.h"

namespace hm::cli {

namespace {

// The document's own number form, without the ".0" of integral values.
std::string num(float v) {
    std::string s;
    append_json_number(s, v, NumberStyle::Compact);
    return s;
}

std::string rgba(const Rgba& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

// PdfPage is what remains after the other two tests. std::get throws on any other alternative, so
// a new kind of background needs its own test above the last line.
std::string background(const PageBg& bg) {
    if (std::holds_alternative<BgWhite>(bg)) return "White";
    if (auto* c = std::get_if<BgColor>(&bg)) return "Color " + rgba(c->color);
    return "PdfPage " + std::to_string(std::get<BgPdfPage>(bg).index);
}

// Picture is the fallback and is taken with std::get, so a new kind of object must be tested
// before it. A group shows the number of objects directly inside it: one that holds two groups of
// five prints "Group 2".
std::string kind(const ObjKind& k) {
    if (std::holds_alternative<TextBox>(k)) return "Text";
    if (auto* s = std::get_if<Shape>(&k)) return "Shape " + std::string(enum_name(s->kind));
    if (auto* l = std::get_if<Line>(&k)) return "Line " + std::string(enum_name(l->dir));
    if (auto* q = std::get_if<Qr>(&k)) return "Qr " + std::string(enum_name(q->level));
    if (auto* g = std::get_if<Group>(&k)) return "Group " + std::to_string(g->objs.size());
    return "Picture " + std::get<Picture>(k).image;
}


}  // namespace

int cmd_check(const Args& args) {
    constexpr const char* kUsage = "check [--print [--x1a [--profile FILE.icc]]] FILE.hmly";
    if (args.size() >= 2 && args[0] == "--print") {
        const bool x1a = args[1] == "--x1a";
        const bool with_profile = x1a && args.size() == 5 && args[2] == "--profile";
        // The count must fit the flags exactly: 2 for --print FILE, 3 with --x1a, 5 with --x1a
        // --profile P FILE. Four arguments leave with_profile false, so 3 are expected and the
        // usage line is printed.
        if (args.size() != (x1a ? (with_profile ? 5u : 3u) : 2u)) return usage(kUsage);
        // Stays empty without --x1a, and the test further down then skips the X-1a findings.
        CmykConverter converter;
        if (x1a) {
            // A profile from the command line may have at most 64u << 20 = 67,108,864 bytes. The
            // converter is made before the package is opened, so a bad profile is reported first.
            Result<ByteVec> bytes = with_profile ? read_file(path_from_utf8(args[3]), 64u << 20)
                                                 : Result<ByteVec>(ByteVec(cmyk_output_profile().begin(),
                                                                           cmyk_output_profile().end()));
            if (!bytes) return fail("チェックできません", bytes.error().text);
            Result<CmykConverter> made = make_cmyk_converter(*bytes);
            if (!made) return fail("チェックできません", made.error().text + (with_profile ? ": " + args[3] : ""));
            converter = std::move(*made);
        }
        // Findings are warnings: the export may still go ahead.
        Result<Document> loaded = open_package(args.back());
        if (!loaded) return 1;
        for (const PreflightFinding& f : preflight_print(loaded.value(), font_registry()))
            std::printf("%s\n", format_finding(f).c_str());
        report_overset_text(loaded.value(), font_registry(), stdout);
        if (converter)
            for (const PreflightFinding& f : preflight_x1a(loaded.value(), *converter))
                std::printf("%s\n", format_finding(f).c_str());
        return 0;
    }
    if (args.size() != 1) return usage(kUsage);
    Result<Document> loaded = open_package(args[0]);
    if (!loaded) return 1;
    const Document& doc = loaded.value();
    std::printf("title: %s\n", doc.title.c_str());
    std::printf("next_id: %llu\n", static_cast<unsigned long long>(doc.next_id));
    std::printf("pages: %zu\n", doc.pages.size());
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        const Page& p = doc.pages[i];
        std::printf("page %zu: %s x %s, background %s, %zu objects\n", i + 1, num(p.w).c_str(), num(p.h).c_str(),
                    background(p.bg).c_str(), p.objs.size());
        for (const Obj& o : p.objs) {
            // An angle of exactly 0 prints nothing; 90 adds " turned 90°" after the size.
            const std::string turned = o.rotation != 0.0f ? " turned " + num(o.rotation) + "°" : "";
            std::printf("  id %llu %s at (%s, %s) size %s x %s%s%s\n", static_cast<unsigned long long>(o.id),
                        kind(o.kind).c_str(), num(o.rect.x).c_str(), num(o.rect.y).c_str(), num(o.rect.w).c_str(),
                        num(o.rect.h).c_str(), turned.c_str(), o.lock == LockState::Locked ? " locked" : "");
        }
    }
    std::printf("images: %zu\n", doc.images.size());
    // The pointer to the bytes may be null, and such an entry is listed with 0 bytes.
    for (const auto& [key, bytes] : doc.images)
        std::printf("  %s: %zu bytes\n", key.c_str(), bytes ? bytes->size() : std::size_t{0});
    // The optional may be unset and the pointer inside it may be null, so both are tested before
    // the size is read.
    if (doc.base_pdf && *doc.base_pdf)
        std::printf("base pdf: %zu bytes\n", (*doc.base_pdf)->size());
    else
        std::printf("base pdf: none\n");
    report_missing_characters(doc, font_registry(), stdout);
    report_overset_text(doc, font_registry(), stdout);
    // A picture whose bytes the package lacks can be neither drawn nor exported.
    int status = 0;
    // Keys already reported. A key is inserted only once its bytes are found lacking, so three
    // pictures sharing one missing image give one message. The walk goes on after a failure, and
    // status stays 1.
    std::set<std::string> named;
    for (const Page& p : doc.pages)
        for (const Obj& top : p.objs)
            visit_objects(top, [&](const Obj& o) {
                if (auto* pic = std::get_if<Picture>(&o.kind);
                    pic && !image_bytes(doc, pic->image) && named.insert(pic->image).second)
                    status = fail("", "画像が見つかりません: " + pic->image);
            });
    return status;
}

int cmd_json(const Args& args) {
    if (args.size() != 1) return usage("json FILE.hmly");
    Result<Document> loaded = open_package(args[0]);
    if (!loaded) return 1;
    Result<std::string> json = write_document_json(loaded.value());
    if (!json) return fail("", "ドキュメントのシリアライズに失敗しました");
    // Written by length and with no newline added, so the output is exactly the serialized
    // document.
    std::fwrite(json.value().data(), 1, json.value().size(), stdout);
    return 0;
}

}  // namespace hm::cli
