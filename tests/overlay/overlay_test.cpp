#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdio>
#include <cstdlib>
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
using test_support::quote;
using test_support::run_command;
using test_support::TempDir;

namespace {

const Rgba MAGENTA{255, 0, 255, 255};

Obj rect_obj(Document& doc, R r, Rgba fill = MAGENTA) {
    Obj o;
    o.id = allocate_id(doc);
    o.rect = r;
    Shape s;
    s.fill = fill;
    o.kind = s;
    return o;
}

// The write-over document of these bytes, as the open command makes it.
Document write_over(const ByteVec& pdf) {
    auto doc = open_pdf_for_overlay("base.pdf", share_bytes(pdf), OverlayOpen::OpenCommand);
    EXPECT_TRUE(doc.ok()) << doc.error().text;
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

ByteVec export_ok(const Document& doc) {
    auto out = build_pdf_bytes(doc);
    EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().text + " / " + out.error().cause);
    return out.ok() ? *out : ByteVec{};
}

struct Image {
    int w = 0, h = 0;
    ByteVec rgb;
    bool magenta(int x, int y) const {
        const auto* p = rgb.data() + (std::size_t(y) * w + x) * 3;
        return p[0] > 200 && p[1] < 80 && p[2] > 200;
    }
};

// Page n (1-based) as a viewer shows it, one pixel a point.
Image render(const fs::path& pdf, int n, const fs::path& dir) {
    fs::path stem = dir / ("r" + std::to_string(n));
    std::string cmd = "pdftoppm -r 72 -cropbox -singlefile -f " + std::to_string(n) + " -l " +
                      std::to_string(n) + " " + quote(pdf) + " " + quote(stem) + " 2>/dev/null";
    Image img;
    if (run_command(cmd).exit_code != 0) return img;
    auto ppm = read_file(stem.string() + ".ppm");
    if (!ppm) return img;
    std::string head(ppm->begin(), ppm->begin() + std::min<std::size_t>(ppm->size(), 40));
    int maxv = 0, used = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &img.w, &img.h, &maxv, &used) != 3) return img;
    img.rgb.assign(ppm->begin() + used + 1, ppm->end());
    return img;
}

std::string page_text(const fs::path& pdf, int n) {
    const std::string page = std::to_string(n);
    return run_command("pdftotext -q -f " + page + " -l " + page + " " + quote(pdf) + " -").out;
}

std::shared_ptr<QPDF> load(const ByteVec& bytes) {
    auto pdf = std::make_shared<QPDF>();
    pdf->setSuppressWarnings(true);
    // The buffer must outlive the QPDF: keep a copy alongside it.
    auto keep = std::make_shared<ByteVec>(bytes);
    pdf->processMemoryFile("out.pdf", reinterpret_cast<const char*>(keep->data()), keep->size());
    static std::vector<std::shared_ptr<ByteVec>> alive;
    alive.push_back(keep);
    return pdf;
}

// The data of the page's last content stream: the overlay.
std::string overlay_stream(QPDFObjectHandle page) {
    QPDFObjectHandle c = page.getKey("/Contents");
    if (!c.isArray() || c.getArrayNItems() < 2) return {};
    auto data = c.getArrayItem(c.getArrayNItems() - 1).getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

std::string header_version(const ByteVec& b) {
    std::string head(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 8));
    return head;
}

bool ends_with_xref_stream(const fs::path& pdf) {
    // qpdf names the cross-reference form in its description of the trailer.
    std::string trailer = run_command("qpdf --show-object=trailer " + quote(pdf) + " 2>/dev/null").out;
    return trailer.find("/XRef") != std::string::npos;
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
        ByteVec in = corpus_pdf(c.file);
        Document doc = write_over(in);
        for (Page& page : doc.pages) page.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        ByteVec out = export_ok(doc);
        ASSERT_FALSE(out.empty());
        fs::path in_path = fs::path(HM_CORPUS_DIR) / "pdf" / c.file;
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
            EXPECT_NEAR(img.w, doc.pages[n - 1].w, 1.0);
            EXPECT_NEAR(img.h, doc.pages[n - 1].h, 1.0);
            EXPECT_TRUE(img.magenta(30, 25));
            EXPECT_TRUE(img.magenta(12, 12));
            EXPECT_FALSE(img.magenta(55, 25));
            EXPECT_FALSE(img.magenta(30, 45));
            EXPECT_FALSE(img.magenta(img.w - 30, img.h - 25));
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
        ByteVec in = corpus_pdf(c.file);
        Document doc = write_over(in);
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        ByteVec out = export_ok(doc);
        fs::path out_path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(out_path, out).ok());
        EXPECT_EQ(header_version(out), header_version(in));
        EXPECT_EQ(ends_with_xref_stream(out_path), c.xref_stream);
        EXPECT_EQ(ends_with_xref_stream(fs::path(HM_CORPUS_DIR) / "pdf" / c.file), c.xref_stream);

        auto a = load(in), b = load(out);
        auto pa = a->getAllPages(), pb = b->getAllPages();
        ASSERT_EQ(pa.size(), pb.size());
        for (std::size_t i = 0; i < pa.size(); ++i) {
            QPDFObjectHandle annots_in = pa[i].getKey("/Annots");
            QPDFObjectHandle annots_out = pb[i].getKey("/Annots");
            int n_in = annots_in.isArray() ? annots_in.getArrayNItems() : 0;
            int n_out = annots_out.isArray() ? annots_out.getArrayNItems() : 0;
            EXPECT_EQ(n_out, n_in) << "page " << i + 1;
        }
        QPDFObjectHandle info = b->getTrailer().getKey("/Info");
        ASSERT_TRUE(info.isDictionary());
        EXPECT_EQ(info.getKey("/Producer").getUTF8Value(), "Hanamori Layout");
        EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Hanamori Layout");
        EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "base（書き足し）");
    }
}

