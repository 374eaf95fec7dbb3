#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/paths.h"
#include "cli/commands.h"
#include "model/package.h"
#include "pdf_render/pdf_render.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace hm::cli {

namespace {

template <class T>
bool parse_number(const std::string& s, T& value) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    return ec == std::errc() && ptr == end;
}

}  // namespace

int cmd_open_pdf(const Args& args) {
    if (args.size() != 2) return usage("open-pdf IN.pdf OUT.hmly");
    if (Status same = check_output_not_input(path_from_utf8(args[0]), path_from_utf8(args[1])); !same)
        return fail("保存失敗", same.error().text);
    // A PDF larger than a package entry could never be saved with the document.
    auto bytes = read_file(path_from_utf8(args[0]), MAX_PACKAGE_ENTRY);
    if (!bytes) return fail("PDFを開けませんでした", bytes.error().text);
    Result<Document> doc = open_pdf_for_overlay(path_from_utf8(args[0]), share_bytes(std::move(*bytes)), OverlayOpen::OpenCommand);
    if (!doc) return fail("PDFを開けませんでした", doc.error().text);
    if (auto saved = save_package(*doc, path_from_utf8(args[1])); !saved) return fail("保存失敗", saved.error().text);
    std::printf("PDFを読み込みました。この上から自由に文字や図形を書き足せます: %s\n",
                args[0].c_str());
    return 0;
}

int cmd_render(const Args& args) {
    const char* line = "render IN.pdf PAGE SCALE OUT.png";
    if (args.size() != 4) return usage(line);
    std::uint32_t page = 0;
    float scale = 0;
    if (!parse_number(args[1], page) || !parse_number(args[2], scale)) return usage(line);
    if (!(scale > 0) || !std::isfinite(scale))
        return fail("", "拡大率は 0 より大きい有限の数で指定してください: " + args[2]);

    if (Status same = check_output_not_input(path_from_utf8(args[0]), path_from_utf8(args[3])); !same)
        return fail("PNGを書き込めませんでした", same.error().text);
    auto bytes = read_file(path_from_utf8(args[0]), MAX_PACKAGE_ENTRY);
    if (!bytes) return fail("PDFを開けませんでした", bytes.error().text);
    auto doc = open_pdf_for_render(share_bytes(std::move(*bytes)));
    if (!doc) return fail("", doc.error().text);
    // The renderer raises a side that rounds to nothing to one pixel; a
    // picture of nothing is no rendering of the page.
    auto size = pdf_page_size(**doc, page);
    if (!size) return fail("", size.error().text);
    if (std::round(double(size->w) * scale) < 1 || std::round(double(size->h) * scale) < 1)
        return fail("", "PDFレンダリング失敗: 拡大率 " + args[2] + " ではページが 1 ピクセルに満たなくなります");
    // The page is opaque: straight from the library's three-byte pixels to an
    // RGB PNG, with no alpha channel to carry.
    auto img = render_pdf_page_bgr(**doc, page, scale);
    if (!img) return fail("", img.error().text);
    auto png = encode_png_rgb(img->bgr.data(), img->width, img->height, img->stride, PixelOrder::Bgr);
    if (!png) return fail("", png.error().text);
    if (auto written = write_file_atomic(path_from_utf8(args[3]), *png); !written)
        return fail("PNGを書き込めませんでした", written.error().text);  // the cause, and whether the old file stays
    std::printf("%d x %d\n", img->width, img->height);
    // The rest of the page is drawn; say what is missing from it.
    if (img->skipped_images > 0)
        std::fprintf(stderr, "%s\n", skipped_images_warning(img->skipped_images).c_str());
    return 0;
}

}  // namespace hm::cli
