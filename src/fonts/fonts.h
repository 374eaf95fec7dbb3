// The registry of installed OpenType fonts (TrueType and CFF outlines): families with a regular and a bold
// face, a default family, and a process-wide cache of loaded faces.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "fonts/cff.h"
#include "fonts/sfnt.h"
#include "platform/mapped_file.h"

namespace hm {

// One face inside a font file (index 0 for a single font, the position in a
// .ttc collection otherwise).
struct FaceRef {
    std::filesystem::path path;
    std::uint32_t index = 0;
    friend bool operator==(const FaceRef&, const FaceRef&) = default;
};

// The faces that claimed one style slot of a family, in scan order. The first
// one that loads serves the slot, so a damaged face found first does not
// take the family from a good one found later.
struct FamilyEntry {
    std::string family;        // key; what a TextBox's `font` stores
    std::string display_name;  // Japanese name when the creating face had one
    std::optional<FaceRef> regular;  // the first regular face found
    std::optional<FaceRef> bold;     // the first bold face found
    bool has_japanese_name = false;
    bool cff = false;  // the first face found has CFF outlines
    bool japanese_coverage = false;  // its first face declares kana and JIS level 1 kanji
    std::vector<FaceRef> more_regular;  // later regular faces, in scan order
    std::vector<FaceRef> more_bold;
};

// Font files above this size are skipped by the scan and refused by
// load_face: real font files stay well below 100 MB (the largest TrueType
// collections around 30 MB), and a face is held in memory whole.
inline constexpr std::uint64_t MAX_FONT_FILE_BYTES = std::uint64_t{256} << 20;

// The values of the PDF font descriptor, in font units: the head bounding
// box; the typographic ascender and descender (OS/2 typo values when
// USE_TYPO_METRICS is set in an OS/2 table of version 4 or more, otherwise
// hhea, the descender falling back to sTypoDescender, then -usWinDescent);
// the OS/2 capital height when the table has it.
struct FaceDescriptor {
    std::array<std::int16_t, 4> bbox{};  // xMin, yMin, xMax, yMax
    float ascent = 0;
    float descent = 0;
    std::optional<float> cap_height;
};

// A parsed face, shared by the cache, layouts and the PDF writer. Glyph
// lookups and advances read in-memory tables only and take no lock.
class LoadedFace {
public:
    std::string cache_key;        // the face's identity: full path, "#", face index
    std::string file_key;         // lower-cased file name, "#", face index: "msgothic.ttc#1"
    std::string postscript_name;  // ASCII letters, digits and '-'
    SharedFileView data;          // the whole font file (mapped where possible)
    std::uint32_t face_index = 0;
    float units_per_em = 1000.0f;
    float ascender = 0.8f;    // fraction of the em, as the parser reports it
    float descender = -0.2f;  // fraction of the em, negative
    FaceDescriptor descriptor;
    bool tricky = false;  // outlines need the TrueType instructions to come out right
    bool cff = false;     // PostScript (CFF) outlines rather than TrueType ones

    // Glyph for a character by the Unicode cmap rule (platform 0, 3/1, 3/10
    // formats 12/13; the first subtable that maps it decides), or nullopt.
    // Mappings to glyph 0, to glyphs the face does not have or cannot draw
    // (damaged, or empty for a visible character) count as none.
    std::optional<std::uint16_t> glyph_for(char32_t ch) const {
        if (ch < 0x10000) {
            if (bmp_.empty()) return std::nullopt;
            std::uint16_t g = bmp_[ch];
            if (g == 0 || !drawable(ch, g)) return std::nullopt;
            return g;
        }
        return glyph_for_slow(ch);
    }
    // Horizontal advance in font units; 0 when the face has none.
    float advance_units(std::uint16_t glyph) const {
        return glyph < advances_.size() ? static_cast<float>(advances_[glyph]) : 0.0f;
    }
    std::uint16_t num_glyphs() const { return static_cast<std::uint16_t>(advances_.size()); }
    // How many characters the face maps (before the outline checks made on
    // first use).
    std::size_t mapped_characters() const { return bmp_count_ + supplementary_.size(); }

    // Filled by the loader, then never changed: the cmap rule is resolved once
    // at load time so lookups need no parser and no lock.
    std::vector<std::uint16_t> bmp_;  // glyph per BMP character, 0 = unmapped (65536 entries)
    std::size_t bmp_count_ = 0;       // mapped BMP characters
    std::vector<std::pair<char32_t, std::uint16_t>> supplementary_;  // above the BMP, sorted, glyph != 0
    std::vector<std::uint16_t> advances_;                            // per glyph, from hmtx

