#include "fonts/fonts.h"

#include <atomic>
#include <thread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <type_traits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_BBOX_H

#include "base/paths.h"
#include "platform/font_folders.h"
#include "platform/font_substitutes.h"
#include "base/utf8.h"
#include "base/ascii.h"

namespace hm {

namespace {

// ---- Header-only scan ------------------------------------------------------

constexpr std::size_t NAME_READ_LIMIT = 1048576;
constexpr std::uint32_t MAX_COLLECTION_FACES = 64;

// Family names and style from the bytes of a `name` table; nullopt without an
// English family name.
std::optional<ScannedFace> parse_name_table(const ByteVec& b) {
    std::optional<std::string> english, japanese, subfamily;
    if (b.size() >= 6) {
        std::size_t count = be16(&b[2]);
        std::size_t storage = be16(&b[4]);
        for (std::size_t r = 0; r < count; ++r) {
            std::size_t at = 6 + r * 12;
            if (at + 12 > b.size()) break;
            const std::uint8_t* rec = &b[at];
            std::uint16_t platform = be16(rec), language = be16(rec + 4), name_id = be16(rec + 6);
            std::size_t length = be16(rec + 8), offset = be16(rec + 10);
            if (platform != 3 || (name_id != 1 && name_id != 2)) continue;
            std::size_t start = storage + offset;
            if (start > b.size() || length > b.size() - start) continue;
            std::string text = utf16be_to_utf8(&b[start], length);
            if (name_id == 1) {
                if (language == 0x0409) {
                    english = text;
                } else if (language == 0x0411) {
                    japanese = text;
                } else if (!english) {
                    english = text;
                }
            } else {
                if (language == 0x0409) {
                    subfamily = text;
                } else if (!subfamily) {
                    subfamily = text;
                }
            }
        }
    }
    // An empty name could not be told apart from "no font chosen".
    if (!english || english->empty()) return std::nullopt;
    ScannedFace face;
    face.family = *english;
    std::string style = ascii_lower(subfamily.value_or(""));
    face.bold = style.find("bold") != std::string::npos;
    face.italic = style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
    if (japanese && *japanese != *english) face.japanese = *japanese;
    return face;
}

// The face whose directory is at `offset`: nullopt unless it has outlines
// (glyf, or CFF of version 1: CFF2 variable fonts are not served) and name
// and an English family name.
std::optional<ScannedFace> scan_face(const SfntReadAt& read, std::uint64_t offset) {
    auto dir = sfnt_directory(read, offset);
    if (!dir) return std::nullopt;
    const SfntTableRecord* name = dir->find(sfnt_tag("name"));
    const bool cff = dir->version == sfnt_tag("OTTO") && dir->find(sfnt_tag("CFF "));
    if (!(dir->find(sfnt_tag("glyf")) || cff) || !name) return std::nullopt;
    ByteVec bytes;
    if (!read(name->offset, std::min<std::size_t>(name->length, NAME_READ_LIMIT), bytes)) return std::nullopt;
    auto face = parse_name_table(bytes);
    if (!face) return face;
    face->cff = cff;
    // OS/2 ulCodePageRange1 bit 17 (JIS/Japan): the face declares it covers
    // kana and the JIS level 1 kanji. Eight bytes, so the scan stays light.
    if (const SfntTableRecord* os2 = dir->find(sfnt_tag("OS/2")); os2 && os2->length >= 86) {
        ByteVec range;
        if (read(os2->offset + 78, 8, range))
            face->japanese_coverage = (be32(range, 0) & (1u << 17)) != 0;
    }
    return face;
}

bool has_font_extension(const std::filesystem::path& p) {
    // The native name (wide on Windows): no conversion that could fail.
    const auto name = p.filename().native();
    auto dot = name.rfind('.');
    if (dot == name.npos || dot == 0) return false;
    std::string ext;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<std::decay_t<decltype(name[i])>>>(name[i]));
        if (c > 0x7F) return false;  // a wide character must not alias an ASCII one
        ext += ascii_lower(static_cast<char>(c));
    }
    return ext == "ttf" || ext == "ttc" || ext == "otf" || ext == "otc";
}