TEST(OverlayCorpus, EncryptedFilesAreRefusedAndDamagedOnesReportTheLoadFailure) {
    struct Case {
        const char* file;
        std::string want;  // whole message, or its beginning when it ends in ": "
        ErrorKind kind;
    } cases[] = {
        {"enc-R3-V2.pdf", "暗号化（パスワード保護）されたPDFには書き足せません", ErrorKind::Encrypted},
        {"V4-aes.pdf", "暗号化（パスワード保護）されたPDFには書き足せません", ErrorKind::Encrypted},
        {"20-pages.pdf", "暗号化（パスワード保護）されたPDFには書き足せません", ErrorKind::Encrypted},
        {"issue-1503.pdf", "元PDFを読み込めませんでした: ", ErrorKind::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Document doc = write_over_blind(corpus_pdf(c.file));
        ASSERT_FALSE(doc.pages.empty());
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        auto out = build_pdf_bytes(doc);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, c.kind);
        if (c.want.size() > 2 && c.want.substr(c.want.size() - 2) == ": ") {
            EXPECT_EQ(out.error().text.rfind(c.want, 0), 0u) << out.error().text;
            EXPECT_GT(out.error().text.size(), c.want.size()) << "the cause is named";
        } else {
            EXPECT_EQ(out.error().text, c.want);
        }
    }
    // Half a file, as from a broken download, and bytes that are no PDF.
    ByteVec half = corpus_pdf("c-object-streams.pdf");
    half.resize(half.size() / 2);
    for (const ByteVec& bytes : {half, ByteVec{'n', 'o', 'p', 'e'}}) {
        Document doc = write_over_blind(bytes);
        auto out = build_pdf_bytes(doc);
        if (!out.ok()) {
            EXPECT_EQ(out.error().text.rfind("元PDFを読み込めませんでした: ", 0), 0u)
                << out.error().text;
        }
    }
}

// ---- Placement of the overlay ---------------------------------------------------

TEST(OverlayPlacement, MatrixFollowsBoxAndRotation) {
    struct Case {
        std::string extra;  // page dictionary entries
        float page_h;       // the document page's height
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
        doc.pages[0].h = c.page_h;
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        auto q = load(export_ok(doc));
        auto pages = q->getAllPages();
        ASSERT_EQ(pages.size(), 1u);
        std::string data = overlay_stream(pages[0]);
        EXPECT_EQ(data.rfind("Q\nq " + c.want + " cm\n", 0), 0u) << data;
        EXPECT_EQ(data.substr(data.size() - 2), "Q\n");
    }
}

TEST(OverlayPlacement, ContentsWrapTheOriginalStreams) {
    struct Case {
        std::string contents;  // the page's Contents entry
        std::vector<std::string> extra_objects;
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
        for (const auto& o : c.extra_objects) objs.push_back(o);
        Document doc = write_over(raw_pdf(objs));
        doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        auto q = load(export_ok(doc));
        QPDFObjectHandle page0 = q->getAllPages()[0];
        QPDFObjectHandle contents = page0.getKey("/Contents");
        ASSERT_TRUE(contents.isArray());
        ASSERT_EQ(std::size_t(contents.getArrayNItems()), c.original_count + 2);
        auto first = contents.getArrayItem(0).getStreamData(qpdf_dl_generalized);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(first->getBuffer()), first->getSize()),
                  "q\n");
        EXPECT_FALSE(contents.getArrayItem(0).getDict().hasKey("/Filter"));
        for (std::size_t i = 1; i <= c.original_count; ++i) {
            auto d = contents.getArrayItem(int(i)).getStreamData(qpdf_dl_generalized);
            std::string s(reinterpret_cast<const char*>(d->getBuffer()), d->getSize());
            EXPECT_TRUE(s.find("0 0 1 rg") != std::string::npos ||
                        s.find("0 0 10 10 re f") != std::string::npos)
                << "original " << i << ": " << s;
        }
    }
}

