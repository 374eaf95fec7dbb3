// Helpers shared by the package and command-line tests: running a command
// the way they compare its messages, and building ZIP archives that the
// program would never write itself.
#pragma once

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "model/document.h"
#include "support/test_support.h"

namespace hm::test {

namespace fs = std::filesystem;
using test_support::CommandResult;
using test_support::quote;
using test_support::read_bytes;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_bytes;

// Messages are compared in the C locale, with stdout and stderr apart.
inline test_support::CommandResult run(const std::string& cmdline) {
    return test_support::run_command(cmdline, {"C", test_support::Stderr::Separate});
}

struct ZipEntry {
    std::string name;
    std::string data;
    bool store = false;  // stored instead of deflated
    bool encrypt = false;
};

// Builds an archive in memory with libzip.
inline ByteVec make_zip(const std::vector<ZipEntry>& entries) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_source_keep(mem);
    zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &ze);
    for (const ZipEntry& e : entries) {
        zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        zip_int64_t i = zip_file_add(za, e.name.c_str(), s, 0);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        if (e.encrypt) zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, "secret");
    }
    zip_close(za);
    ByteVec out;
    zip_source_open(mem);
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_source_read(mem, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    zip_source_close(mem);
    zip_source_free(mem);
    zip_error_fini(&ze);
    return out;
}

inline std::uint32_t get32(const ByteVec& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
inline void put32(ByteVec& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
inline void put16(ByteVec& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Offsets of every local file header and central directory header.
inline void headers(const ByteVec& b, std::vector<std::size_t>& local, std::vector<std::size_t>& central) {
    for (std::size_t i = 0; i + 4 <= b.size(); ++i) {
        std::uint32_t sig = get32(b, i);
        if (sig == 0x04034b50) local.push_back(i);
        if (sig == 0x02014b50) central.push_back(i);
    }
}

// Rewrites the declared uncompressed size of entry `n` in both headers.
inline void set_declared_size(ByteVec& b, std::size_t n, std::uint32_t size) {
    std::vector<std::size_t> local, central;
    headers(b, local, central);
    put32(b, local.at(n) + 22, size);
    put32(b, central.at(n) + 24, size);
}

// Rewrites the compression method of entry `n` in both headers.
inline void set_method(ByteVec& b, std::size_t n, std::uint16_t method) {
    std::vector<std::size_t> local, central;
    headers(b, local, central);
    put16(b, local.at(n) + 8, method);
    put16(b, central.at(n) + 10, method);
}

// Renames entry `n` in both headers; the new name must have the same length.
inline void set_name(ByteVec& b, std::size_t n, const std::string& name) {
    std::vector<std::size_t> local, central;
    headers(b, local, central);
    std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(local.at(n) + 30));
    std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(central.at(n) + 46));
}

}  // namespace hm::test