// Registrable faces of one file; none for a file above the size limit. The
// file is read unbuffered, exactly the pieces asked for.
std::vector<ScannedFace> scan_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > MAX_FONT_FILE_BYTES) return {};
#ifdef _WIN32
    std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) return {};
    std::setvbuf(f, nullptr, _IONBF, 0);
    auto faces = scan_font_faces([f, size](std::uint64_t offset, std::size_t n, ByteVec& out) {
        if (offset > size || n > size - offset) return false;
        out.resize(n);
        if (n == 0) return true;
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
        return std::fread(out.data(), 1, n, f) == n;
    });
    std::fclose(f);
    return faces;
}

constexpr std::array<const char*, 4> DEFAULT_FAMILIES = {"Yu Gothic", "Meiryo", "MS Gothic", "BIZ UDPGothic"};

// ---- Loading ---------------------------------------------------------------

// Where each (platform, encoding) pair's subtable starts, or nothing for a
// pair that more than one record has: FreeType's charmaps keep the records'
// order but leave out subtables it refuses, so only a unique pair surely
// names its record. Read once per face (a table may hold thousands of records).
using CmapOffsets = std::map<std::pair<std::uint16_t, std::uint16_t>, std::optional<std::uint32_t>>;

CmapOffsets cmap_offsets(const SfntFace& sfnt) {
    CmapOffsets out;
    const std::optional<ByteSpan> cmap = sfnt.table_or_none(sfnt_tag("cmap"));
    if (!cmap || cmap->size() < 4) return out;
    const std::size_t count = std::min<std::size_t>(be16(*cmap, 2), (cmap->size() - 4) / 8);
    for (std::size_t at = 4; at < 4 + 8 * count; at += 8) {
        auto [it, added] = out.try_emplace({be16(*cmap, at), be16(*cmap, at + 2)}, be32(*cmap, at + 4));
        if (!added) it->second.reset();
    }
    return out;
}

// Resolves the Unicode lookup rule into a table: eligible subtables in cmap
// order, the first that maps a character decides.
void build_cmap(FT_Face face, const SfntFace& sfnt, LoadedFace& out) {
    out.bmp_.assign(0x10000, 0);
    // Records often share a subtable (Unicode 0/3 and Windows 3/1 both
    // pointing at one format 4 table); walking it a second time adds nothing,
    // since the first mapping of each character is the one kept.
    const CmapOffsets offsets = cmap_offsets(sfnt);
    std::set<std::uint32_t> walked;
    // A damaged cmap can name glyphs past the end; they would have no advance
    // and no outline to embed.
    const FT_UInt glyph_count = static_cast<FT_UInt>(out.advances_.size());
    // Above the BMP: every mapping in subtable order; the first per character
    // is kept after a stable sort.
    std::vector<std::pair<char32_t, std::uint16_t>> supplementary;
    for (FT_Int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cm = face->charmaps[i];
        FT_Long format = FT_Get_CMap_Format(cm);  // -1 for FreeType's synthetic maps
        if (format < 0) continue;
        bool eligible = (cm->platform_id == 0 && format != 14) ||
                        (cm->platform_id == 3 && cm->encoding_id == 1) ||
                        (cm->platform_id == 3 && cm->encoding_id == 10 && (format == 12 || format == 13));
        if (!eligible) continue;
        const auto record = offsets.find({cm->platform_id, cm->encoding_id});
        const std::optional<std::uint32_t> offset = record != offsets.end() ? record->second : std::nullopt;
        if (offset && walked.contains(*offset)) continue;
        if (FT_Set_Charmap(face, cm) != 0) continue;
        if (offset) walked.insert(*offset);
        FT_UInt g = 0;
        FT_ULong c = FT_Get_First_Char(face, &g);
        while (g != 0) {
            if (c < 0x10000) {
                if (out.bmp_[c] == 0 && g < glyph_count) out.bmp_[c] = static_cast<std::uint16_t>(g);
            } else if (c <= 0x10FFFF && g < glyph_count) {
                supplementary.emplace_back(static_cast<char32_t>(c), static_cast<std::uint16_t>(g));
            }
            FT_ULong next = FT_Get_Next_Char(face, c, &g);
            if (g != 0 && next <= c) break;  // a broken table must not loop
            c = next;
        }
    }
    out.bmp_count_ = static_cast<std::size_t>(
        std::count_if(out.bmp_.begin(), out.bmp_.end(), [](std::uint16_t g) { return g != 0; }));
    std::stable_sort(supplementary.begin(), supplementary.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last = std::unique(supplementary.begin(), supplementary.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    supplementary.erase(last, supplementary.end());
    supplementary.shrink_to_fit();
    out.supplementary_ = std::move(supplementary);
}

std::string postscript_name_of(FT_Face face) {
    std::string name;
    bool found = false;
    FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count && !found; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) != 0) continue;
        if (n.name_id != 6) continue;
        if (!(n.platform_id == 0 || (n.platform_id == 3 && (n.encoding_id == 0 || n.encoding_id == 1)))) continue;
        name = utf16be_to_utf8(n.string, n.string_len);
        found = true;
    }
    if (!found) name = "HanamoriFont";
    std::string clean;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') clean += c;
    // An empty name would make an unusable PDF font name.
    if (clean.empty()) clean = "HanamoriFont";
    return clean;
}

