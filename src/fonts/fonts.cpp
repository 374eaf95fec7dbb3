#include "fonts/fonts.h"

#include <atomic>
#include <thread>

#include <algorithm>
#include <array>
#include <fstream>
#include <type_traits>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_ADVANCES_H

#include "platform/files.h"
#include "platform/font_folders.h"
#include "base/utf8.h"

namespace hm {

namespace {

// ---- Small helpers ---------------------------------------------------------

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// UTF-16 big-endian to UTF-8; an odd last byte is ignored and unpaired
// surrogates become U+FFFD.
std::string utf16be_to_utf8(const std::uint8_t* p, std::size_t len) {
    std::string out;
    std::size_t n = len / 2;
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = be16(p + 2 * i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < n) {
                char32_t v = be16(p + 2 * (i + 1));
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    ++i;
                    continue;
                }
            }
            append_utf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// ---- Header-only scan ------------------------------------------------------

// Reads exactly n bytes at offset, or fails.
bool read_at(std::ifstream& f, std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& out) {
    out.assign(n, 0);
    f.clear();
    f.seekg(static_cast<std::streamoff>(offset));
    if (!f) return false;
    if (n == 0) return true;
    f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
    return f.gcount() == static_cast<std::streamsize>(n);
}

struct ScannedFace {
    std::string family;    // English (or first-found) family name
    std::string japanese;  // Japanese family name when different from `family`
    bool bold = false;
    bool italic = false;
};

constexpr std::uint32_t tag(const char (&t)[5]) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

constexpr std::size_t NAME_READ_LIMIT = 1048576;
constexpr std::uint32_t MAX_COLLECTION_FACES = 64;

// Family names and style from the bytes of a `name` table.
std::optional<ScannedFace> parse_name_table(const std::vector<std::uint8_t>& b) {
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

// One face at `offset`: nullopt unless it has glyf and name and an English
// family name.
std::optional<ScannedFace> scan_face(std::ifstream& f, std::uint64_t offset) {
    std::vector<std::uint8_t> head, records, name;
    if (!read_at(f, offset, 12, head)) return std::nullopt;
    std::size_t tables = be16(&head[4]);
    if (!read_at(f, offset + 12, tables * 16, records)) return std::nullopt;
    bool has_glyf = false;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> name_table;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::uint8_t* r = &records[i * 16];
        std::uint32_t t = be32(r);
        if (t == tag("glyf")) has_glyf = true;
        if (t == tag("name") && !name_table) name_table = {be32(r + 8), be32(r + 12)};
    }
    if (!has_glyf || !name_table) return std::nullopt;
    std::size_t want = std::min<std::size_t>(name_table->second, NAME_READ_LIMIT);
    if (!read_at(f, name_table->first, want, name)) return std::nullopt;
    return parse_name_table(name);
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
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        ext += static_cast<char>(c);
    }
    return ext == "ttf" || ext == "ttc" || ext == "otf";
}

// Faces of one file in face order (skipped faces are absent).
std::vector<std::pair<std::uint32_t, ScannedFace>> scan_file(const std::filesystem::path& path) {
    std::vector<std::pair<std::uint32_t, ScannedFace>> out;
    std::ifstream f(path, std::ios::binary);
    if (!f) return out;
    std::vector<std::uint8_t> head;
    if (!read_at(f, 0, 12, head)) return out;
    std::vector<std::uint64_t> offsets;
    if (head[0] == 't' && head[1] == 't' && head[2] == 'c' && head[3] == 'f') {
        std::uint32_t n = std::min(be32(&head[8]), MAX_COLLECTION_FACES);
        std::vector<std::uint8_t> table;
        if (!read_at(f, 12, n * 4, table)) return out;
        for (std::uint32_t i = 0; i < n; ++i) offsets.push_back(be32(&table[i * 4]));
    } else {
        offsets.push_back(0);
    }
    for (std::uint32_t i = 0; i < offsets.size(); ++i)
        if (auto face = scan_face(f, offsets[i])) out.emplace_back(i, std::move(*face));
    return out;
}

constexpr std::array<const char*, 4> DEFAULT_FAMILIES = {"Yu Gothic", "Meiryo", "MS Gothic", "BIZ UDPGothic"};

// ---- Loading ---------------------------------------------------------------

// Resolves the Unicode lookup rule into a table: eligible subtables in cmap
// order, the first that maps a character decides.
void build_cmap(FT_Face face, LoadedFace& out) {
    out.bmp_.assign(0x10000, 0);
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
        if (!eligible || FT_Set_Charmap(face, cm) != 0) continue;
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
    for (char32_t c = 0; c < 0x10000; ++c)
        if (out.bmp_[c] != 0) out.cmap_.emplace_back(c, out.bmp_[c]);
    std::stable_sort(supplementary.begin(), supplementary.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last = std::unique(supplementary.begin(), supplementary.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; });
    out.cmap_.insert(out.cmap_.end(), supplementary.begin(), last);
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

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

}  // namespace

// ---- LoadedFace ------------------------------------------------------------

std::optional<std::uint16_t> LoadedFace::glyph_for_slow(char32_t ch) const {
    auto it = std::lower_bound(cmap_.begin(), cmap_.end(), ch,
                               [](const std::pair<char32_t, std::uint16_t>& e, char32_t c) { return e.first < c; });
    if (it == cmap_.end() || it->first != ch) return std::nullopt;
    return it->second;
}

// ---- Registry --------------------------------------------------------------

const FamilyEntry* FontRegistry::find_family(const std::string& name) const {
    auto it = index_.find(name);
    if (it == index_.end() || it->second >= families_.size()) return nullptr;
    return &families_[it->second];
}

FacePtr FontRegistry::load_face(const FaceRef& ref) const {
    std::string key = face_cache_key(ref);
    {
        std::shared_lock lock(cache_mutex_);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
    }
    FacePtr face = load_face_uncached(ref);
    if (!face) return nullptr;
    std::unique_lock lock(cache_mutex_);
    cache_[key] = face;
    return face;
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
            for (auto& [index, face] : scan_file(file)) {
                if (face.italic) continue;
                auto it = by_name.find(face.family);
                if (it == by_name.end()) {
                    FamilyEntry e;
                    e.family = face.family;
                    e.has_japanese_name = !face.japanese.empty();
                    e.display_name = e.has_japanese_name ? face.japanese : face.family;
                    it = by_name.emplace(face.family, entries.size()).first;
                    entries.push_back(std::move(e));
                }
                FamilyEntry& e = entries[it->second];
                auto& slot = face.bold ? e.bold : e.regular;
                if (!slot) slot = FaceRef{file, index};
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const FamilyEntry& a, const FamilyEntry& b) {
        if (a.has_japanese_name != b.has_japanese_name) return a.has_japanese_name;
        return a.display_name < b.display_name;
    });
    reg->families_ = std::move(entries);
    for (std::size_t i = 0; i < reg->families_.size(); ++i) reg->index_[reg->families_[i].family] = i;
    for (const char* name : DEFAULT_FAMILIES) {
        if (reg->index_.count(name)) {
            reg->default_family_ = name;
            break;
        }
    }
    if (reg->default_family_.empty() && !reg->families_.empty()) reg->default_family_ = reg->families_[0].family;
    return reg;
}

