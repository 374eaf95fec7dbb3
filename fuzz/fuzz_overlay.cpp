// The write-over export on any base PDF: loading it, walking its page tree
// and drawing a page's objects over its first pages, the first one twice,
// plus a page of its own.
#include <cstdint>

#include "fuzz_support.h"
#include "model/document.h"
#include "pdf_export/overlay.h"

namespace {

hm::Document overlay_document() {
    hm::Document doc = hm::new_document();
    doc.pages.clear();
    for (std::uint64_t index : {0, 1, 0, 999}) {
        hm::Page page{hm::A4_W, hm::A4_H, hm::BgPdfPage{index}, {}};
        hm::Obj rect;
        rect.id = hm::allocate_id(doc);
        rect.rect = {20, 20, 100, 50};
        rect.kind = hm::Shape{hm::ShapeKind::Rect, hm::Rgba{255, 0, 0, 128}, hm::Stroke{}, 0};
        page.objs.push_back(rect);
        hm::Obj text;
        text.id = hm::allocate_id(doc);
        text.rect = {20, 100, 200, 60};
        hm::TextBox box;
        box.text = "Aあ";
        box.font = "DejaVu Sans";
        text.kind = box;
        page.objs.push_back(text);
        doc.pages.push_back(page);
    }
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    (void)hm::fuzz::debian_fonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const hm::Document base = overlay_document();
    hm::Document doc = hm::copy(base);
    doc.base_pdf = hm::share_bytes(hm::ByteVec(data, data + size));
    auto pdf = hm::build_overlay_pdf(doc, hm::fuzz::debian_fonts());
    (void)pdf;
    return 0;
}
