/*
 * Reads a CFF font table into checked views of its bytes, runs glyph charstrings to see whether
 * they draw, and writes INDEX structures back out. parse_cff reads the leading INDEXes in
 * sequence, each starting where the last one ended, and then follows offsets from the Top DICT to
 * the charstrings and Font DICTs. Ranges are checked during that parse, so later lookups by glyph
 * or item can index without checks of their own. The parsed font holds spans into the caller's
 * bytes, which must outlive it. check_cff_glyph needs such a parsed font and keeps no state
 * between glyphs.
 */
#include "fonts/cff.h"

#include <array>
#include <charconv>
#include <string>

namespace hm {

namespace {

Error damaged(std::string what) { return make_error(ErrorKind::Damaged, "CFF: " + what); }

// The result's whole span tells the caller where the next structure begins, while data and starts
// serve item lookups. An INDEX with no items is just its two count bytes and leaves starts empty,
// so count() gives 0.
Result<CffIndex> read_index(ByteSpan b, std::size_t at, const char* what) {
    // The position is compared with the size first, so the subtraction cannot wrap; the later
    // checks keep the same form.
    if (at > b.size() || b.size() - at < 2) return damaged(std::string(what) + " INDEX out of range");
    CffIndex index;
    const std::size_t count = be16(b, at);
    if (count == 0) {
        index.whole = b.subspan(at, 2);
        return index;
    }
    if (b.size() - at < 3) return damaged(std::string(what) + " INDEX out of range");
    const unsigned off_size = b[at + 2];
    if (off_size < 1 || off_size > 4) return damaged(std::string(what) + " INDEX has a bad offset size");
    // There is one more offset than there are items, the last marking the end of the data. With 2
    // items and one-byte offsets, the data begins 3 + 3 = 6 bytes after the INDEX start.
    const std::size_t offsets_at = at + 3, offsets_len = (count + 1) * off_size;
    if (b.size() - offsets_at < offsets_len) return damaged(std::string(what) + " INDEX count beyond the table");
    const std::size_t data_at = offsets_at + offsets_len;
    index.starts.resize(count + 1);
    std::uint32_t previous = 1;
    for (std::size_t i = 0; i <= count; ++i) {
        std::uint32_t v = 0;
        for (unsigned k = 0; k < off_size; ++k) v = v << 8 | b[offsets_at + i * off_size + k];
        // Stored offsets count from the byte before the data, so the first must be 1 and each is
        // kept less one. The order check is what lets item() subtract neighbours without wrapping;
        // two equal offsets make an empty item.
        if ((i == 0 && v != 1) || v < previous || v - 1 > b.size() - data_at)
            return damaged(std::string(what) + " INDEX offsets out of order or range");
        previous = v;
        index.starts[i] = v - 1;
    }
    index.data = b.subspan(data_at, index.starts.back());
    index.whole = b.subspan(at, data_at - at + index.starts.back());
    return index;
}

// Operands pile up until an operator byte arrives and takes them all, so an entry's raw span runs
// from its first operand through its operator.
Result<CffDict> read_dict(ByteSpan b) {
    CffDict dict;
    std::vector<double> operands;
    std::size_t entry_start = 0;
    for (std::size_t p = 0; p < b.size();) {
        const std::uint8_t v = b[p];
        if (v <= 21) {
            int op = v;
            ++p;
            // Byte 12 announces a second operator byte: 12 then 30 becomes 1230, which is
            // cff_op::ROS.
            if (v == 12) {
                if (p >= b.size()) return damaged("DICT ends inside an operator");
                op = 1200 + b[p++];
            }
            dict.push_back({op, std::move(operands), b.subspan(entry_start, p - entry_start)});
            // A moved-from vector has no promised contents, so it is emptied before the next entry
            // collects operands.
            operands.clear();
            entry_start = p;
            continue;
        }
        if (operands.size() >= 48) return damaged("DICT operand stack overflow");
        if (v >= 32 && v <= 246) {
            operands.push_back(v - 139);
            p += 1;
        } else if (v >= 247 && v <= 254) {
            if (p + 1 >= b.size()) return damaged("DICT ends inside a number");
            const int w = b[p + 1];
            // The two-byte forms continue outward from the one-byte range of -107 to 107: bytes
            // 247, 0 give 108, bytes 250, 255 give 1131, and bytes 251, 0 give -108.
            operands.push_back(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
            p += 2;
        } else if (v == 28) {
            if (p + 2 >= b.size()) return damaged("DICT ends inside a number");
            operands.push_back(be16s(b, p + 1));
            p += 3;
        } else if (v == 29) {
            if (p + 4 >= b.size()) return damaged("DICT ends inside a number");
            operands.push_back(static_cast<std::int32_t>(be32(b, p + 1)));
            p += 5;
        } else if (v == 30) {
            std::string text;
            bool done = false;
            // A real is packed as half-bytes, high half first, until an 0xF. Bytes E2 A2 5F spell
            // -2.25. The outer loop still advances after the inner break, so p ends just past the
            // closing byte.
            for (++p; p < b.size() && !done; ++p) {
                for (int shift : {4, 0}) {
                    const int n = (b[p] >> shift) & 0xF;
                    if (n <= 9) text += static_cast<char>('0' + n);
                    else if (n == 0xA) text += '.';
                    else if (n == 0xB) text += 'E';
                    else if (n == 0xC) text += "E-";
                    else if (n == 0xE) text += '-';
                    else if (n == 0xF) {
                        done = true;
                        break;
                    }
                    if (text.size() > 64) return damaged("DICT real number too long");
                }
            }
            if (!done) return damaged("DICT ends inside a number");
            // Text that does not parse leaves this at 0, so such a real reads as zero instead of
            // failing the DICT.
            double d = 0;
            std::from_chars(text.data(), text.data() + text.size(), d);
            operands.push_back(d);
        } else {
            return damaged("DICT has a reserved byte");
        }
    }
    if (!operands.empty()) return damaged("DICT ends with operands");
    return dict;
}

// An offset operand that must point inside the table.
Result<std::size_t> offset_of(const CffDict& dict, int op, std::size_t size, const char* what) {
    const CffDictEntry* e = cff_find(dict, op);
    if (!e || e->operands.empty()) return damaged(std::string("no ") + what);
    const double v = e->operands.back();
    // The range is tested on the double before the cast, because converting a value that does not
    // fit an integer type is undefined. An offset equal to the size is refused, so at least one
    // byte can be read there.
    if (!(v >= 0 && v < static_cast<double>(size))) return damaged(std::string(what) + " offset out of range");
    return static_cast<std::size_t>(v);
}

// The Private operator carries a size and then an offset from the table start. The Subrs offset
// inside the Private DICT counts from that DICT's own start: with Private at 500 and Subrs 40, the
// INDEX is read at 540.
Result<CffFontDict> read_font_dict(ByteSpan b, CffDict dict) {
    CffFontDict fd;
    fd.dict = std::move(dict);
    const CffDictEntry* priv = cff_find(fd.dict, cff_op::PRIVATE);
    if (!priv) return fd;  // a Private DICT is required, but its absence harms nothing here
    if (priv->operands.size() != 2) return damaged("Private operands");
    const double size = priv->operands[0], at = priv->operands[1];
    if (!(size >= 0 && at >= 0 && at <= static_cast<double>(b.size()) &&
          size <= static_cast<double>(b.size()) - at))
        return damaged("Private DICT out of range");
    const auto start = static_cast<std::size_t>(at);
    auto pd = read_dict(b.subspan(start, static_cast<std::size_t>(size)));
    if (!pd) return pd.error();
    fd.private_dict = std::move(*pd);
    if (const CffDictEntry* subrs = cff_find(fd.private_dict, cff_op::SUBRS)) {
        // Zero is refused because it would point back at the Private DICT itself.
        if (subrs->operands.size() != 1 || !(subrs->operands[0] > 0) ||
            subrs->operands[0] >= static_cast<double>(b.size() - start))
            return damaged("Subrs offset out of range");
        auto index = read_index(b, start + static_cast<std::size_t>(subrs->operands[0]), "Subrs");
        if (!index) return index.error();
        fd.local_subrs = std::move(*index);
    }
    return fd;
}

}  // namespace

// The first match wins when an operator is repeated. The pointer leads into the dict's storage, so
// it lasts only while that vector is neither changed nor destroyed.
const CffDictEntry* cff_find(const CffDict& dict, int op) {
    for (const CffDictEntry& e : dict)
        if (e.op == op) return &e;
    return nullptr;
}

// Charstrings store subroutine numbers shifted down by this amount so that small encodings reach
// more of them. Among 1000 subroutines, the stored number -107 means item 0 and 0 means item 107.
int cff_subr_bias(std::size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

Result<CffFont> parse_cff(ByteSpan b) {
    if (b.size() < 4 || b[0] != 1) return make_error(ErrorKind::Unsupported, "CFF: not version 1");
    CffFont f;
    f.bytes = b;
    // The third header byte gives the header's length, so the Name INDEX is found through it and
    // not at a fixed position.
    auto names = read_index(b, b[2], "Name");
    if (!names) return names.error();
    auto tops = read_index(b, names->whole.data() - b.data() + names->whole.size(), "Top DICT");
    if (!tops) return tops.error();
    auto strings = read_index(b, tops->whole.data() - b.data() + tops->whole.size(), "String");
    if (!strings) return strings.error();
    auto gsubrs = read_index(b, strings->whole.data() - b.data() + strings->whole.size(), "Global Subr");
    if (!gsubrs) return gsubrs.error();
    // Having exactly one Top DICT is also what makes item(0) valid below.
    if (names->count() != 1 || tops->count() != 1) return make_error(ErrorKind::Unsupported, "CFF: not one font");
    f.names = std::move(*names);
    f.top_dicts = std::move(*tops);
    f.strings = std::move(*strings);
    f.global_subrs = std::move(*gsubrs);
    auto top = read_dict(f.top_dicts.item(0));
    if (!top) return top.error();
    f.top = std::move(*top);
    // A missing CharstringType passes, since the format's default is 2.
    if (const CffDictEntry* type = cff_find(f.top, cff_op::CHARSTRING_TYPE);
        type && (type->operands.size() != 1 || type->operands[0] != 2))
        return make_error(ErrorKind::Unsupported, "CFF: not Type 2 charstrings");

    auto cs_at = offset_of(f.top, cff_op::CHARSTRINGS, b.size(), "CharStrings");
    if (!cs_at) return cs_at.error();
    auto cs = read_index(b, *cs_at, "CharStrings");
    if (!cs) return cs.error();
    f.charstrings = std::move(*cs);
    if (f.charstrings.count() == 0) return damaged("no glyphs");
    const std::size_t glyphs = f.charstrings.count();

    f.cid_keyed = cff_find(f.top, cff_op::ROS) != nullptr;
    if (!f.cid_keyed) {
        // The Top DICT doubles as the only Font DICT here. It is copied because f.top stays in
        // use, and fd_of_glyph stays empty, which makes font_of choose entry 0.
        auto fd = read_font_dict(b, f.top);
        if (!fd) return fd.error();
        f.fonts.push_back(std::move(*fd));
        return f;
    }
    auto fda_at = offset_of(f.top, cff_op::FD_ARRAY, b.size(), "FDArray");
    if (!fda_at) return fda_at.error();
    auto fda = read_index(b, *fda_at, "FDArray");
    if (!fda) return fda.error();
    // FDSelect names a Font DICT with one byte, so more than 256 could not be addressed.
    if (fda->count() == 0 || fda->count() > 256) return damaged("FDArray count");
    for (std::size_t i = 0; i < fda->count(); ++i) {
        auto dict = read_dict(fda->item(i));
        if (!dict) return dict.error();
        auto fd = read_font_dict(b, std::move(*dict));
        if (!fd) return fd.error();
        f.fonts.push_back(std::move(*fd));
    }
    auto sel_at = offset_of(f.top, cff_op::FD_SELECT, b.size(), "FDSelect");
    if (!sel_at) return sel_at.error();
    // offset_of accepted only an offset inside the table, so this span has at least the format
    // byte.
    const ByteSpan sel = b.subspan(*sel_at);
    f.fd_of_glyph.assign(glyphs, 0);
    if (sel[0] == 0) {
        if (sel.size() < 1 + glyphs) return damaged("FDSelect out of range");
        for (std::size_t g = 0; g < glyphs; ++g) f.fd_of_glyph[g] = sel[1 + g];
    } else if (sel[0] == 3) {
        if (sel.size() < 3) return damaged("FDSelect out of range");
        const std::size_t ranges = be16(sel, 1);
        // Each range is a two-byte first glyph and a one-byte Font DICT number, and a two-byte end
        // glyph follows the last. Two ranges need 3 + 6 + 2 = 11 bytes.
        if (sel.size() < 3 + 3 * ranges + 2) return damaged("FDSelect out of range");
        for (std::size_t r = 0; r < ranges; ++r) {
            const std::size_t first = be16(sel, 3 + 3 * r);
            // A range ends where the next one starts; for the last range this reads the end glyph
            // instead. Starts 0 and 10 with end 20 give glyphs 0 to 9 and 10 to 19.
            const std::size_t next = be16(sel, 3 + 3 * (r + 1));
            if ((r == 0 && first != 0) || next < first) return damaged("FDSelect ranges out of order");
            for (std::size_t g = first; g < next && g < glyphs; ++g) f.fd_of_glyph[g] = sel[3 + 3 * r + 2];
        }
        if (be16(sel, 3 + 3 * ranges) < glyphs) return damaged("FDSelect does not cover every glyph");
    } else {
        return damaged("FDSelect format");
    }
    // font_of indexes fonts without a check, so every number must be proved valid here.
    for (std::uint8_t fd : f.fd_of_glyph)
        if (fd >= f.fonts.size()) return damaged("FDSelect names a missing Font DICT");
    return f;
}

namespace {

// Runs one charstring for check_cff_glyph.
struct CharstringWalk {
    const CffFont& font;
    const CffFontDict& fd;
    std::array<double, 48> values{};  // the operand stack
    // The stack and the stem count carry across subroutine calls, since a caller may leave
    // arguments for a callee and either may declare stems.
    int stack = 0;
    int stems = 0;
    bool inked = false;
    bool ended = false;
    // One unit goes per number or operator. The depth limit alone would not bound the work: ten
    // calls in each of ten nested levels would already make ten billion runs.
    std::size_t budget = 400000;  // bytes run, subroutines included

    // False when the glyph is broken.
    bool run(ByteSpan s, int depth) {
        if (depth > 10) return false;
        for (std::size_t p = 0; p < s.size();) {
            if (budget-- == 0) return false;
            const std::uint8_t v = s[p];
            if (v >= 32 || v == 28) {  // a number
                // Unlike in a DICT, 29 is a call here, and 255 starts a five-byte number with 16
                // fraction bits: 255, 0, 1, 128, 0 is 98304 / 65536 = 1.5.
                std::size_t len = v == 28 ? 3 : v <= 246 ? 1 : v <= 254 ? 2 : 5;
                if (p + len > s.size()) return false;
                if (stack == 48) return false;
                values[stack++] = v == 28    ? be16s(s, p + 1)
                                  : v <= 246 ? v - 139
                                  : v <= 250 ? (v - 247) * 256 + s[p + 1] + 108
                                  : v <= 254 ? -(v - 251) * 256 - s[p + 1] - 108
                                             : static_cast<std::int32_t>(be32(s, p + 1)) / 65536.0;
                p += len;
                continue;
            }
            ++p;
            switch (v) {
                case 1: case 3: case 18: case 23:  // stems
                    // Each stem takes two values. The halving drops an odd one, which is the
                    // glyph's width: five values make two stems.
                    stems += stack / 2;
                    stack = 0;
                    break;
                case 19: case 20: {  // hintmask, cntrmask: implied vstems, then the mask bytes
                    stems += stack / 2;
                    stack = 0;
                    // The mask has one bit per stem, rounded up to whole bytes, so 9 stems take 2
                    // bytes. A wrong stem count would make mask bytes run as operators.
                    p += (static_cast<std::size_t>(stems) + 7) / 8;
                    if (p > s.size()) return false;
                    break;
                }
                case 4: case 21: case 22:  // moves
                    stack = 0;
                    break;
                case 5: case 6: case 7: case 8: case 24: case 25: case 26: case 27: case 30: case 31:
                    // Only lines and curves with operands leave ink; moves alone keep the glyph
                    // blank.
                    inked = inked || stack > 0;
                    stack = 0;
                    break;
                case 10: case 29: {  // callsubr, callgsubr
                    if (stack == 0) return false;
                    const CffIndex* subrs = v == 10 ? (fd.local_subrs ? &*fd.local_subrs : nullptr)
                                                    : &font.global_subrs;
                    if (!subrs) return false;
                    // With 200 subroutines the bias is 107, so a pushed -100 calls item 7. The
                    // number is popped before the call, leaving the values beneath it to the
                    // callee.
                    const double n = values[stack - 1] + cff_subr_bias(subrs->count());
                    if (!(n >= 0 && n < static_cast<double>(subrs->count()))) return false;
                    --stack;
                    if (!run(subrs->item(static_cast<std::size_t>(n)), depth + 1)) return false;
                    // An endchar inside a subroutine finishes the whole glyph, so the callers must
                    // not run their remaining bytes.
                    if (ended) return true;
                    break;
                }
                case 11:  // return
                    return depth > 0;
                case 14:  // endchar (an accent pair with four operands counts as ink)
                    inked = inked || stack >= 4;
                    ended = true;
                    return true;
                case 12: {
                    if (p >= s.size()) return false;
                    const std::uint8_t x = s[p++];
                    if (x >= 34 && x <= 37) inked = true;  // flex
                    stack = 0;
                    break;
                }
                default:
                    return false;  // reserved
            }
        }
        // Only a subroutine may end without endchar (by running out, for
        // charstrings that end on a call's endchar).
        return depth > 0;
    }
};

}  // namespace

// A space whose charstring holds just a width and endchar finishes with no ink and comes back
// Blank, while a glyph number past the charstrings is Broken.
CffGlyph check_cff_glyph(const CffFont& font, std::uint16_t glyph) {
    if (glyph >= font.charstrings.count()) return CffGlyph::Broken;
    CharstringWalk walk{font, font.font_of(glyph)};
    if (!walk.run(font.charstrings.item(glyph), 0) || !walk.ended) return CffGlyph::Broken;
    return walk.inked ? CffGlyph::Inked : CffGlyph::Blank;
}

// The bytes read back through read_dict's case for 29; 1000 is written as 29, 0, 0, 3, 232.
void cff_push_int5(ByteVec& out, std::int32_t v) {
    out.push_back(29);
    push_be32(out, static_cast<std::uint32_t>(v));
}

// Writes the layout read_index accepts, with an empty list as the two count bytes alone. The count
// field has 16 bits, so callers must pass at most 65535 items.
void cff_push_index(ByteVec& out, const std::vector<ByteSpan>& items) {
    push_be16(out, static_cast<std::uint16_t>(items.size()));
    if (items.empty()) return;
    // Starting at 1 makes the total equal the largest offset to be written, which sets the offset
    // width: 254 data bytes give 255 and fit one byte, 255 give 256 and need two.
    std::uint64_t total = 1;
    for (ByteSpan it : items) total += it.size();
    const unsigned off_size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
    out.push_back(static_cast<std::uint8_t>(off_size));
    std::uint32_t at = 1;
    auto put = [&](std::uint32_t v) {
        for (int k = static_cast<int>(off_size) - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put(at);
    // Each step writes the end of an item, which is also the start of the next. Items of 3 and 5
    // bytes give the offsets 1, 4 and 9.
    for (ByteSpan it : items) put(at += static_cast<std::uint32_t>(it.size()));
    for (ByteSpan it : items) out.insert(out.end(), it.begin(), it.end());
}

}  // namespace hm