// One FreeType library for the process, started on first use and never
// ended (faces are only parsed while loading, under its lock).
struct FtLibrary {
    std::mutex lock;
    FT_Library lib = nullptr;
};

FtLibrary& freetype() {
    static FtLibrary* ft = [] {
        auto* f = new FtLibrary;
        if (FT_Init_FreeType(&f->lib) != 0) f->lib = nullptr;
        return f;
    }();
    return *ft;
}

// The descriptor values from the raw tables (the parser's own ascender rule
// differs from the one the PDF descriptor asks for).
FaceDescriptor descriptor_of(const SfntFace& face) {
    FaceDescriptor d;
    const auto head = face.table_or_none(sfnt_tag("head"));
    if (head && head->size() >= 44)
        for (std::size_t i = 0; i < 4; ++i) d.bbox[i] = be16s(*head, 36 + 2 * i);
    const auto hhea = face.table_or_none(sfnt_tag("hhea"));
    const auto os2 = face.table_or_none(sfnt_tag("OS/2"));
    const bool has_os2 = os2 && os2->size() >= 78;
    const std::uint16_t os2_version = os2 && os2->size() >= 2 ? be16(*os2, 0) : 0;
    if (has_os2 && os2_version >= 4 && (be16(*os2, 62) & (1u << 7))) {
        d.ascent = be16s(*os2, 68);
        d.descent = be16s(*os2, 70);
    } else {
        if (hhea && hhea->size() >= 8) {
            d.ascent = be16s(*hhea, 4);
            d.descent = be16s(*hhea, 6);
        }
        if (d.descent == 0 && has_os2) d.descent = be16s(*os2, 70);
        if (d.descent == 0 && has_os2) d.descent = -static_cast<float>(be16(*os2, 76));
    }
    if (os2_version >= 2 && os2->size() >= 90) d.cap_height = be16s(*os2, 88);
    return d;
}

Error unreadable_face(std::string cause) {
    return make_error(ErrorKind::Damaged, "フォントを読み込めませんでした", std::move(cause));
}

Error too_large_font(std::uint64_t size) {
    return make_error(ErrorKind::TooLarge, "フォントファイルが大きすぎます (上限 256 MiB)",
                      std::to_string(size) + " bytes");
}

// Failures that reading the file again cannot mend.
bool lasting_failure(const Error& e) { return e.kind == ErrorKind::Damaged || e.kind == ErrorKind::Unsupported; }

// Advances beyond this many ems are taken for damage: real faces stay within
// a few ems even for their widest ornaments.
constexpr float MAX_ADVANCE_EMS = 10.0f;
// Vertical metrics beyond this many ems would put the baseline far outside
// the text box.
constexpr float MAX_VERTICAL_EMS = 4.0f;

constexpr int MAX_COMPOSITE_DEPTH = 8;

// Settles at load what loca tells of every glyph (outside the glyf table,
// or too short to hold an outline). The outlines themselves are checked on
// first lookup.
void settle_loca(const GlyfTables& t, LoadedFace& face) {
    const std::uint16_t n = t.num_glyphs;
    face.states_ = std::make_unique<std::atomic<std::uint8_t>[]>(n);
    for (std::uint16_t g = 0; g < n; ++g) {
        std::size_t a, b;
        if (t.long_loca) {
            a = be32(t.loca, 4 * static_cast<std::size_t>(g));
            b = be32(t.loca, 4 * static_cast<std::size_t>(g) + 4);
        } else {
            a = 2 * static_cast<std::size_t>(be16(t.loca, 2 * static_cast<std::size_t>(g)));
            b = 2 * static_cast<std::size_t>(be16(t.loca, 2 * static_cast<std::size_t>(g) + 2));
        }
        const auto state = a > b || b > t.glyf.size() ? LoadedFace::BROKEN
                           : b - a < 10               ? LoadedFace::BLANK
                                                      : LoadedFace::UNCHECKED;
        face.states_[g].store(state, std::memory_order_relaxed);
    }
    face.outlines_ = t;
}

