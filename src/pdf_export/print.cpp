/*
 * Turns a document into a print-ready PDF in which each page sits inside a larger media box with
 * bleed and trim marks, and the file declares itself PDF/X-4. Two routes meet in add_print_page: a
 * document without a base PDF starts from an empty QPDF, while one with a base PDF is first
 * exported without its objects, reopened, and its pages are placed as forms. One ExportContext
 * runs through a whole export and gathers pages and resources, so the document-wide steps (fonts,
 * page tree, declaration) come after the last page and serialization comes last. Failures travel
 * as Status or Result, and the entry points that build turn exceptions into the same errors.
 */
#include "pdf_export/print.h"

#include "base/bytes.h"
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <new>
#include <variant>

#include "pdf_export/font_license.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/overlay.h"
#include "pdf_export/pdf_objects.h"
#include "pdf_export/writer.h"
#include "platform/files.h"

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

// Both names are kept without the leading slash; the places that use them as PDF names add it.
const std::string kRegistration = "HMReg";  // colour space resource of the marks
const std::string kSourcePage = "HMPage";   // the source page as a form

// What every page of one print file shares.
struct PrintShared {
    QOH srgb;          // [/ICCBased <sRGB stream>]
    QOH registration;  // [/Separation /All /DeviceCMYK <tint>]
};

// Takes two opposite corners, not a corner and a size: a 100 × 50 box at (10, 20) is
// rect_array(10, 20, 110, 70).
QOH rect_array(float x0, float y0, float x1, float y1) {
    return QOH::newArray({pdf_real(x0), pdf_real(y0), pdf_real(x1), pdf_real(y1)});
}

// The profiles never change: each is compressed once per process, not once
// per export (at best compression that took longer than the whole rest of
// an export).
const std::string& compressed_profile(bool cmyk) {
    // When compression does not pay, the raw bytes are kept, so the result has the length of the
    // profile itself; icc_stream relies on that.
    auto make = [](ByteSpan p) {
        const std::string_view raw(reinterpret_cast<const char*>(p.data()), p.size());
        return compress_if_smaller(raw).value_or(std::string(raw));
    };
    // Function-local statics are initialised on the first call, once even with several threads.
    // That first call prepares both profiles, whichever one was asked for, and the returned
    // reference stays valid until the process ends.
    static const std::string srgb = make(srgb_profile());
    static const std::string output = make(cmyk_output_profile());
    return cmyk ? output : srgb;
}

QOH icc_stream(QPDF& pdf, bool cmyk) {
    const ByteSpan raw = cmyk ? cmyk_output_profile() : srgb_profile();
    const std::string& data = compressed_profile(cmyk);
    QOH dict = QOH::newDictionary();
    // /N is the number of colour components and has to agree with the profile: 4 for the CMYK
    // output profile, 3 for sRGB.
    dict.replaceKey("/N", QOH::newInteger(cmyk ? 4 : 3));
    // A length different from the raw profile's means the data was compressed, and only then may
    // the stream name a filter. With equal lengths the bytes are the profile itself, and a
    // /FlateDecode entry would make it unreadable.
    if (data.size() != raw.size()) dict.replaceKey("/Filter", QOH::newName("/FlateDecode"));
    return make_stream(pdf, data, dict, false);
}

