// Limits of one export: pages, and the pixels all pictures declare together.
#include <gtest/gtest.h>

#include "helpers.h"
#include "pdf_export/pdf_export.h"
#include "pdf_export/writer.h"
#include "pdf_render/tiny_pdf.h"
#include "support/png_header.h"

namespace hm {
namespace {

using test::make_obj;
using test_support::png_header_only;

Document pages(std::size_t n) {
    Document doc = test::one_page(200, 100);
    doc.pages.resize(n, doc.pages[0]);
    return doc;
}

TEST(ExportLimits, PageCount) {
    EXPECT_TRUE(check_page_count(kMaxExportPages).ok());
    Status over = check_page_count(kMaxExportPages + 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(over.error().text, "ページ数が多すぎます (10001 ページ、上限 10000 ページ)");

    // Refused before any page is built, for a new file and for a write-over.
    Document doc = pages(kMaxExportPages + 1);
    auto out = build_pdf_bytes(doc, font_registry());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::TooLarge);
    doc.base_pdf = share_bytes(test::tiny_pdf({test::TinyPage{}}));
    out = build_pdf_bytes(doc, font_registry());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::TooLarge);
}

// One picture of each of these images on every one of `page_count` pages.
Document with_pictures(const std::vector<ByteVec>& pictures, std::size_t page_count = 1) {
    Document doc = pages(page_count);
    for (const ByteVec& bytes : pictures) {
        Picture pic;
        pic.image = add_image(doc, bytes);
        for (Page& page : doc.pages) page.objs.push_back(make_obj(R{10, 10, 50, 50}, pic));
    }
    return doc;
}

TEST(ExportLimits, PixelsAllPicturesDeclareTogether) {
    // Two pictures of 8192 × 8192 in a few bytes each: 134 million pixels
    // against 100 million and 16 a byte.
    const ByteVec a = png_header_only(8192, 8192), b = png_header_only(8192, 8191);
    auto out = build_pdf_bytes(with_pictures({a, b}), font_registry());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(out.error().text, "画像の画素数が多すぎます (合計 135 百万画素、上限 100 百万画素)");

    // One key shown on three pages counts once: within the budget, it goes
    // on to decoding (and this one has no pixels to decode).
    out = build_pdf_bytes(with_pictures({a}, 3), font_registry());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().kind, ErrorKind::Damaged);
    EXPECT_EQ(out.error().text, "画像を読み込めませんでした");

    // Bytes buy pixels: the same two declared in 10 MB of picture data.
    ByteVec padded = a;
    padded.resize(10u << 20, 0);
    EXPECT_TRUE(check_picture_pixels(with_pictures({padded, b})).ok());
    // Pictures on no page and keys without bytes do not count.
    Document unused = with_pictures({a, b});
    unused.pages[0].objs.clear();
    EXPECT_TRUE(check_picture_pixels(unused).ok());
}

TEST(ExportLimits, OnePictureBeyondTheDecodeLimit) {
    // 8192 × 9363 RGB needs just over 512 MiB to decode: undecodable, and
    // the kind says why.
    auto out = build_pdf_bytes(with_pictures({png_header_only(8192, 9363)}), font_registry());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().text, "画像を読み込めませんでした");
    EXPECT_EQ(out.error().kind, ErrorKind::TooLarge);
    EXPECT_NE(out.error().cause.find("8192 × 9363"), std::string::npos) << out.error().cause;
}

}  // namespace
}  // namespace hm
