/*
 * Turns a list of glyph ids from a face with CFF outlines into a bare CID-keyed CFF program in
 * which glyph i is the i-th id asked for. subset_cff checks the ids, has HarfBuzz cut the face
 * down to its CFF table, translates each id through the plan's old-to-new mapping, then parses the
 * result and hands it to rebuild_cff_in_order. That step writes the program afresh: it builds the
 * pieces of known size, lays out the DICTs once with zero offsets to measure them, and again with
 * the real ones. Without HarfBuzz's subsetter, subset_cff ends in an Unsupported error once its
 * checks pass.
 */
#include "pdf_export/cff_subset.h"

#include <memory>
#include <string>

#ifdef HM_HAVE_HB_SUBSET
#include <hb-subset.h>
#include <hb.h>
#endif

#include "fonts/sfnt.h"

namespace hm {

namespace {

#ifdef HM_HAVE_HB_SUBSET
// Owns one HarfBuzz reference and gives it back at scope end; a null from an `_or_fail` call is
// skipped. It must not be copied, since both copies would release the same reference.
template <class T, void (*Destroy)(T*)>
struct HbPtr {
    T* p;
    ~HbPtr() {
        if (p) Destroy(p);
    }
};
#endif

// The Top DICT or Font DICT without the entries the rebuild writes itself.
void copy_entries_except(ByteVec& out, const CffDict& dict, std::initializer_list<int> skip) {
    for (const CffDictEntry& e : dict) {
        bool skipped = false;
        for (int op : skip) skipped = skipped || e.op == op;
        if (!skipped) out.insert(out.end(), e.raw.begin(), e.raw.end());
    }
}

// Two-byte operators are held as 1200 plus their second byte: 1230 is written as 12 30, while 17
// is written as the single byte 17.
void push_op(ByteVec& out, int op) {
    if (op >= 1200) {
        out.push_back(12);
        out.push_back(static_cast<std::uint8_t>(op - 1200));
    } else {
        out.push_back(static_cast<std::uint8_t>(op));
    }
}

// The operand takes five bytes whatever its value, so an entry's length depends on its operator
// alone: six bytes, or seven for a two-byte operator. The two layout passes rely on this.
void push_offset_entry(ByteVec& out, std::size_t offset, int op) {
    cff_push_int5(out, static_cast<std::int32_t>(offset));
    push_op(out, op);
}

}  // namespace

Result<ByteVec> rebuild_cff_in_order(const CffFont& f, const std::vector<std::uint16_t>& glyphs) {
    // The glyph count goes into 16-bit fields, and the code below needs at least one glyph.
    if (glyphs.empty() || glyphs.size() > 0xFFFF) return make_error(ErrorKind::Internal, "glyph count out of range");
    for (std::uint16_t g : glyphs)
        if (g >= f.charstrings.count())
            return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " is beyond the CFF's glyphs");
    const std::size_t n = glyphs.size();

