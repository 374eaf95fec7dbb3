// Small hand-made PDFs for tests: each page a MediaBox, an optional Rotate
// and CropBox, and a content stream, written with a correct classic xref.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hm::test {

struct TinyPage {
    std::string media = "0 0 595.27563 841.8898";
    std::string content{};  // page content operators
    int rotate = 0;         // written when not 0
    std::string crop{};     // written when not empty
    bool with_font = false; // a Helvetica resource named /F1
};

// A content stream object body.
inline std::string stream_body(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The header, objects numbered from 1, a classic xref table and a trailer
// whose Root is object 1; `trailer_tail` follows "/Root 1 0 R" as it is.
inline std::vector<std::uint8_t> pdf_file(const std::vector<std::string>& objects, const std::string& version,
                                          const std::string& trailer_tail) {
    std::string out = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R" + trailer_tail +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return {out.begin(), out.end()};
}

inline std::vector<std::uint8_t> tiny_pdf(const std::vector<TinyPage>& pages) {
    const std::size_t n = pages.size();
    // 1 catalog, 2 pages, 3 font, then per page: page, content.
    std::string kids;
    for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (const TinyPage& p : pages) {
        std::string d = "<< /Type /Page /Parent 2 0 R /MediaBox [" + p.media + "]";
        if (!p.crop.empty()) d += " /CropBox [" + p.crop + "]";
        if (p.rotate) d += " /Rotate " + std::to_string(p.rotate);
        d += " /Resources <<";
        if (p.with_font) d += " /Font << /F1 3 0 R >>";
        d += " >> /Contents " + std::to_string(objects.size() + 2) + " 0 R >>";
        objects.push_back(d);
        objects.push_back(stream_body(p.content));
    }
    return pdf_file(objects, "1.4", "");
}

// A PDF from object bodies (object i + 1 is objects[i]), a classic xref
// table and a trailer whose Root is object 1, plus `trailer_extra` entries.
inline std::vector<std::uint8_t> raw_pdf(const std::vector<std::string>& objects,
                                         const std::string& version = "1.4",
                                         const std::string& trailer_extra = "") {
    return pdf_file(objects, version, " " + trailer_extra);
}

// One page, 200 pt square, drawing one image of `kind` ("rgb", or "mask" for
// an image mask) that claims w × h pixels (four bytes of data) at (10, 10),
// 100 pt, then a red square at (150, 150).
inline std::vector<std::uint8_t> page_with_image(const std::string& kind, int w, int h) {
    const std::string image = kind == "mask" ? " /ImageMask true /BitsPerComponent 1"
                                             : " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    return raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                    " /Resources << /XObject << /Im1 5 0 R >> >> >>",
                    stream_body("q 100 0 0 100 10 10 cm /Im1 Do Q 1 0 0 rg 150 150 40 40 re f"),
                    "<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                        std::to_string(h) + image + " /Length 4 >>\nstream\nabcd\nendstream"});
}

}  // namespace hm::test