// Settles glyph 0 in full and drops the mappings to glyphs already known to
// be broken, blank for a visible character or absurdly wide, so the layout
// takes those characters from another face instead of losing them. False
// when the face is no use at all: every subset holds glyph 0, so a damaged
// one would fail every export that touches the face.
bool screen_cmap(LoadedFace& face) {
    if (face.glyph_state(0) == LoadedFace::BROKEN) return false;

    const float max_advance = face.units_per_em * MAX_ADVANCE_EMS;
    auto dropped = [&](char32_t ch, std::uint16_t g) {
        const std::uint8_t s = face.states_[g].load(std::memory_order_relaxed);
        return s == LoadedFace::BROKEN || (s == LoadedFace::BLANK && !may_be_blank(ch)) ||
               static_cast<float>(face.advances_[g]) > max_advance;
    };
    for (std::size_t c = 0; c < face.bmp_.size(); ++c) {
        const std::uint16_t g = face.bmp_[c];
        if (g != 0 && dropped(static_cast<char32_t>(c), g)) {
            face.bmp_[c] = 0;
            --face.bmp_count_;
        }
    }
    std::erase_if(face.supplementary_, [&](const auto& e) { return dropped(e.first, e.second); });
    return face.mapped_characters() > 0;
}

}  // namespace

// ---- LoadedFace ------------------------------------------------------------

std::optional<std::uint16_t> LoadedFace::glyph_for_slow(char32_t ch) const {
    auto it = std::lower_bound(supplementary_.begin(), supplementary_.end(), ch,
                               [](const std::pair<char32_t, std::uint16_t>& e, char32_t c) { return e.first < c; });
    if (it == supplementary_.end() || it->first != ch || !drawable(ch, it->second)) return std::nullopt;
    return it->second;
}

LoadedFace::GlyphState LoadedFace::glyph_state(std::uint16_t g) const {
    if (!states_ || !(outlines_ || cff_outlines_)) return INKED;
    return settle(g, 0);
}

bool LoadedFace::drawable_slow(char32_t ch, std::uint16_t g, std::uint8_t s) const {
    if (s == UNCHECKED) s = outlines_ || cff_outlines_ ? settle(g, 0) : INKED;
    return s == INKED || (s == BLANK && may_be_blank(ch));
}

// A glyph is broken when loca puts it outside the glyf table or it is a
// composite whose parts are missing, broken or nest too deep: it would break
// the subset. One with no contours draws nothing.
LoadedFace::GlyphState LoadedFace::settle(std::uint16_t g, int depth) const {
    if (g >= num_glyphs()) return BROKEN;
    const auto known = static_cast<GlyphState>(states_[g].load(std::memory_order_relaxed));
    if (known != UNCHECKED) return known;
    if (depth > MAX_COMPOSITE_DEPTH) return BROKEN;
    if (cff_outlines_) {
        // A charstring with its subroutines: run once, its answer kept.
        const CffGlyph c = check_cff_glyph(*cff_outlines_, g);
        const GlyphState s = c == CffGlyph::Inked ? INKED : c == CffGlyph::Blank ? BLANK : BROKEN;
        states_[g].store(s, std::memory_order_relaxed);
        return s;
    }
    auto inspect = [&]() -> GlyphState {
        auto bytes = outlines_->glyph(g);
        if (!bytes) return BROKEN;
        const ByteSpan b = *bytes;
        if (b.size() < 10) return BLANK;
        const std::int16_t contours = be16s(b, 0);
        if (contours == 0) return BLANK;
        if (contours > 0) return INKED;
        // A composite: every part must be there and sound.
        std::size_t p = 10;
        for (;;) {
            if (p + 4 > b.size()) return BROKEN;
            const std::uint16_t flags = be16(b, p), part = be16(b, p + 2);
            if (part == g || settle(part, depth + 1) == BROKEN) return BROKEN;
            p += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008) p += 2;
            else if (flags & 0x0040) p += 4;
            else if (flags & 0x0080) p += 8;
            if (p > b.size()) return BROKEN;
            if (!(flags & 0x0020)) return INKED;
        }
    };
    const GlyphState s = inspect();
    states_[g].store(s, std::memory_order_relaxed);
    return s;
}