    // What the outline checks found per glyph. Reading every outline at load
    // would cost more than the rest of the load, so a glyph's outline is
    // checked on its first lookup; the loader settles what loca tells.
    enum GlyphState : std::uint8_t { UNCHECKED, INKED, BLANK, BROKEN };
    // Settles glyph g (and the parts of a composite); any thread may call it.
    GlyphState glyph_state(std::uint16_t g) const;
    std::optional<GlyfTables> outlines_;  // spans into `data`; absent: every glyph counts as inked
    std::optional<CffFont> cff_outlines_;  // the same for a CFF face
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;  // per glyph, a GlyphState

private:
    // Relaxed is enough: a glyph's state only ever goes from UNCHECKED to
    // the one answer every thread computes alike.
    bool drawable(char32_t ch, std::uint16_t g) const {
        if (!states_) return true;
        const std::uint8_t s = states_[g].load(std::memory_order_relaxed);
        return s == INKED || drawable_slow(ch, g, s);
    }
    bool drawable_slow(char32_t ch, std::uint16_t g, std::uint8_t s) const;
    GlyphState settle(std::uint16_t g, int depth) const;
    std::optional<std::uint16_t> glyph_for_slow(char32_t ch) const;
};

using FacePtr = std::shared_ptr<const LoadedFace>;

// Characters no face needs to draw: format controls, joiners, variation
// selectors and other default-ignorable code points. They take no width when
// no face maps them.
bool is_default_ignorable(char32_t ch);

// Characters whose glyph may rightly be empty (white space, controls, the
// default-ignorable ones, blank fillers, private use): for every other
// character a face that maps it to an empty glyph is treated as not having it.
bool may_be_blank(char32_t ch);

// A face for a character that a text box's own faces lack.
struct FallbackFace {
    FacePtr face;       // null when no registered face has the character
    bool bold = false;  // the face fills a bold slot of its family
};

class FontRegistry {
public:
    // Families in display order.
    const std::vector<FamilyEntry>& families() const { return families_; }
    const FamilyEntry* find_family(const std::string& name) const;
    const std::string& default_family() const { return default_family_; }
    // Cached; null when the file cannot be read or the face parsed.
    FacePtr load_face(const FaceRef& ref) const;
    // Same, with the reason when there is no face.
    Result<FacePtr> try_load_face(const FaceRef& ref) const;
    // The first face of the family's bold (or regular) slot that loads, or null.
    FacePtr load_family_face(const FamilyEntry& family, bool bold) const;
    // The same from the faces already loaded: sets `pending` and gives null
    // when the answer depends on a face not loaded yet.
    FacePtr loaded_family_face(const FamilyEntry& family, bool bold, bool& pending) const;
    // A registered face that has `ch`, for a box of `family` (the name the
    // box asks for) at the weight: the font configuration's fallback order
    // where there is one, the registry's own faces otherwise; remembered per
    // character, so only the first call for a character may load faces.
    FallbackFace fallback_face(const std::string& family, bool bold, char32_t ch) const;
    // The fallback when it is already known; none when finding it would load
    // faces. Never waits for a search under way on another thread.
    std::optional<FallbackFace> known_fallback_face(const std::string& family, bool bold, char32_t ch) const;

    // Filled by scan_font_folders.
    std::vector<FamilyEntry> families_;
    std::map<std::string, std::size_t> index_;
    std::string default_family_;

private:
    mutable std::shared_mutex cache_mutex_;
    // Loaded faces, and the failures that rereading cannot mend (damaged or
    // too large), by cache key.
    mutable std::map<std::string, Result<FacePtr>> cache_;

    // Searches one at a time (the font configuration's sort is not made to
    // run twice at once); answers are looked up under a lock of their own,
    // so a frame asking for a known one never waits for a search.
    mutable std::mutex search_mutex_;
    // Registered faces by cache key: whether each fills a bold slot. Made on
    // the first search, from the families (under search_mutex_).
    mutable std::optional<std::map<std::string, bool>> registered_;
    mutable std::mutex fallback_mutex_;
    mutable std::map<std::tuple<std::string, bool, char32_t>, FallbackFace> fallbacks_;
};

// How a layout reaches the registry's faces. Loading a face takes
// milliseconds, and a fallback search may load every registered face: a
// window's frame takes only what is loaded (`loaded_only`) and learns from
// `pending` that it went without something a worker should load; everything
// else loads what it needs. `ready`, when set, narrows the loaded faces to
// those the caller can use now (the canvas: faces its atlas has).
struct FaceAccess {
    const FontRegistry& registry;
    bool loaded_only = false;
    bool pending = false;
    std::function<bool(const LoadedFace&)> ready{};

