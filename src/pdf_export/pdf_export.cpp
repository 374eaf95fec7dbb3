#include "pdf_export/pdf_export.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>

#include "pdf_export/font_license.h"
#include "pdf_export/overlay.h"
#include "pdf_export/writer.h"
#include "platform/files.h"

namespace hm {

Result<ByteVec> write_new_pdf(ExportContext& ctx, const Document& doc) {
    for (const Page& page : doc.pages) {
        std::string content;
        PageResourceUse use;
        if (Status st = build_page_content(ctx, page, content, use); !st) return st.error();
        add_new_page(ctx, page, std::move(content), use);
    }
    return finish_new_pdf(ctx, doc.title);
}

Result<ByteVec> finish_new_pdf(ExportContext& ctx, const std::string& title) {
    if (Status st = check_font_embedding(ctx); !st) return st.error();
    if (Status st = embed_fonts(ctx); !st) return st.error();
    finish_page_tree(ctx);

    QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", ctx.root);
    QPDFObjectHandle trailer = ctx.pdf->getTrailer();
    trailer.replaceKey("/Root", ctx.pdf->makeIndirectObject(catalog));
    trailer.replaceKey("/Info", make_info_dictionary(ctx, title));

    try {
        return serialize_pdf(*ctx.pdf, PdfOutputForm{});
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

ByteVec serialize_pdf(QPDF& pdf, const PdfOutputForm& form) {
    QPDFWriter w(pdf);
    w.setOutputMemory();
    w.forcePDFVersion(form.version, form.extension_level);
    w.setObjectStreamMode(form.xref_stream ? qpdf_o_generate : qpdf_o_disable);
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    // An encrypted file is written with its own encryption; its ID is an
    // input to that encryption, so it cannot be derived from the output.
    const bool encrypted = pdf.isEncrypted() && form.keep_encryption;
    w.setPreserveEncryption(encrypted);
    if (!encrypted) w.setDeterministicID(true);
    w.write();
    std::shared_ptr<Buffer> buf = w.getBufferSharedPointer();
    const auto* p = buf->getBuffer();
    return ByteVec(p, p + buf->getSize());
}

Status check_page_count(std::size_t pages) {
    if (pages <= kMaxExportPages) return {};
    return make_error(ErrorKind::TooLarge,
                      "ページ数が多すぎます (" + std::to_string(pages) + " ページ、上限 " +
                          std::to_string(kMaxExportPages) + " ページ)");
}

Result<ByteVec> build_pdf_bytes(const Document& doc, const FontRegistry& fonts) {
    // The object layer reports trouble by throwing, and memory may run out
    // anywhere; nothing may escape.
    try {
        if (Status st = check_page_count(doc.pages.size()); !st) return st.error();
        if (Status st = check_picture_pixels(doc); !st) return st.error();
        if (doc.base_pdf) return build_overlay_pdf(doc, fonts);
        ExportContext ctx = new_export_context(doc, fonts);
        return write_new_pdf(ctx, doc);
    } catch (const std::bad_alloc& e) {
        return make_error(ErrorKind::TooLarge, "PDFの生成に失敗しました", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

Status export_pdf(const Document& doc, const std::filesystem::path& path, const FontRegistry& fonts) {
    Result<ByteVec> bytes = build_pdf_bytes(doc, fonts);
    if (!bytes) return bytes.error();
    if (Status st = write_file_atomic(path, *bytes); !st)
        return reword_save_failure(st.error(), "PDFファイルを書き込めませんでした");
    return {};
}

Status export_pdf(const Document& doc, const std::filesystem::path& path) {
    return export_pdf(doc, path, font_registry());
}

}  // namespace hm
