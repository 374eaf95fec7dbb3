/*
 * Exercises PDF page measuring, rendering to pixels, locating the PDFium library at run time, and
 * opening a PDF as a document to draw over. Small PDFs built in memory give exact expectations,
 * while corpus files cover inherited, damaged and encrypted input. Rendered pixels are compared
 * with pictures that pdftoppm and ImageMagick produce as external commands, so those tools must be
 * on the path. The tests call the library directly, pass it an explicit or null binding, or run
 * the command-line program in temporary folders. Page indices are 0-based in the library and
 * 1-based in pdftoppm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "pdf_render/pdf_render.h"
#include "pdf_render/pdfium_binding.h"
#include "pdf_render/tiny_pdf.h"
#include "platform/exe_path.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;
using test_support::corpus_pdf;
using test_support::corpus_pdf_path;
using test_support::have_corpus_pdf;
using test_support::quote;
using test_support::TempDir;

namespace {

// The library file made by the build. Tests copy it into temporary folders to simulate installing
// it, or append it to a candidate list as the one entry that must bind.
fs::path library_in_build() { return fs::path(HM_BIN_DIR) / library_file_name("pdfium"); }

// Channels are widened from bytes to int, so comparisons and differences are plain signed
// arithmetic.
struct Pixel {
    int r, g, b, a;
};
// Reads the tightly packed RGBA buffer, row 0 at the top, without a bounds check, so callers
// assert that the render succeeded first. In a picture 200 wide, pixel (10, 390) starts at byte
// (390 × 200 + 10) × 4 = 312040. The cast makes the row product a size_t, which keeps large
// pictures from overflowing int.
Pixel at(const RenderedPage& img, int x, int y) {
    const auto* p = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
// The colour limits leave some slack for colour conversion and edge smoothing, but alpha must be
// exactly 255: a page is opaque everywhere.
bool is_red(Pixel p) { return p.r > 200 && p.g < 60 && p.b < 60 && p.a == 255; }
bool is_white(Pixel p) { return p.r > 245 && p.g > 245 && p.b > 245 && p.a == 255; }

// Page n (1-based) as Poppler's own command-line renderer draws it at 72 dpi
// with its crop box: the oracle for what a page looks like.
struct Ppm {
    // Zero sizes mean the picture could not be made or its header not parsed; callers assert on
    // them before comparing pixels.
    int w = 0, h = 0;
    std::string rgb;
};
Ppm pdftoppm_page(const fs::path& pdf, int n) {
    TempDir dir;
    const std::string page = std::to_string(n);
    // With -singlefile pdftoppm adds no page number to the output name, so the result is exactly
    // p.ppm. -f and -l both name page n, which limits the run to that page.
    const std::string cmd = "pdftoppm -r 72 -cropbox -f " + page + " -l " + page + " -singlefile " + quote(pdf) +
                            " " + quote(dir.path / "p");
    Ppm out;
    // Said in the case that needs it: cmd.exe under Wine cannot start it.
    const int rc = std::system(cmd.c_str());
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
    // returning void. The failure is recorded here and the empty picture makes the caller stop.
    EXPECT_EQ(rc, 0) << cmd;
    if (rc != 0) return out;
    const std::string data = test_support::read_text(dir.path / "p.ppm");
    int maxv = 0, consumed = 0;  // header "P6\nW H\n255\n"
    // %n stores how many characters were read and is not counted in the return value, so a full
    // match returns 3. A space in the format matches any white space, including the newlines of
    // the header.
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &out.w, &out.h, &maxv, &consumed) != 3) return Ppm{};
    // One white-space byte separates the header from the samples, hence the + 1. For "P6\n200
    // 100\n255\n" consumed is 14 and the samples start at offset 15. Skipping more white space
    // would eat samples whose value happens to be a blank or newline.
    out.rgb = data.substr(static_cast<std::size_t>(consumed) + 1);
    return out;
}

// Samples further than 40 apart between a render and the oracle's picture
// of the same size.
std::size_t samples_apart(const RenderedPage& img, const Ppm& ppm) {
    // The loop runs over the oracle's dimensions and indexes both buffers with them, so callers
    // must first assert that the two sizes agree.
    std::size_t differ = 0;
    // The strides differ: four bytes per pixel in the render, three in the PPM, so alpha is not
    // compared. The PPM sample goes through uint8_t because plain char may be signed, and 255
    // would otherwise read as -1. Each comparison adds 0 or 1, so a pixel can count up to three
    // times.
    for (std::size_t i = 0; i < std::size_t(ppm.w) * ppm.h; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            differ += std::abs(int(img.rgba[i * 4 + k]) - int(std::uint8_t(ppm.rgb[i * 3 + k]))) > 40;
    return differ;
}

}  // namespace

// ---- Sizes -----------------------------------------------------------------

TEST(PixelExtent, RoundsHalfAwayFromZeroSaturatesAndIsAtLeastOne) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ordinary rounding: 595.27563 × 1.5 = 892.91 gives 893. The 2.5 case separates half away from
    // zero (3) from half to even (2). Zero, negative and NaN products all end at 1, and infinite
    // or too large ones at the int32 maximum, so converting to an integer never meets a value out
    // of range.
    struct Case {
        float points, scale;
        std::int32_t want;
    } cases[] = {
        {595.27563f, 1.5f, 893},  {841.8898f, 1.5f, 1263}, {595.27563f, 0.001f, 1},
        {841.8898f, 0.001f, 1},   {2.5f, 1.0f, 3},         {1.5f, 1.0f, 2},
        {0.5f, 1.0f, 1},          {0.49f, 1.0f, 1},        {0.0f, 3.0f, 1},
        {595.0f, -1.0f, 1},       {nan, 1.0f, 1},          {595.0f, nan, 1},
        {inf, 1.0f, std::numeric_limits<std::int32_t>::max()},
        {3.0e38f, 1.0e3f, std::numeric_limits<std::int32_t>::max()},
        {-inf, 1.0f, 1},          {612.0f, 2.0f, 1224},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixel_extent(c.points, c.scale), c.want) << c.points << " x " << c.scale;
}

TEST(PdfPageSizes, CorpusPagesAsAViewerShowsThem) {
    // The shown size is the crop box's extent, swapped for quarter turns. In boxes.pdf 582 - 10 =
    // 572 and 752 - 20 = 732, so page 2, turned by 90, shows as 732 × 572. Angles outside 0..270
    // are reduced modulo 360: -270 is 90 and 990 is 270, both swapped, while 540 is 180 and is
    // not.
    struct Case {
        const char* file;
        std::size_t count;
        // Only the pages that show something are listed; the count covers the rest of the file.
        std::vector<std::pair<std::size_t, PageSize>> pages;  // index → size
    } cases[] = {
        // CropBox [10 20 582 752], Rotate cycling 0/90/180/270.
        {"boxes.pdf", 8, {{0, {572, 732}}, {1, {732, 572}}, {2, {572, 732}}, {3, {732, 572}}}},
        // Page 14 inherits Rotate 90 from its parent node; 11 overrides with 180.
        {"rotated.pdf", 20, {{13, {792, 612}}, {10, {612, 792}}, {14, {612, 792}}}},
        // -270, 540, -180, -450, 990, -90.
        {"fxo-red-rotate.pdf",
         16,
         {{7, {792, 612}},
          {10, {612, 792}},
          {11, {612, 792}},
          {12, {792, 612}},
          {14, {792, 612}},
          {15, {792, 612}}}},
        // Landscape MediaBox with Rotate 270 shows upright.
        {"issue5747.pdf", 1, {{0, {419.52f, 595.2f}}}},
        // MediaBox inherited from the page-tree node.
        {"page-inherit-mediabox.pdf", 3, {{1, {612, 792}}}},
        {"c-object-streams.pdf", 30, {{0, {612, 792}}}},
        {"three_pages_with_number.pdf", 3, {{2, {612, 792}}}},
        // Empty user password: opens like any file.
        {"enc-R3-V2.pdf", 30, {{0, {612, 792}}}},
        // Broken startxref, rebuilt.
        {"global_damaged.pdf", 1, {{0, {612, 792}}}},
    };
    for (const auto& c : cases) {
        // A corpus file that is not present drops its case instead of failing the test.
        if (!have_corpus_pdf(c.file)) continue;
        auto sizes = pdf_page_sizes(corpus_pdf(c.file));
        ASSERT_TRUE(sizes.ok()) << c.file << ": " << sizes.error().text;
        // Fatal, since the loop below indexes the sizes by page number without another check.
        ASSERT_EQ(sizes->size(), c.count) << c.file;
        for (const auto& [i, want] : c.pages) {
            EXPECT_NEAR((*sizes)[i].w, want.w, 0.01) << c.file << " page " << i + 1;
            EXPECT_NEAR((*sizes)[i].h, want.h, 0.01) << c.file << " page " << i + 1;
        }
    }
}

// Measuring and rendering each load the bytes on their own, so both must report the same load
// failure. A failure that appeared in only one of them would give the user two different stories
// for the same file.
TEST(PdfPageSizes, FailuresCarryTheLoadMessage) {
    ByteVec text{'h', 'e', 'l', 'l', 'o'};
    ByteVec empty;
    ByteVec half = corpus_pdf("fourpages.pdf");
    // Cutting the file drops its end, where a PDF keeps the trailer and the pointer to its
    // cross-reference table.
    half.resize(half.size() / 2);
    struct Case {
        const char* name;
        ByteVec bytes;
        // Compared as a prefix. The two damaged files give only the common opening, since the
        // detail after it may differ.
        std::string want;
        bool may_recover;  // a damaged file a reader may rebuild
    } cases[] = {
        {"not a PDF", text, "PDF読み込み失敗: PDFの形式ではないか、壊れています", false},
        {"empty", empty, "PDF読み込み失敗: PDFの形式ではないか、壊れています", false},
        {"user password", corpus_pdf("20-pages.pdf"), "PDF読み込み失敗: パスワードが必要です", false},
        {"no header, no trailer", corpus_pdf("issue-1503.pdf"), "PDF読み込み失敗: ", true},
        {"cut in half", half, "PDF読み込み失敗: ", true},
    };
    for (const auto& c : cases) {
        auto sizes = pdf_page_sizes(c.bytes);
        auto img = render_pdf_page(c.bytes, 0, 1.0f);
        // Whether a damaged file can be rebuilt is left to the library, so both outcomes pass. If
        // measuring fails, the case falls through to the strict checks below like any other.
        if (c.may_recover && sizes.ok()) {
            // Recovered: whatever pages it has still render or fail cleanly.
            if (!img.ok()) {
                EXPECT_FALSE(img.error().text.empty());
            }
            continue;
        }
        ASSERT_FALSE(sizes.ok()) << c.name;
        // rfind with start position 0 can only match at the very beginning, which makes it a
        // prefix test.
        EXPECT_EQ(sizes.error().text.rfind(c.want, 0), 0u) << c.name << ": " << sizes.error().text;
        ASSERT_FALSE(img.ok()) << c.name;
        EXPECT_EQ(img.error().text.rfind(c.want, 0), 0u) << c.name << ": " << img.error().text;
    }
}

// ---- Rendering -------------------------------------------------------------

TEST(RenderPdfPage, A4PixelSizesAtTheScalesAViewerUses) {
    // A default TinyPage is A4, 595.27563 × 841.8898 points. At scale 2 that is 1190.55 × 1683.78,
    // hence 1191 × 1684; at 0.001 both sides are raised to one pixel.
    ByteVec pdf = test::tiny_pdf({test::TinyPage{}});
    struct Case {
        float scale;
        int w, h;
    } cases[] = {{1.5f, 893, 1263}, {0.001f, 1, 1}, {1.0f, 595, 842}, {2.0f, 1191, 1684}};
    for (const auto& c : cases) {
        auto img = render_pdf_page(pdf, 0, c.scale);
        ASSERT_TRUE(img.ok()) << img.error().text;
        EXPECT_EQ(img->width, c.w) << c.scale;
        EXPECT_EQ(img->height, c.h) << c.scale;
        // Proves that rows carry no padding, which the pixel helper's index arithmetic relies on,
        // and guards the read that follows.
        ASSERT_EQ(img->rgba.size(), std::size_t(c.w) * c.h * 4);
        EXPECT_TRUE(is_white(at(*img, 0, 0)));  // white background, opaque
    }
}

// A red square drawn near the unrotated page's lower-left corner, a place each
// rotation moves to a different corner of the picture.
TEST(RenderPdfPage, ContentLandsWhereTheRotationPutsIt) {
    // Covers 10..110 on both axes, measured from the bottom left as PDF does. Picture rows count
    // from the top, so unrotated it fills rows 490 to 589 of 600 and (50, 540) is inside. Turning
    // clockwise by 90 moves it to the top left, 180 to the top right and 270 to the bottom right.
    const std::string square = "1 0 0 rg 10 10 100 100 re f";
    struct Case {
        int rotate;
        // Quarter turns swap the 400 × 600 media box to 600 × 400.
        int w, h;               // shown size at scale 1
        int red_x, red_y;       // a pixel inside the square
        int white_x, white_y;   // the opposite corner's area
    } cases[] = {
        {0, 400, 600, 50, 540, 350, 50},
        {90, 600, 400, 50, 50, 550, 350},
        {180, 400, 600, 350, 50, 50, 550},
        {270, 600, 400, 550, 350, 50, 50},
    };
    for (const auto& c : cases) {
        test::TinyPage page;
        page.media = "0 0 400 600";
        page.content = square;
        page.rotate = c.rotate;
        ByteVec pdf = test::tiny_pdf({page});
        auto img = render_pdf_page(pdf, 0, 1.0f);
        ASSERT_TRUE(img.ok()) << img.error().text;
        EXPECT_EQ(img->width, c.w) << c.rotate;
        EXPECT_EQ(img->height, c.h) << c.rotate;
        EXPECT_TRUE(is_red(at(*img, c.red_x, c.red_y))) << "rotate " << c.rotate;
        EXPECT_TRUE(is_white(at(*img, c.white_x, c.white_y))) << "rotate " << c.rotate;
    }
}

TEST(RenderPdfPage, CropBoxIsTheVisibleArea) {
    test::TinyPage page;
    page.media = "0 0 400 600";
    // The visible area is 300 - 100 = 200 wide and 500 - 100 = 400 high, and its corner (100, 100)
    // becomes the picture's bottom left. The red therefore lands in columns 0 to 49 and rows 350
    // to 399, which holds (10, 390). Drawing the media box instead would change the size and move
    // the red.
    page.crop = "100 100 300 500";
    // Red fills the crop box's lower-left 50 × 50 corner only.
    page.content = "1 0 0 rg 100 100 50 50 re f";
    auto img = render_pdf_page(test::tiny_pdf({page}), 0, 1.0f);
    ASSERT_TRUE(img.ok()) << img.error().text;
    EXPECT_EQ(img->width, 200);
    EXPECT_EQ(img->height, 400);
    EXPECT_TRUE(is_red(at(*img, 10, 390)));
    EXPECT_TRUE(is_white(at(*img, 100, 200)));
}

namespace {

// A page with no content of its own and one square annotation whose
// appearance fills its rectangle with red: only the annotation can put red
// on it. With `annotated` false the same page has no annotation.
ByteVec annotated_page(bool annotated) {
    // The drawing is 100 × 60, the same as the form's BBox and as the annotation's rectangle (120
    // - 20 by 80 - 20), so it is placed without scaling.
    const std::string appearance = "1 0 0 rg 0 0 100 60 re f";
    // Objects refer to one another by their position in this list, counted from 1: the catalog is
    // 1, the page 3, its empty content 4, the annotation 5 and its appearance 6. Inserting or
    // reordering entries means renumbering the references. Without the annotation, objects 5 and 6
    // stay in the file but the page no longer leads to them.
    return test::raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << >> /Contents 4 0 R") +
            (annotated ? " /Annots [5 0 R]" : "") + " >>",
        test::stream_body(""),
        "<< /Type /Annot /Subtype /Square /Rect [20 20 120 80] /F 4 /C [1 0 0] /IC [1 0 0]"
        " /AP << /N 6 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 100 60] /Resources << >> /Length " +
            std::to_string(appearance.size()) + " >>\nstream\n" + appearance + "\nendstream",
    });
}

}  // namespace

TEST(RenderPdfPage, AnnotationsAreDrawnAsPdftoppmDrawsThem) {
    TempDir dir;
    // The second pass is the control: the same page without its annotation must come out white at
    // the spot that was red, so the red cannot have another source.
    for (bool annotated : {true, false}) {
        SCOPED_TRACE(annotated ? "with the annotation" : "without");
        const ByteVec pdf = annotated_page(annotated);
        auto img = render_pdf_page(pdf, 0, 1.0f);
        ASSERT_TRUE(img.ok()) << img.error().text;
        ASSERT_EQ(img->width, 200);
        ASSERT_EQ(img->height, 100);
        // The annotation's rectangle is y 20..80 from the bottom, 20..80 from the top.
        EXPECT_EQ(is_red(at(*img, 70, 50)), annotated);
        // Column 160 lies to the right of the rectangle, which ends at 120, so the fill must not
        // spill over the page.
        EXPECT_TRUE(is_white(at(*img, 160, 50)));

        const fs::path file = dir.path / "annot.pdf";
        ASSERT_TRUE(write_file_atomic(file, pdf).ok());
        const Ppm ppm = pdftoppm_page(file, 1);
        ASSERT_EQ(ppm.w, 200);
        ASSERT_EQ(ppm.h, 100);
        // The sample comparison indexes this string by the picture size alone, so a short read has
        // to stop the test here.
        ASSERT_EQ(ppm.rgb.size(), 200u * 100u * 3u);
        const std::size_t differ = samples_apart(*img, ppm);
        // Zero is attainable because one point is one pixel here and the rectangle's edges fall on
        // whole points, which leaves no partly covered pixels to smooth differently.
        EXPECT_EQ(differ, 0u);
    }
}

TEST(RenderPdfPage, OutOfRangeAndOversizedRequestsFailWithTheirMessages) {
    // Two pages have indices 0 and 1. Both 3 and 2 are refused, the second being the exact
    // boundary, and the message repeats the index as it was given.
    ByteVec two = test::tiny_pdf({test::TinyPage{}, test::TinyPage{}});
    auto past = render_pdf_page(two, 3, 1.0f);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().text, "指定ページ (3) が存在しません: このPDFのページ数は 2 です");
    auto last = render_pdf_page(two, 2, 1.0f);
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().text.rfind("指定ページ (2) が存在しません: ", 0), 0u);
    // The index is valid, so the refusal comes from the size: about 595,276 × 841,890 pixels.
    auto huge = render_pdf_page(two, 1, 1000.0f);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().text.rfind("PDFレンダリング失敗: ", 0), 0u) << huge.error().text;
    // The same bytes still render after the refusals, so a failed request leaves nothing behind
    // that blocks the next one.
    EXPECT_TRUE(render_pdf_page(two, 1, 0.5f).ok());
    // Just past 256 MiB of pixels: refused before anything is allocated.
    test::TinyPage big;
    // 8193 × 8192 pixels of four bytes are 268,468,224 bytes, 32,768 more than 256 MiB
    // (268,435,456). The message names the pixel size, not the bytes.
    big.media = "0 0 8193 8192";
    auto too_big = render_pdf_page(test::tiny_pdf({big}), 0, 1.0f);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error().text, "PDFレンダリング失敗: 画像が大きすぎます (8193 × 8192)");
}

TEST(RenderPdfPage, MatchesPdftoppmOnACorpusPage) {
    // Page 2 for pdftoppm is index 1 for the library. It is a turned page, so crop box and
    // rotation are both put to the test.
    const Ppm ppm = pdftoppm_page(fs::path(HM_CORPUS_DIR) / "pdf" / "boxes.pdf", 2);
    ASSERT_GT(ppm.w, 0);
    auto img = render_pdf_page(corpus_pdf("boxes.pdf"), 1, 1.0f);
    ASSERT_TRUE(img.ok());
    ASSERT_EQ(img->width, ppm.w);
    ASSERT_EQ(img->height, ppm.h);
    const std::size_t differ = samples_apart(*img, ppm);
    const int w = ppm.w, h = ppm.h;
    // The limit is one hundredth of the pixel count, while the difference counts samples, three to
    // a pixel. At 732 × 572 that allows fewer than 4187 of 1,256,112 samples, enough for edge
    // smoothing but not for shifted content.
    EXPECT_LT(differ, std::size_t(w * h) / 100);
}

// ---- Binding ---------------------------------------------------------------

TEST(BindPdfium, MissingLibraryThenPlacedWorksWithoutRestart) {
    TempDir dir;
    fs::path lib = dir.path / library_file_name("pdfium");
    // The flag is false for a path to be opened as given and true for a bare name left to the
    // system's library search.
    std::vector<PdfiumCandidate> candidates{{lib, false}};
    PdfiumSlot slot;
    ByteVec pdf = test::tiny_pdf({test::TinyPage{}});

    const PdfiumApi* none = bind_pdfium(slot, candidates);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(slot.api, nullptr);  // left empty: the next call searches again
    // The _with forms take the binding as an argument, and null stands for a library that was not
    // found. That allows the missing case to be tested on a machine where the default search would
    // succeed. Measuring and rendering word the failure differently: only rendering adds where to
    // put the file.
    auto sizes = pdf_page_sizes_with(none, pdf);
    ASSERT_FALSE(sizes.ok());
    EXPECT_EQ(sizes.error().text, "pdfium.dll が読み込めませんでした。");
    auto img = render_pdf_page_with(none, pdf, 0, 1.0f);
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error().text,
              "pdfium.dll が読み込めませんでした。アプリと同じフォルダに配置してください。");

    // The file appears at the very path the first search missed. Binding again with the same slot
    // and list must now succeed, which shows that a failed search is not remembered.
    fs::copy_file(library_in_build(), lib);
    const PdfiumApi* api = bind_pdfium(slot, candidates);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(slot.api, api);
    auto again = pdf_page_sizes_with(api, pdf);
    ASSERT_TRUE(again.ok()) << again.error().text;
    ASSERT_EQ(again->size(), 1u);
    EXPECT_NEAR((*again)[0].w, A4_W, 0.01);
    // Once bound, the slot is used without searching.
    EXPECT_EQ(bind_pdfium(slot, {}), api);
}

// Each wrong candidate fails in its own way: absent, not a library, a library lacking the needed
// functions, a folder, and a name the system cannot find. None of them may end the search or leave
// the slot filled.
TEST(BindPdfium, CandidatesThatAreNotPdfiumArePassedOver) {
    TempDir dir;
    fs::path not_a_lib = dir.path / "a" / library_file_name("pdfium");
    fs::path other_lib = dir.path / "b" / library_file_name("pdfium");
    fs::path folder = dir.path / "c" / library_file_name("pdfium");  // a folder, not a file
    fs::path missing = dir.path / "d" / library_file_name("pdfium");
    fs::create_directories(not_a_lib.parent_path());
    fs::create_directories(other_lib.parent_path());
    // Creates the last path component too, so a folder carries the library's own file name.
    fs::create_directories(folder);
    std::ofstream(not_a_lib) << "not a shared object";
    // A real shared library without the PDFium functions (zlib, which every
    // build here has), else a second non-library file.
    std::error_code ec;
    // The error_code overload reports a missing source through ec instead of throwing, which lets
    // the next line supply a substitute.
    fs::copy_file("/lib/x86_64-linux-gnu/libz.so.1", other_lib, ec);
    // The literal is split because a hex escape takes every hex digit that follows: written as
    // one, the E would join \x7f. The file then holds just the ELF signature and nothing loadable.
    if (ec) std::ofstream(other_lib) << "\x7f" "ELF";
    PdfiumSlot slot;
    std::vector<PdfiumCandidate> wrong{
        {missing, false}, {not_a_lib, false}, {other_lib, false}, {folder, false},
        {"libhm-no-such-library.so", true}};
    EXPECT_EQ(bind_pdfium(slot, wrong), nullptr);

    // Placed last, behind all the failing entries, so binding succeeds only if the search runs
    // through the whole list.
    wrong.push_back({library_in_build(), false});
    const PdfiumApi* api = bind_pdfium(slot, wrong);
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(pdf_page_sizes_with(api, test::tiny_pdf({test::TinyPage{}})).ok());
}

TEST(BindPdfium, DefaultOrderStartsBesideTheExecutableAndEndsWithTheSystemSearch) {
    // The order is the contract: a copy beside the program wins over an installed one, and the
    // system's search comes last. The sizes are asserted before indexing, so adding a candidate
    // means updating both platform branches.
    auto c = default_pdfium_candidates();
#ifdef _WIN32
    // Beside the program, its third_party folders, the usual installation
    // folder, then the system's search (which leaves out the current folder).
    const std::optional<fs::path> bin = executable_dir();
    ASSERT_TRUE(bin);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].path, *bin / "pdfium.dll");
    EXPECT_EQ(c[1].path, *bin / "third_party/pdfium/bin/pdfium.dll");
    EXPECT_EQ(c[2].path, *bin / "third_party/pdfium/pdfium.dll");
    EXPECT_EQ(c[3].path, fs::path("C:\\Program Files\\Hanamori Layout\\pdfium.dll"));
    EXPECT_TRUE(c[4].by_name);
    EXPECT_EQ(c[4].path, fs::path("pdfium.dll"));
#else
    // Path equality compares the spelling and not the file, so symbolic links in the build folder
    // are resolved before the expected paths are built from it.
    const fs::path bin = fs::canonical(HM_BIN_DIR);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].path, bin / "libpdfium.so");
    EXPECT_EQ(c[1].path, bin / "third_party/pdfium/lib/libpdfium.so");
    EXPECT_EQ(c[2].path, bin / "third_party/pdfium/libpdfium.so");
    EXPECT_EQ(c[3].path, bin.parent_path() / "lib/hanamori-layout/libpdfium.so");
    EXPECT_EQ(c[4].path, fs::path("/usr/lib/hanamori-layout/libpdfium.so"));
    EXPECT_TRUE(c[5].by_name);
    EXPECT_EQ(c[5].path, fs::path("libpdfium.so"));
#endif
    // Nothing is looked up relative to the current folder.
    for (const auto& cand : c) {
        // By-name entries are exempt, since a bare name is resolved by the system loader. Every
        // other path must be absolute, or its meaning would change with the working folder.
        if (!cand.by_name) {
            EXPECT_TRUE(cand.path.is_absolute()) << cand.path;
        }
    }
}

// A library planted in the folder the program runs from is never loaded.
TEST(BindPdfium, ALibraryInTheCurrentFolderIsNotLoaded) {
    TempDir dir;
    // The program goes into bin and the library one level up, in the folder the command is started
    // from. Of the program's parent folder only lib/hanamori-layout is a candidate, so the library
    // found there is not a legitimate match.
    fs::create_directories(dir.path / "bin");
    fs::copy_file(HM_CLI_PATH, dir.path / "bin" / "hanamori-cli");
    fs::permissions(dir.path / "bin" / "hanamori-cli", fs::perms::owner_all);
    fs::copy_file(library_in_build(), dir.path / "libpdfium.so");
    const fs::path pdf = fs::path(HM_CORPUS_DIR) / "pdf" / "fourpages.pdf";
    // Standard error is merged into the output, so the check below can look for the library's name
    // in the program's error message.
    test_support::CommandResult r = test_support::run_command(
        "cd " + quote(dir.path) + " && ./bin/hanamori-cli render " + quote(pdf) + " 0 1 out.png",
        {"C", test_support::Stderr::Merge});
    EXPECT_NE(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("pdfium"), std::string::npos) << r.out;
}

// Each thread binds for itself; the lock keeps concurrent calls apart.
TEST(BindPdfium, ThreadsRenderTheSamePixels) {
    ByteVec pdf = corpus_pdf("boxes.pdf");
    auto reference = render_pdf_page(pdf, 1, 0.5f);
    ASSERT_TRUE(reference.ok());
    // One slot per thread, created before any thread starts. Each thread writes only its own
    // element and the vector never grows, so the results need no lock.
    std::vector<ByteVec> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 3; ++k) {
                auto img = render_pdf_page(pdf, 1, 0.5f);
                if (!img.ok()) return;
                results[t] = img->rgba;
            }
        });
    // Joining comes before the comparison, which would otherwise read buffers that are still being
    // written.
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_TRUE(r == reference->rgba);
}

// The program copied to a folder without the library, run from elsewhere.
TEST(BindPdfium, ProgramWithoutTheLibraryReportsItAndWorksOnceItIsPlaced) {
    fs::path cli = HM_CLI_PATH;
    ASSERT_TRUE(fs::exists(cli)) << "the build makes hanamori-cli";
    TempDir dir;
    // The program lives in bin and is started from elsewhere, so a library placed in bin is found
    // through the program's location and not through the working folder.
    fs::create_directories(dir.path / "bin");
    fs::create_directories(dir.path / "elsewhere");
    fs::copy_file(cli, dir.path / "bin" / "hanamori-cli");
    fs::permissions(dir.path / "bin" / "hanamori-cli", fs::perms::owner_all);
    fs::path pdf = dir.path / "a4.pdf";
    ASSERT_TRUE(write_file_atomic(pdf, test::tiny_pdf({test::TinyPage{}})).ok());
    // The command is built once and run twice unchanged, so the copied library is the only
    // difference between failure and success. out.png is relative and lands in the folder the
    // shell changed to.
    std::string run = "cd " + quote(dir.path / "elsewhere") + " && " + quote(dir.path / "bin" / "hanamori-cli") +
                      " render " + quote(pdf) + " 0 1 out.png 2>" + quote(dir.path / "err.txt");
    EXPECT_NE(std::system(run.c_str()), 0);
    auto err = read_file(dir.path / "err.txt");
    ASSERT_TRUE(err.ok());
    // Compared whole, including the final newline: the program prints this one line and no loader
    // message beside it.
    EXPECT_EQ(std::string(err->begin(), err->end()),
              "pdfium.dll が読み込めませんでした。アプリと同じフォルダに配置してください。\n");

    fs::copy_file(library_in_build(), dir.path / "bin" / library_file_name("pdfium"));
    EXPECT_EQ(std::system(run.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.path / "elsewhere" / "out.png"));
}

// ---- Write-over document ---------------------------------------------------

TEST(OpenPdfForOverlay, OnePdfPagePerSourcePageWithItsSize) {
    // The first page keeps the A4 default, the second is landscape by its media box, the third by
    // rotation: 400 × 600 turned by 90 must be stored as 600 × 400, the size a viewer shows.
    test::TinyPage a, b, c;
    b.media = "0 0 842 595";
    c.media = "0 0 400 600";
    c.rotate = 90;
    auto bytes = share_bytes(test::tiny_pdf({a, b, c}));
    auto opened = open_pdf_for_overlay("/some/where/flyer.pdf", bytes);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    const Document& doc = *opened;
    EXPECT_EQ(doc.title, "flyer（書き足し）");
    EXPECT_EQ(doc.next_id, 1u);
    EXPECT_TRUE(doc.images.empty());
    ASSERT_TRUE(doc.base_pdf.has_value());
    EXPECT_EQ(*doc.base_pdf, bytes);
    ASSERT_EQ(doc.pages.size(), 3u);
    const float want[3][2] = {{A4_W, A4_H}, {842, 595}, {600, 400}};
    for (std::size_t i = 0; i < 3; ++i) {
        // The background stores the 0-based index of the source page, which ties each document
        // page to the page it is drawn over. No objects exist yet, in line with next_id still
        // being 1.
        EXPECT_EQ(doc.pages[i].bg, PageBg(BgPdfPage{i}));
        EXPECT_NEAR(doc.pages[i].w, want[i][0], 0.001);
        EXPECT_NEAR(doc.pages[i].h, want[i][1], 0.001);
        EXPECT_TRUE(doc.pages[i].objs.empty());
    }
}

TEST(OpenPdfForOverlay, TitlesFromTheFileName) {
    struct Case {
        std::string path;
        // Both titles start from the file name without its last extension, so archive.tar.pdf
        // keeps "archive.tar". The open command appends a suffix, start-up does not. A name that
        // is empty or not valid UTF-8 gets a fixed title, again one for each way of opening.
        std::string open_command, start_up;
    } cases[] = {
        {"flyer.pdf", "flyer（書き足し）", "flyer"},
        {"/x/チラシ.PDF", "チラシ（書き足し）", "チラシ"},
        {"/x/archive.tar.pdf", "archive.tar（書き足し）", "archive.tar"},
        {"/x/noext", "noext（書き足し）", "noext"},
#ifndef _WIN32
        {"/x/\xff\xfe.pdf", "PDF文書（書き足し）", "PDF"},  // Windows names are UTF-16: no such name there
#endif
        {"/x/", "PDF文書（書き足し）", "PDF"},
    };
    // The bytes stay the same for all cases, so the title can depend on nothing but the path and
    // the way of opening.
    auto bytes = share_bytes(test::tiny_pdf({test::TinyPage{}}));
    for (const auto& c : cases) {
        const fs::path path = path_from_utf8(c.path);
        EXPECT_EQ(open_pdf_for_overlay(path, bytes, OverlayOpen::OpenCommand)->title, c.open_command) << c.path;
        EXPECT_EQ(open_pdf_for_overlay(path, bytes, OverlayOpen::StartUp)->title, c.start_up) << c.path;
    }
}

// Bytes the library cannot load are no document to write over: the open
// fails with the page-size message and its kind.
TEST(OpenPdfForOverlay, BytesTheLibraryRefusesFailTheOpen) {
    ByteVec garbage(2000);
    // A fixed formula instead of random numbers, so every run sees the same bytes (0, 138, 25,
    // ...).
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string want;
        ErrorKind kind;
    } cases[] = {
        {"garbage", garbage, "PDF読み込み失敗: PDFの形式ではないか、壊れています", ErrorKind::Damaged},
        {"empty", {}, "PDF読み込み失敗: PDFの形式ではないか、壊れています", ErrorKind::Damaged},
        {"text", {'n', 'o', 'p', 'e'}, "PDF読み込み失敗: PDFの形式ではないか、壊れています", ErrorKind::Damaged},
        {"user password", corpus_pdf("20-pages.pdf"), "PDF読み込み失敗: パスワードが必要です", ErrorKind::Encrypted},
    };
    for (const auto& c : cases) {
        // The way of opening changes the title and the fallback without a library, but it must not
        // soften a load failure: start-up reports the same text and kind.
        for (OverlayOpen how : {OverlayOpen::OpenCommand, OverlayOpen::StartUp}) {
            auto doc = open_pdf_for_overlay("bad.pdf", share_bytes(c.bytes), how);
            ASSERT_FALSE(doc.ok()) << c.name;
            EXPECT_EQ(doc.error().text, c.want) << c.name;
            EXPECT_EQ(doc.error().kind, c.kind) << c.name;
        }
    }
    // A null buffer is reported as damaged, the same kind as an empty one, instead of being
    // dereferenced.
    auto null_bytes = open_pdf_for_overlay("bad.pdf", nullptr);
    ASSERT_FALSE(null_bytes.ok());
    EXPECT_EQ(null_bytes.error().kind, ErrorKind::Damaged);
}

// Without the library the sizes are unknown, and the export (which reads the
// PDF itself) still works: the open command gets one A4 page, start-up none.
TEST(OpenPdfForOverlay, WithoutTheLibraryFallsBackByHowItWasOpened) {
    // Bytes that a loaded library refuses. With no library nothing examines them, so opening
    // succeeds here, and the document still keeps them for the export.
    auto bytes = share_bytes(ByteVec{'n', 'o', 'p', 'e'});
    auto opened = open_pdf_for_overlay_with(nullptr, "bad.pdf", bytes, OverlayOpen::OpenCommand);
    ASSERT_TRUE(opened.ok());
    ASSERT_EQ(opened->pages.size(), 1u);
    EXPECT_EQ(opened->pages[0].w, A4_W);
    EXPECT_EQ(opened->pages[0].h, A4_H);
    EXPECT_EQ(opened->pages[0].bg, PageBg(BgPdfPage{0}));
    EXPECT_EQ(opened->title, "bad（書き足し）");
    ASSERT_TRUE(opened->base_pdf.has_value());
    EXPECT_EQ(*opened->base_pdf, bytes);

    auto started = open_pdf_for_overlay_with(nullptr, "bad.pdf", bytes, OverlayOpen::StartUp);
    ASSERT_TRUE(started.ok());
    EXPECT_TRUE(started->pages.empty());
    EXPECT_EQ(started->title, "bad");
}

// Rotation has to survive the way into the document: page 2 is 572 × 732 before its quarter turn
// and must be stored as 732 × 572.
TEST(OpenPdfForOverlay, CorpusFileKeepsItsRotatedSizes) {
    auto bytes = share_bytes(corpus_pdf("boxes.pdf"));
    auto opened = open_pdf_for_overlay("boxes.pdf", bytes, OverlayOpen::StartUp);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    const Document& doc = *opened;
    EXPECT_EQ(doc.title, "boxes");
    ASSERT_EQ(doc.pages.size(), 8u);
    EXPECT_NEAR(doc.pages[1].w, 732, 0.01);
    EXPECT_NEAR(doc.pages[1].h, 572, 0.01);
    EXPECT_EQ(doc.pages[7].bg, PageBg(BgPdfPage{7}));
}

// ---- One PDF opened once ----------------------------------------------------

namespace {

// What a function writes to standard error while it runs.
template <class F>
std::string stderr_of(F&& f) {
    // Redirects file descriptor 2 itself and not a stream object, so text written by C code inside
    // a library is caught as well. The descriptor belongs to the whole process: whatever other
    // threads write while f runs ends up in the file too.
    TempDir dir;
    const fs::path file = dir.path / "err.txt";
    // Text still buffered from before must leave through the original descriptor, or it would be
    // counted as output of f.
    std::fflush(stderr);
    // A duplicate of the real standard error, the only way back to it once descriptor 2 is
    // replaced.
    const int saved = dup(2);
    const int fd = ::open(file.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 2 now refers to the file, so fd itself is no longer needed and is closed at once.
    dup2(fd, 2);
    ::close(fd);
    f();
    // Flushes into the file while descriptor 2 still points there; after the restore the same text
    // would go to the real standard error and be missed.
    std::fflush(stderr);
    dup2(saved, 2);
    ::close(saved);
    return test_support::read_text(file);
}

}  // namespace

TEST(PdfRenderDoc, OpenedOnceRendersEveryPageAsTheOneCallPathDoes) {
    // The result wraps a shared pointer, hence the double dereference below: one step out of the
    // result, one to the document.
    const ByteVec bytes = corpus_pdf("boxes.pdf");
    auto doc = open_pdf_for_render(share_bytes(bytes));
    ASSERT_TRUE(doc.ok()) << doc.error().text;
    ASSERT_EQ(pdf_page_count(**doc), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        auto once = render_pdf_page(**doc, i, 0.5f);
        // This call loads the bytes anew for each page, while the other reuses the open document.
        // Equal pixels on all eight pages show that drawing one page leaves no trace on the next.
        auto alone = render_pdf_page(bytes, i, 0.5f);
        ASSERT_TRUE(once.ok() && alone.ok()) << i;
        EXPECT_EQ(once->width, alone->width) << i;
        EXPECT_EQ(once->height, alone->height) << i;
        EXPECT_TRUE(once->rgba == alone->rgba) << "page " << i;
    }
    // Index 8 is one past the last of eight pages, and the open document words the failure just as
    // the one-call path does.
    auto past = render_pdf_page(**doc, 8, 1.0f);
    ASSERT_FALSE(past.ok());
    EXPECT_EQ(past.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(past.error().text, "指定ページ (8) が存在しません: このPDFのページ数は 8 です");
}

TEST(PdfRenderDoc, KeepsItsBytesAliveAndClosesWithItsLastOwner) {
    // Declared outside the block so that it outlives both the result and the temporary byte
    // buffer. A document that merely pointed at the buffer would read freed memory in the render
    // below.
    std::shared_ptr<PdfRenderDoc> doc;
    {
        auto opened = open_pdf_for_render(share_bytes(corpus_pdf("fourpages.pdf")));
        ASSERT_TRUE(opened.ok());
        doc = *opened;
    }
    // Nobody else holds the bytes now; the document does.
    auto img = render_pdf_page(*doc, 3, 0.25f);
    ASSERT_TRUE(img.ok()) << img.error().text;
    // 612 points × 0.25 = 153.
    EXPECT_EQ(img->width, 153);
    // The last owner may be another thread.
    std::thread([d = std::move(doc)]() mutable { d.reset(); }).join();
}

TEST(PdfRenderDoc, SameBytesAsRgbaWithoutAlpha) {
    auto doc = open_pdf_for_render(share_bytes(corpus_pdf("boxes.pdf")));
    ASSERT_TRUE(doc.ok());
    auto rgba = render_pdf_page(**doc, 0, 0.5f);
    auto bgr = render_pdf_page_bgr(**doc, 0, 0.5f);
    ASSERT_TRUE(rgba.ok() && bgr.ok());
    ASSERT_EQ(bgr->width, rgba->width);
    ASSERT_EQ(bgr->height, rgba->height);
    // Rows may end in padding: each is at least three bytes per pixel and rounded up to a multiple
    // of four. At 286 pixels a row needs 858 bytes, so its stride is 860 or more.
    EXPECT_GE(bgr->stride, std::size_t(bgr->width) * 3);
    EXPECT_EQ(bgr->stride % 4, 0u);
    std::size_t differ = 0;
    for (std::int32_t y = 0; y < bgr->height; ++y)
        for (std::int32_t x = 0; x < bgr->width; ++x) {
            // Rows are found by the stride and not by width × 3, which would drift by the padding
            // on every line. The RGBA side has no padding.
            const std::uint8_t* b = bgr->bgr.data() + bgr->stride * y + std::size_t(x) * 3;
            const std::uint8_t* r = rgba->rgba.data() + (std::size_t(y) * rgba->width + x) * 4;
            // Blue comes first in one buffer and red in the other, so indices 0 and 2 are crossed.
            // The alpha that the BGR form leaves out must be 255, or dropping it would lose
            // information.
            differ += b[0] != r[2] || b[1] != r[1] || b[2] != r[0] || r[3] != 255;
        }
    EXPECT_EQ(differ, 0u);
}

// The library's own words go into the cause; nothing reaches standard error.
TEST(PdfRenderDoc, FailuresKeepTheLibrarysWordsQuietly) {
    ByteVec garbage(4000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 31 % 256);
    ByteVec half = corpus_pdf("fourpages.pdf");
    half.resize(half.size() / 3);
    // Starts as an error of a different kind, so the Damaged check below can only pass if the call
    // inside the lambda replaced it.
    Result<std::shared_ptr<PdfRenderDoc>> failed = make_error(ErrorKind::Internal, "");
    // A mix of refused, rebuilt and truncated input, chosen to make the library complain. Except
    // for the first, the outcomes are ignored: what counts is that nothing is written.
    const std::string err = stderr_of([&] {
        failed = open_pdf_for_render(share_bytes(garbage));
        auto damaged = open_pdf_for_render(share_bytes(corpus_pdf("global_damaged.pdf")));
        if (damaged.ok()) (void)render_pdf_page(**damaged, 0, 0.5f);
        (void)pdf_page_sizes(half);
        (void)render_pdf_page(corpus_pdf("issue-1503.pdf"), 0, 1.0f);
    });
    EXPECT_EQ(err, "");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text, "PDF読み込み失敗: PDFの形式ではないか、壊れています");
    EXPECT_EQ(failed.error().kind, ErrorKind::Damaged);
    // The text shown to the user stays fixed, while the cause repeats it and appends the library's
    // description after a colon. The size check proves that the description is not empty.
    const std::string why = "PDFの形式ではないか、壊れています: ";
    EXPECT_EQ(failed.error().cause.rfind(why, 0), 0u) << failed.error().cause;
    EXPECT_GT(failed.error().cause.size(), why.size()) << "the library's description follows";

    // The missing library is reported ahead of the unreadable bytes, with the same advice that
    // rendering gives.
    auto none = open_pdf_for_render_with(nullptr, share_bytes(garbage));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text, "pdfium.dll が読み込めませんでした。アプリと同じフォルダに配置してください。");
}

// Threads share one document: each call holds the lock, and every thread
// gets the pixels one thread alone gets.
TEST(PdfRenderDoc, ThreadsShareOneDocument) {
    auto doc = open_pdf_for_render(share_bytes(corpus_pdf("rotated.pdf")));
    ASSERT_TRUE(doc.ok());
    std::vector<ByteVec> reference;
    // Drawn on one thread before the others start, so the vector is only read while they run.
    for (std::uint32_t i = 0; i < 4; ++i) reference.push_back(render_pdf_page(**doc, i, 0.4f)->rgba);
    std::vector<int> matches(4, 0);
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (std::uint32_t k = 0; k < 8; ++k) {
                // Staggers the order: thread 1 asks for pages 1, 2, 3, 0 and so on, so threads in
                // step want different pages of the same document. In eight rounds each thread
                // draws every page twice.
                const std::uint32_t page = (t + k) % 4;
                auto img = render_pdf_page(**doc, page, 0.4f);
                if (img.ok() && img->rgba == reference[page]) ++matches[t];
            }
        });
    for (auto& th : threads) th.join();
    // A failed render and a wrong pixel both leave the count below 8. Counting in the threads and
    // asserting here keeps gtest checks on the main thread.
    for (int m : matches) EXPECT_EQ(m, 8);
}

// ---- The render command --------------------------------------------------------

namespace {

// The pixels of a picture file as 8-bit RGB, read by ImageMagick.
std::string rgb_of(const fs::path& file) {
    // The raw samples come back through standard output, three bytes per pixel without a header.
    // Standard error is discarded, because a warning mixed in would shift every sample after it.
    return test_support::run_command("convert " + quote(file) + " -depth 8 rgb:-", {"C", test_support::Stderr::Discard})
        .out;
}

}  // namespace

// An RGB PNG (no alpha channel) with the pixels pdftoppm draws at the same
// resolution. Sizes round half away from zero: where pdftoppm rounds up
// (419.52 × 595.2 points at 144 dpi: 840 × 1191), ours is 839 × 1190.
TEST(RenderCommand, RgbPngWithPdftoppmsPixels) {
    fs::path cli = HM_CLI_PATH;
    ASSERT_TRUE(fs::exists(cli)) << "the build makes hanamori-cli";
    TempDir dir;
    struct Case {
        const char* file;
        // Width and height as identify prints them. At scale 2 boxes.pdf gives 572 × 2 = 1144 by
        // 732 × 2 = 1464.
        std::string size;
        bool compare;  // same size as pdftoppm's
    } cases[] = {
        {"fourpages.pdf", "1224 1584", true},
        {"boxes.pdf", "1144 1464", true},
        {"issue5747.pdf", "839 1190", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!have_corpus_pdf(c.file)) continue;
        const fs::path pdf = corpus_pdf_path(c.file);
        const fs::path ours = dir.path / "ours.png";
        auto run = test_support::run_command(quote(cli) + " render " + quote(pdf) + " 0 2 " + quote(ours),
                                             {"C", test_support::Stderr::Merge});
        ASSERT_EQ(run.exit_code, 0) << run.out;
        // Checks the file itself and not only its pixels: "srgb" without an alpha channel, at 8
        // bits per sample.
        EXPECT_EQ(test_support::run_command("identify -format '%w %h %[channels] %z' " + quote(ours)).out,
                  c.size + " srgb 8");
        if (!c.compare) continue;
        // 144 dpi is twice the 72 points per inch of a PDF, which matches scale 2 in the render
        // command, and page 1 here is index 0 there.
        ASSERT_EQ(test_support::run_command("pdftoppm -r 144 -cropbox -png -f 1 -l 1 -singlefile " + quote(pdf) + " " +
                                            quote(dir.path / "peer"))
                      .exit_code,
                  0);
        const std::string a = rgb_of(ours), b = rgb_of(dir.path / "peer.png");
        // Must hold before the loop, which indexes both strings by the length of the first.
        ASSERT_EQ(a.size(), b.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < a.size(); ++i) differ += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i]))) > 40;
        // Fewer than one sample in a thousand may differ: for 1224 × 1584 pixels that is under
        // 5816 of 5,816,448.
        EXPECT_LT(differ, a.size() / 1000);
    }
}

// A page with one image of w × h pixels declared over four bytes of data,
// then a red square drawn over part of it.
// Poppler reads every declared pixel of an image to scale it: one that claims
// 70,000 × 70,000 took minutes. Beyond 2^28 pixels an image is left out and
// counted; the rest of the page is drawn; the command line says so.
TEST(RenderPdfPage, ImagesOfTooManyPixelsAreLeftOut) {
    // The bound is on the product of the sides: 16385 × 16384 exceeds 2^28 by 16,384 pixels. The
    // largest case multiplies to 4 × 10^18, which needs 64-bit arithmetic; in 32 bits it would
    // wrap and could pass as small. An image mask is held to the same bound as a colour image.
    struct Case {
        const char* kind;
        int w, h;
        std::size_t skipped;
    } cases[] = {
        {"rgb", 64, 64, 0},
        {"rgb", 16385, 16384, 1},  // just past the bound
        {"rgb", 70000, 70000, 1},
        {"rgb", 100000, 100000, 1},
        {"rgb", 2000000000, 2000000000, 1},
        {"mask", 100000, 100000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.w) + " x " + std::to_string(c.h));
        auto page = render_pdf_page(test::page_with_image(c.kind, c.w, c.h), 0, 1.0f);
        ASSERT_TRUE(page.ok()) << page.error().text;
        EXPECT_EQ(page->skipped_images, c.skipped);
        // The page is 200 pixels wide, so column 170 of row 30 starts at byte (30 × 200 + 170) × 4
        // = 24680. Red here shows that drawing went on after the image was left out.
        const std::uint8_t* red = &page->rgba[(std::size_t(30) * 200 + 170) * 4];  // inside the square
        EXPECT_EQ(red[0], 255);
        EXPECT_EQ(red[1], 0);
        EXPECT_EQ(red[2], 0);
    }
    TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.path / "huge.pdf", test::page_with_image("rgb", 70000, 70000)).ok());
    auto run = test_support::run_command(quote(fs::path(HM_CLI_PATH)) + " render " + quote(dir.path / "huge.pdf") +
                                             " 0 1 " + quote(dir.path / "out.png"),
                                         {"C", test_support::Stderr::Separate});
    // Leaving out an image is a warning and not a failure: the exit code stays 0 and the picture
    // is still written, so scripts must read standard error to notice it.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "200 x 200\n");
    EXPECT_EQ(run.err, "警告: 大きすぎる画像 1 個を省いて描画しました (上限 16384 × 16384 画素)\n");
    EXPECT_TRUE(fs::exists(dir.path / "out.png"));
}

// Standard error holds the program's own message and nothing a library said.
TEST(RenderCommand, OnlyTheProgramsOwnMessagesOnStandardError) {
    fs::path cli = HM_CLI_PATH;
    TempDir dir;
    ByteVec garbage(3000);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 131 % 256);
    ASSERT_TRUE(write_file_atomic(dir.path / "garbage.pdf", garbage).ok());
    ASSERT_TRUE(write_file_atomic(dir.path / "empty.pdf", ByteVec{}).ok());
    const std::string damaged = quote(fs::path(HM_CORPUS_DIR) / "pdf" / "issue-1503.pdf");
    struct Case {
        std::string args;
        std::string err;
    } cases[] = {
        {"render " + quote(dir.path / "garbage.pdf") + " 0 1 out.png",
         "PDF読み込み失敗: PDFの形式ではないか、壊れています\n"},
        {"render " + damaged + " 0 1 out.png", "PDF読み込み失敗: PDFの形式ではないか、壊れています\n"},
        {"open-pdf " + quote(dir.path / "garbage.pdf") + " out.hmly",
         "PDFを開けませんでした: PDF読み込み失敗: PDFの形式ではないか、壊れています\n"},
        {"open-pdf " + quote(dir.path / "empty.pdf") + " out.hmly",
         "PDFを開けませんでした: PDF読み込み失敗: PDFの形式ではないか、壊れています\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto run = test_support::run_command("cd " + quote(dir.path) + " && " + quote(cli) + " " + c.args,
                                             {"C", test_support::Stderr::Separate});
        EXPECT_EQ(run.exit_code, 1);
        // An exact comparison, so one extra line from a library would fail it. open-pdf puts its
        // own prefix before the load message, render prints the message alone.
        EXPECT_EQ(run.err, c.err);
        // An open that fails must not leave a document file behind.
        EXPECT_FALSE(fs::exists(dir.path / "out.hmly"));
    }
    // A damaged file both libraries recover (its cross-reference offset is
    // wrong): opened, rendered and written over without a word on stderr.
    const std::string recovered = quote(fs::path(HM_CORPUS_DIR) / "pdf" / "global_damaged.pdf");
    // The order matters: export reads the out.hmly that the first command writes into the shared
    // temporary folder. The last entry is spelled as std::string because all elements of a braced
    // list in a range-for must have one type.
    for (const std::string& args : {"open-pdf " + recovered + " out.hmly", "render " + recovered + " 0 1 out.png",
                                    std::string("export out.hmly out.pdf")}) {
        SCOPED_TRACE(args);
        auto run = test_support::run_command("cd " + quote(dir.path) + " && " + quote(cli) + " " + args,
                                             {"C", test_support::Stderr::Separate});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "");
    }
}