// ---- Page order: deleted, added and duplicated pages ------------------------------

namespace {
ByteVec three_text_pages() {
    auto page = [](int n) {
        return "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(n + 6) + " 0 R >>";
    };
    auto text = [](const char* t) {
        return stream_body(std::string("BT /F1 24 Tf 72 700 Td (") + t + ") Tj ET");
    };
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

TEST(OverlayPages, DeletedAddedAndDuplicatedPages) {
    TempDir dir;
    ByteVec in = three_text_pages();
    Document base = write_over(in);
    ASSERT_EQ(base.pages.size(), 3u);

    struct Case {
        const char* what;
        std::vector<int> order;  // source page index, or -1 for a new white page
        std::vector<std::string> texts;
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
                p.w = 300;
                p.h = 400;
            }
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
            if (c.texts[i].empty())
                EXPECT_EQ(t.find("PAGE"), std::string::npos) << "page " << i + 1;
            else
                EXPECT_NE(t.find(c.texts[i]), std::string::npos) << "page " << i + 1 << ": " << t;
            Image img = render(path, int(i) + 1, dir.path);
            EXPECT_TRUE(img.magenta(30, 25)) << "page " << i + 1;
            // Each page draws once: its own overlay only.
            QPDFObjectHandle contents = pages[i].getKey("/Contents");
            int overlays = 0;
            for (auto& s : contents.isArray() ? contents.getArrayAsVector()
                                               : std::vector<QPDFObjectHandle>{contents}) {
                auto d = s.getStreamData(qpdf_dl_generalized);
                std::string data(reinterpret_cast<const char*>(d->getBuffer()), d->getSize());
                if (data.find("1 0 1 rg") != std::string::npos) ++overlays;
            }
            EXPECT_EQ(overlays, 1) << "page " << i + 1;
            if (c.order[i] < 0) {
                QPDFObjectHandle box = pages[i].getKey("/MediaBox");
                ASSERT_TRUE(box.isArray());
                EXPECT_EQ(box.getArrayItem(2).getNumericValue(), 300);
                EXPECT_EQ(box.getArrayItem(3).getNumericValue(), 400);
            }
            EXPECT_TRUE(pages[i].getKey("/Parent").isDictionary());
        }
        // Distinct page objects, all direct kids of one root.
        for (std::size_t i = 0; i < pages.size(); ++i)
            for (std::size_t k = i + 1; k < pages.size(); ++k)
                EXPECT_NE(pages[i].getObjGen(), pages[k].getObjGen());
        QPDFObjectHandle root = q->getRoot().getKey("/Pages");
        EXPECT_EQ(root.getKey("/Count").getIntValue(), static_cast<long long>(c.order.size()));
        EXPECT_EQ(root.getKey("/Kids").getArrayNItems(), static_cast<int>(c.order.size()));
        if (!c.absent.empty()) {
            // Gone from the file, not just from the page tree.
            std::string all = run_command("qpdf --qdf --object-streams=disable " + quote(path) + " -").out;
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
        EXPECT_TRUE(r1.getKey("/ExtGState").getKey("/HMGS128_255").isDictionary());
        EXPECT_TRUE(r2.getKey("/Font").getKey("/F1").isDictionary());
        EXPECT_FALSE(r2.hasKey("/ExtGState"));
        // The page boxes are the pages' own now; the root is a plain node.
        EXPECT_TRUE(pages[0].getKey("/MediaBox").isArray());
        QPDFObjectHandle root = q->getRoot().getKey("/Pages");
        EXPECT_FALSE(root.hasKey("/Resources"));
        EXPECT_FALSE(root.hasKey("/MediaBox"));
    }
}

TEST(OverlayResources, SameNamesAreReplacedAndOthersKept) {
    // The page already has a graphics state under the name the export uses.
    ByteVec in = raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /ExtGState 5 0 R >> >>",
        stream_body("/Old gs 0 0 1 rg 0 0 10 10 re f"),
        "<< /Old << /Type /ExtGState /ca 0.3 >> /HMGS128_255 << /Type /ExtGState /ca 0.9 >> >>",
    });
    Document doc = write_over(in);
    doc.pages[0].objs.push_back(rect_obj(doc, {10, 10, 40, 30}, Rgba{255, 0, 255, 128}));
    auto q = load(export_ok(doc));
    QPDFObjectHandle page0 = q->getAllPages()[0];
    QPDFObjectHandle gs = page0.getKey("/Resources").getKey("/ExtGState");
    ASSERT_TRUE(gs.isDictionary());
    EXPECT_NEAR(gs.getKey("/Old").getKey("/ca").getNumericValue(), 0.3, 1e-6);
    EXPECT_NEAR(gs.getKey("/HMGS128_255").getKey("/ca").getNumericValue(), 128.0 / 255, 1e-3);
}

