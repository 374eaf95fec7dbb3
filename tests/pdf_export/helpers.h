// Shared helpers of the PDF export tests: running the outside tools, reading
// back what was written, and building small documents.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fonts/fonts.h"
#include "model/document.h"
#include "support/test_support.h"

namespace hm::test {

inline const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
inline const std::filesystem::path BIZ_UDP = "/usr/share/fonts/truetype/bizud-gothic/BIZUDPGothic-Regular.ttf";

// Outside tools run with UTF-8 text in the C locale, stderr with stdout.
inline test_support::CommandResult run(const std::string& cmd) {
    return test_support::run_command(cmd, {"C.UTF-8", test_support::Stderr::Merge});
}

using test_support::quote;
using test_support::read_bytes;
using test_support::read_text;
using test_support::write_bytes;

// A fresh folder for one test program run, removed when the program ends.
inline std::filesystem::path temp_dir() {
    static const test_support::TempDir dir("hm_pdf_export_");
    return dir.path;
}

// The written file, read back through the object layer.
struct Parsed {
    ByteVec bytes;
    std::shared_ptr<QPDF> pdf;
    std::vector<QPDFObjectHandle> pages;
};

// Every file a test reads back must also pass qpdf's own check.
inline void expect_qpdf_check(const ByteVec& bytes) {
    static int n = 0;
    const auto path = temp_dir() / ("checked" + std::to_string(++n) + ".pdf");
    write_bytes(path, bytes);
    const auto r = run("qpdf --check " + quote(path));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("No syntax or stream encoding errors found"), std::string::npos) << r.out;
    std::filesystem::remove(path);
}

inline Parsed parse(ByteVec bytes) {
    expect_qpdf_check(bytes);
    Parsed p;
    p.bytes = std::move(bytes);
    p.pdf = std::make_shared<QPDF>();
    p.pdf->processMemoryFile("out.pdf", reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    p.pages = p.pdf->getAllPages();
    return p;
}

inline std::string decoded(QPDFObjectHandle stream) {
    auto buf = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

inline std::string raw(QPDFObjectHandle stream) {
    auto buf = stream.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

inline Obj make_obj(R r, ObjKind kind) {
    static std::uint64_t next = 1000;
    return Obj{next++, r, std::move(kind), LockState::Free};
}

inline TextBox text_box(std::string text, std::string font = "DejaVu Sans", float size = 18) {
    TextBox t;
    t.text = std::move(text);
    t.font = std::move(font);
    t.size = size;
    return t;
}

inline Document one_page(float w, float h, std::vector<Obj> objs = {}) {
    Document d;
    d.title = "test";
    Page p;
    p.w = w;
    p.h = h;
    p.objs = std::move(objs);
    d.pages.push_back(std::move(p));
    return d;
}

// A binary PPM rendered by pdftoppm.
struct Raster {
    int w = 0, h = 0;
    std::string px;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
        return {static_cast<unsigned char>(px[i]), static_cast<unsigned char>(px[i + 1]),
                static_cast<unsigned char>(px[i + 2])};
    }
};

inline Raster read_ppm(const std::filesystem::path& p) {
    Raster r;
    std::string data = read_text(p);
    std::istringstream in(data);
    std::string magic;
    int maxv = 0;
    in >> magic >> r.w >> r.h >> maxv;
    in.get();
    r.px = data.substr(static_cast<std::size_t>(in.tellg()));
    return r;
}

}  // namespace hm::test
