// The directory of an OLE compound file, read without a library: the names
// at the top tell a Publisher file (a Contents stream) from a Word, Excel or
// PowerPoint file before LibreOffice or a parser runs, and the size every
// stream declares bounds what the reader lets librevenge load.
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

// Reads from a file, or from bytes in memory when `memory` is set.
struct Reader {
    std::ifstream in;
    const std::uint8_t* memory = nullptr;
    std::uint64_t file_size = 0;
    std::size_t sector_size = 512;
    ByteVec header;

    bool read_at(std::uint64_t at, std::size_t n, ByteVec& out) {
        if (at > file_size || n > file_size - at) return false;
        out.resize(n);
        if (memory) {
            std::memcpy(out.data(), memory + at, n);
            return true;
        }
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

// The directory's 128-byte entries, from the header on; entry 0 is the root.
std::optional<ByteVec> load_directory(Reader& r) {
    if (!r.read_at(0, 512, r.header)) return std::nullopt;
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
    if (dir.size() < 128 || dir[0x42] != 5) return std::nullopt;
    return dir;
}

// The entries below one storage, in the order of its tree (left, entry,
// right): for a sound file, the format's order of names.
std::vector<std::uint32_t> children(const ByteVec& dir, std::uint32_t storage, std::set<std::uint32_t>& seen) {
    const std::size_t count = dir.size() / 128;
    auto ok = [&](std::uint32_t id) { return id != NO_ENTRY && id != 0 && id < count && !seen.count(id); };
    std::vector<std::uint32_t> out, stack;
    std::uint32_t at = le32(&dir[std::size_t{storage} * 128 + 0x4C]);
    while (ok(at) || !stack.empty()) {
        while (ok(at)) {
            seen.insert(at);
            stack.push_back(at);
            at = le32(&dir[std::size_t{at} * 128 + 0x44]);
        }
        const std::uint32_t id = stack.back();
        stack.pop_back();
        out.push_back(id);
        at = le32(&dir[std::size_t{id} * 128 + 0x48]);
    }
    return out;
}

std::u16string entry_name(const std::uint8_t* e) {
    const std::size_t bytes = std::min<std::size_t>(le16(e + 0x40), 64);
    std::u16string name;
    for (std::size_t k = 0; k + 1 < bytes; k += 2) {
        const char16_t u = le16(e + k);
        if (u == 0) break;
        name.push_back(u);
    }
    return name;
}

// A storage's streams depth-first, each storage's right where it stands.
void list_streams(const ByteVec& dir, std::uint32_t storage, const std::string& path, int depth,
                  std::set<std::uint32_t>& seen, std::vector<CompoundStream>& out) {
    if (depth > 64) return;
    for (std::uint32_t id : children(dir, storage, seen)) {
        const std::uint8_t* e = &dir[std::size_t{id} * 128];
        const std::u16string raw = entry_name(e);
        // librevenge keeps the low byte of each unit up to the first zero
        // one, then drops every byte below 32 (signed: also those above 127).
        std::string name;
        for (char16_t u : raw) {
            const auto c = static_cast<signed char>(u & 0xFF);
            if (c == 0) break;
            if (c >= 32) name.push_back(c);
        }
        const std::uint8_t type = e[0x42];
        if (type == 1) {
            list_streams(dir, id, path + name + "/", depth + 1, seen, out);
        } else if (type == 2) {
            // The size's low half: all that version 3 files keep, and all
            // that librevenge reads.
            out.push_back({path + name, le32(e + 0x78), !raw.empty() && raw[0] == 0x05});
        }
    }
}

}  // namespace

std::optional<std::vector<std::string>> compound_top_names(const std::filesystem::path& file) {
    Reader r;
    std::error_code ec;
    r.file_size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    r.in.open(file, std::ios::binary);
    if (!r.in) return std::nullopt;
    std::optional<ByteVec> dir = load_directory(r);
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    std::set<std::uint32_t> seen;
    for (std::uint32_t id : children(*dir, 0, seen)) {
        std::string name;
        for (char16_t u : entry_name(&(*dir)[std::size_t{id} * 128]))
            append_utf8(name, u >= 0xD800 && u <= 0xDFFF ? U'\uFFFD' : char32_t{u});
        names.push_back(std::move(name));
    }
    return names;
}

Result<std::vector<CompoundStream>> compound_streams(ByteSpan bytes) {
    Reader r;
    r.memory = bytes.data();
    r.file_size = bytes.size();
    std::optional<ByteVec> dir = load_directory(r);
    if (!dir) return make_error(ErrorKind::Damaged, "unreadable directory", "unreadable directory");
    // Every sector the allocation table is said to fill must be in the file:
    // a reader that trusted them would follow chains through nothing.
    const std::uint32_t fat_sectors = le32(&r.header[0x2C]);
    const std::uint64_t in_file = r.file_size / r.sector_size;
    if (fat_sectors > in_file) return make_error(ErrorKind::Damaged, "allocation table larger than the file");
    auto invalid = [](const char* what, std::uint32_t v) {
        std::string text = std::string("invalid allocation table ") + what + " ";
        append_hex(text, v, 8);
        return make_error(ErrorKind::Damaged, text);
    };
    for (std::uint32_t i = 0; i < fat_sectors; ++i) {
        std::optional<std::uint32_t> at = r.fat_sector(i);
        if (!at) return make_error(ErrorKind::Damaged, "unreadable allocation table");
        if (*at > MAX_SECTOR || std::uint64_t{*at} + 1 >= in_file) return invalid("sector", *at);
        // Each entry names a sector the table covers, or is a marker.
        ByteVec buf;
        if (!r.sector(*at, buf)) return make_error(ErrorKind::Damaged, "unreadable allocation table");
        const std::uint64_t covered = std::uint64_t{fat_sectors} * (r.sector_size / 4);
        for (std::size_t k = 0; k + 4 <= buf.size(); k += 4) {
            const std::uint32_t v = le32(&buf[k]);
            if (v < covered || v >= 0xFFFFFFFC) continue;
            return invalid("entry", v);
        }
    }
    std::vector<CompoundStream> out;
    std::set<std::uint32_t> seen;
    list_streams(*dir, 0, "", 0, seen, out);
    return out;
}

}  // namespace hm::pub_detail