// ---- Whole-file behaviour ----------------------------------------------------------

TEST(OverlayFile, BaseBytesUntouchedAndExportIsRepeatable) {
    for (const char* file : {"boxes.pdf", "c-object-streams.pdf"}) {
        SCOPED_TRACE(file);
        ByteVec in = corpus_pdf(file);
        const ByteVec before = in;
        Document doc = write_over(in);
        doc.pages[1].objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        doc.pages[2] = doc.pages[1];  // a duplicated page, drawn on a copy
        ByteVec a = export_ok(doc);
        ByteVec b = export_ok(doc);
        EXPECT_EQ(a, b);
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
        Obj o;
        o.id = allocate_id(doc);
        o.rect = R{20, 20, 300, 40};
        TextBox t;
        t.text = "HANAMORI 2026";
        t.font = "DejaVu Sans";
        o.kind = t;
        doc.pages[c.page - 1].objs.push_back(o);
        ByteVec out = export_ok(doc);
        fs::path path = dir.path / "out.pdf";
        ASSERT_TRUE(write_file_atomic(path, out).ok());
        EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
        std::string text = page_text(path, c.page);
        EXPECT_NE(text.find("HANAMORI 2026"), std::string::npos) << text;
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
        Document doc = write_over_blind(raw_pdf(c.objects));
        auto out = build_pdf_bytes(doc);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().text, "PDFのページツリーが見つかりません") << out.error().cause;
    }
}

TEST(OverlayFile, BaseWithoutPagesGetsNewPages) {
    ByteVec in = raw_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>",
    });
    Document doc = write_over(in);
    EXPECT_TRUE(doc.pages.empty());
    // A page the user added, and one naming a source page that is not there.
    Page added;
    added.w = A4_W;
    added.h = A4_H;
    added.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
    doc.pages.push_back(added);
    added.bg = BgPdfPage{0};
    doc.pages.push_back(added);
    ByteVec out = export_ok(doc);
    TempDir dir;
    fs::path path = dir.path / "out.pdf";
    ASSERT_TRUE(write_file_atomic(path, out).ok());
    EXPECT_EQ(run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code, 0);
    auto q = load(out);
    auto pages = q->getAllPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NEAR(pages[0].getKey("/MediaBox").getArrayItem(3).getNumericValue(), A4_H, 0.01);
    EXPECT_TRUE(render(path, 1, dir.path).magenta(30, 25));
}

// The command-line round trip: open-pdf makes a package, export writes over it.
TEST(OverlayFile, CommandLineOpenThenExport) {
    fs::path cli = HM_CLI_PATH;
    ASSERT_TRUE(fs::exists(cli)) << "the build makes hanamori-cli";
    TempDir dir;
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
    EXPECT_EQ(page_text(out, 2), page_text(in, 2));

    fs::path png = dir.path / "p.png";
    EXPECT_EQ(run_command(quote(cli) + " render " + quote(in) + " 0 1.5 " + quote(png) + " >/dev/null").exit_code,
              0);
    const std::string png_size = "python3 -c \"import struct,sys;d=open(sys.argv[1],'rb').read(24);"
                                 "print(*struct.unpack('>II',d[16:24]))\" " +
                                 quote(png);
    std::string info = run_command(png_size).out;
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
        {"Pages pointing at nothing", "", {"<< /Type /Catalog /Pages 9 0 R >>"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.title = "t";
        doc.base_pdf = share_bytes(raw_pdf(c.objects));
        Page p;
        p.w = 200;
        p.h = 200;
        p.bg = BgPdfPage{0};
        p.objs.push_back(rect_obj(doc, {10, 10, 40, 30}));
        doc.pages.push_back(p);
        auto out = build_pdf_bytes(doc);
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
        EXPECT_TRUE(rc == 0 || rc == 3) << rc;
        EXPECT_EQ(run_command("qpdf --show-npages " + quote(path)).out, "1\n");
    }
}