    FacePtr family_face(const FamilyEntry& family, bool bold) {
        if (!loaded_only) return registry.load_family_face(family, bold);
        return usable(registry.loaded_family_face(family, bold, pending));
    }
    FallbackFace fallback_face(const std::string& family, bool bold, char32_t ch) {
        if (!loaded_only) return registry.fallback_face(family, bold, ch);
        if (auto known = registry.known_fallback_face(family, bold, ch)) {
            known->face = usable(std::move(known->face));
            return *known;
        }
        pending = true;
        return {};
    }

private:
    FacePtr usable(FacePtr face) {
        if (face && ready && !ready(*face)) {
            pending = true;
            return nullptr;
        }
        return face;
    }
};

// The registry's own faces in display order (bold slots first for bold text),
// the first that loads and has `ch`: the fallback where no font configuration
// orders the faces.
FallbackFace scan_fallback_face(const FontRegistry& reg, bool bold, char32_t ch);

// The process-wide registry over the platform's font folders, built once.
const FontRegistry& font_registry();
// Builds it on a thread of its own, so a window's first frame need not wait.
void start_font_registry_scan();
// The registry once it is built; null before (never blocks).
const FontRegistry* font_registry_if_ready();

// Builds a registry from the given folders, in scan order (tests point this at
// fixture folders).
std::unique_ptr<FontRegistry> scan_font_folders(const std::vector<std::filesystem::path>& folders);

// What one face of a font file offers the registry.
struct ScannedFace {
    std::uint32_t index = 0;
    std::string family;    // English (or first-found) family name
    std::string japanese;  // Japanese family name when different from `family`
    bool bold = false;
    bool italic = false;
    bool cff = false;
    bool japanese_coverage = false;  // OS/2 declares the JIS/Japan code page
};

// The registrable faces of one font file, in face order, read piecewise
// through `read` (a file on disk or bytes in memory).
std::vector<ScannedFace> scan_font_faces(const SfntReadAt& read);

// Loads one face without any cache (what load_face does on a miss). Fails
// with "フォントファイルが大きすぎます (上限 256 MiB)" (TooLarge) for a file
// above MAX_FONT_FILE_BYTES, and with "フォントを読み込めませんでした" for a
// file that cannot be read or a face that cannot be parsed.
Result<FacePtr> load_face_uncached(const FaceRef& ref);

// Parses face `ref.index` of font file bytes already in memory; `ref.path`
// names where they came from (for the keys).
Result<FacePtr> load_face_from_bytes(SharedFileView data, const FaceRef& ref);

// The outline boxes (xMin, yMin, xMax, yMax in font units) of the glyphs,
// read through FreeType; nullopt for a glyph without an outline or one that
// does not load. For CFF faces, whose boxes no table records.
using GlyphBox = std::array<std::int16_t, 4>;
std::vector<std::optional<GlyphBox>> outline_boxes(const LoadedFace& face, const std::vector<std::uint16_t>& glyphs);

// The face's identity in the cache: the full path, "#", the face index.
std::string face_cache_key(const FaceRef& ref);
// The lower-cased file name (or "font"), "#", the face index.
std::string face_file_key(const FaceRef& ref);

// The registered family that stands in for a family name from another
// program's file ("Times New Roman", "ＭＳ ゴシック"): the name itself when it
// is registered; otherwise the font configuration's substitutes for it, best
// first, restricted to registered families, taking the first that draws every
// character of `text` (or, when none does, the first with the fewest
// missing); the default family when no substitute is registered.
std::string substitute_family(const FontRegistry& reg, const std::string& name, std::u32string_view text);

// ---- Families the registry lacks ---------------------------------------------
// A text box keeps the family name it was given (a template's, another
// machine's); the layout draws it in the default family until that family is
// installed. These say so in the same words everywhere.

// The family that draws a box asking for `family`: that family when it is
// registered, otherwise the default family; null when there is neither.
const FamilyEntry* drawing_family(const FontRegistry& reg, const std::string& family);

// The font list's and the panel's name for a family: its display name when
// registered; "Yu Gothic → BIZ UDPゴシック で表示" when the registry lacks it;
// "Yu Gothic（未インストール）" when nothing stands in.
std::string family_label(const FontRegistry& reg, const std::string& family);

// The warning of check, the print preflight and the export:
// "インストールされていないフォント: Yu Gothic（BIZ UDPゴシック で代用）", or
// "インストールされていないフォント: Yu Gothic" when nothing stands in.
std::string missing_family_message(const FontRegistry& reg, const std::string& family);

// The names among `families` that the registry lacks, each once, in the
// order given.
std::vector<std::string> missing_families(const FontRegistry& reg, const std::vector<std::string>& families);

// The font list of a text box: the registered families the document uses,
// in first-use order; then the families that cover Japanese (kana and the
// JIS level 1 kanji, as their OS/2 table declares); then the others; each
// group in display order. With a query, only the families whose name or
// Japanese name holds it (ASCII letters in either case).
std::vector<const FamilyEntry*> font_list(const FontRegistry& reg, const std::vector<std::string>& used,
                                          std::string_view query);

// The family a new text box takes: the one the user chose last in the
// document when it is registered, otherwise the default family (an installed
// one); the fallback name itself while the registry has no family at all.
std::string new_box_family(const FontRegistry& reg, const std::string& last_chosen, const std::string& fallback);

}  // namespace hm
