// Writes the generated part of the fuzz targets' seed corpora: documents,
// packages, pictures, PDFs and a compound file made by the engine and its
// libraries at run time, so nothing generated is kept in the repository.
// Usage: make_seeds OUT_DIR (one folder per target inside it).
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "model/json.h"
#include "support/cfb_writer.h"
#include "model/package.h"
#include "pdf_export/pdf_export.h"
#include "templates/templates.h"

namespace fs = std::filesystem;
using hm::ByteVec;

namespace {

void write(const fs::path& p, const void* data, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", p.c_str());
        std::exit(1);
    }
}
void write(const fs::path& p, const std::string& s) { write(p, s.data(), s.size()); }
void write(const fs::path& p, const ByteVec& b) { write(p, b.data(), b.size()); }

void append_to(void* ctx, void* data, int size) {
    auto* out = static_cast<ByteVec*>(ctx);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A w × h gradient with `comp` components.
std::vector<std::uint8_t> pixels(int w, int h, int comp) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * comp));
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37);
    return px;
}

ByteVec png(int w, int h, int comp) {
    ByteVec out;
    auto px = pixels(w, h, comp);
    stbi_write_png_to_func(append_to, &out, w, h, comp, px.data(), w * comp);
    return out;
}

ByteVec jpeg(int w, int h, int comp) {
    ByteVec out;
    auto px = pixels(w, h, comp);
    stbi_write_jpg_to_func(append_to, &out, w, h, comp, px.data(), 80);
    return out;
}

ByteVec bmp(int w, int h, int comp) {
    ByteVec out;
    auto px = pixels(w, h, comp);
    stbi_write_bmp_to_func(append_to, &out, w, h, comp, px.data());
    return out;
}

// A 2 × 2 GIF with a four-colour palette (hand-assembled; stb writes no GIF).
ByteVec gif() {
    return {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0,  // screen, 4-entry table
            255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,       // palette
            0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0,                      // image descriptor
            2, 3, 0x44, 0x34, 0x05, 0, 0x3B};                     // LZW data, trailer
}

// Every kind of object, background and optional member, with a picture and
// a base PDF, as one document.
hm::Document everything(const ByteVec& picture, const ByteVec& pdf) {
    hm::Document doc = hm::new_document();
    doc.title = "すべて";
    hm::Page& p = doc.pages[0];
    p.bg = hm::BgColor{{250, 240, 230, 255}};
    hm::TextBox t;
    t.text = "髙橋 𠮷野家\nLine two, aあ";
    t.fill = hm::Rgba{1, 2, 3, 4};
    t.stroke = hm::Stroke{2.5f, {9, 8, 7, 6}};
    t.weight = hm::FontWeight::Bold;
    t.halign = hm::HAlign::Center;
    t.valign = hm::VAlign::Bottom;
    p.objs.push_back({hm::allocate_id(doc), {10, 10, 200, 80}, t, hm::LockState::Locked});
    p.objs.push_back({hm::allocate_id(doc), {10, 100, 50, 50},
                      hm::Shape{hm::ShapeKind::RoundRect, hm::Rgba{}, hm::Stroke{}, 8}, hm::LockState::Free});
    p.objs.push_back({hm::allocate_id(doc), {10, 160, 50, -50}, hm::Line{hm::LineDir::Up, {}}, hm::LockState::Free});
    const std::string key = hm::add_image(doc, picture);
    p.objs.push_back({hm::allocate_id(doc), {100, 100, 64, 48}, hm::Picture{key, 0.5f}, hm::LockState::Free});
    doc.pages.push_back({hm::A4_H, hm::A4_W, hm::BgPdfPage{0}, {}});
    doc.base_pdf = hm::share_bytes(pdf);
    return doc;
}