std::string face_cache_key(const FaceRef& ref) {
    std::string name;
#ifdef _WIN32
    try {
        auto u8 = ref.path.filename().u8string();
        name.assign(u8.begin(), u8.end());
    } catch (...) {
        name.clear();  // not valid UTF-16
    }
#else
    name = ref.path.filename().string();
    if (!is_valid_utf8(name)) name.clear();
#endif
    if (name.empty() || name == "." || name == "..") name = "font";
    return ascii_lower(name) + "#" + std::to_string(ref.index);
}

FacePtr load_face_uncached(const FaceRef& ref) {
    auto bytes = read_file(ref.path);
    if (!bytes) return nullptr;
    auto face = std::make_shared<LoadedFace>();
    face->data = share_bytes(std::move(*bytes));
    face->face_index = ref.index;
    face->cache_key = face_cache_key(ref);
    if (face->data->empty() || ref.index > 0xFFFF) return nullptr;

    FtLibrary ft;
    if (!ft.lib) return nullptr;
    FT_Face ftf = nullptr;
    if (FT_New_Memory_Face(ft.lib, face->data->data(), static_cast<FT_Long>(face->data->size()),
                           static_cast<FT_Long>(ref.index), &ftf) != 0)
        return nullptr;
    struct Done {
        FT_Face f;
        ~Done() { FT_Done_Face(f); }
    } done{ftf};
    if (!FT_IS_SFNT(ftf) || ftf->units_per_EM == 0) return nullptr;

    face->units_per_em = static_cast<float>(ftf->units_per_EM);
    face->ascender = static_cast<float>(ftf->ascender) / face->units_per_em;
    face->descender = static_cast<float>(ftf->descender) / face->units_per_em;
    face->postscript_name = postscript_name_of(ftf);

    FT_Long glyphs = std::clamp<FT_Long>(ftf->num_glyphs, 0, 0xFFFF);
    std::vector<FT_Fixed> adv(static_cast<std::size_t>(glyphs));
    if (glyphs > 0 && FT_Get_Advances(ftf, 0, static_cast<FT_UInt>(glyphs), FT_LOAD_NO_SCALE, adv.data()) != 0)
        return nullptr;
    face->advances_.reserve(adv.size());
    for (FT_Fixed a : adv) face->advances_.push_back(static_cast<std::uint16_t>(std::clamp<FT_Fixed>(a, 0, 0xFFFF)));
    build_cmap(ftf, *face);
    return face;
}

}  // namespace hm