bool is_default_ignorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool may_be_blank(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2800 || c == 0x3000 ||
           (c >= 0xFFF9 && c <= 0xFFFC) || is_default_ignorable(c) ||
           // Faces keep layout controls of their own in the private use areas.
           (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000;
}

// ---- Registry --------------------------------------------------------------

const FamilyEntry* FontRegistry::find_family(const std::string& name) const {
    auto it = index_.find(name);
    if (it == index_.end() || it->second >= families_.size()) return nullptr;
    return &families_[it->second];
}

Result<FacePtr> FontRegistry::try_load_face(const FaceRef& ref) const {
    std::string key = face_cache_key(ref);
    {
        std::shared_lock lock(cache_mutex_);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
    }
    Result<FacePtr> face = load_face_uncached(ref);
    if (!face && !lasting_failure(face.error())) return face;
    std::unique_lock lock(cache_mutex_);
    cache_.insert_or_assign(key, face);
    return face;
}

FacePtr FontRegistry::load_face(const FaceRef& ref) const {
    Result<FacePtr> face = try_load_face(ref);
    return face ? *face : nullptr;
}

FacePtr FontRegistry::load_family_face(const FamilyEntry& family, bool bold) const {
    const auto& first = bold ? family.bold : family.regular;
    if (!first) return nullptr;
    if (FacePtr face = load_face(*first)) return face;
    for (const FaceRef& ref : bold ? family.more_bold : family.more_regular)
        if (FacePtr face = load_face(ref)) return face;
    return nullptr;
}

FacePtr FontRegistry::loaded_family_face(const FamilyEntry& family, bool bold, bool& pending) const {
    const auto& first = bold ? family.bold : family.regular;
    if (!first) return nullptr;
    // The slot's faces in the order load_family_face tries them; a face not
    // tried yet may be the answer, so the walk stops there.
    std::shared_lock lock(cache_mutex_);
    FacePtr found;
    auto stop_at = [&](const FaceRef& ref) {
        auto it = cache_.find(face_cache_key(ref));
        if (it == cache_.end()) return pending = true;
        found = it->second ? *it->second : nullptr;
        return found != nullptr;
    };
    if (stop_at(*first)) return found;
    for (const FaceRef& ref : bold ? family.more_bold : family.more_regular)
        if (stop_at(ref)) return found;
    return nullptr;
}

std::optional<FallbackFace> FontRegistry::known_fallback_face(const std::string& family, bool bold,
                                                              char32_t ch) const {
    std::lock_guard lock(fallback_mutex_);
    auto it = fallbacks_.find(std::make_tuple(family, bold, ch));
    if (it == fallbacks_.end()) return std::nullopt;
    return it->second;
}

FallbackFace FontRegistry::fallback_face(const std::string& family, bool bold, char32_t ch) const {
    if (auto known = known_fallback_face(family, bold, ch)) return *known;
    std::lock_guard search(search_mutex_);
    // Another thread may have found it while this one waited.
    if (auto known = known_fallback_face(family, bold, ch)) return *known;
    FallbackFace found;
#ifdef _WIN32
    (void)family;
    found = scan_fallback_face(*this, bold, ch);
#else
    if (!registered_) {
        registered_.emplace();
        for (const FamilyEntry& e : families_) {
            for (bool b : {false, true}) {
                if (const auto& first = b ? e.bold : e.regular) registered_->try_emplace(face_cache_key(*first), b);
                for (const FaceRef& ref : b ? e.more_bold : e.more_regular)
                    registered_->try_emplace(face_cache_key(ref), b);
            }
        }
    }
    // Only faces the registry holds: TrueType or CFF outlines, and a registry made
    // from fixture folders stays within them.
    for (const FontFileFace& f : font_fallback_faces(family, bold, ch)) {
        const FaceRef ref{f.path, f.index};
        const auto slot = registered_->find(face_cache_key(ref));
        if (slot == registered_->end()) continue;
        FacePtr face = load_face(ref);
        if (face && face->glyph_for(ch)) {
            found = {std::move(face), slot->second};
            break;
        }
    }
#endif
    // A hostile text can ask for any number of characters: past this many
    // the answers are looked up again each time rather than kept.
    std::lock_guard lock(fallback_mutex_);
    if (fallbacks_.size() < (std::size_t{1} << 16)) fallbacks_.emplace(std::make_tuple(family, bold, ch), found);
    return found;
}

FallbackFace scan_fallback_face(const FontRegistry& reg, bool bold, char32_t ch) {
    for (const FamilyEntry& e : reg.families()) {
        for (bool b : {bold, !bold}) {
            FacePtr face = reg.load_family_face(e, b);
            if (face && face->glyph_for(ch)) return {std::move(face), b};
        }
    }
    return {};
}

namespace {
std::atomic<const FontRegistry*> g_ready_registry{nullptr};
}

const FontRegistry& font_registry() {
    // Never destroyed: it must outlive every other static that holds faces.
    static std::once_flag once;
    static FontRegistry* registry = nullptr;
    std::call_once(once, [] {
        registry = scan_font_folders(platform_font_folders()).release();
        g_ready_registry.store(registry, std::memory_order_release);
    });
    return *registry;
}

void start_font_registry_scan() {
    std::thread([] { (void)font_registry(); }).detach();
}

const FontRegistry* font_registry_if_ready() { return g_ready_registry.load(std::memory_order_acquire); }

std::unique_ptr<FontRegistry> scan_font_folders(const std::vector<std::filesystem::path>& folders) {
    auto reg = std::make_unique<FontRegistry>();
    std::vector<FamilyEntry> entries;
    std::map<std::string, std::size_t> by_name;
    std::vector<std::filesystem::path> visited;
    for (const auto& folder : folders) {
        for (const auto& file : list_font_folder(folder, visited)) {
            if (!has_font_extension(file)) continue;
            for (ScannedFace& face : scan_file(file)) {
                if (face.italic) continue;
                auto it = by_name.find(face.family);
                if (it == by_name.end()) {
                    FamilyEntry e;
                    e.family = face.family;
                    e.has_japanese_name = !face.japanese.empty();
                    e.cff = face.cff;
                    e.japanese_coverage = face.japanese_coverage;
                    e.display_name = e.has_japanese_name ? face.japanese : face.family;
                    it = by_name.emplace(face.family, entries.size()).first;
                    entries.push_back(std::move(e));
                }
                FamilyEntry& e = entries[it->second];
                auto& slot = face.bold ? e.bold : e.regular;
                if (!slot) slot = FaceRef{file, face.index};
                else (face.bold ? e.more_bold : e.more_regular).push_back(FaceRef{file, face.index});
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const FamilyEntry& a, const FamilyEntry& b) {
        if (a.has_japanese_name != b.has_japanese_name) return a.has_japanese_name;
        return a.display_name < b.display_name;
    });
    reg->families_ = std::move(entries);
    for (std::size_t i = 0; i < reg->families_.size(); ++i) reg->index_[reg->families_[i].family] = i;
    // The default must be a family that can be drawn with: a family whose
    // faces all fail to load is passed over.
    auto usable = [&](const FamilyEntry& e) {
        return reg->load_family_face(e, false) || reg->load_family_face(e, true);
    };
    for (const char* name : DEFAULT_FAMILIES) {
        const FamilyEntry* e = reg->find_family(name);
        if (e && usable(*e)) {
            reg->default_family_ = name;
            return reg;
        }
    }
    for (const FamilyEntry& e : reg->families_) {
        if (usable(e)) {
            reg->default_family_ = e.family;
            break;
        }
    }
    return reg;
}

std::vector<ScannedFace> scan_font_faces(const SfntReadAt& read) {
    std::vector<ScannedFace> out;
    auto offsets = sfnt_face_offsets(read, MAX_COLLECTION_FACES);
    if (!offsets) return out;
    for (std::uint32_t i = 0; i < offsets->size(); ++i) {
        if (auto face = scan_face(read, (*offsets)[i])) {
            face->index = i;
            out.push_back(std::move(*face));
        }
    }
    return out;
}

std::string face_cache_key(const FaceRef& ref) {
    std::string path;
#ifdef _WIN32
    for (wchar_t c : ref.path.native()) append_utf8(path, static_cast<char32_t>(c));
#else
    path = ref.path.native();
#endif
    return path + "#" + std::to_string(ref.index);
}

std::string face_file_key(const FaceRef& ref) {
    std::string name = path_text(ref.path.filename());
    if (!is_valid_utf8(name)) name.clear();
    if (name.empty() || name == "." || name == "..") name = "font";
    return ascii_lower(name) + "#" + std::to_string(ref.index);
}

Result<FacePtr> load_face_uncached(const FaceRef& ref) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(ref.path, ec);
    if (ec || !fs::exists(st))
        return make_error(ErrorKind::NotFound, "フォントを読み込めませんでした", path_text(ref.path));
    if (!fs::is_regular_file(st))
        return make_error(ErrorKind::Unreadable, "フォントを読み込めませんでした", path_text(ref.path));
    const std::uintmax_t size = fs::file_size(ref.path, ec);
    if (!ec && size > MAX_FONT_FILE_BYTES) return too_large_font(size);
    try {
        auto bytes = view_file(ref.path);
        if (!bytes) return reword(bytes.error(), "フォントを読み込めませんでした");
        return load_face_from_bytes(std::move(*bytes), ref);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "フォントを読み込めませんでした", "out of memory");
    }
}