// Both colour spaces are made indirect, so the pages refer to one copy instead of each carrying
// its own. They belong to this QPDF and have to be made anew for every export.
PrintShared make_shared_objects(QPDF& pdf) {
    PrintShared s;
    s.srgb = pdf.makeIndirectObject(
        QOH::newArray({QOH::newName("/ICCBased"), icc_stream(pdf, false)}));
    // The tint transform for devices without a real All separation. With exponent 1 it runs
    // straight from C0 to C1: a tint of 0.5 gives 0.5 in each of the four inks, and a tint of 1
    // gives all four in full.
    QOH tint = QOH::newDictionary();
    tint.replaceKey("/FunctionType", QOH::newInteger(2));
    tint.replaceKey("/Domain", QOH::newArray({QOH::newInteger(0), QOH::newInteger(1)}));
    tint.replaceKey("/C0", QOH::newArray({QOH::newInteger(0), QOH::newInteger(0), QOH::newInteger(0), QOH::newInteger(0)}));
    tint.replaceKey("/C1", QOH::newArray({QOH::newInteger(1), QOH::newInteger(1), QOH::newInteger(1), QOH::newInteger(1)}));
    tint.replaceKey("/N", QOH::newInteger(1));
    s.registration = pdf.makeIndirectObject(QOH::newArray(
        {QOH::newName("/Separation"), QOH::newName("/All"), QOH::newName("/DeviceCMYK"), pdf.makeIndirectObject(tint)}));
    return s;
}

// Objects drawn in runs: each run is one call of the page-content builder
// inside q … Q (the text render mode a run sets ends with it); a picture
// scaled into the bleed is a run of its own inside its clip.
Status draw_items(ExportContext& ctx, const Page& page, const std::vector<PrintItem>& items,
                  std::string& out, PageResourceUse& use) {
    // Holds the objects waiting to be drawn. It needs the size of the real page because the
    // content builder gets this page in its place.
    Page run;
    run.w = page.w;
    run.h = page.h;
    // Writes the waiting objects as one q … Q block and empties the run; an empty run writes
    // nothing. When the builder fails, `out` is left with an open q, so the caller has to drop the
    // content, as add_print_page does by returning.
    auto flush = [&](const std::optional<R>& clip) -> Status {
        if (run.objs.empty()) return {};
        out += "q\n";
        // The clip has y running down from the top, while PDF has it running up from the bottom,
        // so the lower edge becomes page.h - (y + h). On a page 800 high, a clip with y = -8 and h
        // = 108 starts at 800 - 100 = 700 and reaches 808, which is 8 past the top edge.
        if (clip)
            out += format_pdf_number(clip->x) + " " + format_pdf_number(page.h - (clip->y + clip->h)) + " " +
                   format_pdf_number(clip->w) + " " + format_pdf_number(clip->h) + " re W n\n";
        if (Status st = build_page_content(ctx, run, out, use); !st) return st;
        out += "Q\n";
        run.objs.clear();
        return {};
    };
    for (const PrintItem& item : items) {
        if (item.clip) {
            // Whatever came before the clipped item has to be written first. That keeps the
            // stacking order and keeps those objects out of this item's clip.
            if (Status st = flush(std::nullopt); !st) return st;
            run.objs.push_back(item.obj);
            if (Status st = flush(item.clip); !st) return st;
        } else {
            run.objs.push_back(item.obj);
        }
    }
    // Objects after the last clipped item are still waiting here; without this flush they would be
    // missing from the page.
    return flush(std::nullopt);
}

// The image table in the context serves the whole export, so an image counts only if this page's
// use lists its resource name. A soft mask means blending, which makes add_print_page give the
// page a transparency group.
bool has_soft_mask_image(const ExportContext& ctx, const PageResourceUse& use) {
    for (const auto& [key, im] : ctx.images) {
        QOH object = im.object;
        if (use.images.count(im.resource_name) && object.isStream() && object.getDict().hasKey("/SMask"))
            return true;
    }
    return false;
}

// A page box as Poppler reads it: an array of exactly four numbers.
bool readable_box(QOH box) {
    if (!box.isArray() || box.getArrayNItems() != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!box.getArrayItem(i).isNumber()) return false;
    return true;
}