// A compound file with Publisher-like streams: UTF-16 and ASCII text and a
// PNG and a JPEG picture among other bytes.
ByteVec compound_file() {
    ByteVec utf16;
    for (char16_t c : std::u16string(u"セール開催中 Sale now on\r全品20%オフ"))
        utf16.insert(utf16.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
    ByteVec pictures = {0, 1, 2, 3};
    for (const ByteVec& b : {png(12, 8, 3), jpeg(16, 16, 3)}) pictures.insert(pictures.end(), b.begin(), b.end());
    return hm::test_support::cfb_bytes({{"Quill/QuillSub/CONTENTS", utf16},
                                        {"Contents", ByteVec{'O', 'l', 'd', ' ', 't', 'e', 'x', 't', ' ', 'r', 'u', 'n', 0}},
                                        {"EscherDelayStm", pictures}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    const hm::FontRegistry& fonts = hm::fuzz::debian_fonts();

    // Pictures of every format and layout the decoders take.
    const std::vector<std::pair<std::string, ByteVec>> pictures = {
        {"rgb.png", png(5, 3, 3)},   {"grey.png", png(4, 4, 1)}, {"rgba.png", png(3, 5, 4)},
        {"ga.png", png(2, 2, 2)},    {"rgb.jpg", jpeg(17, 9, 3)}, {"grey.jpg", jpeg(8, 8, 1)},
        {"rgb.bmp", bmp(3, 3, 3)},   {"rgba.bmp", bmp(2, 3, 4)}, {"tiny.gif", gif()}};
    for (const auto& [name, bytes] : pictures) write(out / "picture" / name, bytes);

    // Templates as JSON, packages and PDFs; one document with everything.
    auto first_pdf = hm::build_pdf_bytes(hm::make_template(1), fonts);
    if (!first_pdf) {
        std::fprintf(stderr, "make_seeds: export failed: %s\n", first_pdf.error().text.c_str());
        return 1;
    }
    std::vector<hm::Document> docs;
    for (int i = 0; i < hm::TEMPLATE_COUNT; ++i) docs.push_back(hm::make_template(i));
    docs.push_back(everything(pictures[0].second, *first_pdf));
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const std::string n = std::to_string(i);
        if (auto json = hm::write_document_json(docs[i])) write(out / "json" / (n + ".json"), *json);
        fs::create_directories(out / "package");
        if (auto st = hm::save_package(docs[i], out / "package" / (n + ".hmly")); !st) {
            std::fprintf(stderr, "make_seeds: save failed: %s\n", st.error().text.c_str());
            return 1;
        }
        if (!docs[i].base_pdf)
            if (auto pdf = hm::build_pdf_bytes(docs[i], fonts)) write(out / "pdf" / (n + ".pdf"), *pdf);
    }

    // Texts for the layout: Japanese with forbidden line starts, long words,
    // faces changing at every character, paragraphs and stray bytes.
    const std::vector<std::string> texts = {
        "本日より全品２０％オフ。お見逃しなく！「特売」は、土曜日まで。",
        "Supercalifragilisticexpialidocious words wrap at spaces, not inside.",
        "aあaあaあaあaあaあaあaあaあaあ",
        "line one\nline two\r\n\n   spaces   \n𠮷野家 😀",
        std::string("\xff\xfe bad \xc3 bytes \xe3\x81"),
    };
    for (std::size_t i = 0; i < texts.size(); ++i) write(out / "layout" / (std::to_string(i) + ".txt"), texts[i]);

    write(out / "pub" / "streams.pub", compound_file());

    // CSV for the merge: quoted line feeds, tabs, a BOM, Shift_JIS bytes.
    const std::vector<std::string> csvs = {
        "氏名,役職,電話\r\n山田,\"店長\r\n(本店)\",03\r\n",
        "\xEF\xBB\xBF" "a\tb\tc\n1\t\"x\"\"y\"\t3\n\n",
        "\x8E\x81\x96\xBC,\x93\x64\x98\x62\n\x8E\x52\x93\x63,0\n",
        "a,b\n1,2,3\n\"open\n",
    };
    for (std::size_t i = 0; i < csvs.size(); ++i) write(out / "csv" / (std::to_string(i) + ".csv"), csvs[i]);
    return 0;
}
