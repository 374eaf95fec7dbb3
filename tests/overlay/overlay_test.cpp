/*
 * Tests writing over an existing PDF: objects are added to the pages of a document that carries a
 * base PDF, the document is exported, and the result is examined with other tools. The base comes
 * from the corpus, from raw objects written in the test or from an earlier export; write_over or
 * write_over_blind turns it into a document, and export_ok or build_pdf_bytes makes the output.
 * That output is then read as a structure through load and QPDF, and as pictures or text through
 * pdftoppm, mutool and pdftotext. The rectangle added, the resolution and the pixels looked at
 * belong together: at 72 dpi one pixel is one point, so changing a rectangle means changing the
 * pixels probed.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "model/document.h"
#include "pdf_export/overlay.h"
#include "pdf_export/pdf_export.h"
#include "pdf_render/pdf_render.h"
#include "pdf_render/pdfium_binding.h"
#include "pdf_render/tiny_pdf.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;
using test::raw_pdf;
using test::stream_body;
using test_support::corpus_pdf;
using test_support::corpus_pdf_path;
using test_support::have_corpus_pdf;
using test_support::quote;
using test_support::run_command;
using test_support::TempDir;

namespace {

// Written to a content stream this fill is "1 0 1 rg", the text by which the page-order test
// counts overlays. Change the colour and that search and Image::magenta have to change with it.
const Rgba MAGENTA{255, 0, 255, 255};

// The id is taken from `doc`, so pass the document the object will go into; an id from another
// document could collide with one already there.
Obj rect_obj(Document& doc, R r, Rgba fill = MAGENTA) {
    Obj o;
    o.id = allocate_id(doc);
    o.rect = r;
    Shape s;
    s.fill = fill;
    o.kind = s;
    return o;
}

// A text box in DejaVu Sans.
Obj text_obj(Document& doc, R r, const std::string& text) {
    Obj o;
    o.id = allocate_id(doc);
    o.rect = r;
    TextBox t;
    t.text = text;
    t.font = "DejaVu Sans";
    o.kind = t;
    return o;
}

// The write-over document of these bytes, as the open command makes it.
Document write_over(const ByteVec& pdf) {
    auto doc = open_pdf_for_overlay("base.pdf", share_bytes(pdf), OverlayOpen::OpenCommand);
    EXPECT_TRUE(doc.ok()) << doc.error().text;
    // EXPECT records the failure but cannot end the calling test, which goes on with a Document
    // without pages. That is why many callers check the page count before they index into pages.
    return doc.ok() ? *doc : Document{};
}

// The write-over document as it is opened without the rendering library: one
// A4 page over source page 0, whatever the bytes hold. The export must then
// tell what is wrong with them itself.
Document write_over_blind(const ByteVec& pdf) {
    auto doc = open_pdf_for_overlay_with(nullptr, "base.pdf", share_bytes(pdf), OverlayOpen::OpenCommand);
    EXPECT_TRUE(doc.ok());
    return doc.ok() ? *doc : Document{};
}

// A failed export is recorded here and comes back as empty bytes. ASSERT cannot be used because it
// needs a function that returns void, so a caller that must stop tests for empty itself.
ByteVec export_ok(const Document& doc) {
    auto out = build_pdf_bytes(doc, font_registry());
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().text + " / " + out.error().cause);
    return out.ok() ? *out : ByteVec{};
}

// Pixels are three bytes each, row after row from the top with no padding. at() checks no bounds,
// so x must be below w and y below h. In a picture 200 wide, pixel (30, 25) starts at byte (25 *
// 200 + 30) * 3 = 15090.
struct Image {
    int w = 0, h = 0;
    ByteVec rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (std::size_t(y) * w + x) * 3; }
    // The bounds leave room for small colour shifts in a viewer but not for blending: magenta
    // mixed half and half with white has green near 128 and does not count.
    bool magenta(int x, int y) const {
        const auto* p = at(x, y);
        return p[0] > 200 && p[1] < 80 && p[2] > 200;
    }
    // The limit on blue is what tells red from magenta, and the limit on green keeps white out.
    bool red(int x, int y) const {
        const auto* p = at(x, y);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
};

// A binary PPM (P6) file; an empty image when it cannot be read.
Image read_ppm(const fs::path& path) {
    Image img;
    auto ppm = read_file(path);
    if (!ppm) return img;
    // The copy into a string gives sscanf the ending zero that the file's bytes lack. Forty bytes
    // are enough for the header, and min keeps a shorter file from being read past its end.
    std::string head(ppm->begin(), ppm->begin() + std::min<std::size_t>(ppm->size(), 40));
    int maxv = 0, used = 0;
    // %n is not counted in sscanf's result, so 3 means that the width, height and maximum were all
    // read. `used` is then the length of the header up to the end of the maximum.
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &img.w, &img.h, &maxv, &used) != 3) return img;
    // Exactly one whitespace byte separates the maximum from the samples, hence the + 1: a header
    // "P6 200 200 255" is 14 characters long and the pixels start at byte 15. Skipping all
    // whitespace instead could eat pixels whose value happens to be that of a space or newline.
    img.rgb.assign(ppm->begin() + used + 1, ppm->end());
    // A picture cut short is turned into an empty one here, so that at() cannot read beyond the
    // data. Samples of two bytes fail this as well, being twice as long.
    if (img.rgb.size() != std::size_t(img.w) * img.h * 3) return Image{};
    return img;
}

// Page n (1-based) as a viewer shows it, one pixel a point.
Image render(const fs::path& pdf, int n, const fs::path& dir) {
    // pdftoppm is given the name without its ending and adds ".ppm" itself, because -singlefile
    // also stops it from adding a page number. The page number goes into the stem, so pages
    // rendered into one folder do not overwrite each other.
    fs::path stem = dir / ("r" + std::to_string(n));
    // At 72 dpi a pixel is a point. -cropbox makes the picture the size of the page as shown,
    // which is what the document's page size is compared with.
    std::string cmd = "pdftoppm -r 72 -cropbox -singlefile -f " + std::to_string(n) + " -l " +
                      std::to_string(n) + " " + quote(pdf) + " " + quote(stem) + " 2>/dev/null";
    // When the command fails the result is an Image with w and h 0, which a check on the size
    // catches.
    if (run_command(cmd).exit_code != 0) return Image{};
    return read_ppm(stem.string() + ".ppm");
}

// Two viewers with separate code recover from faulty content in different ways, so an overlay that
// survives in one may still be lost in the other.
enum class Viewer { Poppler, MuPdf };

// Page 1 at `dpi` as Poppler or MuPDF draws it. Both report broken content
// (and mutool then exits with 1) but still draw what they can: the picture
// they write is what counts.
Image draw_first_page(Viewer viewer, const fs::path& pdf, int dpi, const fs::path& dir) {
    const std::string res = std::to_string(dpi);
    // For Poppler this has to match the stem passed below plus the ".ppm" that pdftoppm adds;
    // mutool is given the full name.
    const fs::path out = dir / (viewer == Viewer::Poppler ? "poppler.ppm" : "mupdf.pnm");
    std::error_code ec;
    // The exit codes below are ignored, so a picture left from an earlier call would be taken for
    // this one if the drawing failed. With it removed, a failure shows as an empty Image.
    fs::remove(out, ec);
    if (viewer == Viewer::Poppler)
        run_command("pdftoppm -r " + res + " -singlefile -f 1 -l 1 " + quote(pdf) + " " +
                    quote(dir / "poppler") + " 2>/dev/null");
    else
        run_command("mutool draw -q -r " + res + " -c rgb -F pnm -o " + quote(out) + " " + quote(pdf) +
                    " 1 2>/dev/null");
    return read_ppm(out);
}

// Pixels that differ between two drawings of the same size, leaving out the
// top-left corner of `corner` × `corner` pixels.
int differing_outside_corner(const Image& a, const Image& b, int corner) {
    // -1 for different sizes keeps the loop inside both pictures and still fails a caller that
    // expects 0. Two empty pictures give 0, so a caller must check separately that something was
    // drawn.
    if (a.w != b.w || a.h != b.h) return -1;
    int n = 0;
    // A pixel is left out only when both x and y are below `corner`; the rest of the top rows and
    // left columns is still compared.
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if ((x >= corner || y >= corner) && std::memcmp(a.at(x, y), b.at(x, y), 3) != 0) ++n;
    return n;
}

std::string page_text(const fs::path& pdf, int n) {
    const std::string page = std::to_string(n);
    // The same page is given as first and last, and "-" sends the text to standard output. Text is
    // compared as extracted, layout spaces included, so an expected string has to be one that
    // stays on one line.
    return run_command("pdftotext -q -f " + page + " -l " + page + " " + quote(pdf) + " -").out;
}

// Parses the bytes into a QPDF whose object handles the tests walk. Bytes that QPDF cannot open
// make it throw, which gtest reports as a failure of the running test.
std::shared_ptr<QPDF> load(const ByteVec& bytes) {
    auto pdf = std::make_shared<QPDF>();
    // Some inputs are damaged or hold dangling references on purpose, and their warnings would
    // fill the test log.
    pdf->setSuppressWarnings(true);
    // The buffer must outlive the QPDF: keep a copy alongside it.
    auto keep = std::make_shared<ByteVec>(bytes);
    pdf->processMemoryFile("out.pdf", reinterpret_cast<const char*>(keep->data()), keep->size());
    // QPDF reads objects from the buffer when they are first asked for, not all at once. The list
    // is never emptied, so the bytes last as long as the program, in whatever order the callers
    // drop their QPDFs.
    static std::vector<std::shared_ptr<ByteVec>> alive;
    alive.push_back(keep);
    return pdf;
}

// The data of the page's last content stream: the overlay.
std::string overlay_stream(QPDFObjectHandle page) {
    // An exported page holds an opening stream, then the page's own content, then the overlay.
    // Anything else than an array of at least two gives an empty string, which fails the caller's
    // comparison. The streams come decompressed, so operators can be searched as plain text.
    QPDFObjectHandle c = page.getKey("/Contents");
    if (!c.isArray() || c.getArrayNItems() < 2) return {};
    auto data = c.getArrayItem(c.getArrayNItems() - 1).getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string header_version(const ByteVec& b) {
    // Eight bytes are exactly the length of "%PDF-1.7", the version line without its newline.
    std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 8));
    return head;
}

bool ends_with_xref_stream(const fs::path& pdf) {
    // qpdf names the cross-reference form in its description of the trailer.
    const auto r = run_command("qpdf --show-object=trailer " + quote(pdf));
    EXPECT_EQ(r.exit_code, 0) << pdf;
    return r.out.find("/XRef") != std::string::npos;
}

}  // namespace

namespace {

// Three pages, each with its own line of text, Helvetica inherited.
ByteVec three_text_pages() {
    // raw_pdf numbers the bodies from 1 in the order given, so content n is object n + 6: page 0
    // draws object 6 and page 2 draws object 8. Adding a body before the contents would shift
    // these references.
    auto page = [](int n) {
        return "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(n + 6) + " 0 R >>";
    };
    auto text = [](const char* t) {
        return stream_body(std::string("BT /F1 24 Tf 72 700 Td (") + t + ") Tj ET");
    };
    // The order of the list gives catalog 1, page tree 2, pages 3 to 5, contents 6 to 8 and font
    // 9. The three words differ so that a test can tell from extracted text which source page it
    // is looking at.
    return raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792]"
        " /Resources << /Font << /F1 9 0 R >> >> >>",
        page(0), page(1), page(2),
        text("PAGEONE"), text("PAGETWO"), text("PAGETHREE"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}
}  // namespace

// ---- Real files: the new rectangle sits at the top-left as the viewer shows
// the page, and the page's own text is still there ------------------------------

TEST(OverlayCorpus, RectangleAtTheShownTopLeftOnEveryKindOfPage) {
    struct Case {
        const char* file;
        std::vector<int> pages;  // 1-based pages to look at
        const char* what;
    } cases[] = {
        {"boxes.pdf", {1, 2, 3, 4, 5, 6, 7, 8}, "Rotate 0/90/180/270 with an offset CropBox"},
        {"rotated.pdf", {11, 14, 15, 19}, "Rotate inherited from a page-tree node"},
        {"fxo-red-rotate.pdf", {1, 8, 11, 12, 13, 15, 16}, "negative and unnormalised Rotate"},
        {"issue5747.pdf", {1}, "landscape scan shown with Rotate 270"},
        {"page-inherit-mediabox.pdf", {1, 2, 3}, "MediaBox and Resources inherited"},
        {"c-object-streams.pdf", {1, 30}, "xref stream and object stream"},
        {"three_pages_with_number.pdf", {1, 3}, "real producer, PDF 1.7"},
        {"fourpages.pdf", {1, 4}, "plain classic file"},
        {"link-annots.pdf", {1, 4}, "link annotations"},
        {"global_damaged.pdf", {1}, "damaged, recovered"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.what);
        // A corpus file that is not installed is passed over, and the other cases still run.
        if (!have_corpus_pdf(c.file)) continue;
        ByteVec in = corpus_pdf(c.file);
        Document doc = write_over(in);
        // All pages get the rectangle, not only those rendered below, so that qpdf --check goes
        // over an overlay on each of them.
        for (Page& page : doc.pages) page.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        ByteVec out = export_ok(doc);
        ASSERT_FALSE(out.empty());
        fs::path in_path = corpus_pdf_path(c.file);
        fs::path out_path = dir.path / (std::string("out-") + c.file);
        ASSERT_TRUE(write_file_atomic(out_path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(out_path) + " >/dev/null 2>&1").exit_code, 0);
        EXPECT_EQ(run_command("qpdf --show-npages " + quote(out_path)).out,
                  std::to_string(doc.pages.size()) + "\n");
        for (int n : c.pages) {
            SCOPED_TRACE("page " + std::to_string(n));
            Image img = render(out_path, n, dir.path);
            ASSERT_GT(img.w, 60);
            ASSERT_GT(img.h, 60);
            // The document's page has the size of the page as shown, after cropping and rotation.
            // A page whose Rotate is ignored would come out with width and height swapped.
            EXPECT_NEAR(img.w, doc.pages[n - 1].w, 1.0);
            EXPECT_NEAR(img.h, doc.pages[n - 1].h, 1.0);
            // The rectangle covers x 10 to 50 and y 10 to 40 from the shown top-left, so (30, 25)
            // is its centre and (12, 12) lies just inside its corner. Points (55, 25) and (30, 45)
            // lie five beyond its right and bottom edges and catch a wrong size or swapped sides.
            EXPECT_TRUE(img.magenta(30, 25));
            EXPECT_TRUE(img.magenta(12, 12));
            EXPECT_FALSE(img.magenta(55, 25));
            EXPECT_FALSE(img.magenta(30, 45));
            // This is the centre turned by half a circle: a rectangle placed in the opposite
            // corner, as with a wrong rotation, would cover it.
            EXPECT_FALSE(img.magenta(img.w - 30, img.h - 25));
            // A rectangle carries no text, so whatever differs here was lost from, or changed in,
            // the page's own content.
            EXPECT_EQ(page_text(out_path, n), page_text(in_path, n));
        }
    }
}

TEST(OverlayCorpus, AnnotationsAndXrefFormAndVersionAreKept) {
    struct Case {
        const char* file;
        bool xref_stream;
    } cases[] = {
        {"link-annots.pdf", false},
        {"fourpages.pdf", false},
        {"boxes.pdf", false},
        {"c-object-streams.pdf", true},
        {"three_pages_with_number.pdf", true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!have_corpus_pdf(c.file)) continue;
        ByteVec in = corpus_pdf(c.file);
        Document doc = write_over(in);
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        ByteVec out = export_ok(doc);
        fs::path out_path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(out_path, out).ok());
        EXPECT_EQ(header_version(out), header_version(in));
        EXPECT_EQ(ends_with_xref_stream(out_path), c.xref_stream);
        // This checks the table against the input itself. Without it, a wrong entry in the table
        // and a changed form in the output could not be told apart.
        EXPECT_EQ(ends_with_xref_stream(corpus_pdf_path(c.file)), c.xref_stream);

        auto a = load(in), b = load(out);
        auto pa = a->getAllPages(), pb = b->getAllPages();
        ASSERT_EQ(pa.size(), pb.size());
        for (std::size_t i = 0; i < pa.size(); ++i) {
            QPDFObjectHandle annots_in = pa[i].getKey("/Annots");
            QPDFObjectHandle annots_out = pb[i].getKey("/Annots");
            // A page without annotations may have no /Annots at all, which counts as 0 on either
            // side.
            int n_in = annots_in.isArray() ? annots_in.getArrayNItems() : 0;
            int n_out = annots_out.isArray() ? annots_out.getArrayNItems() : 0;
            EXPECT_EQ(n_out, n_in) << "page " << i + 1;
        }
        QPDFObjectHandle info = b->getTrailer().getKey("/Info");
        ASSERT_TRUE(info.isDictionary());
        EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Hanamori Layout");
        EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Hanamori Layout");
        // The title comes from the name that write_over passes, "base.pdf", with its ending
        // dropped and the suffix added.
        EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "base（書き足し）");
    }
}

TEST(OverlayCorpus, EncryptedFilesAreRefusedAndDamagedOnesReportTheLoadFailure) {
    // A file that needs a password, made here: 256-bit AES, user password "user".
    TempDir dir;
    const fs::path plain = dir.path / "plain.pdf", locked = dir.path / "locked.pdf";
    ASSERT_TRUE(write_file_atomic(plain, three_text_pages()).ok());
    // The user password is not empty, so this file cannot be read without one. The arguments are
    // the user password, the owner password and the key length.
    ASSERT_EQ(run_command("qpdf --encrypt user owner 256 -- " + quote(plain) + " " + quote(locked)).exit_code, 0);
    auto locked_bytes = read_file(locked);
    ASSERT_TRUE(locked_bytes.ok());

    const std::string refused = "暗号化（パスワード保護）されたPDFには書き足せません";
    const std::string forbidden = "作成者が内容の変更を許可していません";
    struct Case {
        const char* file;
        ByteVec bytes;
        std::string want;  // whole message, or its beginning when it ends in ": "
        ErrorKind kind;
        std::string cause;  // checked when not empty
    } cases[] = {
        // Opens without a password, but changing the content is not permitted
        // (the owner password is empty too: the permissions still hold).
        {"enc-R3-V2.pdf", corpus_pdf("enc-R3-V2.pdf"), refused, ErrorKind::Encrypted, forbidden},
        {"bug900822.pdf", have_corpus_pdf("bug900822.pdf") ? corpus_pdf("bug900822.pdf") : ByteVec{}, refused,
         ErrorKind::Encrypted, forbidden},
        // Needs a password.
        {"20-pages.pdf", corpus_pdf("20-pages.pdf"), refused, ErrorKind::Encrypted, ""},
        {"qpdf --encrypt user owner 256", *locked_bytes, refused, ErrorKind::Encrypted, ""},
        {"issue-1503.pdf", corpus_pdf("issue-1503.pdf"), "元PDFを読み込めませんでした: ", ErrorKind::Damaged, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.bytes.empty()) continue;  // an extra-corpus file that is not here
        // The normal opening would already refuse some of these files. Opened blind, the fault has
        // to be found and reported by the export.
        Document doc = write_over_blind(c.bytes);
        ASSERT_FALSE(doc.pages.empty());
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        auto out = build_pdf_bytes(doc, font_registry());
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, c.kind);
        // A message whose wanted text ends in ": " goes on with the parser's own words, so only
        // its beginning is fixed. rfind with position 0 looks at the start alone, and the size
        // check makes sure that something follows the colon.
        if (c.want.size() > 2 && c.want.substr(c.want.size() - 2) == ": ") {
            EXPECT_EQ(out.error().text.rfind(c.want, 0), 0u) << out.error().text;
            EXPECT_GT(out.error().text.size(), c.want.size()) << "the cause is named";
        } else {
            EXPECT_EQ(out.error().text, c.want);
        }
        // The reason is compared only where the table gives one: files that need a password and
        // files whose permissions forbid changes share the same message, and the cause is what
        // tells them apart.
        if (!c.cause.empty()) {
            EXPECT_EQ(out.error().cause, c.cause);
        }
    }
    // Half a file, as from a broken download, and bytes that are no PDF.
    ByteVec half = corpus_pdf("c-object-streams.pdf");
    // The front half loses the cross-reference data that stands at the end of the file.
    half.resize(half.size() / 2);
    for (const ByteVec& bytes : {half, ByteVec{'n', 'o', 'p', 'e'}}) {
        Document doc = write_over_blind(bytes);
        auto out = build_pdf_bytes(doc, font_registry());
        // Either outcome is accepted, since a reader may rebuild enough of half a file to export
        // it. What is fixed is the wording when it does not.
        if (!out.ok()) {
            EXPECT_EQ(out.error().text.rfind("元PDFを読み込めませんでした: ", 0), 0u)
                << out.error().text;
        }
    }
}

// Encrypted only to carry permissions that allow changing the content: written
// over, and the author's encryption and permissions stay on the result.
TEST(OverlayCorpus, PermissionOnlyEncryptionIsWrittenOverAndKept) {
    struct Case {
        const char* file;
        const char* old_text;
    } cases[] = {
        {"issue9972-2.pdf", "Personal Sleep Study"},  // printing not permitted, changes permitted
        {"V4-aes.pdf", "Potato"},                     // everything permitted
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!have_corpus_pdf(c.file)) continue;
        const fs::path in_path = corpus_pdf_path(c.file);
        ByteVec in = corpus_pdf(c.file);
        Document doc = write_over(in);
        ASSERT_FALSE(doc.pages.empty());
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        // The text box starts at x 60, beyond the rectangle's right edge at 50, so the glyphs
        // cannot cover the pixels probed for magenta. It also puts text and a font into the
        // encrypted file, which must still extract afterwards.
        doc.pages[0].objs.push_back(text_obj(doc, R{60, 5, 300, 30}, "HANAMORI"));
        ByteVec out = export_ok(doc);
        ASSERT_FALSE(out.empty());
        const fs::path out_path = dir.path / (std::string("out-") + c.file);
        ASSERT_TRUE(write_file_atomic(out_path, out).ok());

        EXPECT_EQ(run_command("qpdf --check " + quote(out_path) + " >/dev/null 2>&1").exit_code, 0);
        const std::string enc_in = run_command("qpdf --show-encryption " + quote(in_path)).out;
        const std::string enc_out = run_command("qpdf --show-encryption " + quote(out_path)).out;
        // Without this, two failed commands would both give output without permissions and the
        // comparison below would pass.
        EXPECT_NE(enc_in.find("P = "), std::string::npos) << enc_in;
        // The whole report has to match, so the method, the passwords' state and each permission
        // listed stay as they were in the input.
        EXPECT_EQ(enc_out, enc_in);
        EXPECT_EQ(header_version(out), header_version(in));
        EXPECT_EQ(run_command("qpdf --show-npages " + quote(out_path)).out,
                  std::to_string(doc.pages.size()) + "\n");

        Image img = render(out_path, 1, dir.path);
        ASSERT_GT(img.w, 60);
        EXPECT_TRUE(img.magenta(30, 25));
        // The corner opposite the rectangle, where it would land if the page were taken as turned
        // by half a circle.
        EXPECT_FALSE(img.magenta(img.w - 30, img.h - 25));
        const std::string words = page_text(out_path, 1);
        EXPECT_NE(words.find("HANAMORI"), std::string::npos) << words;
        EXPECT_NE(words.find(c.old_text), std::string::npos) << words;
    }
}

// Opening a write-over document and showing its pages do not depend on what
// the permissions allow: only writing over does.
// Showing the pages does not depend on what the permissions allow; opening
// to write over does, and a file the export would refuse is refused when it
// is opened, with the export's message.
TEST(OverlayCorpus, EncryptedFilesRenderAndOpenOnlyWhenChangesArePermitted) {
    struct Case {
        const char* file;
        bool opens;
    } cases[] = {{"issue9972-2.pdf", true}, {"V4-aes.pdf", true}, {"bug900822.pdf", false}, {"enc-R3-V2.pdf", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!have_corpus_pdf(c.file)) continue;
        ByteVec in = corpus_pdf(c.file);
        // Rendering comes before the question of permissions and has to work for all four files,
        // including the two that may not be changed.
        auto page = render_pdf_page(in, 0, 0.5f);
        ASSERT_TRUE(page.ok()) << page.error().text;
        auto opened = open_pdf_for_overlay("base.pdf", share_bytes(in), OverlayOpen::OpenCommand);
        if (!c.opens) {
            ASSERT_FALSE(opened.ok());
            // Opening blind goes round the check made at opening, so that the export gives its own
            // answer for the same bytes. The two texts are then compared, which keeps the user
            // from seeing two messages for one fault.
            Document blind = write_over_blind(in);
            blind.pages[0].objs.push_back(rect_obj(blind, {10, 10, 40, 30}));
            auto exported = build_pdf_bytes(blind, font_registry());
            ASSERT_FALSE(exported.ok());
            EXPECT_EQ(opened.error().text, "暗号化（パスワード保護）されたPDFには書き足せません");
            EXPECT_EQ(opened.error().text, exported.error().text);
            EXPECT_EQ(opened.error().kind, ErrorKind::Encrypted);
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.error().text;
        // The page was rendered at scale 0.5, so the picture is half the document's page, give or
        // take a pixel of rounding.
        EXPECT_NEAR(page->width, opened->pages[0].w * 0.5, 1.0);
        EXPECT_NEAR(page->height, opened->pages[0].h * 0.5, 1.0);
    }
}

// ---- Placement of the overlay ---------------------------------------------------

TEST(OverlayPlacement, MatrixFollowsBoxAndRotation) {
    // Rotate is cut to a whole number and taken round the circle: 450 and 90.9 act as 90, and -180
    // as 180. A value that is no multiple of 90, such as 45, or that is no number counts as 0. A
    // box that cannot be read gives way to the next: the CropBox to the MediaBox, and the MediaBox
    // to 0 0 595 842.
    struct Case {
        std::string extra;  // page dictionary entries
        // The height as shown, so a quarter turn gives the box's width: 595 for the A4 rows, and
        // 300 - 10 = 290 for the CropBox.
        float page_h;       // the document page's height
        // The operands a b c d e f send (x, y) to (a*x + c*y + e, b*x + d*y + f). For Rotate 90,
        // "0 1 -1 0 595 0" sends the shown top-left (0, 595) to (595 - 595, 0) = (0, 0), the
        // corner that a clockwise quarter turn brings to the top-left. With the CropBox, (0, 290)
        // goes to (300 - 290, 0 + 20) = (10, 20), the lower left of that box.
        std::string want;   // the cm operands
    } cases[] = {
        {"/MediaBox [0 0 595 842] /Rotate 90", 595, "0 1 -1 0 595 0"},
        {"/MediaBox [0 0 595 842] /Rotate -90", 595, "0 -1 1 0 0 842"},
        {"/MediaBox [0 0 595 842] /Rotate 270", 595, "0 -1 1 0 0 842"},
        {"/MediaBox [0 0 595 842] /Rotate 180", 842, "-1 0 0 -1 595 842"},
        {"/MediaBox [0 0 595 842] /Rotate -180", 842, "-1 0 0 -1 595 842"},
        {"/MediaBox [0 0 595 842] /Rotate 450", 595, "0 1 -1 0 595 0"},
        {"/MediaBox [0 0 595 842] /Rotate 90.9", 595, "0 1 -1 0 595 0"},
        {"/MediaBox [0 0 595 842] /Rotate 45", 842, "1 0 0 1 0 0"},
        {"/MediaBox [0 0 595 842] /Rotate /Ninety", 842, "1 0 0 1 0 0"},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300 400]", 380, "1 0 0 1 10 20"},
        // Corners given the other way round are normalised.
        {"/MediaBox [0 0 612 792] /CropBox [300 400 10 20]", 380, "1 0 0 1 10 20"},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300 400] /Rotate 90", 290, "0 1 -1 0 300 20"},
        {"/MediaBox [0 0 612 792] /CropBox [10 20 300 400] /Rotate 270", 290, "0 -1 1 0 10 400"},
        // A CropBox too short to be a box falls back to the MediaBox.
        {"/MediaBox [5 6 612 792] /CropBox [10 20 300]", 786, "1 0 0 1 5 6"},
        {"/MediaBox [5.5 6.25 612 792]", 786, "1 0 0 1 5.5 6.25"},
        // Nothing usable: 0 0 595 842.
        {"/MediaBox 12", 842, "1 0 0 1 0 0"},
        {"/MediaBox [0 0 595 842] /Rotate 90 /CropBox [0 0 /x 842]", 595, "0 1 -1 0 595 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        ByteVec pdf = raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R " + c.extra + " /Contents 4 0 R /Resources << >> >>",
            stream_body("0 0 1 rg 0 0 10 10 re f"),
        });
        Document doc = write_over(pdf);
        ASSERT_EQ(doc.pages.size(), 1u);
        // The height is set from the table, so the operands are checked for a known page size and
        // do not hang on what the opening step read from the box.
        doc.pages[0].h = c.page_h;
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        auto q = load(export_ok(doc));
        auto pages = q->getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        std::string data = overlay_stream(pages[0]);
        // The first Q closes the q of the stream put before the page's content, which brings back
        // the state the page began with. Only then does the overlay open its own q and apply the
        // matrix; were the order changed, the matrix would be applied on top of whatever the page
        // left behind.
        EXPECT_EQ(data.rfind("Q\nq " + c.want + " cm\n", 0), 0u) << data;
        // The overlay closes the state it opened, so nothing of it reaches content added to the
        // page later.
        EXPECT_EQ(data.substr(data.size() - 2), "Q\n");
    }
}

TEST(OverlayPlacement, ContentsWrapTheOriginalStreams) {
    struct Case {
        std::string contents;  // the page's Contents entry
        std::vector<std::string> extra_objects;
        // How many of the page's own streams should be in the new array. A reference to an array
        // of two streams counts as 2: the array is spread out, not nested, since Contents may hold
        // only streams.
        std::size_t original_count;
    } cases[] = {
        {"4 0 R", {stream_body("0 0 1 rg 0 0 10 10 re f")}, 1},
        {"[4 0 R 5 0 R]", {stream_body("0 0 1 rg"), stream_body("0 0 10 10 re f")}, 2},
        // A reference to an array of streams.
        {"4 0 R", {"[5 0 R 6 0 R]", stream_body("0 0 1 rg"), stream_body("0 0 10 10 re f")}, 2},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        std::vector<std::string> objs{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" +
                (c.contents.empty() ? std::string() : " /Contents " + c.contents) + " >>",
        };
        // These bodies follow the catalog, the page tree and the page, so they are objects 4, 5
        // and 6, the numbers used in the table.
        for (const auto& o : c.extra_objects) objs.push_back(o);
        Document doc = write_over(raw_pdf(objs));
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        auto q = load(export_ok(doc));
        QPDFObjectHandle page0 = q->getAllPages()[0];
        QPDFObjectHandle contents = page0.getKey("/Contents");
        ASSERT_TRUE(contents.isArray());
        // Two more than the page had: the opening stream in front and the overlay at the end. A
        // page without Contents still gets both.
        ASSERT_EQ(std::size_t(contents.getArrayNItems()), c.original_count + 2);
        auto first = contents.getArrayItem(0).getStreamData(qpdf_dl_generalized);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->getBuffer()), first->getSize()),
                  "q\n");
        // The two bytes of the opening stream are stored as they are, not compressed.
        EXPECT_FALSE(contents.getArrayItem(0).getDict().hasKey("/Filter"));
        // Index 0 is the opening stream, so the page's own streams are at 1 up to their count.
        // Either operator will do, because in two of the cases the colour and the rectangle stand
        // in separate streams.
        for (std::size_t i = 1; i <= c.original_count; ++i) {
            auto d = contents.getArrayItem(int(i)).getStreamData(qpdf_dl_generalized);
            std::string s(reinterpret_cast<const char*>(d->getBuffer()), d->getSize());
            EXPECT_TRUE(s.find("0 0 1 rg") != std::string::npos ||
                        s.find("0 0 10 10 re f") != std::string::npos)
                << "original " << i << ": " << s;
        }
    }
}

// ---- Page content that leaves its state open ---------------------------------------

namespace {

// The pages in these tests paint in blue and black, so a red pixel can come only from the added
// square.
const Rgba RED{255, 0, 0, 255};
constexpr int DPI = 144;        // two pixels a point
// The square added by these tests is {2, 2, 16, 16}, from 2 to 18 points, which is 4 to 36 pixels
// at 144 dpi. 44 leaves eight pixels for smoothed edges. Change DPI or the square and this has to
// follow.
constexpr int CORNER_PX = 44;   // the square's corner with a margin, left out of comparisons

// A 200 × 200 page whose Contents are these object bodies, each an object of
// its own, with Helvetica as /F1 in the page's resources or inherited from the
// page-tree node. `extra_res` adds entries to those resources.
ByteVec page_with_contents(const std::vector<std::string>& bodies, bool inherited = false,
                           const std::string& extra_res = "") {
    std::string refs;
    // Objects 1 to 4 are the catalog, the page tree, the page and the font, so the bodies begin at
    // 5: two of them give "5 0 R 6 0 R ".
    for (std::size_t i = 0; i < bodies.size(); ++i) refs += std::to_string(5 + i) + " 0 R ";
    const std::string res = " /Resources << /Font << /F1 4 0 R >> " + extra_res + " >>";
    std::vector<std::string> objs{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1" + (inherited ? res : std::string()) + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200]" + (inherited ? std::string() : res) +
            " /Contents [" + refs + "] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (const auto& b : bodies) objs.push_back(b);
    return raw_pdf(objs);
}

std::string stream_text(QPDFObjectHandle stream) {
    auto d = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(d->getBuffer()), d->getSize());
}

// The red square at the page's top-left is there, and the page is otherwise
// drawn exactly as the original, in Poppler and in MuPDF.
void expect_square_over_unchanged_page(const fs::path& original, const fs::path& written, const fs::path& dir) {
    for (Viewer v : {Viewer::Poppler, Viewer::MuPdf}) {
        SCOPED_TRACE(v == Viewer::Poppler ? "pdftoppm" : "mutool draw");
        // Each viewer is compared with its own drawing of the original. Poppler and MuPDF smooth
        // edges and recover from faults differently, so a picture from one says nothing exact
        // about the other.
        Image before = draw_first_page(v, original, DPI, dir);
        Image after = draw_first_page(v, written, DPI, dir);
        // These also stop the test when nothing was drawn: two empty pictures would otherwise
        // count as having no difference.
        ASSERT_GT(after.w, CORNER_PX);
        ASSERT_GT(after.h, CORNER_PX);
        // Along the diagonal of a square that covers pixels 4 to 36, these points lie near its
        // first corner, in its middle and near its last corner; (40, 20) is just past its right
        // edge. A square drawn at another scale or cut off halfway misses one of them.
        EXPECT_TRUE(after.red(6, 6));
        EXPECT_TRUE(after.red(20, 20));
        EXPECT_TRUE(after.red(34, 34));
        EXPECT_FALSE(after.red(40, 20));
        // Exactly 0 is expected, with no tolerance: moving the content into a form must not shift
        // even the smoothing of an edge.
        EXPECT_EQ(differing_outside_corner(before, after, CORNER_PX), 0);
    }
}

}  // namespace

TEST(OverlayIsolation, ContentLeftOpenIsDrawnAsAForm) {
    const auto S = [](const std::string& data) { return stream_body(data); };
    // The pieces are joined into content streams, so each ends in a space to keep its last
    // operator apart from what follows. "Kept" is the word that the extraction looks for at the
    // end of a case.
    const std::string blue = "0 0 1 rg 100 10 50 50 re f ";
    const std::string text = "BT /F1 12 Tf 20 100 Td (Kept) Tj ET ";
    const std::string open_text = "BT /F1 12 Tf 20 100 Td (Kept) Tj ";
    // An inline image of three grey samples whose bytes read "QBT".
    const std::string image = "q 30 0 0 10 100 100 cm BI /W 3 /H 1 /BPC 8 /CS /G ID QBT EI Q ";
    // The length is right, nine bytes, but they are no Flate data. What the stream would do to the
    // state cannot be known, so the page counts as one that leaves it open.
    const std::string broken_flate = "<< /Length 9 /Filter /FlateDecode >>\nstream\nnot flate\nendstream";
    struct Case {
        const char* what;
        std::vector<std::string> bodies;
        // True where the content cannot simply be set between q and Q and has to be drawn through
        // a form. Take the row that scales by 2 and then leaves a q open: the overlay's single Q
        // would undo that last q alone, the scale would stay, and the additions would be drawn at
        // twice their size.
        bool isolated;
        bool inherited;
        std::string extra_res;
        // The resource name of the form that draws the page. Where no form is expected, this name
        // must not appear. If the page already has an entry under it, the form takes the next free
        // one, /HmPage1_1.
        std::string form_name;
    } cases[] = {
        {"closed", {S(blue + text)}, false, false, "", "/HmPage1"},
        {"closed text object split over two streams",
         {S(blue + "BT /F1 12 Tf 20 100 Td"), S("(Kept) Tj ET")},
         false, false, "", "/HmPage1"},
        {"inline image whose samples read Q and BT", {S(image + blue + text)}, false, false, "", "/HmPage1"},
        {"nested states all closed",
         {S("q q 1 0 0 1 0 0 cm " + blue + "Q " + text + "Q")},
         false, false, "", "/HmPage1"},
        {"text object never closed", {S(blue + open_text)}, true, false, "", "/HmPage1"},
        {"text object never closed, resources inherited", {S(blue + open_text)}, true, true, "", "/HmPage1"},
        {"text object opened in the last of two streams",
         {S(blue), S(open_text)},
         true, false, "", "/HmPage1"},
        {"more Q than q", {S(text + blue + "Q Q")}, true, false, "", "/HmPage1"},
        {"q left open after a scale",
         {S("2 0 0 2 0 0 cm 0 0 1 rg 50 5 25 25 re f BT /F1 6 Tf 10 50 Td (Kept) Tj ET q")},
         true, false, "", "/HmPage1"},
        {"path never painted", {S(text + blue + "0 0 1 rg 20 150 20 20 re")}, true, false, "", "/HmPage1"},
        {"string never closed", {S(text + blue + "(open")}, true, false, "", "/HmPage1"},
        {"inline image never ended",
         {S(text + blue + "q 30 0 0 10 100 100 cm BI /W 3 /H 1 /BPC 8 /CS /G ID ab")},
         true, false, "", "/HmPage1"},
        {"a stream that cannot be decoded", {S(text + blue), broken_flate}, true, false, "", "/HmPage1"},
        // Content a viewer recovers from by dropping what follows it.
        {"a word that is no operator", {S(text + blue + "BT undefined 10 Tf ET")}, true, false, "", "/HmPage1"},
        {"operators run together", {S(blue + "BT /F1 12 Tf 20 100 Td (Kept) Tj ETBT ET")}, true, false, "",
         "/HmPage1"},
        {"a number in exponent form", {S(text + blue + "BT /F1 1e2 Tf ET")}, true, false, "", "/HmPage1"},
        {"too few operands", {S(text + blue + "0 0 1 rg 20 150 20 re f")}, true, false, "", "/HmPage1"},
        {"too many operands", {S(text + blue + "1 0 0 1 rg")}, true, false, "", "/HmPage1"},
        {"an operand of the wrong type", {S(text + blue + "BT (F1) 12 Tf ET")}, true, false, "", "/HmPage1"},
        {"an operator inside an array", {S(text + blue + "[1 q] 0 d")}, true, false, "", "/HmPage1"},
        // What the table allows.
        {"unknown operators inside BX and EX", {S(blue + text + "BX 1 2 undefined EX")}, false, false, "",
         "/HmPage1"},
        {"marked content with properties, colours by name and by pattern",
         {S("/Span << /Lang (ja) /MCID 0 /Alt [(a)] >> BDC " + blue + text + "EMC /P /MC0 BDC EMC "
            "/DeviceRGB cs 0 0 1 sc /Pattern CS /P0 SCN [1 2] 0 d")},
         false, false, "", "/HmPage1"},
        // Only the name matters here.
        {"form name already taken", {S(blue + open_text)}, true, false, "/XObject << /HmPage1 4 0 R >>",
         "/HmPage1_1"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteVec in = page_with_contents(c.bodies, c.inherited, c.extra_res);
        const fs::path in_path = dir.path / "in.pdf", out_path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(in_path, in).ok());
        Document doc = write_over(in);
        ASSERT_EQ(doc.pages.size(), 1u);
        doc.pages[0].objs.push_back(rect_obj(doc, {2, 2, 16, 16}, RED));
        const ByteVec out = export_ok(doc);
        ASSERT_TRUE(write_file_atomic(out_path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(out_path) + " >/dev/null 2>&1").exit_code, 0);
        expect_square_over_unchanged_page(in_path, out_path, dir.path);
        // An exact match with the original's text is not asked for, since the extraction has to
        // cope with broken content; the word itself must be there.
        EXPECT_NE(page_text(out_path, 1).find("Kept"), std::string::npos);

        auto q = load(out);
        QPDFObjectHandle page = q->getAllPages()[0];
        QPDFObjectHandle contents = page.getKey("/Contents");
        ASSERT_TRUE(contents.isArray());
        QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
        const std::string overlay = stream_text(contents.getArrayItem(contents.getArrayNItems() - 1));
        // The overlay opens in the same way with a form and without one, so its leading Q must
        // find a q in both arrangements.
        EXPECT_EQ(overlay.rfind("Q\nq 1 0 0 1 0 0 cm\n", 0), 0u);
        if (!c.isolated) {
            // Closed content is left alone: the page's own streams, with one stream before them
            // and one after.
            EXPECT_EQ(contents.getArrayNItems(), int(c.bodies.size()) + 2);
            EXPECT_EQ(stream_text(contents.getArrayItem(0)), "q\n");
            EXPECT_FALSE(xobjects.isDictionary() && xobjects.hasKey(c.form_name));
            continue;
        }
        // The page's own streams are gone from the page: only the form draws them.
        EXPECT_EQ(contents.getArrayNItems(), 2);
        // A form is drawn in a graphics state of its own, so states or text objects left open in
        // it end with the Do. The n then drops a path that the content built but never painted,
        // before the overlay starts drawing.
        EXPECT_EQ(stream_text(contents.getArrayItem(0)), "q\n" + c.form_name + " Do\nn\n");
        QPDFObjectHandle form = xobjects.isDictionary() ? xobjects.getKey(c.form_name) : QPDFObjectHandle{};
        // A missing form is recorded and the loop goes on, so the remaining cases are still run;
        // an ASSERT here would end the test.
        if (!form.isInitialized() || !form.isStream()) {
            ADD_FAILURE() << "no form " << c.form_name;
            continue;
        }
        QPDFObjectHandle dict = form.getDict();
        EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Form");
        // Without a Matrix the form uses the page's own coordinates, and its content lands where
        // it did before.
        EXPECT_FALSE(dict.hasKey("/Matrix"));
        QPDFObjectHandle bbox = dict.getKey("/BBox");
        ASSERT_TRUE(bbox.isArray());
        ASSERT_EQ(bbox.getArrayNItems(), 4);
        // The form is clipped to its BBox, so this has to be the whole page, 0 0 200 200; a
        // smaller one would cut off part of the page.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(bbox.getArrayItem(i).getNumericValue(), i < 2 ? 0.0 : 200.0);
        // The content now looks its font up in the form's resources. They have to include /F1 even
        // where the page only inherited it from the page tree.
        EXPECT_TRUE(dict.getKey("/Resources").getKey("/Font").getKey("/F1").isDictionary());
        if (!c.extra_res.empty()) {
            // The page's own entry stays under its name, so whatever refers to it still finds it.
            EXPECT_TRUE(xobjects.getKey("/HmPage1").isDictionary()) << "the old entry stays";
        }
    }
}

#ifdef HM_HAVE_EXTRA_CORPUS
// The file this was seen in: its content pops two states it never saved, and
// Poppler stops drawing the page there. Only in the extra corpus (the
// synthetic cases above cover the same fault in every build).
// A page whose Type 3 glyphs set a soft mask (as some real files do): our
// objects start from a transparency state of their own (no soft
// mask, full opacity, normal blending), so no viewer that lets the glyph's
// mask reach past the glyph darkens them; the page's own drawing keeps its
// mask. A page without soft masks gets no such reset.
TEST(OverlayIsolation, SoftMasksOfThePageDoNotReachTheAdditions) {
    auto t3_page = [](bool masked) {
        // The two versions differ only in whether the glyph applies /GSM. The entry stays in the
        // font's resources either way, so a reset that went by its mere presence would fail the
        // plain case.
        const std::string glyph = std::string("500 0 d0 ") + (masked ? "/GSM gs " : "") + "0 0 1 rg 0 0 500 500 re f";
        return raw_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            " /Resources << /Font << /T3 5 0 R >> >> >>",
            stream_body("BT /T3 20 Tf 20 150 Td (a) Tj ET"),
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] /FontMatrix [0.001 0 0 0.001 0 0]"
            " /CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >>"
            " /FirstChar 97 /LastChar 97 /Widths [500] /Resources << /ExtGState << /GSM 7 0 R >> >> >>",
            stream_body(glyph),
            "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 8 0 R >> >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Group << /S /Transparency /CS /DeviceGray >>"
            " /Length 24 >>\nstream\n0.3 g 0 0 1000 1000 re f\nendstream",
        });
    };
    TempDir dir;
    for (bool masked : {true, false}) {
        SCOPED_TRACE(masked ? "glyph sets a soft mask" : "no soft mask");
        Document doc = write_over(t3_page(masked));
        ASSERT_EQ(doc.pages.size(), 1u);
        doc.pages[0].objs.push_back(rect_obj(doc, {100, 120, 60, 60}, Rgba{255, 0, 0, 255}));
        ByteVec out = export_ok(doc);
        const fs::path path = dir.path / (masked ? "masked.pdf" : "plain.pdf");
        ASSERT_TRUE(write_file_atomic(path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
        auto q = load(out);
        QPDFObjectHandle page = q->getAllPages().at(0);
        const std::string overlay = overlay_stream(page);
        // The reset stands inside the overlay's own q, before the matrix and before anything is
        // drawn. It therefore holds for the additions alone and ends with them.
        EXPECT_EQ(overlay.rfind(masked ? "Q\nq /HmReset gs 1 0 0 1 0 0 cm\n" : "Q\nq 1 0 0 1 0 0 cm\n", 0), 0u)
            << overlay;
        if (masked) {
            // The state named in the overlay has to be in the page's resources as well, or the gs
            // operator would have nothing to apply.
            QPDFObjectHandle reset = page.getKey("/Resources").getKey("/ExtGState").getKey("/HmReset");
            ASSERT_TRUE(reset.isDictionary());
            EXPECT_EQ(reset.getKey("/SMask").getName(), "/None");
            EXPECT_EQ(reset.getKey("/ca").getNumericValue(), 1.0);
        }
        for (Viewer v : {Viewer::Poppler, Viewer::MuPdf}) {
            SCOPED_TRACE(v == Viewer::Poppler ? "Poppler" : "MuPDF");
            Image img = draw_first_page(v, path, 72, dir.path);
            ASSERT_EQ(img.w, 200);
            const auto* square = img.at(130, 50);
            EXPECT_EQ(square[0], 255);
            EXPECT_LT(square[1], 5);
            EXPECT_LT(square[2], 5);
            // The glyph is still drawn through its mask (or, without one, fully).
            const auto* glyph = img.at(25, 45);
            // The mask is a grey of 0.3, so blue is laid over white at 30 percent and the red
            // channel keeps 255 * 0.7, about 179. Drawn in full, the blue leaves it at 0.
            EXPECT_NEAR(glyph[0], masked ? 179 : 0, 3);
            EXPECT_GT(glyph[2], 250);
        }
    }
}

TEST(OverlayIsolation, CorpusPageThatPopsMoreStatesThanItSaved) {
    // This test is built only together with the extra corpus, so a missing file is a failure here
    // and not a case to pass over.
    ASSERT_TRUE(have_corpus_pdf("bug1157493.pdf"));
    TempDir dir;
    const fs::path in_path = corpus_pdf_path("bug1157493.pdf");
    Document doc = write_over(corpus_pdf("bug1157493.pdf"));
    ASSERT_EQ(doc.pages.size(), 1u);
    doc.pages[0].objs.push_back(rect_obj(doc, {2, 2, 16, 16}, RED));
    const fs::path out_path = dir.path / "out.pdf";
    ASSERT_TRUE(write_file_atomic(out_path, export_ok(doc)).ok());
    EXPECT_EQ(run_command("qpdf --check " + quote(out_path) + " >/dev/null 2>&1").exit_code, 0);
    expect_square_over_unchanged_page(in_path, out_path, dir.path);
    EXPECT_EQ(page_text(out_path, 1), page_text(in_path, 1));
}
#endif

// A page that pops two states it never saved, in a file encrypted with
// 256-bit AES that opens without a password: the form is encrypted with the
// rest and the permissions stay.
TEST(OverlayIsolation, EncryptedPageThatPopsMoreStatesThanItSaved) {
    TempDir dir;
    const fs::path plain = dir.path / "plain.pdf";
    ASSERT_TRUE(write_file_atomic(plain, page_with_contents({stream_body(
                                             "BT /F1 12 Tf 20 100 Td (Kept) Tj ET 0 0 1 rg 100 10 50 50 re f Q Q")}))
                    .ok());
    const fs::path in_path = dir.path / "in.pdf", out_path = dir.path / "out.pdf";
    // The empty user password lets the file open without asking, and --modify=all permits writing
    // over it. Printing is limited so that there is a restriction whose survival can be seen.
    ASSERT_EQ(run_command("qpdf --encrypt '' owner 256 --modify=all --print=low -- " + quote(plain) + " " +
                          quote(in_path))
                  .exit_code,
              0);
    auto in = read_file(in_path);
    ASSERT_TRUE(in.ok());
    Document doc = write_over(*in);
    ASSERT_EQ(doc.pages.size(), 1u);
    doc.pages[0].objs.push_back(rect_obj(doc, {2, 2, 16, 16}, RED));
    const ByteVec out = export_ok(doc);
    ASSERT_TRUE(write_file_atomic(out_path, out).ok());
    EXPECT_EQ(run_command("qpdf --check " + quote(out_path) + " >/dev/null 2>&1").exit_code, 0);
    const std::string enc_in = run_command("qpdf --show-encryption " + quote(in_path)).out;
    // Revision 6 is the form with 256-bit AES. The check makes sure that the input really is
    // encrypted in that way before the output is compared with it.
    EXPECT_NE(enc_in.find("R = 6"), std::string::npos) << enc_in;
    EXPECT_EQ(run_command("qpdf --show-encryption " + quote(out_path)).out, enc_in);
    expect_square_over_unchanged_page(in_path, out_path, dir.path);
    auto q = load(out);
    QPDFObjectHandle page = q->getAllPages()[0];
    EXPECT_TRUE(page.getKey("/Resources").getKey("/XObject").getKey("/HmPage1").isStream());
}

TEST(OverlayIsolation, PagesWithNothingAddedAndPagesShownTwice) {
    // The two Qs at the end would send this page through a form as soon as something is added to
    // it, which is what sets the two halves of this test apart.
    const ByteVec in = page_with_contents({stream_body("0 0 1 rg 100 10 50 50 re f Q Q")});
    Document base = write_over(in);
    ASSERT_EQ(base.pages.size(), 1u);

    // Nothing added: nothing can be lost, and the page keeps its content as it is.
    {
        auto q = load(export_ok(base));
        QPDFObjectHandle page = q->getAllPages()[0];
        QPDFObjectHandle contents = page.getKey("/Contents");
        ASSERT_TRUE(contents.isArray());
        // The opening stream, the page's one stream and a last one. With no objects to protect,
        // the content is not moved into a form although it pops states it never saved.
        EXPECT_EQ(contents.getArrayNItems(), 3);
        EXPECT_EQ(stream_text(contents.getArrayItem(0)), "q\n");
    }

    // Shown twice: both pages draw the one form.
    Document doc = copy(base);
    doc.pages[0].objs.push_back(rect_obj(doc, {2, 2, 16, 16}, RED));
    // The second page repeats the first with its square and shows the same source page.
    doc.pages.push_back(doc.pages[0]);
    const ByteVec out = export_ok(doc);
    TempDir dir;
    const fs::path path = dir.path / "out.pdf";
    ASSERT_TRUE(write_file_atomic(path, out).ok());
    EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
    auto q = load(out);
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    QPDFObjectHandle a = pages[0].getKey("/Resources").getKey("/XObject").getKey("/HmPage1");
    QPDFObjectHandle b = pages[1].getKey("/Resources").getKey("/XObject").getKey("/HmPage1");
    ASSERT_TRUE(a.isStream());
    // The same object number on both pages means that the content is stored once. Two equal but
    // separate forms would fail here.
    EXPECT_EQ(a.getObjGen(), b.getObjGen());
    for (int n : {1, 2}) {
        EXPECT_TRUE(render(path, n, dir.path).red(10, 10)) << "page " << n;
    }
}

// ---- Page order: deleted, added and duplicated pages ------------------------------


TEST(OverlayPages, DeletedAddedAndDuplicatedPages) {
    TempDir dir;
    ByteVec in = three_text_pages();
    Document base = write_over(in);
    ASSERT_EQ(base.pages.size(), 3u);

    struct Case {
        const char* what;
        // Indices count the source pages from 0, while the page numbers given to render and
        // page_text count from 1. An index may appear twice, or not at all.
        std::vector<int> order;  // source page index, or -1 for a new white page
        std::vector<std::string> texts;
        // The text of the source page that the order leaves out, or empty when no page is missing.
        std::string absent;
    } cases[] = {
        {"page 2 deleted", {0, 2}, {"PAGEONE", "PAGETHREE"}, "PAGETWO"},
        {"page added after opening", {0, -1, 1, 2}, {"PAGEONE", "", "PAGETWO", "PAGETHREE"}, ""},
        {"page 1 duplicated", {0, 0, 1}, {"PAGEONE", "PAGEONE", "PAGETWO"}, "PAGETHREE"},
        {"reordered", {2, 1, 0}, {"PAGETHREE", "PAGETWO", "PAGEONE"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = copy(base);
        doc.pages.clear();
        for (int src : c.order) {
            Page p;
            if (src >= 0) {
                p = base.pages[src];
            } else {
                // The size differs from the 612 by 792 of the source pages, so the MediaBox check
                // below can tell a new page from a source page used in its place.
                p.w = 300;
                p.h = 400;
            }
            // Ids are taken from `doc`, so the rectangles get ids of their own even on two copies
            // of one source page.
            p.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
            doc.pages.push_back(p);
        }
        ByteVec out = export_ok(doc);
        fs::path path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
        auto q = load(out);
        auto pages = q->getAllPages();
        ASSERT_EQ(pages.size(), c.order.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            std::string t = page_text(path, int(i) + 1);
            // The three source texts all contain "PAGE", so its absence shows that a new page took
            // over nothing from the base.
            if (c.texts[i].empty())
                EXPECT_EQ(t.find("PAGE"), std::string::npos) << "page " << i + 1;
            else
                EXPECT_NE(t.find(c.texts[i]), std::string::npos) << "page " << i + 1 << ": " << t;
            Image img = render(path, int(i) + 1, dir.path);
            EXPECT_TRUE(img.magenta(30, 25)) << "page " << i + 1;
            // Each page draws once: its own overlay only.
            QPDFObjectHandle contents = pages[i].getKey("/Contents");
            int overlays = 0;
            // A new page may have a single content stream in place of an array; it is put into a
            // list so that both kinds go through the same loop.
            for (auto& s : contents.isArray() ? contents.getArrayAsVector()
                                               : std::vector<QPDFObjectHandle>{contents}) {
                auto d = s.getStreamData(qpdf_dl_generalized);
                std::string data(reinterpret_cast<const char*>(d->getBuffer()), d->getSize());
                // The source pages set no colour, so a stream with this fill is an overlay. Two on
                // a page would mean that copies of one source page had each received the other's
                // additions.
                if (data.find("1 0 1 rg") != std::string::npos) ++overlays;
            }
            EXPECT_EQ(overlays, 1) << "page " << i + 1;
            if (c.order[i] < 0) {
                QPDFObjectHandle box = pages[i].getKey("/MediaBox");
                ASSERT_TRUE(box.isArray());
                EXPECT_EQ(box.getArrayItem(2).getNumericValue(), 300);
                EXPECT_EQ(box.getArrayItem(3).getNumericValue(), 400);
            }
            // Each page must hang in the page tree, whether it came from the base, is a copy or is
            // new.
            EXPECT_TRUE(pages[i].getKey("/Parent").isDictionary());
        }
        // Distinct page objects, all direct kids of one root.
        for (std::size_t i = 0; i < pages.size(); ++i)
            for (std::size_t k = i + 1; k < pages.size(); ++k)
                EXPECT_NE(pages[i].getObjGen(), pages[k].getObjGen());
        QPDFObjectHandle root = q->getRoot().getKey("/Pages");
        EXPECT_EQ(root.getKey("/Count").getIntValue(), static_cast<long long>(c.order.size()));
        // Both numbers have to equal the page count, so no intermediate nodes of the old tree
        // remain between the root and the pages.
        EXPECT_EQ(root.getKey("/Kids").getArrayNItems(), static_cast<int>(c.order.size()));
        if (!c.absent.empty()) {
            // Gone from the file, not just from the page tree.
            std::string all = run_command("qpdf --qdf --object-streams=disable " + quote(path) + " -").out;
            // The file was rewritten with its streams decompressed, so the text would be found in
            // any object left over from the deleted page.
            EXPECT_EQ(all.find(c.absent), std::string::npos);
        }
    }
}

// ---- Resources -------------------------------------------------------------------

TEST(OverlayResources, InheritedResourcesAreCopiedNotShared) {
    TempDir dir;
    // Two pages inherit one Resources dictionary (inline in the parent, or
    // an object of its own). Only page 1 gets a translucent shape, whose
    // graphics state must not leak into page 2's resources.
    for (bool indirect : {false, true}) {
        SCOPED_TRACE(indirect ? "indirect" : "inline");
        std::string res = indirect ? "10 0 R" : "<< /Font << /F1 9 0 R >> >>";
        // The empty dictionary only fills number 8, so that the font is object 9 and the shared
        // dictionary object 10, as referred to above. In the inline case object 10 is simply not
        // used.
        std::vector<std::string> objs{
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 2 /Resources " + res + " >>",
            "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
            "<< /Type /Page /Parent 3 0 R /Contents 6 0 R >>",
            "<< /Type /Page /Parent 3 0 R /Contents 7 0 R /MediaBox [0 0 400 500] >>",
            stream_body("BT /F1 24 Tf 72 300 Td (FIRSTPAGE) Tj ET"),
            stream_body("BT /F1 24 Tf 72 300 Td (SECONDPAGE) Tj ET"),
            "<< >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Font << /F1 9 0 R >> >>",
        };
        ByteVec in = raw_pdf(objs);
        Document doc = write_over(in);
        ASSERT_EQ(doc.pages.size(), 2u);
        EXPECT_NEAR(doc.pages[1].w, 400, 0.01);  // nearest box wins
        // An alpha of 128 cannot be written as a plain colour and needs an ExtGState entry in the
        // page's resources. An opaque shape would leave those resources without one, and there
        // would be nothing to leak.
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}, Rgba{255, 0, 255, 128}));
        ByteVec out = export_ok(doc);
        fs::path path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
        EXPECT_NE(page_text(path, 1).find("FIRSTPAGE"), std::string::npos);
        EXPECT_NE(page_text(path, 2).find("SECONDPAGE"), std::string::npos);

        auto q = load(out);
        auto pages = q->getAllPages();
        ASSERT_EQ(pages.size(), 2u);
        QPDFObjectHandle r1 = pages[0].getKey("/Resources");
        QPDFObjectHandle r2 = pages[1].getKey("/Resources");
        ASSERT_TRUE(r1.isDictionary());
        ASSERT_TRUE(r2.isDictionary());
        EXPECT_TRUE(r1.getKey("/Font").getKey("/F1").isDictionary());
        // Page 1 has both the font it inherited and the new graphics state.
        EXPECT_TRUE(r1.getKey("/ExtGState").getKey("/HMGS128_255").isDictionary());
        EXPECT_TRUE(r2.getKey("/Font").getKey("/F1").isDictionary());
        // Page 2 must not see the state. If the export had added it to the dictionary both pages
        // inherit, it would show up here.
        EXPECT_FALSE(r2.hasKey("/ExtGState"));
        // The page boxes are the pages' own now; the root is a plain node.
        EXPECT_TRUE(pages[0].getKey("/MediaBox").isArray());
        QPDFObjectHandle root = q->getRoot().getKey("/Pages");
        // What the pages inherited now stands on the pages. Left on the root as well, it would
        // reach pages that never had it, such as new ones.
        EXPECT_FALSE(root.hasKey("/Resources"));
        EXPECT_FALSE(root.hasKey("/MediaBox"));
    }
}

// A page that already uses names our export would use (a PDF this program
// exported) keeps its own resources under them: ours take other names.
TEST(OverlayResources, NamesOfThePageAreNeverReplaced) {
    ByteVec in = raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /ExtGState 5 0 R >> >>",
        stream_body("/Old gs /HMGS128_255 gs 0 0 1 rg 0 0 10 10 re f"),
        "<< /Old << /Type /ExtGState /ca 0.3 >> /HMGS128_255 << /Type /ExtGState /ca 0.9 >> >>",
    });
    Document doc = write_over(in);
    // The same translucent fill as in the test before, which would take the name /HMGS128_255 if
    // the page did not already use it for an opacity of 0.9.
    doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}, Rgba{255, 0, 255, 128}));
    auto q = load(export_ok(doc));
    QPDFObjectHandle page0 = q->getAllPages()[0];
    QPDFObjectHandle gs = page0.getKey("/Resources").getKey("/ExtGState");
    ASSERT_TRUE(gs.isDictionary());
    EXPECT_NEAR(gs.getKey("/Old").getKey("/ca").getNumericValue(), 0.3, 1e-6);
    EXPECT_NEAR(gs.getKey("/HMGS128_255").getKey("/ca").getNumericValue(), 0.9, 1e-6);
    ASSERT_TRUE(gs.hasKey("/HM2_GS128_255"));
    // The new state holds the shape's own opacity, 128 / 255, about 0.502. Had the old 0.9 been
    // reused, the shape would be drawn too dark.
    EXPECT_NEAR(gs.getKey("/HM2_GS128_255").getKey("/ca").getNumericValue(), 128.0 / 255, 1e-3);
    // The overlay has to call the state by its new name too; a renamed entry with the old name in
    // the stream would pick up the page's 0.9.
    EXPECT_NE(overlay_stream(page0).find("/HM2_GS128_255 gs"), std::string::npos) << overlay_stream(page0);
}

// Writing over a PDF this program exported: its text keeps its own fonts,
// and the new text shows in ours (each under its own resource name). With
// the same names the page's text was drawn with the new subset's glyphs.
TEST(OverlayResources, OurOwnExportWrittenOverKeepsItsText) {
    TempDir dir;
    // The first export comes from a document without a base, and its bytes then serve as the base
    // for the second. The names our export uses are therefore already taken on this page.
    Document first = new_document();
    first.pages[0].objs.push_back(text_obj(first, R{40, 40, 400, 60}, "ORIGINAL WORDS 2026"));
    const ByteVec exported = export_ok(first);
    Document doc = write_over(exported);
    // The new text has letters the first one lacks, and stands lower on the page so that the two
    // do not mix when extracted.
    doc.pages[0].objs.push_back(text_obj(doc, R{40, 300, 400, 60}, "ADDED LATER"));
    const fs::path path = dir.path / "again.pdf";
    ASSERT_TRUE(write_file_atomic(path, export_ok(doc)).ok());
    EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
    const std::string text = page_text(path, 1);
    EXPECT_NE(text.find("ORIGINAL WORDS 2026"), std::string::npos) << text;
    EXPECT_NE(text.find("ADDED LATER"), std::string::npos) << text;
    auto again = load(read_file(path).value());
    QPDFObjectHandle page0 = again->getAllPages()[0];
    QPDFObjectHandle fonts = page0.getKey("/Resources").getKey("/Font");
    ASSERT_TRUE(fonts.isDictionary());
    // The base's font keeps its name and the added one comes in beside it. With one name for both,
    // one of the two texts would be drawn and extracted through the wrong font.
    EXPECT_TRUE(fonts.hasKey("/HMF1"));
    EXPECT_TRUE(fonts.hasKey("/HM2_F1"));
}

// ---- Whole-file behaviour ----------------------------------------------------------

TEST(OverlayFile, BaseBytesUntouchedAndExportIsRepeatable) {
    for (const char* file : {"boxes.pdf", "c-object-streams.pdf"}) {
        SCOPED_TRACE(file);
        ByteVec in = corpus_pdf(file);
        // The expected bytes are copied before anything is opened, so the comparison at the end
        // does not rest on data the export could have reached.
        const ByteVec before = in;
        Document doc = write_over(in);
        doc.pages[1].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        // Pages 2 and 3 now show the same source page with the same object, so the export has to
        // make a second page object for it.
        doc.pages[2] = doc.pages[1];  // a duplicated page, drawn on a copy
        ByteVec a = export_ok(doc);
        ByteVec b = export_ok(doc);
        // Two exports of one document must give the same bytes, so nothing that changes from run
        // to run, such as the time, may get into the file.
        EXPECT_EQ(a, b);
        // The document still holds the base as it was read; the export works on what it parses
        // from these bytes and does not write back to them.
        EXPECT_EQ(**doc.base_pdf, before);
    }
}

// New text shares the page with the old: both extract, on rotated pages too,
// one of them with an inherited rotation.
TEST(OverlayFile, NewTextAndOldTextBothExtract) {
    struct Case {
        const char* file;
        int page;  // 1-based
        const char* old_text;
    } cases[] = {
        {"boxes.pdf", 2, "red rectangle"},
        {"boxes.pdf", 3, "red rectangle"},
        {"rotated.pdf", 14, "Original page 14"},
        {"c-object-streams.pdf", 5, "Potato"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page));
        Document doc = write_over(corpus_pdf(c.file));
        // The box is placed in shown coordinates and is the same in each case, whatever the
        // rotation of the page underneath.
        doc.pages[c.page - 1].objs.push_back(text_obj(doc, R{20, 20, 300, 40}, "HANAMORI 2026"));
        ByteVec out = export_ok(doc);
        fs::path path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
        std::string text = page_text(path, c.page);
        EXPECT_NE(text.find("HANAMORI 2026"), std::string::npos) << text;
        // Both strings are searched, not compared with the whole text, because the order in which
        // old and new text come out depends on their places on the page.
        EXPECT_NE(text.find(c.old_text), std::string::npos) << text;
    }
}

TEST(OverlayFile, MissingOrBrokenPageTreeIsReported) {
    struct Case {
        const char* what;
        std::vector<std::string> objects;
    } cases[] = {
        {"Pages not a reference",
         {"<< /Type /Catalog /Pages << /Type /Pages /Kids [] /Count 0 >> >>"}},
        {"no Pages", {"<< /Type /Catalog >>"}},
        {"catalog not a dictionary", {"42"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened blind, the document names source page 0 although the bytes have no page to offer.
        // The export has to notice the missing tree before it looks for that page.
        Document doc = write_over_blind(raw_pdf(c.objects));
        auto out = build_pdf_bytes(doc, font_registry());
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().text, "PDFのページツリーが見つかりません") << out.error().cause;
    }
}

TEST(OverlayFile, BaseWithoutPagesGetsNewPages) {
    ByteVec in = raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
    });
    // Opening refuses it (nothing to write over); a document that carries it
    // anyway exports its pages as new ones, and none at all is refused.
    EXPECT_FALSE(open_pdf_for_overlay("base.pdf", share_bytes(in), OverlayOpen::OpenCommand).ok());
    // The document is put together by hand, since opening these bytes is refused.
    Document doc;
    doc.next_id = 1;
    doc.base_pdf = share_bytes(in);
    auto none = build_pdf_bytes(doc, font_registry());
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text, "ページが1つもないためPDFを出力できません");
    // A page the user added is exported as a new page; one naming a source
    // page that is not there is refused, not exported blank.
    Page added;
    added.w = A4_W;
    added.h = A4_H;
    added.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
    doc.pages.push_back(added);
    // The second copy asks for source page 0, which this base does not have. The message says page
    // 2 because it counts the document's pages from 1, not those of the base.
    added.bg = BgPdfPage{0};
    doc.pages.push_back(added);
    auto missing = build_pdf_bytes(doc, font_registry());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "背景のPDFページがありません: ページ 2");
    // With the background turned to white, the same document exports: the failure came from that
    // one page and the failed attempt left nothing behind that gets in the way.
    doc.pages[1].bg = BgWhite{};
    ByteVec out = export_ok(doc);
    TempDir dir;
    fs::path path = dir.path / "out.pdf";
    ASSERT_TRUE(write_file_atomic(path, out).ok());
    EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
    auto q = load(out);
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    // Entry 3 of the box is its top edge, which is the height here as the box starts at 0.
    EXPECT_NEAR(pages[0].getKey("/MediaBox").getArrayItem(3).getNumericValue(), A4_H, 0.01);
    EXPECT_TRUE(render(path, 1, dir.path).magenta(30, 25));
}

// The command-line round trip: open-pdf makes a package, export writes over it.
TEST(OverlayFile, CommandLineOpenThenExport) {
    // The build defines the path of the program, so this test runs the tool itself and not the
    // library behind it.
    fs::path cli = HM_CLI_PATH;
    ASSERT_TRUE(fs::exists(cli)) << "the build makes hanamori-cli";
    TempDir dir;
    // The input is passed by its full path, which the program repeats in the message compared
    // below.
    fs::path in = fs::path(HM_CORPUS_DIR) / "pdf" / "fourpages.pdf";
    fs::path pkg = dir.path / "doc.hmly";
    fs::path out = dir.path / "out.pdf";
    std::string said = run_command(quote(cli) + " open-pdf " + quote(in) + " " + quote(pkg)).out;
    EXPECT_EQ(said, "PDFを読み込みました。この上から自由に文字や図形を書き足せます: " +
                        in.string() + "\n");
    ASSERT_TRUE(fs::exists(pkg));
    EXPECT_EQ(run_command(quote(cli) + " export " + quote(pkg) + " " + quote(out) + " >/dev/null 2>&1").exit_code,
              0);
    EXPECT_EQ(run_command("qpdf --check " + quote(out) + " >/dev/null 2>&1").exit_code, 0);
    EXPECT_EQ(run_command("qpdf --show-npages " + quote(out)).out, "4\n");
    // Nothing was added to the package, so the text of a page has to come through opening, saving
    // and export unchanged.
    EXPECT_EQ(page_text(out, 2), page_text(in, 2));

    fs::path png = dir.path / "p.png";
    // The arguments after the file are the page, counted from 0, and the scale.
    EXPECT_EQ(run_command(quote(cli) + " render " + quote(in) + " 0 1.5 " + quote(png) + " >/dev/null").exit_code,
              0);
    // A PNG begins with 8 bytes of signature, then 4 of length and 4 of chunk type, so the width
    // and height are the two big-endian numbers in bytes 16 to 23.
    const std::string png_size = "python3 -c \"import struct,sys;d=open(sys.argv[1],'rb').read(24);"
                                 "print(*struct.unpack('>II',d[16:24]))\" " +
                                 quote(png);
    std::string info = run_command(png_size).out;
    // A page of 612 by 792 points at scale 1.5 gives 918 by 1188 pixels.
    EXPECT_EQ(info, "918 1188\n");
}

// Hostile page trees end in a message or a clean file, never a hang or crash.
TEST(OverlayFile, LoopsAndDanglingReferencesInThePageTree) {
    struct Case {
        const char* what;
        const char* error;  // the message, or "" when a file is written
        std::vector<std::string> objects;
    } cases[] = {
        {"Kids holding their own node",
         "PDFのページツリーが見つかりません",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"}},
        {"Parent chain that loops",
         "",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 4 0 R >>",
          "<< /Type /Page /Parent 2 0 R >>",
          "<< /Type /Pages /Parent 2 0 R /MediaBox [0 0 300 300] /Rotate 90 >>"}},
        {"Contents and Resources pointing at nothing",
         "",
         {"<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 40 0 R"
          " /Resources 41 0 R >>"}},
        {"Pages pointing at nothing", "背景のPDFページがありません: ページ 1", {"<< /Type /Catalog /Pages 9 0 R >>"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The document is built by hand with one page over source page 0, so that each of these
        // trees reaches the export whatever the opening step would make of it.
        Document doc;
        doc.title = "t";
        doc.base_pdf = share_bytes(raw_pdf(c.objects));
        Page p;
        p.w = 200;
        p.h = 200;
        p.bg = BgPdfPage{0};
        p.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        doc.pages.push_back(p);
        auto out = build_pdf_bytes(doc, font_registry());
        // An empty message in the table means that a file is expected.
        if (*c.error) {
            ASSERT_FALSE(out.ok());
            EXPECT_EQ(out.error().text, c.error);
            continue;
        }
        ASSERT_TRUE(out.ok()) << out.error().text << " / " << out.error().cause;
        fs::path path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(path, *out).ok());
        // The input's own dangling references stay as they were: qpdf may
        // warn about them, but finds no error in what was written.
        int rc = run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code;
        // qpdf exits with 0 when it has nothing to report and with 3 when it has only warnings;
        // errors give 2, which fails here.
        EXPECT_TRUE(rc == 0 || rc == 3) << rc;
        // One page in the document gives one page in the file, even where the base's own tree
        // loops.
        EXPECT_EQ(run_command("qpdf --show-npages " + quote(path)).out, "1\n");
    }
}

// The export writes the file as qpdf makes it; the bytes are the same as the
// file made in memory, for a write-over and a new document alike, and a
// failed write leaves nothing behind.
TEST(OverlayExport, TheFileWrittenAsItIsMadeIsTheFileMadeInMemory) {
    TempDir dir("hm_stream_export_");
    struct Case {
        const char* name;
        Document doc;
    };
    // A vector, as the cases are made in a loop and the first one is used again below for the
    // write that fails.
    std::vector<Case> cases;
    for (const char* pdf : {"fourpages.pdf", "c-object-streams.pdf"}) {
        Document d = write_over(corpus_pdf(pdf));
        d.pages[0].objs.push_back(text_obj(d, {40, 40, 300, 60}, "Filled in"));
        cases.push_back({pdf, d});
    }
    Document fresh = new_document();
    fresh.pages[0].objs.push_back(rect_obj(fresh, {10, 10, 100, 50}));
    cases.push_back({"new document", fresh});
    for (const Case& c : cases) {
        // The same name is used for each case, so from the second one on the export has to replace
        // a file that is already there.
        const fs::path out = dir.path / "out.pdf";
        ASSERT_TRUE(export_pdf(c.doc, out, font_registry()).ok()) << c.name;
        Result<ByteVec> written = read_file(out);
        ASSERT_TRUE(written.ok()) << c.name;
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files byte by byte when
        // they differ.
        EXPECT_TRUE(*written == export_ok(c.doc)) << c.name;
        EXPECT_EQ(run_command("qpdf --check " + quote(out.string()) + " >/dev/null").exit_code, 0) << c.name;
    }
    // The folder is never made, so the write must fail at the file and not in building the PDF,
    // which worked for this document just before.
    const fs::path missing = dir.path / "no such folder" / "out.pdf";
    Status st = export_pdf(cases[0].doc, missing, font_registry());
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text, "PDFファイルを書き込めませんでした（ファイルまたはフォルダーが見つかりません）");
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path)) ++left;
    // The one entry is the file from the cases above. A temporary file left by the failed write,
    // or the missing folder made on the way, would bring the count to 2.
    EXPECT_EQ(left, 1u);  // out.pdf only
}
