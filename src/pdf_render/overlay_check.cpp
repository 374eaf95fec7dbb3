/*
 * Loads the PDF's bytes with qpdf and turns each obstacle to writing over it into an error value.
 * The inner function asks in a fixed order: does it load, may it be changed, is there a page tree,
 * can its pages be walked. The outer one converts exceptions that escape those steps.
 */
#include "pdf_render/overlay_check.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>

#include <exception>
#include <string>

namespace hm {

namespace {

// The texts the write-over export refuses with (src/pdf_export/overlay.cpp).
const char* const ENCRYPTED = "暗号化（パスワード保護）されたPDFには書き足せません";
const char* const NO_TREE = "PDFのページツリーが見つかりません";

Status check(ByteSpan bytes) {
    QPDF pdf;
    // qpdf would otherwise print its warnings to the standard error stream.
    pdf.setSuppressWarnings(true);
    try {
        // No password is given, so a file that needs one throws here; one that opens without it
        // goes on to the permission test.
        pdf.processMemoryFile("base.pdf", reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return make_error(ErrorKind::Encrypted, ENCRYPTED, e.what());
        return make_error(ErrorKind::Damaged, std::string("元PDFを読み込めませんでした: ") + e.getMessageDetail(),
                          e.what());
    }
    if (pdf.isEncrypted() && !pdf.allowModifyOther())
        return make_error(ErrorKind::Encrypted, ENCRYPTED, "作成者が内容の変更を許可していません");
    QPDFObjectHandle catalog = pdf.getTrailer().getKey("/Root");
    QPDFObjectHandle pages = catalog.isDictionary() ? catalog.getKey("/Pages") : QPDFObjectHandle::newNull();
    if (!catalog.isDictionary() || !pages.isIndirect()) return make_error(ErrorKind::Damaged, NO_TREE);
    try {
        (void)pdf.getAllPages();
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Damaged, NO_TREE, e.what());
    }
    return {};
}

}  // namespace

Status check_writable_over(ByteSpan bytes) {
    try {
        // Out of memory is caught first below, because std::bad_alloc is itself a std::exception.
        return check(bytes);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "PDF読み込み失敗: メモリが足りません", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Damaged, std::string("元PDFを読み込めませんでした: ") + e.what(), e.what());
    }
}

}  // namespace hm