    // Strings: a name-keyed font gains the two of its new ROS.
    std::vector<ByteSpan> strings;
    for (std::size_t i = 0; i < f.strings.count(); ++i) strings.push_back(f.strings.item(i));
    static constexpr std::uint8_t ADOBE[] = {'A', 'd', 'o', 'b', 'e'};
    static constexpr std::uint8_t IDENTITY[] = {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'};
    // CFF predefines string ids 0 to 390, so the font's own strings start at 391. With 3 strings
    // present, the two new ones get 394 and 395; adding them at the end leaves the ids already
    // used in the DICTs valid.
    const auto first_new_sid = static_cast<std::int32_t>(391 + strings.size());
    if (!f.cid_keyed) {
        strings.push_back(ByteSpan(ADOBE));
        strings.push_back(ByteSpan(IDENTITY));
    }

    // Pieces whose size does not depend on where they go.
    ByteVec charset{2};
    // Charset format 2 with one range, glyph 0 being implied: first CID 1, then the number of CIDs
    // after it. For n = 5 that is 1 and 3, so glyphs 1 to 4 get CIDs 1 to 4.
    if (n > 1) {
        push_be16(charset, 1);
        push_be16(charset, static_cast<std::uint16_t>(n - 2));
    } else {
        // With glyph 0 alone there is no range to write and n - 2 would wrap, so this is format 0
        // with no entries.
        charset = {0};
    }
    // FDSelect format 0: one Font DICT index per glyph, in the new order. A font without a
    // per-glyph table uses Font DICT 0 throughout.
    ByteVec fd_select{0};
    for (std::uint16_t g : glyphs) fd_select.push_back(f.fd_of_glyph.empty() ? 0 : f.fd_of_glyph[g]);
    std::vector<ByteSpan> charstrings;
    for (std::uint16_t g : glyphs) charstrings.push_back(f.charstrings.item(g));
    ByteVec charstrings_index;
    cff_push_index(charstrings_index, charstrings);
    ByteVec string_index;
    cff_push_index(string_index, strings);

    // Private DICTs, each followed by its local subroutines.
    std::vector<ByteVec> privates;
    for (const CffFontDict& fd : f.fonts) {
        ByteVec pd;
        copy_entries_except(pd, fd.private_dict, {cff_op::SUBRS});
        if (fd.local_subrs) {
            // The Subrs offset counts from the start of this Private DICT, and the entry itself
            // takes 6 bytes. After 20 bytes of other entries it says 26, just where the
            // subroutines are appended.
            push_offset_entry(pd, pd.size() + 6, cff_op::SUBRS);
            pd.insert(pd.end(), fd.local_subrs->whole.begin(), fd.local_subrs->whole.end());
        }
        privates.push_back(std::move(pd));
    }
    // The size a Font DICT states for its Private DICT leaves out the local subroutines stored
    // behind it.
    auto private_size = [&](std::size_t i) {
        const CffFontDict& fd = f.fonts[i];
        return fd.local_subrs ? privates[i].size() - fd.local_subrs->whole.size() : privates[i].size();
    };

    // The DICTs hold offsets, written at a fixed width: laid out once with
    // zeros to learn the sizes, then again with the real offsets.
    auto top_dict = [&](std::size_t charset_at, std::size_t select_at, std::size_t cs_at, std::size_t fda_at) {
        ByteVec top;
        // ROS has to be the first entry of a CID-keyed Top DICT. The copied one keeps its string
        // ids, as the strings are not renumbered; this relies on cid_keyed meaning that the entry
        // exists.
        if (f.cid_keyed) {
            const CffDictEntry* ros = cff_find(f.top, cff_op::ROS);
            top.insert(top.end(), ros->raw.begin(), ros->raw.end());
        } else {
            cff_push_int5(top, first_new_sid);
            cff_push_int5(top, first_new_sid + 1);
            cff_push_int5(top, 0);
            push_op(top, cff_op::ROS);
        }
        // Encoding has no place in a CID-keyed font, and a name-keyed font's Private entry moves
        // to its Font DICT. The others in the list are written anew below, or were above.
        copy_entries_except(top, f.top,
                            {cff_op::ROS, cff_op::CHARSET, cff_op::ENCODING, cff_op::CHARSTRINGS, cff_op::PRIVATE,
                             cff_op::FD_ARRAY, cff_op::FD_SELECT, cff_op::CID_COUNT});
        // A count, not an offset; the helper is used for its fixed width.
        push_offset_entry(top, n, cff_op::CID_COUNT);
        push_offset_entry(top, charset_at, cff_op::CHARSET);
        push_offset_entry(top, select_at, cff_op::FD_SELECT);
        push_offset_entry(top, cs_at, cff_op::CHARSTRINGS);
        push_offset_entry(top, fda_at, cff_op::FD_ARRAY);
        ByteVec index;
        cff_push_index(index, {ByteSpan(top)});
        return index;
    };
    auto fd_array = [&](std::size_t privates_at) {
        std::vector<ByteVec> dicts;
        for (std::size_t i = 0; i < f.fonts.size(); ++i) {
            ByteVec d;
            // The Font DICT made for a name-keyed font holds nothing but its Private entry, as its
            // other entries stay in the Top DICT.
            if (f.cid_keyed) copy_entries_except(d, f.fonts[i].dict, {cff_op::PRIVATE});
            cff_push_int5(d, static_cast<std::int32_t>(private_size(i)));
            push_offset_entry(d, privates_at, cff_op::PRIVATE);
            // Steps over the subroutines too: a 30-byte DICT with 100 bytes of subroutines is
            // stated as 30, but the next one starts 130 bytes on. The parameter is a copy, so each
            // pass starts from its own argument.
            privates_at += privates[i].size();
            dicts.push_back(std::move(d));
        }
        std::vector<ByteSpan> spans(dicts.begin(), dicts.end());
        ByteVec index;
        cff_push_index(index, spans);
        return index;
    };

    const std::size_t header = 4;
    const std::size_t top_size = top_dict(0, 0, 0, 0).size();
    // The sums follow the order in which the pieces are appended below; a change to one needs the
    // same change in the other. Name, Top DICT, String and Global Subr INDEX must come in this
    // order, as no offset points to them.
    const std::size_t charset_at = header + f.names.whole.size() + top_size + string_index.size() +
                                   f.global_subrs.whole.size();
    const std::size_t select_at = charset_at + charset.size();
    const std::size_t cs_at = select_at + fd_select.size();
    const std::size_t fda_at = cs_at + charstrings_index.size();
    const std::size_t privates_at = fda_at + fd_array(0).size();

    ByteVec out{1, 0, 4, 4};
    out.insert(out.end(), f.names.whole.begin(), f.names.whole.end());
    const ByteVec top = top_dict(charset_at, select_at, cs_at, fda_at);
    out.insert(out.end(), top.begin(), top.end());
    out.insert(out.end(), string_index.begin(), string_index.end());
    out.insert(out.end(), f.global_subrs.whole.begin(), f.global_subrs.whole.end());
    out.insert(out.end(), charset.begin(), charset.end());
    out.insert(out.end(), fd_select.begin(), fd_select.end());
    out.insert(out.end(), charstrings_index.begin(), charstrings_index.end());
    const ByteVec fda = fd_array(privates_at);
    out.insert(out.end(), fda.begin(), fda.end());
    for (const ByteVec& pd : privates) out.insert(out.end(), pd.begin(), pd.end());
    // Catches a DICT whose length changed between the two passes, or a piece missing from the
    // output, either of which would leave offsets pointing at the wrong bytes.
    if (out.size() != privates_at + [&] {
            std::size_t s = 0;
            for (const ByteVec& pd : privates) s += pd.size();
            return s;
        }())
        return make_error(ErrorKind::Internal, "CFF rebuild: sizes do not add up");
    return out;
}

Result<ByteVec> subset_cff(ByteSpan file, std::uint32_t face_index, const std::vector<std::uint16_t>& glyphs) {
    auto tables = open_cff_tables(file, face_index);
    if (!tables) return tables.error();
    for (std::uint16_t g : glyphs)
        if (g >= tables->num_glyphs)
            return make_error(ErrorKind::Damaged, "glyph " + std::to_string(g) + " is beyond the font's " +
                                                      std::to_string(tables->num_glyphs) + " glyphs");

#ifndef HM_HAVE_HB_SUBSET
    return make_error(ErrorKind::Unsupported, "this build cannot subset CFF outlines");
#else
    // The blob refers to the caller's bytes without copying them, so `file` must stay in place
    // until the subset is made.
    HbPtr<hb_blob_t, hb_blob_destroy> blob{hb_blob_create(reinterpret_cast<const char*>(file.data()),
                                                          static_cast<unsigned>(file.size()),
                                                          HB_MEMORY_MODE_READONLY, nullptr, nullptr)};
    HbPtr<hb_face_t, hb_face_destroy> face{hb_face_create(blob.p, face_index)};
    HbPtr<hb_subset_input_t, hb_subset_input_destroy> input{hb_subset_input_create_or_fail()};
    if (!input.p) return make_error(ErrorKind::TooLarge, "out of memory");
    // The set belongs to the input and is not released here. It drops order and duplicates, which
    // in_subset brings back.
    hb_set_t* gids = hb_subset_input_glyph_set(input.p);
    for (std::uint16_t g : glyphs) hb_set_add(gids, g);
    // Glyph 0 keeps its outline for characters no face has. Glyph ids are
    // not kept (the subset's charstring INDEX would hold every glyph of the
    // face, mostly empty, and take longer): the plan says where each went.
    hb_subset_input_set_flags(input.p, HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    // Only the CFF table is used: every other table is left out, which also
    // keeps the layout tables from adding their alternates to the subset.
    hb_set_t* drop = hb_subset_input_set(input.p, HB_SUBSET_SETS_DROP_TABLE_TAG);
    hb_tag_t tags[64];
    // Reads the tags in pages of 64, `count` coming back as the number filled in. 70 tables take
    // pages of 64 and 6; exactly 64 take a second, empty page to end the loop.
    for (unsigned start = 0;;) {
        unsigned count = 64;
        hb_face_get_table_tags(face.p, start, &count, tags);
        for (unsigned i = 0; i < count; ++i)
            if (tags[i] != HB_TAG('C', 'F', 'F', ' ')) hb_set_add(drop, tags[i]);
        if (count < 64) break;
        start += count;
    }
    HbPtr<hb_subset_plan_t, hb_subset_plan_destroy> plan{hb_subset_plan_create_or_fail(face.p, input.p)};
    if (!plan.p) return make_error(ErrorKind::Damaged, "the CFF outlines could not be subset");
    // The map belongs to the plan, which must outlive its use.
    const hb_map_t* new_of = hb_subset_plan_old_to_new_glyph_mapping(plan.p);
    std::vector<std::uint16_t> in_subset;
    in_subset.reserve(glyphs.size());
    // One entry per requested glyph, in the caller's order: if the plan maps 7 to 1 and 40 to 2, a
    // request for 40, 7, 40 gives 2, 1, 2.
    for (std::uint16_t g : glyphs) {
        const hb_codepoint_t n = hb_map_get(new_of, g);
        if (n == HB_MAP_VALUE_INVALID || n > 0xFFFF) return make_error(ErrorKind::Damaged, "the CFF outlines could not be subset");
        in_subset.push_back(static_cast<std::uint16_t>(n));
    }
    HbPtr<hb_face_t, hb_face_destroy> result{hb_subset_plan_execute_or_fail(plan.p)};
    if (!result.p) return make_error(ErrorKind::Damaged, "the CFF outlines could not be subset");
    HbPtr<hb_blob_t, hb_blob_destroy> cff{hb_face_reference_table(result.p, HB_TAG('C', 'F', 'F', ' '))};
    unsigned length = 0;
    const char* data = hb_blob_get_data(cff.p, &length);
    if (!data || length == 0) return make_error(ErrorKind::Damaged, "the CFF outlines could not be subset");
    const ByteVec subset(data, data + length);
    auto parsed = parse_cff(subset);
    if (!parsed) return parsed.error();
    return rebuild_cff_in_order(*parsed, in_subset);
#endif
}

}  // namespace hm