// Poppler passes over a page box it cannot read: a CropBox or TrimBox so
// written is as good as absent, and an unreadable MediaBox stands for the
// size the page was opened with (the document page's, unrotated). Without
// this the page's form would have bounds nothing can be placed in.
void mend_page_boxes(QOH page, const Page& shown) {
    if (!page.isDictionary()) return;
    for (const char* key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"})
        if (page.hasKey(key) && !readable_box(page.getKey(key))) page.removeKey(key);
    // A good MediaBox ends the work here; the size is rebuilt only when the box is missing or
    // unreadable.
    if (readable_box(page.getKey("/MediaBox"))) return;
    QOH rotate = page.getKey("/Rotate");
    // C++ keeps the sign of a remainder, so 360 is added and the remainder taken again: -90
    // becomes -90, then 270, and 450 becomes 90. A missing or non-integer /Rotate counts as 0.
    const long long r = rotate.isInteger() ? ((rotate.getIntValue() % 360) + 360) % 360 : 0;
    const bool turned = r == 90 || r == 270;
    // The shown size already includes the turn, while a MediaBox is written before it, so a
    // quarter turn swaps the sides. A page shown as 842 × 595 with /Rotate 90 gets the box 0 0 595
    // 842.
    page.replaceKey("/MediaBox", rect_array(0, 0, turned ? shown.h : shown.w, turned ? shown.w : shown.h));
}

// The source page as a form, with sRGB standing in for its DeviceRGB; null
// when the page is not a dictionary.
QOH source_form(QPDF& pdf, QOH page, const PrintShared& shared, bool& transparent) {
    if (!page.isDictionary()) return {};
    QPDFPageObjectHelper helper(page);
    // Passing true makes qpdf put the page's /Rotate and /UserUnit into the form's matrix, so the
    // form appears the way the page is shown.
    QOH form = helper.getFormXObjectForPage(true);
    if (!form.isStream()) return {};
    QOH dict = form.getDict();
    QOH old_res = dict.getKey("/Resources");
    // The resources and their colour spaces are copied one level deep before anything is added.
    // The source dictionaries may be shared with other pages, and writing into them would change
    // those pages too.
    QOH res = QOH::newDictionary();
    if (old_res.isDictionary())
        for (const auto& key : old_res.getKeys()) res.replaceKey(key, old_res.getKey(key));
    QOH spaces = QOH::newDictionary();
    QOH old_spaces = res.getKey("/ColorSpace");
    if (old_spaces.isDictionary())
        for (const auto& key : old_spaces.getKeys()) spaces.replaceKey(key, old_spaces.getKey(key));
    // A page that brings its own /DefaultRGB keeps it; only pages without one get sRGB.
    if (!spaces.hasKey("/DefaultRGB")) spaces.replaceKey("/DefaultRGB", shared.srgb);
    res.replaceKey("/ColorSpace", spaces);
    dict.replaceKey("/Resources", res);
    QOH gs = res.getKey("/ExtGState");
    // A cautious test: a /Group on the page or any graphics state in its resources counts as
    // transparent, without looking at what the state sets. Being wrong costs only an unneeded
    // group. The early returns above leave `transparent` as the caller set it.
    transparent = page.hasKey("/Group") || (gs.isDictionary() && !gs.getKeys().empty());
    (void)pdf;
    return form;
}

// One print page: the content inside the trim translated by the margin and
// clipped to the bleed box, then the marks; the boxes; the resources.
Status add_print_page(ExportContext& ctx, const PrintShared& shared, const Page& page, QOH source_page) {
    const float m = kMarkMargin, b = kBleed, W = page.w, H = page.h;
    PageResourceUse use;
    // From here to the closing Q the origin is the lower-left corner of the trim, so the page's
    // own coordinates apply and the bleed lies at negative values and beyond W and H.
    std::string content = "q 1 0 0 1 " + format_pdf_number(m) + " " + format_pdf_number(m) + " cm\n";
    content += format_pdf_number(-b) + " " + format_pdf_number(-b) + " " + format_pdf_number(W + 2 * b) + " " +
               format_pdf_number(H + 2 * b) + " re W n\n";

    if (const auto* bg = std::get_if<BgColor>(&page.bg); bg && bg->gradient) {
        // The gradient is given the whole bleed box to fill as well as the page, so the colour
        // runs on past the trim.
        write_background(ctx, use, *bg, page, -b, -b, W + 2 * b, H + 2 * b, content);
    } else if (bg) {
        // Colour channels run from 0 to 255 in the model and from 0 to 1 in PDF: 51 becomes 0.2.
        // The rectangle is the bleed box, so a cut slightly off the trim shows no white edge.
        std::string lines = format_pdf_number(bg->color.r / 255.0f) + " " + format_pdf_number(bg->color.g / 255.0f) +
                            " " + format_pdf_number(bg->color.b / 255.0f) + " rg\n";
        lines += format_pdf_number(-b) + " " + format_pdf_number(-b) + " " + format_pdf_number(W + 2 * b) + " " +
                 format_pdf_number(H + 2 * b) + " re\nf\n";
        if (bg->color.a == 255) {
            content += lines;
        } else {
            // The alpha state is set inside its own q … Q; otherwise everything drawn afterwards
            // would be translucent too.
            content += "q /" + use_gstate(ctx, {bg->color.a, 255}, use) + " gs\n" + lines + "Q\n";
        }
    }

    bool source_transparent = false;
    QOH form;
    // The form is made only if the caller passed a page and the model still uses a PDF page as
    // this page's background. New documents pass an uninitialized handle. If source_form returns
    // nothing, `form` stays uninitialized and both blocks that use it are skipped.
    if (source_page.isInitialized() && std::holds_alternative<BgPdfPage>(page.bg))
        form = source_form(*ctx.pdf, source_page, shared, source_transparent);
    if (form.isInitialized()) {
        // The source page fills the trim and is cut there: bleed comes only
        // from our own objects and backgrounds.
        QOH probe = QOH::newDictionary();
        // This dictionary never enters the file. It only gives the helper a page to work from,
        // since the placement call is a method of a page helper.
        probe.replaceKey("/MediaBox", rect_array(0, 0, W, H));
        QPDFPageObjectHelper target(probe);
        content += "q 0 0 " + format_pdf_number(W) + " " + format_pdf_number(H) + " re W n\n";
        // The last two flags let the form shrink or grow to fit the trim rectangle; qpdf keeps its
        // proportions and centres it.
        content += target.placeFormXObject(form, "/" + kSourcePage, QOH::Rectangle(0, 0, W, H), false, true, true);
        content += "Q\n";
    }

    Page objects_only = page;
    objects_only.bg = BgWhite{};
    // `use` is filled while the content is written. The resource dictionary below can only be made
    // once all drawing is done, or names used in the content would be undefined.
    if (Status st = draw_items(ctx, objects_only, bleed_items(page, b), content, use); !st) return st;
    // Ends the shift and the clip to the bleed box. The marks must follow this Q: they are given
    // in media box coordinates and lie outside the bleed, where the clip would remove them.
    content += "Q\n";
    content += trim_marks(W, H, m, kRegistration);

    QOH resources = resource_dictionary(ctx, use);
    if (form.isInitialized()) {
        // The form joins an /XObject dictionary that may already hold the page's pictures; a new
        // one is made only if there is none.
        QOH xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) xobjects = QOH::newDictionary();
        xobjects.replaceKey("/" + kSourcePage, form);
        resources.replaceKey("/XObject", xobjects);
    }
    QOH spaces = QOH::newDictionary();
    // Makes viewers and printers read the plain RGB colours in the content as sRGB. PDF/X does not
    // accept device RGB beside a CMYK output intent.
    spaces.replaceKey("/DefaultRGB", shared.srgb);
    spaces.replaceKey("/" + kRegistration, shared.registration);
    resources.replaceKey("/ColorSpace", spaces);

    // The content is moved away here, so nothing may be added to it after this line.
    QOH stream = make_stream(*ctx.pdf, std::move(content), QOH::newDictionary(), true);
    QOH d = QOH::newDictionary();
    d.replaceKey("/Type", QOH::newName("/Page"));
    d.replaceKey("/Parent", ctx.root);
    const QOH media = rect_array(0, 0, W + 2 * m, H + 2 * m);
    d.replaceKey("/MediaBox", media);
    d.replaceKey("/CropBox", media);
    // With the margin of 42 and bleed of 8.50394, a 595 × 842 page gets a media box of 679 × 926,
    // a trim box from (42, 42) to (637, 884) and a bleed box from about (33.5, 33.5) to (645.5,
    // 892.5). Each box lies inside the one before it in the order media, bleed, trim.
    d.replaceKey("/BleedBox", rect_array(m - b, m - b, m + W + b, m + H + b));
    d.replaceKey("/TrimBox", rect_array(m, m, m + W, m + H));
    d.replaceKey("/Contents", stream);
    d.replaceKey("/Resources", resources);
    if (!use.alphas.empty() || has_soft_mask_image(ctx, use) || source_transparent) {
        // Blending happens in sRGB, not in whatever the viewer picks.
        QOH group = QOH::newDictionary();
        group.replaceKey("/Type", QOH::newName("/Group"));
        group.replaceKey("/S", QOH::newName("/Transparency"));
        group.replaceKey("/CS", shared.srgb);
        d.replaceKey("/Group", group);
    }
    // The position in ctx.kids is the page order, so pages have to be added in document order.
    ctx.kids.push_back(ctx.pdf->makeIndirectObject(d));
    return {};
}

