// The names at the top of an OLE compound file, read from its directory
// without a library: enough to tell a Publisher file (a Contents stream)
// from a Word, Excel or PowerPoint file before LibreOffice or a parser runs.
// Every loop is bounded, so a hostile directory costs a few reads at most.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

#include "base/bytes.h"
#include "base/utf8.h"
#include "pub_import/pub_import_detail.h"

namespace hm::pub_detail {

namespace {

constexpr std::uint32_t END_OF_CHAIN = 0xFFFFFFFE;
constexpr std::uint32_t NO_ENTRY = 0xFFFFFFFF;
constexpr std::uint32_t MAX_SECTOR = 0xFFFFFFFA;  // above this the values are markers
// A directory of more sectors than this is no real document's.
constexpr std::size_t MAX_DIRECTORY_SECTORS = 4096;
constexpr std::size_t DIFAT_IN_HEADER = 109;

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct Reader {
    std::ifstream in;
    std::uint64_t file_size = 0;
    std::size_t sector_size = 512;
    ByteVec header;

    bool read_at(std::uint64_t at, std::size_t n, ByteVec& out) {
        if (at > file_size || n > file_size - at) return false;
        out.resize(n);
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(in.gcount()) == n;
    }
    bool sector(std::uint32_t s, ByteVec& out) {
        return s <= MAX_SECTOR && read_at((std::uint64_t{s} + 1) * sector_size, sector_size, out);
    }

    // Where FAT sector `index` lies: in the header's list, then in the
    // chain of DIFAT sectors (each one's last entry points to the next).
    std::optional<std::uint32_t> fat_sector(std::size_t index) {
        if (index < DIFAT_IN_HEADER) return le32(&header[0x4C + 4 * index]);
        const std::size_t per = sector_size / 4 - 1;
        std::size_t skip = (index - DIFAT_IN_HEADER) / per;
        std::uint32_t at = le32(&header[0x44]);
        ByteVec buf;
        for (std::size_t hops = 0;; ++hops) {
            if (hops > MAX_DIRECTORY_SECTORS || !sector(at, buf)) return std::nullopt;
            if (skip == 0) return le32(&buf[4 * ((index - DIFAT_IN_HEADER) % per)]);
            --skip;
            at = le32(&buf[4 * per]);
        }
    }

    std::optional<std::uint32_t> next(std::uint32_t s) {
        const std::size_t per = sector_size / 4;
        std::optional<std::uint32_t> fat = fat_sector(s / per);
        ByteVec buf;
        if (!fat || !sector(*fat, buf)) return std::nullopt;
        return le32(&buf[4 * (s % per)]);
    }
};

}  // namespace

std::optional<std::vector<std::string>> compound_top_names(const std::filesystem::path& file) {
    Reader r;
    std::error_code ec;
    r.file_size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    r.in.open(file, std::ios::binary);
    if (!r.in || !r.read_at(0, 512, r.header)) return std::nullopt;
    if (std::memcmp(r.header.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0) return std::nullopt;
    const std::uint16_t shift = le16(&r.header[0x1E]);
    if (shift != 9 && shift != 12) return std::nullopt;
    r.sector_size = std::size_t{1} << shift;

    // The directory: 128-byte entries in the chain from its first sector.
    ByteVec dir, buf;
    std::uint32_t s = le32(&r.header[0x30]);
    for (std::size_t n = 0; s != END_OF_CHAIN; ++n) {
        if (n == MAX_DIRECTORY_SECTORS || !r.sector(s, buf)) return std::nullopt;
        dir.insert(dir.end(), buf.begin(), buf.end());
        const std::optional<std::uint32_t> following = r.next(s);
        if (!following) return std::nullopt;
        s = *following;
    }
    const std::size_t count = dir.size() / 128;
    if (count == 0 || dir[0x42] != 5) return std::nullopt;  // entry 0 is the root storage

    // The root's children form a tree through the left and right links.
    std::vector<std::string> names;
    std::vector<std::uint32_t> todo{le32(&dir[0x4C])};
    std::set<std::uint32_t> seen;
    while (!todo.empty()) {
        const std::uint32_t id = todo.back();
        todo.pop_back();
        if (id == NO_ENTRY || id == 0 || id >= count || !seen.insert(id).second) continue;
        const std::uint8_t* e = &dir[std::size_t{id} * 128];
        const std::size_t bytes = std::min<std::size_t>(le16(e + 0x40), 64);
        std::string name;
        for (std::size_t k = 0; k + 1 < bytes; k += 2) {
            const char32_t u = le16(e + k);
            if (u == 0) break;
            append_utf8(name, u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : u);
        }
        names.push_back(std::move(name));
        todo.push_back(le32(e + 0x44));
        todo.push_back(le32(e + 0x48));
    }
    return names;
}

}  // namespace hm::pub_detail