Result<FacePtr> load_face_from_bytes(SharedFileView data, const FaceRef& ref) try {
    if (!data || data->size() == 0) return unreadable_face("empty file");
    if (data->size() > MAX_FONT_FILE_BYTES) return too_large_font(data->size());
    if (ref.index > 0xFFFF) return unreadable_face("face index out of range");
    const ByteSpan bytes(data->data(), data->size());
    // Only faces that can be embedded are served: TrueType or CFF outlines
    // whose tables agree with each other.
    auto face = std::make_shared<LoadedFace>();
    std::uint16_t num_glyphs = 0;
    std::optional<GlyfTables> glyf;
    std::optional<CffTables> cff;
    auto is_cff = sfnt_is_cff(bytes, ref.index);
    if (is_cff && *is_cff) {
        auto tables = open_cff_tables(bytes, ref.index);
        if (!tables) return reword(tables.error(), "フォントを読み込めませんでした");
        auto parsed = parse_cff(tables->cff);
        if (!parsed) return reword(parsed.error(), "フォントを読み込めませんでした");
        if (parsed->charstrings.count() < tables->num_glyphs)
            return unreadable_face("CFF has fewer glyphs than 'maxp'");
        face->cff = true;
        face->cff_outlines_ = std::move(*parsed);
        cff = std::move(*tables);
        num_glyphs = cff->num_glyphs;
        face->descriptor = descriptor_of(cff->face);
    } else {
        auto tables = open_glyf_tables(bytes, ref.index);
        if (!tables) return reword(tables.error(), "フォントを読み込めませんでした");
        glyf = std::move(*tables);
        num_glyphs = glyf->num_glyphs;
        face->descriptor = descriptor_of(glyf->face);
    }
    const SfntFace& sfnt = glyf ? glyf->face : cff->face;
    face->data = data;
    face->face_index = ref.index;
    face->cache_key = face_cache_key(ref);
    face->file_key = face_file_key(ref);

    FtLibrary& ft = freetype();
    if (!ft.lib) return make_error(ErrorKind::Internal, "フォントを読み込めませんでした", "FreeType did not start");
    std::lock_guard ft_lock(ft.lock);
    FT_Face ftf = nullptr;
    if (FT_New_Memory_Face(ft.lib, data->data(), static_cast<FT_Long>(data->size()),
                           static_cast<FT_Long>(ref.index), &ftf) != 0)
        return unreadable_face("FreeType cannot open the face");
    struct Done {
        FT_Face f;
        ~Done() { FT_Done_Face(f); }
    } done{ftf};
    if (!FT_IS_SFNT(ftf) || ftf->units_per_EM == 0) return unreadable_face("no units per em");

    face->units_per_em = static_cast<float>(ftf->units_per_EM);
    face->ascender = static_cast<float>(ftf->ascender) / face->units_per_em;
    face->descender = static_cast<float>(ftf->descender) / face->units_per_em;
    if (std::abs(face->ascender) > MAX_VERTICAL_EMS || std::abs(face->descender) > MAX_VERTICAL_EMS)
        return unreadable_face("vertical metrics out of range");
    if (face->ascender <= face->descender) {
        // No line extent at all: the usual proportions stand in.
        face->ascender = 0.88f;
        face->descender = -0.12f;
    }
    face->tricky = FT_IS_TRICKY(ftf);
    face->postscript_name = postscript_name_of(ftf);

    // Unscaled advances are the hmtx values (the default instance of a
    // variable font), read straight from the table.
    face->advances_.resize(num_glyphs);
    for (std::uint16_t g = 0; g < num_glyphs; ++g) face->advances_[g] = glyf ? glyf->advance(g) : cff->advance(g);
    build_cmap(ftf, sfnt, *face);
    if (glyf) {
        settle_loca(*glyf, *face);
    } else {
        face->states_ = std::make_unique<std::atomic<std::uint8_t>[]>(num_glyphs);
    }
    if (!screen_cmap(*face)) return unreadable_face("no glyph 0 or no character the face can draw");
    return FacePtr(std::move(face));
} catch (const std::bad_alloc&) {
    return make_error(ErrorKind::TooLarge, "フォントを読み込めませんでした", "out of memory");
}