// ---- Document-level declaration --------------------------------------------

std::tm utc(std::time_t t) {
    std::tm tm{};
#ifdef _WIN32
    // The two platforms take the same arguments in opposite order. Both forms write into our own
    // struct instead of a shared static buffer, so exports on several threads do not disturb each
    // other.
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    return tm;
}

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// tm counts years from 1900 and months from 0, hence the additions. 5 March 2024, 07:09:00 gives
// D:20240305070900+00'00'. The fixed zero offset is right only for a time that came through utc().
std::string pdf_date(const std::tm& t) {
    return "D:" + std::to_string(t.tm_year + 1900) + two(t.tm_mon + 1) + two(t.tm_mday) + two(t.tm_hour) +
           two(t.tm_min) + two(t.tm_sec) + "+00'00'";
}

// The same moment as pdf_date in the form XMP uses: 2024-03-05T07:09:00+00:00.
std::string xmp_date(const std::tm& t) {
    return std::to_string(t.tm_year + 1900) + "-" + two(t.tm_mon + 1) + "-" + two(t.tm_mday) + "T" + two(t.tm_hour) +
           ":" + two(t.tm_min) + ":" + two(t.tm_sec) + "+00:00";
}

// Works byte by byte. Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters survive,
// and a title such as A<B & C becomes A&lt;B &amp; C.
std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // The cast to unsigned char matters: where char is signed, UTF-8 bytes are negative
            // and would be dropped as control characters.
            default:
                // Control characters other than tab and line breaks are not XML.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
                out += c;
        }
    }
    return out;
}

