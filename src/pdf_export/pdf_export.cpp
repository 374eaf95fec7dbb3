#include "pdf_export/pdf_export.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "pdf_export/font_license.h"
#include "pdf_export/overlay.h"
#include "pdf_export/writer.h"
#include "base/paths.h"
#include "platform/files.h"

namespace hm {

namespace {

// The writer's bytes appended to a vector: the file in memory, copied once.
class VectorSink : public Pipeline {
public:
    explicit VectorSink(ByteVec& out) : Pipeline("pdf", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override { out_.insert(out_.end(), data, data + len); }
    void finish() override {}

private:
    ByteVec& out_;
};

// The writer's bytes into an open file through a 1 MiB buffer. A failed
// write stops the writer; its errno is kept for the message.
class FileSink : public Pipeline {
public:
    explicit FileSink(std::FILE* f) : Pipeline("pdf file", nullptr), f_(f), buffer_(1 << 20) {
        std::setvbuf(f_, buffer_.data(), _IOFBF, buffer_.size());
    }
    void write(unsigned char const* data, size_t len) override {
        if (err == 0 && std::fwrite(data, 1, len, f_) != len) err = errno ? errno : EIO;
        if (err != 0) throw std::system_error(err, std::generic_category(), "writing the PDF");
    }
    void finish() override {}
    int err = 0;

private:
    std::FILE* f_;
    std::vector<char> buffer_;
};

}  // namespace

Result<ByteVec> write_new_pdf(ExportContext& ctx, const Document& doc, Pipeline* out) {
    for (const Page& page : doc.pages) {
        std::string content;
        PageResourceUse use;
        if (Status st = build_page_content(ctx, page, content, use); !st) return st.error();
        add_new_page(ctx, page, std::move(content), use);
    }
    return finish_new_pdf(ctx, doc.title, out);
}

Result<ByteVec> finish_new_pdf(ExportContext& ctx, const std::string& title, Pipeline* out) {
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
        PdfOutputForm form;
        form.out = out;
        return serialize_pdf(*ctx.pdf, form);
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

ByteVec serialize_pdf(QPDF& pdf, const PdfOutputForm& form) {
    QPDFWriter w(pdf);
    ByteVec bytes;
    VectorSink memory(bytes);
    w.setOutputPipeline(form.out ? form.out : &memory);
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
    return bytes;
}

Status check_page_count(std::size_t pages) {
    // A PDF needs at least one page; a file without any is one viewers refuse.
    if (pages == 0) return make_error(ErrorKind::Unsupported, "ページが1つもないためPDFを出力できません");
    if (pages <= kMaxExportPages) return {};
    return make_error(ErrorKind::TooLarge,
                      "ページ数が多すぎます (" + std::to_string(pages) + " ページ、上限 " +
                          std::to_string(kMaxExportPages) + " ページ)");
}

namespace {

Result<ByteVec> build_pdf(const Document& doc, const FontRegistry& fonts, ExportNotes* notes, Pipeline* out) {
    // The object layer reports trouble by throwing, and memory may run out
    // anywhere; nothing may escape.
    try {
        // Hidden objects are never printed.
        if (std::optional<Document> shown = without_hidden(doc)) return build_pdf(*shown, fonts, notes, out);
        // Every export sees a group as its children, each an object of the page.
        if (has_groups(doc)) return build_pdf(flattened(doc), fonts, notes, out);
        if (Status st = check_page_count(doc.pages.size()); !st) return st.error();
        if (Status st = check_picture_pixels(doc); !st) return st.error();
        if (doc.base_pdf) return build_overlay_pdf(doc, fonts, notes, out);
        if (std::string why = missing_background_problem(doc, 0); !why.empty())
            return make_error(ErrorKind::Damaged, why);
        ExportContext ctx = new_export_context(doc, fonts);
        return write_new_pdf(ctx, doc, out);
    } catch (const std::bad_alloc& e) {
        return make_error(ErrorKind::TooLarge, "PDFの生成に失敗しました", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

}  // namespace

Result<ByteVec> build_pdf_bytes(const Document& doc, const FontRegistry& fonts, ExportNotes* notes) {
    return build_pdf(doc, fonts, notes, nullptr);
}

// The file is written as the writer makes it, into the save's temporary file
// beside the target, renamed over it once complete and on the disk: a large
// write-over never holds the output in memory.
Status export_pdf(const Document& doc, const std::filesystem::path& path, const FontRegistry& fonts,
                  ExportNotes* notes) {
    const char* const FAILED = "PDFファイルを書き込めませんでした";
    FileSave save;
    if (Status st = begin_save(path, FileAccess::Ordinary, save); !st) return reword_save_failure(st.error(), FAILED);
#ifdef _WIN32
    std::FILE* f = ::_wfopen(save.temp.c_str(), L"wb");
#else
    std::FILE* f = std::fopen(save.temp.c_str(), "wb");
#endif
    if (!f) return reword_save_failure(save_failure(save, errno), FAILED);
    FileSink sink(f);
    Result<ByteVec> built = build_pdf(doc, fonts, notes, &sink);
    int err = sink.err;
    if (std::fflush(f) != 0 && err == 0) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    if (err != 0) return reword_save_failure(save_failure(save, err), FAILED);
    if (!built) return built.error();
    if (Status st = commit_save(save); !st) return reword_save_failure(st.error(), FAILED);
    return {};
}

Status export_pdf(const Document& doc, const std::filesystem::path& path) {
    return export_pdf(doc, path, font_registry());
}

}  // namespace hm