std::vector<std::optional<GlyphBox>> outline_boxes(const LoadedFace& face, const std::vector<std::uint16_t>& glyphs) {
    std::vector<std::optional<GlyphBox>> out(glyphs.size());
    FtLibrary& ft = freetype();
    if (!ft.lib || !face.data) return out;
    std::lock_guard ft_lock(ft.lock);
    FT_Face ftf = nullptr;
    if (FT_New_Memory_Face(ft.lib, face.data->data(), static_cast<FT_Long>(face.data->size()),
                           static_cast<FT_Long>(face.face_index), &ftf) != 0)
        return out;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (FT_Load_Glyph(ftf, glyphs[i], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) continue;
        FT_Outline& o = ftf->glyph->outline;
        if (ftf->glyph->format != FT_GLYPH_FORMAT_OUTLINE || o.n_points == 0) continue;
        FT_BBox box;
        if (FT_Outline_Get_BBox(&o, &box) != 0) continue;
        auto clamp = [](FT_Pos v) { return static_cast<std::int16_t>(std::clamp<FT_Pos>(v, -32768, 32767)); };
        out[i] = GlyphBox{clamp(box.xMin), clamp(box.yMin), clamp(box.xMax), clamp(box.yMax)};
    }
    FT_Done_Face(ftf);
    return out;
}