// A UUID-shaped identifier from the title and the time, so the same export
// twice gives the same file.
std::string document_uuid(const std::string& title, std::time_t t) {
    // Two 64-bit hashes run over the same bytes with different starts and different steps, giving
    // 128 bits together. Unsigned overflow wraps, so the result is the same on every platform.
    std::uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull * 7;
    const std::string seed = title + "#" + std::to_string(static_cast<long long>(t));
    for (unsigned char c : seed) {
        h1 = (h1 ^ c) * 1099511628211ull;
        h2 = (h2 ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    std::string hex;
    for (std::uint64_t h : {h1, h2}) {
        // Each hash is written as its upper and then its lower 32 bits, 8 digits at a time, which
        // makes the 32 digits that the cut into 8-4-4-4-12 below needs.
        append_hex(hex, static_cast<std::uint32_t>(h >> 32), 8);
        append_hex(hex, static_cast<std::uint32_t>(h), 8);
    }
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

// Only the title comes from the user, so only it is escaped; the date and the identifier consist
// of digits, letters and plain punctuation. The date and the identifier both derive from `t`,
// which keeps the output repeatable.
std::string xmp_packet(const std::string& title, std::time_t t) {
    const std::tm tm = utc(t);
    const std::string date = xmp_date(tm), id = "uuid:" + document_uuid(title, t);
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\"\n"
           " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
           " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
           " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
           " xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">\n"
           "<dc:format>application/pdf</dc:format>\n"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xml_escaped(title) + "</rdf:li></rdf:Alt></dc:title>\n"
           "<xmp:CreateDate>" + date + "</xmp:CreateDate>\n"
           "<xmp:ModifyDate>" + date + "</xmp:ModifyDate>\n"
           "<xmp:MetadataDate>" + date + "</xmp:MetadataDate>\n"
           "<xmp:CreatorTool>Hanamori Layout</xmp:CreatorTool>\n"
           "<pdf:Producer>Hanamori Layout</pdf:Producer>\n"
           "<pdf:Trapped>False</pdf:Trapped>\n"
           "<xmpMM:DocumentID>" + id + "</xmpMM:DocumentID>\n"
           "<xmpMM:InstanceID>" + id + "</xmpMM:InstanceID>\n"
           "<xmpMM:VersionID>1</xmpMM:VersionID>\n"
           "<xmpMM:RenditionClass>default</xmpMM:RenditionClass>\n"
           "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>\n"
           "</rdf:Description>\n"
           "</rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// Output intent, metadata and information: what makes the file PDF/X-4.
void declare_pdfx(ExportContext& ctx, QOH catalog, const std::string& title, std::time_t t) {
    QPDF& pdf = *ctx.pdf;
    QOH intent = QOH::newDictionary();
    intent.replaceKey("/Type", QOH::newName("/OutputIntent"));
    intent.replaceKey("/S", QOH::newName("/GTS_PDFX"));
    intent.replaceKey("/OutputConditionIdentifier", QOH::newString("FOGRA39"));
    intent.replaceKey("/OutputCondition", QOH::newString("Offset printing, coated paper (ISO 12647-2:2004/Amd 1)"));
    intent.replaceKey("/RegistryName", QOH::newString("http://www.color.org"));
    intent.replaceKey("/Info", QOH::newString("Coated FOGRA39 (ISO 12647-2:2004)"));
    // The CMYK profile is embedded in the file itself, so the printing condition can be used
    // without looking it up by name.
    intent.replaceKey("/DestOutputProfile", icc_stream(pdf, true));
    catalog.replaceKey("/OutputIntents", QOH::newArray({pdf.makeIndirectObject(intent)}));

    QOH meta = QOH::newDictionary();
    meta.replaceKey("/Type", QOH::newName("/Metadata"));
    meta.replaceKey("/Subtype", QOH::newName("/XML"));
    catalog.replaceKey("/Metadata", make_stream(pdf, xmp_packet(title, t), meta, false));

    QOH info = make_info_dictionary(ctx, title);
    const std::string date = pdf_date(utc(t));
    info.replaceKey("/CreationDate", QOH::newString(date));
    info.replaceKey("/ModDate", QOH::newString(date));
    info.replaceKey("/Trapped", QOH::newName("/False"));
    info.replaceKey("/GTS_PDFXVersion", QOH::newString("PDF/X-4"));
    // Set as the trailer's /Info, this takes the place of any information dictionary the file had,
    // which matters when the QPDF was read from a base PDF.
    pdf.getTrailer().replaceKey("/Info", info);
}

// ---- The two starts ------------------------------------------------------------

Status finish_objects(ExportContext& ctx, QOH catalog, const Document& doc, const PrintOptions& options) {
    if (Status st = check_font_embedding(ctx); !st) return st;
    if (Status st = embed_fonts(ctx); !st) return st;
    finish_page_tree(ctx);
    // Without a time in the options the clock is read, and two exports of the same document then
    // differ in dates and identifiers.
    declare_pdfx(ctx, catalog, doc.title, options.time.value_or(std::time(nullptr)));
    return {};
}

Result<ByteVec> serialize_print(QPDF& pdf) {
    try {
        return serialize_pdf(pdf, PdfOutputForm{"1.6", 0, true, false});
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

// The ending for documents with a base PDF. New documents call the two steps apart, because
// build_print_objects needs the result of the first without the second.
Result<ByteVec> finish(ExportContext& ctx, QOH catalog, const Document& doc, const PrintOptions& options) {
    if (Status st = finish_objects(ctx, catalog, doc, options); !st) return st.error();
    return serialize_print(*ctx.pdf);
}

Result<std::shared_ptr<QPDF>> build_new_objects(const Document& doc, const FontRegistry& fonts,
                                                const PrintOptions& options) {
    // An empty text means no problem was found; otherwise the text itself becomes the error
    // message.
    if (std::string why = missing_background_problem(doc, 0); !why.empty()) return make_error(ErrorKind::Damaged, why);
    ExportContext ctx = new_export_context(doc, fonts);
    const PrintShared shared = make_shared_objects(*ctx.pdf);
    for (const Page& page : doc.pages)
        if (Status st = add_print_page(ctx, shared, page, QOH()); !st) return st.error();
    QOH catalog = QOH::newDictionary();
    catalog.replaceKey("/Type", QOH::newName("/Catalog"));
    catalog.replaceKey("/Pages", ctx.root);
    // The catalog must be an indirect object for the trailer to point to. It is read back below so
    // that finish_objects changes the object in the file.
    ctx.pdf->getTrailer().replaceKey("/Root", ctx.pdf->makeIndirectObject(catalog));
    if (Status st = finish_objects(ctx, ctx.pdf->getTrailer().getKey("/Root"), doc, options); !st) return st.error();
    // The shared pointer keeps the objects alive after the context is gone.
    return ctx.pdf;
}

Result<ByteVec> build_new(const Document& doc, const FontRegistry& fonts, const PrintOptions& options) {
    Result<std::shared_ptr<QPDF>> objects = build_new_objects(doc, fonts, options);
    if (!objects) return objects.error();
    return serialize_print(**objects);
}

// The write-over export without our objects gives the source pages in the
// document's order (loading, refusing and flattening as it does); each is
// then placed, as a form, inside the trim of a print page.
Result<ByteVec> build_over_base(const Document& doc, const FontRegistry& fonts, const PrintOptions& options,
                                ExportNotes& notes) {
    // A copy with the same pages and backgrounds but no objects. Our objects are drawn later by
    // add_print_page; leaving them here would print them twice, once as part of the source form.
    Document bare;
    bare.title = doc.title;
    bare.base_pdf = doc.base_pdf;
    bare.next_id = doc.next_id;
    bare.pages = doc.pages;
    for (Page& p : bare.pages) p.objs.clear();
    Result<ByteVec> base = build_overlay_pdf(bare, fonts, &notes);
    if (!base) return base.error();

    ExportContext ctx;
    ctx.doc = &doc;
    ctx.fonts_registry = &fonts;
    ctx.pdf = std::make_shared<QPDF>();
    QPDF& pdf = *ctx.pdf;
    pdf.setSuppressWarnings(true);
    // qpdf reads from this buffer without copying it and fetches objects when they are needed, so
    // `base` has to outlive the QPDF. It does: it is declared before ctx, and the file is
    // serialized before this function returns.
    pdf.processMemoryFile("base.pdf", reinterpret_cast<const char*>(base->data()), base->size());
    QOH catalog = pdf.getTrailer().getKey("/Root");
    ctx.root = catalog.getKey("/Pages");
    // A copy of the list, taken while the tree still holds the source pages. Below, sources[i] is
    // paired with doc.pages[i], so unequal counts end the export instead of pairing the wrong
    // pages.
    const std::vector<QOH> sources = pdf.getAllPages();
    if (!ctx.root.isIndirect() || sources.size() != doc.pages.size())
        return make_error(ErrorKind::Damaged, "PDFのページツリーが見つかりません");

    // PDF/X allows neither forms nor annotations (the print pages take
    // none of the source pages' annotations).
    strip_active_content(pdf, StripFor::Print, notes);

    const PrintShared shared = make_shared_objects(pdf);
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        // The boxes are mended before add_print_page turns the page into a form, because the form
        // takes its bounds from them.
        mend_page_boxes(sources[i], doc.pages[i]);
        if (Status st = add_print_page(ctx, shared, doc.pages[i], sources[i]); !st) return st.error();
    }
    return finish(ctx, catalog, doc, options);
}

}  // namespace

// Calls itself with a simplified copy until nothing is hidden and no groups remain, so the checks
// and the build see only plain, visible objects. Hidden objects go first, then groups are opened.
// Each copy lives until the inner call returns.
Result<ByteVec> build_print_pdf_bytes(const Document& doc, const FontRegistry& fonts, const PrintOptions& options,
                                      ExportNotes* notes) {
    // The object layer reports trouble by throwing; nothing may escape.
    try {
        // Hidden objects are never printed.
        if (std::optional<Document> shown = without_hidden(doc))
            return build_print_pdf_bytes(*shown, fonts, options, notes);
        // Every export sees a group as its children, each an object of the page.
        if (has_groups(doc)) return build_print_pdf_bytes(flattened(doc), fonts, options, notes);
        if (Status st = check_page_count(doc.pages.size()); !st) return st.error();
        if (Status st = check_picture_pixels(doc); !st) return st.error();
        ExportNotes ignored;
        // The builder takes the notes by reference, so a caller that passed none gets a local one
        // that is thrown away.
        if (doc.base_pdf && *doc.base_pdf) return build_over_base(doc, fonts, options, notes ? *notes : ignored);
        return build_new(doc, fonts, options);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PDFの生成に失敗しました", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

// Shares build_new_objects with the byte export, so both get the same pages and the same PDF/X-4
// declaration. A document with a base PDF is refused before any page is built.
Result<std::shared_ptr<QPDF>> build_print_objects(const Document& doc, const FontRegistry& fonts,
                                                  const PrintOptions& options) {
    try {
        if (has_groups(doc)) return build_print_objects(flattened(doc), fonts, options);
        if (doc.base_pdf && *doc.base_pdf)
            return make_error(ErrorKind::Unsupported, "PDFの生成に失敗しました", "write-over document");
        if (Status st = check_page_count(doc.pages.size()); !st) return st.error();
        if (Status st = check_picture_pixels(doc); !st) return st.error();
        if (std::optional<Document> shown = without_hidden(doc)) return build_new_objects(*shown, fonts, options);
        return build_new_objects(doc, fonts, options);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PDFの生成に失敗しました", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

Status export_print_pdf(const Document& doc, const std::filesystem::path& path, const FontRegistry& fonts,
                        const PrintOptions& options, ExportNotes* notes) {
    // The whole file is built before the path is touched, so a failed build leaves an existing
    // file there as it was.
    Result<ByteVec> bytes = build_print_pdf_bytes(doc, fonts, options, notes);
    if (!bytes) return bytes.error();
    if (Status st = write_file_atomic(path, *bytes); !st)
        return reword_save_failure(st.error(), "PDFファイルを書き込めませんでした");
    return {};
}

}  // namespace hm
