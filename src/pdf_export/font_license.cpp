/*
 * Reads the embedding permission bits of a face and refuses the export when they forbid embedding.
 * check_font_embedding goes through the faces recorded in ctx.fonts, and for the first forbidden
 * one builds a message from face_family_name and boxes_using. A face whose bits cannot be read is
 * not refused.
 */
#include "pdf_export/font_license.h"

#include <variant>

#include "fonts/sfnt.h"
#include "layout/layout.h"

namespace hm {

std::optional<std::uint16_t> face_fs_type(const LoadedFace& face) {
    if (!face.data) return std::nullopt;
    auto sfnt = open_sfnt_face(ByteSpan(face.data->data(), face.data->size()), face.face_index);
    if (!sfnt) return std::nullopt;
    auto os2 = sfnt->table_or_none(sfnt_tag("OS/2"));
    // fsType is the big-endian 16-bit value at offset 8, so the table must have at least 10 bytes.
    if (!os2 || os2->size() < 10) return std::nullopt;
    return static_cast<std::uint16_t>((*os2)[8] << 8 | (*os2)[9]);
}

bool embedding_forbidden(std::uint16_t fs_type) {
    // Older OS/2 versions may set several of bits 1-3; the most permissive
    // one applies.
    const bool restricted = (fs_type & 0x0002) && !(fs_type & 0x000C);
    // Checked apart from bits 1-3: 0x0002 is refused and 0x0006 passes, but 0x0204 is refused
    // although bit 2 is set.
    const bool bitmap_only = fs_type & 0x0200;
    return restricted || bitmap_only;
}

bool embedding_forbidden(const LoadedFace& face) {
    const auto fs = face_fs_type(face);
    return fs && embedding_forbidden(*fs);
}

std::string face_family_name(const LoadedFace& face) {
    if (face.data) {
        const ByteSpan bytes(face.data->data(), face.data->size());
        // A font file can hold several faces, so the name must come from the one with this face's
        // index.
        for (const ScannedFace& s : scan_font_faces(sfnt_memory_reader(bytes)))
            if (s.index == face.face_index && !s.family.empty()) return s.family;
    }
    return face.postscript_name;
}

namespace {

// "1ページ目 (id 3, 7)、2ページ目 (id 9)": the text boxes whose layout uses
// the face. Only run when an export is refused, so laying out again is fine.
std::string boxes_using(const ExportContext& ctx, const std::string& cache_key) {
    std::string out;
    // Without a document or font registry nothing can be laid out, and the message then goes out
    // without the list of boxes.
    if (!ctx.doc || !ctx.fonts_registry) return out;
    for (std::size_t p = 0; p < ctx.doc->pages.size(); ++p) {
        std::string ids;
        for (const Obj& obj : ctx.doc->pages[p].objs) {
            const auto* t = std::get_if<TextBox>(&obj.kind);
            if (!t) continue;
            const TextLayout layout = layout_text_box(*t, obj.rect, *ctx.fonts_registry);
            bool uses = false;
            for (const LayoutLine& line : layout.lines)
                for (const GlyphRun& run : line.runs)
                    if (run.face && run.face->cache_key == cache_key) uses = true;
            if (!uses) continue;
            if (!ids.empty()) ids += ", ";
            ids += std::to_string(obj.id);
        }
        if (ids.empty()) continue;
        if (!out.empty()) out += "、";
        out += std::to_string(p + 1) + "ページ目のテキストボックス (id " + ids + ")";
    }
    return out;
}

}  // namespace

Status check_font_embedding(const ExportContext& ctx) {
    for (const auto& [key, entry] : ctx.fonts) {
        if (!entry.face || !embedding_forbidden(*entry.face)) continue;
        std::string text = "埋め込みが許可されていないフォントが使われています: " + face_family_name(*entry.face);
        // The map key is the face's cache key, the same value boxes_using compares with each glyph
        // run.
        const std::string boxes = boxes_using(ctx, key);
        if (!boxes.empty()) text += " (" + boxes + ")";
        return make_error(ErrorKind::Unsupported, text, "OS/2 fsType forbids embedding: " + entry.face->postscript_name);
    }
    return {};
}

}  // namespace hm
