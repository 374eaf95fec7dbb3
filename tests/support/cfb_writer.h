// Small OLE compound files for tests and fuzz seeds: version 3, 512-byte
// sectors, streams under 4096 bytes in the mini stream as readers expect,
// storages made on the way from paths such as "Quill/QuillSub/CONTENTS".
// Names are UTF-8; a leading "\x05" names a property set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace hm::test_support {

// Nodes keep a pointer to `bytes` rather than a copy, so the list must stay unchanged while
// cfb_bytes runs. If a path occurs twice, the later bytes win.
struct CfbStream {
    std::string path;  // storages separated by '/'
    std::vector<std::uint8_t> bytes;
};

namespace cfb_detail {

// FREE marks an unused sector and, in directory entries, a missing link. END closes a sector
// chain, and FAT marks the sectors that hold the table itself.
constexpr std::uint32_t FREE = 0xFFFFFFFF, END = 0xFFFFFFFE, FAT = 0xFFFFFFFD;

// A node owns its children and links to others by `id`, its position in the directory. `start`
// counts 64-byte mini sectors for streams under 4096 bytes and 512-byte file sectors for larger
// ones and the root.
struct Node {
    std::u16string name;
    int type = 1;  // 1 storage, 2 stream, 5 root
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::map<std::string, std::unique_ptr<Node>> children;
    std::uint32_t id = 0, left = FREE, right = FREE, child = FREE, start = END, size = 0;
};

// Little-endian, low 16 bits of `v` only: 0xFFFE is stored as FE FF. The buffer must already reach
// past `at + 1`.
inline void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// Siblings as a balanced binary tree in the format's order: shorter names
// first, then by upper-cased units.
inline std::uint32_t link(std::vector<Node*>& sorted, std::size_t from, std::size_t to) {
    if (from >= to) return FREE;
    // The middle entry becomes the parent: of three, index 1 with one on each side; of two, index
    // 1 with only a left child. Ids must be set before this runs, as they are what the links hold.
    const std::size_t mid = (from + to) / 2;
    sorted[mid]->left = link(sorted, from, mid);
    sorted[mid]->right = link(sorted, mid + 1, to);
    return sorted[mid]->id;
}

}  // namespace cfb_detail

