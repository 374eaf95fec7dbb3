// The sfnt container shared by the font scan, face loading and the subsetter:
// a collection header, one face's table directory, and table bytes. Reads go
// through a callback so a file can be read piecewise (the scan never reads
// whole files) and bytes in memory use the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"

namespace hm {

constexpr std::uint32_t sfnt_tag(const char (&t)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[3]));
}

// Fills `out` with exactly `n` bytes at `offset`, or returns false.
using SfntReadAt = std::function<bool(std::uint64_t offset, std::size_t n, ByteVec& out)>;

// Reads from bytes in memory.
SfntReadAt sfnt_memory_reader(ByteSpan bytes);

struct SfntTableRecord {
    std::uint32_t tag = 0;
    std::uint32_t checksum = 0;
    std::uint32_t offset = 0;  // from the start of the file
    std::uint32_t length = 0;
};

struct SfntDirectory {
    std::uint32_t version = 0;  // 0x00010000, 'true', 'OTTO', ...
    std::vector<SfntTableRecord> tables;  // in file order

    // The first record with the tag, or null.
    const SfntTableRecord* find(std::uint32_t tag) const;
};

// Offsets of the faces in a file: 0 for a single font, or the first
// `max_faces` entries of a collection's offset list.
Result<std::vector<std::uint32_t>> sfnt_face_offsets(const SfntReadAt& read, std::uint32_t max_faces);

// Offset of face `index` (0 for a single font; any index below the
// collection's own count).
Result<std::uint32_t> sfnt_face_offset(const SfntReadAt& read, std::uint32_t index);

// The table directory that starts at `offset`.
Result<SfntDirectory> sfnt_directory(const SfntReadAt& read, std::uint64_t offset);

// One face of a font file held in memory.
struct SfntFace {
    ByteSpan file;
    SfntDirectory directory;

    // The table's bytes; nullopt when the face has no such table, an error
    // when the record points outside the file.
    Result<std::optional<ByteSpan>> table(std::uint32_t tag) const;
    // The table's bytes, or nullopt when missing or outside the file.
    std::optional<ByteSpan> table_or_none(std::uint32_t tag) const;
};

Result<SfntFace> open_sfnt_face(ByteSpan file, std::uint32_t index);

// The tables of a face with TrueType outlines, checked against each other:
// head, hhea and maxp long enough, loca covering every glyph, hmtx matching
// hhea. A face that passes can be subset (barring a damaged glyph).
struct GlyfTables {
    SfntFace face;
    ByteSpan head, hhea, maxp, loca, glyf, hmtx;
    std::uint16_t num_glyphs = 0;
    std::uint16_t num_hmetrics = 0;
    bool long_loca = false;

    // The glyph's bytes in glyf, or an error when loca points outside it.
    Result<ByteSpan> glyph(std::uint16_t g) const;
    // Advance and left side bearing from hmtx.
    std::uint16_t advance(std::uint16_t g) const;
    std::int16_t left_side_bearing(std::uint16_t g) const;
};

Result<GlyfTables> open_glyf_tables(ByteSpan file, std::uint32_t index);

// The tables of a face with PostScript (CFF) outlines, checked the same way:
// head, hhea and maxp long enough, hmtx matching hhea. The 'CFF ' table's
// own structure is checked by parse_cff.
struct CffTables {
    SfntFace face;
    ByteSpan head, hhea, maxp, hmtx, cff;
    std::uint16_t num_glyphs = 0;
    std::uint16_t num_hmetrics = 0;

    std::uint16_t advance(std::uint16_t g) const;
};

Result<CffTables> open_cff_tables(ByteSpan file, std::uint32_t index);

// The outline flavour of face `index`: true for CFF ('OTTO'), false for
// TrueType, an error for anything else.
Result<bool> sfnt_is_cff(ByteSpan file, std::uint32_t index);

// The sum of big-endian 32-bit words, the last one padded with zeros.
std::uint32_t sfnt_checksum(ByteSpan bytes);

}  // namespace hm