std::string substitute_family(const FontRegistry& reg, const std::string& name, std::u32string_view text) {
    if (reg.find_family(name)) return name;
    const std::string* best = nullptr;
    std::size_t best_missing = 0;
    for (const FontSubstitute& sub : font_substitutes(name, text)) {
        if (best && sub.missing >= best_missing) continue;
        for (const std::string& family : sub.families) {
            if (const FamilyEntry* e = reg.find_family(family)) {
                best = &e->family;
                best_missing = sub.missing;
                break;
            }
        }
        if (best && best_missing == 0) break;
    }
    return best ? *best : reg.default_family();
}

const FamilyEntry* drawing_family(const FontRegistry& reg, const std::string& family) {
    if (const FamilyEntry* e = reg.find_family(family)) return e;
    return reg.find_family(reg.default_family());
}

std::string family_label(const FontRegistry& reg, const std::string& family) {
    if (const FamilyEntry* e = reg.find_family(family)) return e->display_name;
    if (const FamilyEntry* e = drawing_family(reg, family)) return family + " → " + e->display_name + " で表示";
    return family + "（未インストール）";
}

std::string missing_family_message(const FontRegistry& reg, const std::string& family) {
    std::string text = "インストールされていないフォント: " + family;
    if (const FamilyEntry* e = drawing_family(reg, family); e && e->family != family)
        text += "（" + e->display_name + " で代用）";
    return text;
}

std::vector<std::string> missing_families(const FontRegistry& reg, const std::vector<std::string>& families) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& f : families)
        if (!reg.find_family(f) && seen.insert(f).second) out.push_back(f);
    return out;
}

std::vector<const FamilyEntry*> font_list(const FontRegistry& reg, const std::vector<std::string>& used,
                                          std::string_view query) {
    const std::string q = ascii_lower(std::string(query));
    auto matches = [&](const FamilyEntry& e) {
        return q.empty() || ascii_lower(e.family).find(q) != std::string::npos ||
               ascii_lower(e.display_name).find(q) != std::string::npos;
    };
    std::vector<const FamilyEntry*> out;
    std::set<const FamilyEntry*> taken;
    for (const std::string& name : used)
        if (const FamilyEntry* e = reg.find_family(name); e && matches(*e) && taken.insert(e).second) out.push_back(e);
    for (bool japanese : {true, false})
        for (const FamilyEntry& e : reg.families())
            if (e.japanese_coverage == japanese && matches(e) && !taken.count(&e)) out.push_back(&e);
    return out;
}

std::string new_box_family(const FontRegistry& reg, const std::string& last_chosen, const std::string& fallback) {
    if (!last_chosen.empty() && reg.find_family(last_chosen)) return last_chosen;
    if (reg.find_family(reg.default_family())) return reg.default_family();
    return fallback;
}

}  // namespace hm