// Builds the tree from the paths, numbers and links its nodes, places the data, then writes it
// all. The file is the header, then FAT, directory, mini FAT, mini stream and big streams, each in
// consecutive sectors.
inline std::vector<std::uint8_t> cfb_bytes(const std::vector<CfbStream>& streams) {
    using namespace cfb_detail;
    Node root;
    root.type = 5;
    root.name = u"Root Entry";
    for (const CfbStream& s : streams) {
        Node* at = &root;
        std::size_t from = 0;
        for (;;) {
            const std::size_t slash = s.path.find('/', from);
            const std::string part = s.path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
            // The slot is null the first time a part is seen; later streams under the same storage
            // find the node already made.
            auto& slot = at->children[part];
            if (!slot) {
                slot = std::make_unique<Node>();
                for (char32_t c : decode_utf8(part)) slot->name.push_back(static_cast<char16_t>(c));
            }
            at = slot.get();
            if (slash == std::string::npos) break;
            from = slash + 1;
        }
        at->type = 2;
        at->bytes = &s.bytes;
    }
    // Entries in depth-first order, root first.
    std::vector<Node*> entries;
    std::vector<Node*> todo{&root};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        // The id is the index in `entries`, which is also where the entry is written. The root is
        // popped first and so gets 0, as the format requires.
        n->id = static_cast<std::uint32_t>(entries.size());
        entries.push_back(n);
        for (auto& [k, c] : n->children) todo.push_back(c.get());
    }
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (Node* n : entries) {
        std::vector<Node*> sorted;
        for (auto& [k, c] : n->children) sorted.push_back(c.get());
        std::sort(sorted.begin(), sorted.end(), [&](const Node* a, const Node* b) {
            if (a->name.size() != b->name.size()) return a->name.size() < b->name.size();
            for (std::size_t i = 0; i < a->name.size(); ++i)
                if (upper(a->name[i]) != upper(b->name[i])) return upper(a->name[i]) < upper(b->name[i]);
            return false;
        });
        n->child = link(sorted, 0, sorted.size());
    }

    // The mini stream (64-byte sectors) and the big streams' sectors.
    std::vector<std::uint8_t> mini;
    std::vector<std::uint32_t> minifat;
    std::vector<Node*> big;
    for (Node* n : entries) {
        if (n->type != 2) continue;
        n->size = static_cast<std::uint32_t>(n->bytes->size());
        // An empty stream takes no sector and keeps `start` at END.
        if (n->size == 0) continue;
        if (n->size >= 4096) {
            big.push_back(n);
            continue;
        }
        const std::uint32_t first = static_cast<std::uint32_t>(minifat.size());
        // Rounds up: 100 bytes take 2 mini sectors. If `first` is 3, the table gains 4 and END,
        // and `mini` is padded to 5 * 64 = 320 bytes so the next stream starts on a boundary.
        const std::uint32_t count = (n->size + 63) / 64;
        for (std::uint32_t i = 0; i < count; ++i) minifat.push_back(i + 1 < count ? first + i + 1 : END);
        n->start = first;
        mini.insert(mini.end(), n->bytes->begin(), n->bytes->end());
        mini.resize(std::size_t{first + count} * 64, 0);
    }
    auto sectors = [](std::size_t bytes) { return static_cast<std::uint32_t>((bytes + 511) / 512); };
    const std::uint32_t ndir = sectors(entries.size() * 128);
    const std::uint32_t nminifat = sectors(minifat.size() * 4);
    const std::uint32_t nmini = sectors(mini.size());
    std::uint32_t nbig = 0;
    for (Node* n : big) nbig += sectors(n->size);
    // The FAT needs entries for its own sectors too, so it grows until it covers them: 127 other
    // sectors fit with one FAT sector, 128 need two.
    std::uint32_t nfat = 1;
    while (nfat * 128 < nfat + ndir + nminifat + nmini + nbig) ++nfat;
    const std::uint32_t total = nfat + ndir + nminifat + nmini + nbig;

    std::vector<std::uint32_t> fat(std::size_t{nfat} * 128, FREE);
    std::uint32_t next = 0;
    // Claims the next `count` sectors as one chain. With `next` at 1 and a count of 3, entries 1
    // to 3 become 2, 3, END and the result is 1. A count of 0 claims nothing and gives END.
    auto chain = [&](std::uint32_t count) {
        const std::uint32_t first = next;
        for (std::uint32_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? first + i + 1 : END;
        next += count;
        return count ? first : END;
    };
    // Must come before any chain: the header's list and the table's write below both rely on the
    // FAT starting at sector 0.
    for (std::uint32_t i = 0; i < nfat; ++i) fat[next++] = FAT;
    const std::uint32_t dir_start = chain(ndir);
    const std::uint32_t minifat_start = chain(nminifat);
    // The root entry's start and size describe the mini stream, which is how readers find the
    // small streams.
    root.start = chain(nmini);
    root.size = static_cast<std::uint32_t>(mini.size());
    for (Node* n : big) n->start = chain(sectors(n->size));

    std::vector<std::uint8_t> out(512 + std::size_t{total} * 512, 0);
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, out.begin());
    put16(out, 0x18, 0x3E);
    put16(out, 0x1A, 3);
    put16(out, 0x1C, 0xFFFE);
    // Sector sizes as powers of two: 9 gives 512 and 6 below gives 64, matching the arithmetic
    // above.
    put16(out, 0x1E, 9);
    put16(out, 0x20, 6);
    put32(out, 0x2C, nfat);
    put32(out, 0x30, dir_start);
    // Must equal the limit that sorted streams into `mini` and `big`, or readers would look for a
    // stream in the wrong place.
    put32(out, 0x38, 4096);
    put32(out, 0x3C, nminifat ? minifat_start : END);
    put32(out, 0x40, nminifat);
    put32(out, 0x44, END);
    // The header lists FAT sectors in 109 places and no further list is written, so the whole file
    // must fit in 109 * 128 = 13952 sectors.
    for (std::uint32_t i = 0; i < 109; ++i) put32(out, 0x4C + 4 * i, i < nfat ? i : FREE);
    auto sector = [](std::uint32_t s) { return 512 + std::size_t{s} * 512; };
    for (std::size_t i = 0; i < fat.size(); ++i) put32(out, sector(0) + 4 * i, fat[i]);
    for (std::size_t i = 0; i < ndir * 4u; ++i) {
        const std::size_t at = sector(dir_start) + 128 * i;
        if (i >= entries.size()) {
            // Unused entries need FREE links, since a zero would point at entry 0, the root.
            for (std::size_t k : {0x44, 0x48, 0x4C}) put32(out, at + k, FREE);
            continue;
        }
        const Node* n = entries[i];
        for (std::size_t k = 0; k < n->name.size() && k < 31; ++k) put16(out, at + 2 * k, n->name[k]);
        // The length is in bytes and counts the closing zero: "Root Entry" gives (10 + 1) * 2 =
        // 22. Names stop at 31 units to leave room for that zero.
        put16(out, at + 0x40, static_cast<std::uint32_t>(std::min<std::size_t>(n->name.size(), 31) + 1) * 2);
        out[at + 0x42] = static_cast<std::uint8_t>(n->type);
        out[at + 0x43] = 1;  // black
        put32(out, at + 0x44, n->left);
        put32(out, at + 0x48, n->right);
        put32(out, at + 0x4C, n->child);
        put32(out, at + 0x74, n->start);
        put32(out, at + 0x78, n->size);
    }
    for (std::size_t i = 0; i < std::size_t{nminifat} * 128; ++i)
        put32(out, sector(minifat_start) + 4 * i, i < minifat.size() ? minifat[i] : FREE);
    // Without small streams root.start is END. Sector 0 then stands in to keep the iterator inside
    // `out`, and nothing is copied.
    std::copy(mini.begin(), mini.end(), out.begin() + static_cast<std::ptrdiff_t>(sector(root.start == END ? 0 : root.start)));
    for (const Node* n : big)
        std::copy(n->bytes->begin(), n->bytes->end(), out.begin() + static_cast<std::ptrdiff_t>(sector(n->start)));
    return out;
}

}  // namespace hm::test_support
