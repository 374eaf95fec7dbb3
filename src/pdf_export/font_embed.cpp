/*
 * Builds the composite (Type0) fonts of a PDF export in two phases. While pages are written,
 * use_font reserves an empty Type0 dictionary and a resource name per face, and the remap
 * functions hand out new glyph ids in order of first use. Once the page content is finished,
 * embed_fonts subsets each face to the glyphs collected and fills the reserved dictionary. Both
 * phases share the FontEntry records in the context: an id is an index into the entry's used list,
 * and the subset, the widths and the ToUnicode map all follow that order. An id handed out after
 * embed_fonts would have no outline.
 */
#include "pdf_export/font_embed.h"

#include <set>

#include "pdf_export/cff_subset.h"
#include "pdf_export/pdf_objects.h"
#include "pdf_export/placed_text.h"
#include "pdf_export/ttf_subset.h"

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

void append_hex4(std::string& out, unsigned v) { append_hex(out, v, 4, true); }

}  // namespace

std::string subset_tag(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (char c : key) {
        // The cast keeps bytes above 0x7F from being sign-extended, which would make the tag
        // depend on whether char is signed.
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    std::string tag;
    // Each letter starts five bits further up the hash and is reduced modulo 26. A hash of 100
    // gives 100 % 26 = 22, 'W', then 100 >> 5 = 3, 'D', then four times 'A'.
    for (int i = 0; i < 6; ++i) tag += static_cast<char>('A' + ((h >> (5 * i)) % 26));
    return tag;
}

std::string to_unicode_cmap(const std::vector<UsedGlyph>& used) {
    std::string out =
        "/CIDInit /ProcSet findresource begin\n"
        "12 dict begin\n"
        "begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n"
        "/CMapType 2 def\n"
        "1 begincodespacerange\n"
        "<0000> <FFFF>\n"
        "endcodespacerange\n";
    // Pairs keep their original index as the id, so skipping an entry without a usable character
    // does not shift the ids after it.
    std::vector<std::pair<unsigned, char32_t>> entries;
    for (std::size_t id = 0; id < used.size(); ++id) {
        const char32_t c = used[id].ch;
        // Only Unicode scalar values can be mapped.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) continue;
        entries.emplace_back(static_cast<unsigned>(id), c);
    }
    // A bfchar block may hold at most 100 entries, so 250 of them are written as blocks of 100,
    // 100 and 50.
    for (std::size_t start = 0; start < entries.size(); start += 100) {
        const std::size_t end = std::min(entries.size(), start + 100);
        out += std::to_string(end - start) + " beginbfchar\n";
        for (std::size_t i = start; i < end; ++i) {
            out += '<';
            append_hex4(out, entries[i].first);
            out += "> <";
            append_utf16be_hex(out, entries[i].second);
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out +=
        "endcmap\n"
        "CMapName currentdict /CMap defineresource pop\n"
        "end\n"
        "end\n";
    return out;
}

// Returns the resource name of the face, such as "HMF1" for the first font under the prefix "HM",
// and notes it in the page's use even when the face was already known. Faces are told apart by
// cache_key.
std::string use_font(ExportContext& ctx, const FacePtr& face, PageResourceUse& use) {
    auto it = ctx.fonts.find(face->cache_key);
    if (it == ctx.fonts.end()) {
        FontEntry e;
        e.number = ++ctx.font_count;
        e.resource_name = ctx.name_prefix + "F" + std::to_string(e.number);
        // Made indirect while still empty, so that pages can refer to the font before its glyphs
        // are known; embed_one adds the keys to this same object.
        e.type0 = ctx.pdf->makeIndirectObject(QOH::newDictionary());
        e.face = face;
        it = ctx.fonts.emplace(face->cache_key, std::move(e)).first;
    }
    use.fonts.insert(it->second.resource_name);
    return it->second.resource_name;
}

// Returns the new id of a source glyph. The candidate id is the size of the used list before the
// push, so it equals the index the glyph then gets. A glyph met again with another character keeps
// its id and the first character, which is the one ToUnicode reports.
std::uint16_t remap_glyph(FontEntry& entry, std::uint16_t glyph, char32_t ch) {
    auto [it, fresh] =
        entry.glyph_map.try_emplace(glyph, static_cast<std::uint16_t>(entry.used.size()));
    if (fresh) entry.used.push_back(UsedGlyph{glyph, ch});
    return it->second;
}

// Gives every character without a glyph an id of its own, although all of them draw glyph 0. Two
// missing characters thus look the same on the page but still map back to different text.
std::uint16_t remap_missing(FontEntry& entry, char32_t ch) {
    auto [it, fresh] = entry.missing_map.try_emplace(ch, static_cast<std::uint16_t>(entry.used.size()));
    if (fresh) entry.used.push_back(UsedGlyph{0, ch});
    return it->second;
}

namespace {

// The tag from the face's file name, unless another face of this export
// (a file of the same name in another folder) has it already: then one from
// its full identity.
std::string unique_subset_tag(const LoadedFace& face, const std::set<std::string>& taken) {
    std::string tag = subset_tag(face.file_key);
    // The candidates after the file name's tag are hashes of cache_key, then cache_key + "#1",
    // "#2" and so on, until one is not taken.
    for (int n = 0; taken.count(tag); ++n)
        tag = subset_tag(n == 0 ? face.cache_key : face.cache_key + "#" + std::to_string(n));
    return tag;
}

Status embed_one(ExportContext& ctx, FontEntry& entry, const std::string& tag) {
    const LoadedFace& face = *entry.face;
    if (!face.data) return make_error(ErrorKind::Internal, "フォントを解析できません", "face without data");
    const ByteSpan file(face.data->data(), face.data->size());
    std::vector<std::uint16_t> glyphs;
    glyphs.reserve(entry.used.size());
    // Position i holds the source glyph for new id i. Glyph 0 can occur several times because of
    // remap_missing, so the list must not be sorted or made unique.
    for (const UsedGlyph& u : entry.used) glyphs.push_back(u.glyph);

    // A tricky face keeps its hinting whatever the export setting says. The choice reaches only
    // the TrueType subsetter.
    const Hinting hinting = face.tricky || ctx.keep_font_hinting ? Hinting::Keep : Hinting::Drop;
    // CFF outlines go in as a bare CID-keyed CFF program: the form every
    // reader takes under a CIDFontType0 font.
    Result<ByteVec> subset = face.cff ? subset_cff(file, face.face_index, glyphs)
                                      : subset_truetype(file, face.face_index, glyphs, hinting);
    if (!subset)
        return make_error(subset.error().kind, "フォントのサブセット化に失敗しました (" + face.postscript_name +
                              "): " + subset.error().text,
                          subset.error().text);
    // Metrics were read once, when the face was loaded.
    const FaceDescriptor& m = face.descriptor;
    const float upem = face.units_per_em;
    // PDF font metrics are in thousandths of an em: with 2048 units per em, an advance of 1024
    // becomes 500. A face reporting no units per em keeps its values unscaled.
    const float s = upem > 0 ? 1000.0f / upem : 1.0f;
    const std::string name = tag + "+" + face.postscript_name;

    QOH file_dict = QOH::newDictionary();
    // The two font file kinds need different keys: a bare CFF program is identified by its
    // Subtype, a TrueType file by its length before any stream filter.
    if (face.cff) file_dict.replaceKey("/Subtype", QOH::newName("/CIDFontType0C"));
    else file_dict.replaceKey("/Length1", QOH::newInteger(static_cast<long long>(subset->size())));
    QOH font_file = make_stream(*ctx.pdf, std::string(subset->begin(), subset->end()), file_dict, true);

    QOH desc = QOH::newDictionary();
    desc.replaceKey("/Type", QOH::newName("/FontDescriptor"));
    desc.replaceKey("/FontName", QOH::newName("/" + name));
    desc.replaceKey("/Flags", QOH::newInteger(4));
    desc.replaceKey("/FontBBox", QOH::newArray({pdf_real(m.bbox[0] * s), pdf_real(m.bbox[1] * s),
                                                pdf_real(m.bbox[2] * s), pdf_real(m.bbox[3] * s)}));
    desc.replaceKey("/ItalicAngle", QOH::newInteger(0));
    desc.replaceKey("/Ascent", pdf_real(m.ascent * s));
    desc.replaceKey("/Descent", pdf_real(m.descent * s));
    // A face without a cap height uses its ascent instead.
    desc.replaceKey("/CapHeight", pdf_real(m.cap_height.value_or(m.ascent) * s));
    desc.replaceKey("/StemV", QOH::newInteger(80));
    desc.replaceKey(face.cff ? "/FontFile3" : "/FontFile2", font_file);
    QOH descriptor = ctx.pdf->makeIndirectObject(desc);

    QOH info = QOH::newDictionary();
    info.replaceKey("/Registry", QOH::newString("Adobe"));
    info.replaceKey("/Ordering", QOH::newString("Identity"));
    info.replaceKey("/Supplement", QOH::newInteger(0));
    std::vector<QOH> widths;
    widths.reserve(glyphs.size());
    for (std::uint16_t g : glyphs) widths.push_back(pdf_real(face.advance_units(g) * s));
    QOH cid = QOH::newDictionary();
    cid.replaceKey("/Type", QOH::newName("/Font"));
    cid.replaceKey("/Subtype", QOH::newName(face.cff ? "/CIDFontType0" : "/CIDFontType2"));
    cid.replaceKey("/BaseFont", QOH::newName("/" + name));
    cid.replaceKey("/CIDSystemInfo", info);
    cid.replaceKey("/FontDescriptor", descriptor);
    cid.replaceKey("/DW", QOH::newInteger(1000));
    // One run of widths starting at CID 0 covers all new ids, so the default width above applies
    // to none of them. Advances are looked up by source glyph but stored by new id.
    cid.replaceKey("/W", QOH::newArray({QOH::newInteger(0), QOH::newArray(widths)}));
    // A CFF program maps CIDs through its own charset (here CID = glyph).
    if (!face.cff) cid.replaceKey("/CIDToGIDMap", QOH::newName("/Identity"));
    QOH descendant = ctx.pdf->makeIndirectObject(cid);

    QOH to_unicode = make_stream(*ctx.pdf, to_unicode_cmap(entry.used), QOH::newDictionary(), true);

    // A handle to the dictionary reserved in use_font, not a copy: the keys set here appear
    // wherever the font is already referenced.
    QOH t0 = entry.type0;
    t0.replaceKey("/Type", QOH::newName("/Font"));
    t0.replaceKey("/Subtype", QOH::newName("/Type0"));
    t0.replaceKey("/BaseFont", QOH::newName("/" + name));
    // With Identity-H the two-byte codes in the page text are the CIDs themselves, which is why
    // text must be written with the remapped ids.
    t0.replaceKey("/Encoding", QOH::newName("/Identity-H"));
    t0.replaceKey("/DescendantFonts", QOH::newArray({descendant}));
    t0.replaceKey("/ToUnicode", to_unicode);
    return {};
}

}  // namespace

// Must run after the last page is built. The first face that fails ends the loop and leaves the
// later dictionaries empty, so the caller has to abandon the export on an error.
Status embed_fonts(ExportContext& ctx) {
    // Resource-number order keeps the object numbers stable between runs.
    std::vector<FontEntry*> entries(ctx.fonts.size());
    for (auto& [key, e] : ctx.fonts) {
        const std::size_t n = e.number;
        // Font numbers start at 1, so font 3 goes into slot 2; a slot that no entry claims stays
        // null and is skipped below.
        if (n >= 1 && n <= entries.size()) entries[n - 1] = &e;
    }
    std::set<std::string> tags;
    for (FontEntry* e : entries) {
        if (!e) continue;
        const std::string tag = unique_subset_tag(*e->face, tags);
        tags.insert(tag);
        if (Status st = embed_one(ctx, *e, tag); !st) return st;
        // Runs after embed_one, when the Type0 dictionary already has its keys.
        finish_vertical_font(*e);
    }
    return {};
}

}  // namespace hm
