// Small files the Publisher import tests write for themselves: compound files
// with chosen streams, PNG and JPEG pictures of chosen sizes, fake converters.
#pragma once

#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "model/document.h"
#include "support/cfb_writer.h"
#include "support/test_support.h"

namespace fixtures {

namespace fs = std::filesystem;
using hm::ByteVec;
using hm::test_support::quote;
using hm::test_support::TempDir;

struct Stream {
    std::string path;  // storages separated by '/'
    ByteVec bytes;
};

// Writes a compound file holding the streams, creating storages on the way.
inline void write_cfb(const fs::path& file, const std::vector<Stream>& streams) {
    std::vector<hm::test_support::CfbStream> all;
    for (const auto& s : streams) all.push_back({s.path, s.bytes});
    const ByteVec bytes = hm::test_support::cfb_bytes(all);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline ByteVec utf16(const std::u16string& s) {
    ByteVec b;
    for (char16_t c : s) {
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return b;
}

inline ByteVec ascii(const std::string& s) { return ByteVec(s.begin(), s.end()); }

inline ByteVec cat(std::initializer_list<ByteVec> parts) {
    ByteVec out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void append_to(void* ctx, void* data, int size) {
    auto* out = static_cast<ByteVec*>(ctx);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// A w x h picture whose colour depends on `seed`, so pictures differ.
inline ByteVec make_png(int w, int h, int seed = 0) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
    ByteVec out;
    stbi_write_png_to_func(append_to, &out, w, h, 3, px.data(), w * 3);
    return out;
}

inline ByteVec make_jpeg(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 13);
    ByteVec out;
    stbi_write_jpg_to_func(append_to, &out, w, h, 3, px.data(), 90);
    return out;
}

inline void write_text(const fs::path& file, const std::string& text, bool executable = false) {
    {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    if (executable)
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                        fs::perm_options::replace);
}

}  // namespace fixtures
