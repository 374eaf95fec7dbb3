// The registry of installed TrueType fonts: families with a regular and a bold
// face, a default family, and a process-wide cache of loaded faces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace hm {

// One face inside a font file (index 0 for a single font, the position in a
// .ttc collection otherwise).
struct FaceRef {
    std::filesystem::path path;
    std::uint32_t index = 0;
    friend bool operator==(const FaceRef&, const FaceRef&) = default;
};

struct FamilyEntry {
    std::string family;        // key; what a TextBox's `font` stores
    std::string display_name;  // Japanese name when the creating face had one
    std::optional<FaceRef> regular;
    std::optional<FaceRef> bold;
    bool has_japanese_name = false;
};

// A parsed face, immutable and shared by the cache, layouts and the PDF writer.
// Glyph lookups and advances read in-memory tables only.
class LoadedFace {
public:
    std::string cache_key;        // "msgothic.ttc#1"
    std::string postscript_name;  // ASCII letters, digits and '-'
    SharedBytes data;             // the whole font file
    std::uint32_t face_index = 0;
    float units_per_em = 1000.0f;
    float ascender = 0.8f;    // fraction of the em
    float descender = -0.2f;  // fraction of the em, negative

    // Glyph for a character by the Unicode cmap rule (platform 0, 3/1, 3/10
    // formats 12/13; the first subtable that maps it decides), or nullopt.
    // Mappings to glyph 0 or to glyphs the face does not have count as none.
    std::optional<std::uint16_t> glyph_for(char32_t ch) const {
        if (ch < 0x10000) {
            if (bmp_.empty()) return std::nullopt;
            std::uint16_t g = bmp_[ch];
            if (g == 0) return std::nullopt;
            return g;
        }
        return glyph_for_slow(ch);
    }
    // Horizontal advance in font units; 0 when the face has none.
    float advance_units(std::uint16_t glyph) const {
        return glyph < advances_.size() ? static_cast<float>(advances_[glyph]) : 0.0f;
    }
    std::uint16_t num_glyphs() const { return static_cast<std::uint16_t>(advances_.size()); }

    // Filled by the loader, then never changed: the cmap rule is resolved once
    // at load time so lookups need no parser and no lock.
    std::vector<std::pair<char32_t, std::uint16_t>> cmap_;  // sorted by char, glyph != 0
    std::vector<std::uint16_t> advances_;                   // per glyph
    std::vector<std::uint16_t> bmp_;  // glyph per BMP character, 0 = unmapped (65536 entries)

private:
    std::optional<std::uint16_t> glyph_for_slow(char32_t ch) const;
};

using FacePtr = std::shared_ptr<const LoadedFace>;

class FontRegistry {
public:
    // Families in display order.
    const std::vector<FamilyEntry>& families() const { return families_; }
    const FamilyEntry* find_family(const std::string& name) const;
    const std::string& default_family() const { return default_family_; }
    // Cached; null when the file cannot be read or the face parsed.
    FacePtr load_face(const FaceRef& ref) const;

    // Filled by scan_font_folders.
    std::vector<FamilyEntry> families_;
    std::map<std::string, std::size_t> index_;
    std::string default_family_;

private:
    mutable std::shared_mutex cache_mutex_;
    mutable std::map<std::string, FacePtr> cache_;
};

// The process-wide registry over the platform's font folders, built once.
const FontRegistry& font_registry();
// Builds it on a thread of its own, so a window's first frame need not wait.
void start_font_registry_scan();
// The registry once it is built; null before (never blocks).
const FontRegistry* font_registry_if_ready();

// Builds a registry from the given folders, in scan order (tests point this at
// fixture folders).
std::unique_ptr<FontRegistry> scan_font_folders(const std::vector<std::filesystem::path>& folders);

// Loads one face without any cache (what load_face does on a miss).
FacePtr load_face_uncached(const FaceRef& ref);

// The cache key of a face: lower-cased file name + "#" + index.
std::string face_cache_key(const FaceRef& ref);

}  // namespace hm
