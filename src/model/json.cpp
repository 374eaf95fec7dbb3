// The document's JSON form. The writer is hand-written because its layout is
// byte-exact; the reader maps the text straight onto the records, with no
// tree of values in between, so memory follows the document, not the text.
#include "model/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "base/bytes.h"
#include "base/utf8.h"
#include "model/enum_names.h"

namespace hm {

// ===========================================================================
// Writer
// ===========================================================================

bool append_json_string(std::string& out, std::string_view s) {
    // Bytes that are not UTF-8 are left out and remembered here, and the string is still finished,
    // so the output keeps its structure. JsonWriter::str turns a false result into bad_text, for
    // which write_document_json refuses the document.
    bool valid = true;
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up are taken as whole UTF-8 sequences and copied unescaped. A length of
        // 0 means no valid sequence starts at i; moving on by one byte then keeps the loop going,
        // and valid text after the bad byte is still copied.
        if (c >= 0x80) {
            std::size_t n = utf8_sequence_length(s, i);
            if (n == 0) {
                valid = false;
                n = 1;
            } else {
                out.append(s.substr(i, n));
            }
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    append_hex(out, c, 2);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return valid;
}

// Writes the shortest digits that read back as the same float: to_chars without a precision
// guarantees that, so saving and loading does not drift. 0.1f comes out as 0.1, not as the longer
// decimal value it really holds.
void append_json_number(std::string& out, float v, NumberStyle style) {
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    float mag = std::fabs(v);
    // Plain digits serve from 1e-5 up to but not including 1e16. Zero is tested apart because it
    // lies below 1e-5 and would otherwise get an exponent. The bounds also keep the fixed form
    // short, well within the 64 bytes of buf.
    bool plain = mag == 0.0f || (mag >= 1e-5f && mag < 1e16f);
    auto fmt = plain ? std::chars_format::fixed : std::chars_format::scientific;
    auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    if (plain) {
        out += s;
        // to_chars prints a whole number without a point: 18 becomes 18.0 in a document and stays
        // 18 in the compact style that the error messages use. The layout is byte-exact, so
        // dropping this would change every saved file.
        if (style == NumberStyle::Document && s.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // "1.5e+20" -> "1.5e20", "1e-07" -> "1e-7": both are valid JSON, this is tidier.
    std::size_t e = s.find('e');
    // Copies the digits up to and including the 'e' and then rebuilds the exponent: a plus sign
    // goes, a minus is written first, and leading zeros are stripped down to the last digit. No .0
    // is added on this path in either style, so 1e20 stays 1e20.
    out += s.substr(0, e + 1);
    std::string_view exp = s.substr(e + 1);
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (neg) {
        out += '-';
        exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    out += exp;
}

namespace {

// The largest 64-bit value has 20 digits, so 24 bytes are enough and the conversion cannot fail.
void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// Builds the text front to back in one string. A container is written as open, then key (in an
// object) or item (in an array) before each value, then close. Commas and line breaks come from
// those calls alone, so the functions that write a value add none. Opens and closes must pair up,
// or `level` and `empty` go out of step.
struct JsonWriter {
    std::string out;
    bool bad_text = false;  // a string held invalid UTF-8
    int level = 0;
    std::vector<bool> empty;  // per open container: nothing written yet

    // Two spaces for each container open at this moment.
    void newline() {
        out += '\n';
        out.append(static_cast<std::size_t>(2 * level), ' ');
    }
    // The comma goes before an element and not after it, so none trails at the end. This needs an
    // open container, since it reads empty.back(); the root object is therefore written without
    // item.
    void item() {
        if (!empty.back()) out += ',';
        empty.back() = false;
        newline();
    }
    // The name is copied without escaping, so it must be a plain literal with no quotes,
    // backslashes or control characters.
    void key(const char* name) {
        item();
        out += '"';
        out += name;
        out += "\": ";
    }
    void open(char c) {
        out += c;
        ++level;
        empty.push_back(true);
    }
    // The level drops before the line break, so the closing bracket lines up with the line that
    // opened the container. A container that got no element closes on the same line, as [] or {}.
    void close(char c) {
        bool was_empty = empty.back();
        empty.pop_back();
        --level;
        if (!was_empty) newline();
        out += c;
    }

    void str(std::string_view s) {
        if (!append_json_string(out, s)) bad_text = true;
    }
    void f32(float v) { append_json_number(out, v); }
    void u64(std::uint64_t v) { append_u64(out, v); }
    void null() { out += "null"; }

    void rgba(const Rgba& c) {
        open('[');
        // Red, green, blue, alpha, in the order the reader's rgba fills them back in. Each number
        // gets a line of its own, because item breaks the line.
        for (std::uint8_t v : {c.r, c.g, c.b, c.a}) {
            item();
            u64(v);
        }
        close(']');
    }
    void opt_rgba(const std::optional<Rgba>& c) {
        if (c) rgba(*c);
        else null();
    }
    // A fill: its gradient when it has one, else its plain colour or null.
    void fill_value(const std::optional<Rgba>& c, const std::optional<Gradient>& g) {
        // A gradient is written only when a plain fill is set too; without one the member is null.
        // The plain colour beside a gradient is not written, since the reader takes it from the
        // first stop.
        if (c && g) gradient(*g);
        else opt_rgba(c);
    }
    void gradient(const Gradient& g) {
        open('{');
        // The kind is the name of the one member, as in {"Linear": {"angle": ..., "stops":
        // [...]}}, the form that the reader's variant expects.
        key(g.kind == GradientKind::Linear ? "Linear" : "Radial");
        open('{');
        // A radial gradient's angle is dropped, so it reads back as the default 0.
        if (g.kind == GradientKind::Linear) {
            key("angle"); f32(g.angle);
        }
        key("stops");
        open('[');
        for (const GradientStop& stop : g.stops) {
            item();
            open('{');
            key("at"); f32(stop.at);
            key("color"); rgba(stop.color);
            close('}');
        }
        close(']');
        close('}');
        close('}');
    }
    void stroke(const Stroke& s) {
        open('{');
        key("width"); f32(s.width);
        key("color"); rgba(s.color);
        // A solid stroke has no dash member; the reader treats it as optional and falls back to
        // Solid.
        if (s.dash != LineDash::Solid) {
            key("dash"); str(enum_name(s.dash));
        }
        close('}');
    }
    void opt_stroke(const std::optional<Stroke>& s) {
        if (s) stroke(*s);
        else null();
    }
    void rect(const R& r) {
        open('{');
        key("x"); f32(r.x);
        key("y"); f32(r.y);
        key("w"); f32(r.w);
        key("h"); f32(r.h);
        close('}');
    }

    // One payload overload stands for each alternative of ObjKind, and std::visit in obj picks
    // among them. Each writes the kind's name as a key and then its object. A new alternative
    // needs an overload here to compile, and its name and case in the reader's kind().
    void payload(const TextBox& t) {
        key("Text");
        open('{');
        key("text"); str(t.text);
        key("font"); str(t.font);
        key("size"); f32(t.size);
        key("color"); rgba(t.color);
        key("weight"); str(enum_name(t.weight));
        key("halign"); str(enum_name(t.halign));
        key("valign"); str(enum_name(t.valign));
        key("line_gap"); f32(t.line_gap);
        key("padding"); f32(t.padding);
        key("fill"); fill_value(t.fill, t.gradient);
        key("stroke"); opt_stroke(t.stroke);
        // Written only when set, so documents without vertical text keep their bytes.
        if (t.writing_mode == WritingMode::Vertical) {
            key("writing_mode"); str(enum_name(t.writing_mode));
        }
        if (t.tracking != 0.0f) {
            key("tracking"); f32(t.tracking);
        }
        // The optional members follow in the order of the name table in the reader's textbox(),
        // which lets its lookup find the next member without a search.
        runs(t);
        text_effects(t);
        close('}');
    }
    // Outlines and the shadow, only when there are any.
    void text_effects(const TextBox& t) {
        if (!t.outline.empty()) {
            key("outline");
            open('[');
            for (const TextOutline& o : t.outline) {
                item();
                open('{');
                key("width"); f32(o.width);
                key("color"); rgba(o.color);
                close('}');
            }
            close(']');
        }
        if (t.shadow) {
            key("shadow");
            shadow_value(*t.shadow);
        }
    }
    void shadow_value(const TextShadow& s) {
        open('{');
        key("dx"); f32(s.dx);
        key("dy"); f32(s.dy);
        key("color"); rgba(s.color);
        close('}');
    }
    // Only runs that style something, so plain boxes keep their bytes.
    void runs(const TextBox& t) {
        if (t.runs.empty()) return;
        // Even a non-empty list can normalise to nothing, when every run is in the box's own
        // style, hence the second test. For example, in an 18 point box a run that sets only size
        // 18 says nothing new.
        const std::vector<TextRun> rs = normalized_runs(t);
        if (rs.empty()) return;
        key("runs");
        open('[');
        for (const TextRun& r : rs) {
            item();
            open('{');
            key("text"); str(r.text);
            if (r.font) { key("font"); str(*r.font); }
            if (r.size) { key("size"); f32(*r.size); }
            if (r.color) { key("color"); rgba(*r.color); }
            if (r.weight) { key("weight"); str(enum_name(*r.weight)); }
            if (r.tracking) { key("tracking"); f32(*r.tracking); }
            close('}');
        }
        close(']');
    }
    void payload(const Shape& s) {
        key("Shape");
        open('{');
        key("kind"); str(enum_name(s.kind));
        key("fill"); fill_value(s.fill, s.gradient);
        key("stroke"); opt_stroke(s.stroke);
        key("radius"); f32(s.radius);
        // The radius above is written for every kind, used or not; the parameters written here
        // depend on the kind.
        shape_parameters(s);
        if (s.shadow) {
            key("shadow");
            shadow_value(*s.shadow);
        }
        close('}');
    }
    // Only the kind's own parameters, so documents of the first three kinds
    // keep their bytes.
    void shape_parameters(const Shape& s) {
        // Parameters of other kinds are not stored: a Rect whose points was 8 reads back with the
        // default 5. There is no default case, so a new kind must be given its own, or its
        // parameters are lost on saving.
        switch (s.kind) {
            case ShapeKind::Rect:
            case ShapeKind::RoundRect:
            case ShapeKind::Ellipse: break;
            case ShapeKind::Star:
                // The cast relies on points being positive, as SHAPE_LIMITS has it (3 to 100); a
                // negative int would turn into a huge number. The same goes for sides.
                key("points"); u64(static_cast<std::uint64_t>(s.points));
                key("inner"); f32(s.inner);
                break;
            case ShapeKind::Triangle: key("apex"); f32(s.apex); break;
            case ShapeKind::Polygon: key("sides"); u64(static_cast<std::uint64_t>(s.sides)); break;
            case ShapeKind::Arrow:
                key("head"); f32(s.head);
                key("shaft"); f32(s.shaft);
                break;
            case ShapeKind::Bubble:
                key("body"); str(enum_name(s.body));
                key("tail");
                open('[');
                // Two numbers, x then y, as shares of the box; the reader's tail() accepts exactly
                // two.
                for (float v : s.tail) {
                    item();
                    f32(v);
                }
                close(']');
                break;
        }
    }
    void payload(const Line& l) {
        key("Line");
        open('{');
        key("dir"); str(enum_name(l.dir));
        key("stroke"); stroke(l.stroke);
        // Ends written only when they are there.
        if (l.start != LineEnd::None) {
            key("start"); str(enum_name(l.start));
        }
        if (l.end != LineEnd::None) {
            key("end"); str(enum_name(l.end));
        }
        close('}');
    }
    void payload(const Picture& p) {
        key("Picture");
        open('{');
        // The key into Document::images and not the bytes, which are no part of the JSON.
        key("image"); str(p.image);
        key("opacity"); f32(p.opacity);
        // Only when used, so pictures shown whole keep their bytes.
        if (p.crop) {
            key("crop"); rect(*p.crop);
        }
        if (p.mask != PictureMask::Rect) {
            key("mask"); str(enum_name(p.mask));
        }
        if (p.shadow) {
            key("shadow");
            shadow_value(*p.shadow);
        }
        close('}');
    }

    void payload(const Qr& q) {
        key("Qr");
        open('{');
        key("data"); str(q.data);
        key("color"); rgba(q.color);
        key("level"); str(enum_name(q.level));
        close('}');
    }

    // A group's children, each a whole object.
    void payload(const Group& g) {
        key("Group");
        open('{');
        key("objs");
        open('[');
        // Recursion runs payload, obj, payload. Each group level opens four containers (the
        // object, its kind, Group, objs), so a child is indented eight spaces deeper than its
        // group. The depth is limited on reading, not here.
        for (const Obj& c : g.objs) {
            item();
            obj(c);
        }
        close(']');
        close('}');
    }

    void obj(const Obj& o) {
        // The members id, rect, kind and lock are written for every object; rotation and hidden
        // only when they differ from the defaults.
        open('{');
        key("id"); u64(o.id);
        key("rect"); rect(o.rect);
        // Written only when turned, so documents without rotation keep their bytes.
        if (o.rotation != 0.0f) {
            key("rotation"); f32(o.rotation);
        }
        key("kind");
        open('{');
        std::visit([&](const auto& p) { payload(p); }, o.kind);
        close('}');
        key("lock"); str(enum_name(o.lock));
        // Written only when set, so documents without keep their bytes.
        if (o.hidden) {
            key("hidden"); out += "true";
        }
        close('}');
    }

    void page(const Page& p) {
        open('{');
        key("w"); f32(p.w);
        key("h"); f32(p.h);
        key("bg");
        // The three forms are the bare string "White", {"Color": ...} and {"PdfPage": index}. The
        // last branch takes BgPdfPage as the one alternative left, so a fourth background type
        // would make std::get throw there.
        if (std::holds_alternative<BgWhite>(p.bg)) {
            str("White");
        } else if (auto* c = std::get_if<BgColor>(&p.bg)) {
            open('{');
            key("Color");
            // As with fills, one member holds either form: the reader tells them apart by the
            // first character, '{' for a gradient and '[' for a colour.
            if (c->gradient) gradient(*c->gradient);
            else rgba(c->color);
            close('}');
        } else {
            open('{');
            key("PdfPage"); u64(std::get<BgPdfPage>(p.bg).index);
            close('}');
        }
        key("objs");
        open('[');
        for (const Obj& o : p.objs) {
            item();
            obj(o);
        }
        close(']');
        // Written only when there are any, so pages without keep their bytes.
        if (!p.guides.empty()) {
            key("guides");
            open('[');
            for (const PageGuide& g : p.guides) {
                item();
                open('{');
                key("vertical"); out += g.vertical ? "true" : "false";
                key("at"); f32(g.at);
                close('}');
            }
            close(']');
        }
        close('}');
    }

    // Writes the root object. The images and the base PDF are not touched, so whoever stores a
    // document has to keep those bytes elsewhere. Absent sheet and margin members read back as no
    // sheet and 0.
    void document(const Document& d) {
        open('{');
        key("title"); str(d.title);
        key("pages");
        open('[');
        for (const Page& p : d.pages) {
            item();
            page(p);
        }
        close(']');
        key("next_id"); u64(d.next_id);
        if (d.sheet) sheet(*d.sheet);
        if (d.margin > 0) {
            key("margin"); f32(d.margin);
        }
        close('}');
    }

    void sheet(const SheetLayout& s) {
        // Once a sheet is set all fifteen members are written, even those at their defaults,
        // although the reader would accept fewer.
        key("sheet");
        open('{');
        key("paper_w"); f32(s.paper_w);
        key("paper_h"); f32(s.paper_h);
        key("cell_w"); f32(s.cell_w);
        key("cell_h"); f32(s.cell_h);
        key("columns"); u64(s.columns);
        key("rows"); u64(s.rows);
        key("left"); f32(s.left);
        key("top"); f32(s.top);
        key("gap_x"); f32(s.gap_x);
        key("gap_y"); f32(s.gap_y);
        key("start"); u64(s.start);
        key("trim_marks"); out += s.trim_marks ? "true" : "false";
        key("offset_x"); f32(s.offset_x);
        key("offset_y"); f32(s.offset_y);
        key("scale"); f32(s.scale);
        close('}');
    }
};

}  // namespace

// Builds the whole text in memory. The root is written without item, so the text starts directly
// with '{', and no line break follows the last '}'.
Result<std::string> write_document_json(const Document& doc) {
    JsonWriter w;
    try {
        w.out.reserve(4096);
        w.document(doc);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "メモリが不足しています", "out of memory while writing JSON");
    }
    // Text that is not UTF-8 could not be read back; refuse rather than
    // write a file that will not open.
    if (w.bad_text) return make_error(ErrorKind::Internal, "invalid UTF-8 in a text value");
    // The string is a member of w, which a return does not move by itself; without the std::move
    // the whole text would be copied.
    return std::move(w.out);
}

// ===========================================================================
// Reader
// ===========================================================================
//
// One pass normally does it all: the text is read in order and each member is
// converted as it comes. The first problem, though, is defined in the order a
// tree reader would meet it: every syntax error before any problem of
// mapping, and within a record its own checks (length, duplicate members)
// before its members, which come in the record's member order, not the
// text's. So when the fast pass meets a mapping problem it gives up, and a
// second reading checks the syntax of the whole text and then maps it in that
// order, going back to each member's value by its place in the text. Only
// failed reads pay for it.

namespace {

// Counts open arrays and objects. Valid documents stay well below it: document, pages, page and
// objs make 4, sixteen nested groups add 4 each for 68, and a text with a gradient fill adds 8
// more down to a stop's colour, 76 in all.
constexpr int MAX_DEPTH = 128;

// Both numbers start at 1. The column counts bytes and not characters, so a three-byte kana moves
// it on by three.
struct Pos {
    std::uint32_t line = 1, col = 1;
};

// Thrown inside the Reader and caught in read_document_json, which turns it into an error value;
// it does not leave this source as an exception. The kind separates damaged text from text that
// breaks a limit.
struct ParseError {
    ErrorKind kind;
    std::string what;
    Pos pos;
};

// The fast pass met a mapping problem; the careful pass words it.
struct Reread {};

// Fast: convert in text order. Syntax: check the syntax only. Exact: convert
// in the defined order, on text whose syntax is known to be good.
enum class Mode { Fast, Syntax, Exact };

// A record's member names. The index of a name is the k given to the member callback and the
// number of its bit in the `required` mask, so reordering a table means changing the mask and the
// callback too.
template <std::size_t N>
using Names = std::array<std::string_view, N>;

// Groups the digits in threes for messages. With 7 digits, commas fall before index 1 (6 left) and
// index 4 (3 left): 1234567 becomes 1,234,567.
std::string number_text(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A cursor over the text, with one function for each record that reads the value at the cursor and
// leaves it just behind. One Reader serves one pass. Problems leave by exception without winding
// depth_ or group_depth_ back, so a Reader that has thrown must not be used again. The text has to
// outlive it, since s_ is only a view.
class Reader {
public:
    Reader(std::string_view s, Mode mode) : s_(s), mode_(mode) {}

    Document document_root() {
        skip_ws();
        Document d = document();
        skip_ws();
        // Only white space may follow the root value; a second value or a stray bracket makes the
        // whole text invalid.
        if (!at_end()) fail(pos(), "trailing characters");
        return d;
    }

    void syntax_root() {
        skip_ws();
        // Builds nothing, but visits every value, so in this pass the depth limit and the limit on
        // the number of values apply as well.
        skip_value();
        skip_ws();
        if (!at_end()) fail(pos(), "trailing characters");
    }

private:
    // A place in the text to come back to.
    struct Mark {
        // The line number and the start of the line are kept beside the offset, so errors found
        // after a jump still give the right place. With the line starting at offset 7, offset 10
        // is column 4.
        std::size_t at = 0;
        std::uint32_t line = 1;
        std::size_t line_start = 0;
    };

    std::string_view s_;
    Mode mode_;
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;
    int depth_ = 0;
    // Raised by begin_value in the fast and syntax passes.
    std::size_t values_ = 0;
    // One count for the whole document: objects on all pages, groups and the children inside
    // groups.
    std::size_t objects_ = 0;
    // Names of members and variants are unescaped into the first, string values into the second. A
    // plain string value thus leaves the current name intact, while a nested object's keys may
    // overwrite it.
    std::string key_scratch_, scratch_;
    // Belongs to objs() alone. group() collects its children in a list of its own, because it runs
    // while objs() is still filling this one.
    std::vector<Obj> objs_scratch_;
    // Groups open around the cursor at this moment, not the total.
    std::size_t group_depth_ = 0;

    // ---- Positions and errors ----------------------------------------------

    Pos pos() const { return Pos{line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)}; }
    Mark mark() const { return Mark{i_, line_, line_start_}; }
    // Moves the cursor only. depth_ stays as it is, so code that jumps back into a container it
    // has already left adjusts the depth itself.
    void seek(const Mark& m) {
        i_ = m.at;
        line_ = m.line;
        line_start_ = m.line_start;
    }
    bool at_end() const { return i_ >= s_.size(); }
    // Needs a character at the cursor; callers test at_end() first or come from begin_value, which
    // has done so.
    char peek() const { return s_[i_]; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    [[noreturn]] static void fail(Pos pos, std::string what) {
        throw ParseError{ErrorKind::Damaged, std::move(what), pos};
    }
    // Unlike bad, this is final in the fast pass too: a broken limit is reported at once, without
    // a second reading of a text already known to be too big.
    [[noreturn]] static void too_large(Pos pos, std::string what) {
        throw ParseError{ErrorKind::TooLarge, std::move(what), pos};
    }
    // A mapping problem: the fast pass hands it to the careful one.
    [[noreturn]] void bad(Pos pos, std::string what) const {
        // The message is thrown away here on purpose: the problem met first in text order need not
        // be the one to report, so the exact pass finds and words it again.
        if (mode_ == Mode::Fast) throw Reread{};
        fail(pos, std::move(what));
    }

    // ---- Tokens ------------------------------------------------------------

    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == ' ') {
                // The writer's indentation: eight spaces at a time.
                ++i_;
                // The eight bytes are all alike, so the comparison does not depend on byte order,
                // and memcpy allows any alignment. The size test keeps the load inside the text;
                // fewer than eight remaining spaces are taken one by one by the outer loop.
                std::uint64_t w;
                while (s_.size() - i_ >= 8 && (std::memcpy(&w, s_.data() + i_, 8), w == 0x2020202020202020u)) i_ += 8;
            } else if (c == '\n') {
                // Only a line feed starts a new line. A carriage return is skipped as an ordinary
                // character, so CRLF counts as one line end.
                ++i_;
                ++line_;
                line_start_ = i_;
            } else if (c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    // Every value starts here: the end of the text is an error, and the
    // values are counted (once, by the passes that read each value once).
    Pos begin_value() {
        if (at_end()) fail(pos(), "EOF while parsing a value");
        // The exact pass does not count: it goes over the same values several times and would
        // reach the limit with a text that is within it. A text with exactly MAX_JSON_VALUES
        // values passes, and one more is refused.
        if (mode_ != Mode::Exact && ++values_ > MAX_JSON_VALUES)
            too_large(pos(), "document.json の値が多すぎます (上限 " + number_text(MAX_JSON_VALUES) + " 個)");
        return pos();
    }

    bool literal(std::string_view word) {
        // Compares the prefix only and leaves the cursor alone when it does not match. After
        // "truex" the x remains and fails where the caller expects a comma or a closing bracket.
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    bool next_is_null() const { return s_.substr(i_, 4) == "null"; }

    void enter() {
        // The 128th open container is accepted and the 129th refused. Reading recurses with each
        // container, so this also bounds how much stack a text can use up.
        if (depth_ + 1 > MAX_DEPTH) fail(pos(), "recursion limit exceeded");
        ++depth_;
    }

    // Cursor at '{'. member(key, key_pos) is called with the cursor at the
    // member's value and must read that value; the key is only valid until
    // then.
    template <class F>
    void object_members(F&& member) {
        enter();
        ++i_;
        skip_ws();
        // The empty object is settled before the loop. After a comma the loop insists on another
        // key, so a comma before the closing brace is a syntax error.
        if (!at_end() && peek() == '}') {
            ++i_;
            --depth_;
            return;
        }
        for (;;) {
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing an object");
            if (peek() != '"') fail(pos(), "key must be a string");
            Pos key_pos = pos();
            // The view may point into key_scratch_, which the keys of a nested object overwrite;
            // that is why it does not outlive the member call.
            std::string_view key = string_at(key_scratch_);
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing an object");
            if (peek() != ':') fail(pos(), "expected `:`");
            ++i_;
            skip_ws();
            // The callback has to read exactly one value. If it left part of it unread, the
            // separator check below would report a syntax error in a valid text.
            member(key, key_pos);
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing an object");
            if (peek() == ',') {
                ++i_;
                continue;
            }
            if (peek() == '}') {
                ++i_;
                --depth_;
                return;
            }
            fail(pos(), "expected `,` or `}`");
        }
    }

    // Cursor at '['. item(n) is called with the cursor at element n and must
    // read it.
    template <class F>
    void array_items(F&& item) {
        enter();
        ++i_;
        skip_ws();
        if (!at_end() && peek() == ']') {
            ++i_;
            --depth_;
            return;
        }
        // After a comma item is called even when ']' comes next, as in [1,]. No value starts with
        // ']', so the element's reader refuses it, and the syntax pass reports "expected value"
        // there.
        for (std::size_t n = 0;; ++n) {
            skip_ws();
            item(n);
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing a list");
            if (peek() == ',') {
                ++i_;
                continue;
            }
            if (peek() == ']') {
                ++i_;
                --depth_;
                return;
            }
            fail(pos(), "expected `,` or `]`");
        }
    }

    unsigned hex4() {
        // The cursor goes to the end first, so that the error names the end of the text and not
        // the start of the escape.
        if (i_ + 4 > s_.size()) {
            i_ = s_.size();
            fail(pos(), "EOF while parsing a string");
        }
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_];
            const int d = hex_digit_value(c);
            if (d < 0) fail(pos(), "invalid escape");
            // Each digit shifts the earlier ones up by four bits: 304B runs through 3, 30, 304 and
            // 304B.
            v = v * 16 + static_cast<unsigned>(d);
            ++i_;
        }
        return v;
    }

    // Cursor at the opening quote. The contents: a view of the text itself
    // when they hold no escape, else of `scratch`.
    std::string_view string_at(std::string& scratch) {
        ++i_;
        // While no escape has been met the result is just the stretch of text from here, so
        // ordinary strings are read without copying a byte.
        const std::size_t start = i_;
        bool escaped = false;
        for (;;) {
            const std::size_t run = i_;
            // Runs over plain ASCII quickly. It stops at a quote, a backslash, a control character
            // or a byte from 0x80 up, each of which is handled on its own below.
            while (i_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++i_;
            }
            if (escaped) scratch.append(s_.data() + run, i_ - run);
            if (at_end()) fail(pos(), "EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++i_;
                return escaped ? std::string_view(scratch) : s_.substr(start, i_ - 1 - start);
            }
            if (c < 0x20) fail(pos(), "control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                // Each sequence is checked as it passes, so strings that reach the document are
                // valid UTF-8 and can be written back.
                std::size_t n = utf8_sequence_length(s_, i_);
                if (n == 0) fail(pos(), "invalid UTF-8");
                if (escaped) scratch.append(s_.data() + i_, n);
                i_ += n;
                continue;
            }
            if (!escaped) {
                // The first escape switches to the scratch buffer: what has been read so far is
                // copied, and assign also discards what an earlier string left there. From then on
                // every stretch has to be appended.
                scratch.assign(s_.data() + start, i_ - start);
                escaped = true;
            }
            // The place of the backslash, used for errors that show only after the cursor has
            // moved on.
            Pos esc = pos();
            ++i_;
            if (at_end()) fail(pos(), "EOF while parsing a string");
            char e = peek();
            ++i_;
            switch (e) {
                case '"': scratch += '"'; break;
                case '\\': scratch += '\\'; break;
                case '/': scratch += '/'; break;
                case 'b': scratch += '\b'; break;
                case 'f': scratch += '\f'; break;
                case 'n': scratch += '\n'; break;
                case 'r': scratch += '\r'; break;
                case 't': scratch += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    // Code points above FFFF come as two escapes, high half first. D83D and DE00
                    // give 10000 + (3D << 10) + 200 = 1F600. Either half alone is no character and
                    // could not be stored as UTF-8, so it is refused.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail(esc, "lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") fail(esc, "lone leading surrogate in hex escape");
                        i_ += 2;
                        unsigned lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail(esc, "lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(scratch, cp);
                    break;
                }
                default: fail(esc, "invalid escape");
            }
        }
    }

    // Cursor at '-' or a digit. Checks the JSON number grammar and returns
    // the lexeme.
    std::string_view number_at() {
        const std::size_t start = i_;
        auto digit = [&] { return !at_end() && is_digit(peek()); };
        if (peek() == '-') ++i_;
        if (!digit()) fail(pos(), "invalid number");
        // A leading zero ends the integer part. In 012 the lexeme is 0, and the 12 left over fails
        // as a missing separator.
        if (peek() == '0') {
            ++i_;
        } else {
            while (digit()) ++i_;
        }
        // A point needs a digit on both sides, so neither 1. nor .5 is a number, and the exponent
        // likewise needs at least one digit. These are JSON's rules; from_chars alone would be
        // more lenient.
        if (!at_end() && peek() == '.') {
            ++i_;
            if (!digit()) fail(pos(), "invalid number");
            while (digit()) ++i_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++i_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
            if (!digit()) fail(pos(), "invalid number");
            while (digit()) ++i_;
        }
        return s_.substr(start, i_ - start);
    }

    // Reads any value, checking its syntax, and keeps nothing of it.
    void skip_value() {
        // Recurses through arrays and objects. Strings are checked in full, escapes and UTF-8
        // included, so whatever the exact pass comes back to is known to be well formed.
        begin_value();
        char c = peek();
        if (c == '{') {
            object_members([&](std::string_view, Pos) { skip_value(); });
        } else if (c == '[') {
            array_items([&](std::size_t) { skip_value(); });
        } else if (c == '"') {
            string_at(scratch_);
        } else if (c == '-' || is_digit(c)) {
            number_at();
        } else if (!literal("true") && !literal("false") && !literal("null")) {
            fail(pos(), "expected value");
        }
    }

    // The value at the cursor (already begun) is not of the expected type.
    [[noreturn]] void wrong_type(const std::string& expected) {
        // Leaves before the description is built, since string_at and number_at below move the
        // cursor and the text would be thrown away.
        if (mode_ == Mode::Fast) throw Reread{};
        // Taken before the value is read for the message, so the error points at its start.
        Pos at = pos();
        std::string got;
        char c = peek();
        if (c == '{') got = "object";
        else if (c == '[') got = "array";
        else if (c == '"') got = "string \"" + std::string(string_at(scratch_)) + "\"";
        else if (c == 't' || c == 'f') got = "boolean";
        else if (c == 'n') got = "null";
        else got = "number " + std::string(number_at());
        fail(at, "invalid type: " + got + ", expected " + expected);
    }

    // ---- Scalars -------------------------------------------------------------

    float f32() {
        Pos at = begin_value();
        if (peek() != '-' && !is_digit(peek())) wrong_type("a 32-bit float");
        std::string_view lex = number_at();
        const char* b = lex.data();
        const char* e = b + lex.size();
        float f = 0;
        // from_chars ignores the locale, so a decimal comma in the user's settings has no effect.
        // The lexeme has to be used up whole.
        auto r = std::from_chars(b, e, f);
        if (r.ec == std::errc{} && r.ptr == e) return f;
        if (r.ec == std::errc::result_out_of_range) {
            // Too small rounds to zero; too large has no float to round to.
            double d = 0;
            auto rd = std::from_chars(b, e, d);
            // Tells too small from too large by reading again as a double. 1e-50 fits a double and
            // is below 1, so it becomes 0. 1e-400 fits neither type, and its "e-" decides. 1e400
            // has no negative exponent and is refused.
            bool underflow = rd.ec == std::errc{} ? std::fabs(d) < 1.0
                                                  : lex.find("e-") != std::string_view::npos ||
                                                        lex.find("E-") != std::string_view::npos;
            // The sign is kept, so a tiny negative number becomes -0.
            if (underflow) return lex[0] == '-' ? -0.0f : 0.0f;
            bad(at, "number out of range: " + std::string(lex));
        }
        bad(at, "invalid number: " + std::string(lex));
    }

    std::uint64_t u64() {
        Pos at = begin_value();
        if (peek() != '-' && !is_digit(peek())) wrong_type("an unsigned 64-bit integer");
        std::string_view lex = number_at();
        // A sign, a point or an exponent is refused even when the value is whole, as in 1.0 or
        // 1e3. After this only overflow is left for from_chars to report.
        for (char c : lex)
            if (!is_digit(c))
                bad(at, "invalid value: " + std::string(lex) + ", expected an unsigned 64-bit integer");
        std::uint64_t n = 0;
        auto r = std::from_chars(lex.data(), lex.data() + lex.size(), n);
        if (r.ec != std::errc{}) bad(at, "number out of range: " + std::string(lex));
        return n;
    }

    std::string_view str() {
        begin_value();
        if (peek() != '"') wrong_type("a string");
        // A view into the text or into scratch_, good until the next string value is read; callers
        // copy it straight away.
        return string_at(scratch_);
    }

    std::uint8_t component() {
        Pos at = begin_value();
        if (peek() != '-' && !is_digit(peek())) wrong_type("an integer from 0 to 255");
        std::string_view lex = number_at();
        // from_chars stops at the first character it cannot use, so 12.5 would pass as 12 without
        // this test.
        bool digits = lex.find_first_not_of("0123456789") == std::string_view::npos;
        unsigned n = 0;
        auto r = std::from_chars(lex.data(), lex.data() + lex.size(), n);
        if (!digits || r.ec != std::errc{} || n > 255)
            bad(at, "invalid value: " + std::string(lex) + ", expected an integer from 0 to 255");
        return static_cast<std::uint8_t>(n);
    }

    // ---- Structure -----------------------------------------------------------

    // Cursor at '['. Reads every element, keeping the places of the first
    // `cap`; returns how many there are.
    std::size_t scan_items(Mark* marks, std::size_t cap) {
        // Counting goes on past `cap`, so an error can name the real length; only the first `cap`
        // places are stored. Afterwards the cursor is behind the array, so a caller that seeks
        // back to the elements has to mark this end first.
        std::size_t count = 0;
        array_items([&](std::size_t n) {
            if (n < cap) marks[n] = mark();
            skip_value();
            count = n + 1;
        });
        return count;
    }

    // Gives the index of the name, or N when the table does not hold it, which callers must test
    // before using it. `hint` is one past the member found last, so text in the writer's order
    // costs one comparison per member.
    template <std::size_t N>
    static std::size_t index_of(const Names<N>& names, std::string_view name, std::size_t hint = 0) {
        // Members usually come in the writer's order: try the next one first.
        if (hint < N && names[hint] == name) return hint;
        for (std::size_t k = 0; k < N; ++k)
            if (names[k] == name) return k;
        return N;
    }

    // A record: an object with the members `names` in any order (others
    // skipped, duplicates refused), or an array of the member values in that
    // order. member(k) is called with the cursor at member k's value and must
    // read it; members whose bit in `required` is clear may be absent.
    template <std::size_t N, class F>
    void record(const char* what, const Names<N>& names, unsigned required, F&& member) {
        const Pos at = begin_value();
        const char c = peek();
        if (c != '{' && c != '[') wrong_type(std::string("struct ") + what);

        // The fast pass stores members as they come, in whatever order. It does not report its own
        // findings but throws Reread, because another member further on might have to be named
        // first.
        if (mode_ != Mode::Exact) {
            std::array<bool, N> seen{};
            if (c == '[') {
                array_items([&](std::size_t n) {
                    // In the array form a position stands for the member's index; fewer elements
                    // than N are fine as long as the required ones are among them.
                    if (n >= N) throw Reread{};
                    seen[n] = true;
                    member(n);
                });
            } else {
                std::size_t hint = 0;
                object_members([&](std::string_view key, Pos) {
                    std::size_t k = index_of(names, key, hint);
                    // An unknown member is skipped whole and does not move the hint, so a document
                    // with additional members still opens.
                    if (k == N) return skip_value();
                    if (seen[k]) throw Reread{};
                    seen[k] = true;
                    hint = k + 1;
                    member(k);
                });
            }
            // Bit k stands for names[k]. For Stroke the mask is 0b011: width and color are
            // required, while dash, bit 2, may be absent.
            for (std::size_t k = 0; k < N; ++k)
                if (!seen[k] && (required >> k & 1)) throw Reread{};
            return;
        }

        // The exact pass first notes where each member's value lies, which brings out a wrong
        // length or a duplicate, and only then converts the members in table order.
        std::array<std::optional<Mark>, N> found{};
        if (c == '[') {
            std::array<Mark, N> marks{};
            std::size_t count = scan_items(marks.data(), N);
            if (count > N)
                fail(at, "invalid length " + std::to_string(count) + ", expected struct " + what + " with " +
                             std::to_string(N) + " elements");
            for (std::size_t k = 0; k < count; ++k) found[k] = marks[k];
        } else {
            object_members([&](std::string_view key, Pos key_pos) {
                std::size_t k = index_of(names, key);
                if (k < N) {
                    if (found[k]) fail(key_pos, "duplicate field `" + std::string(names[k]) + "`");
                    found[k] = mark();
                }
                skip_value();
            });
        }
        const Mark end = mark();
        // The scan has already left the container, so the depth is raised by hand while the cursor
        // is back inside it, and lowered before the jump to its end.
        ++depth_;
        for (std::size_t k = 0; k < N; ++k) {
            if (!found[k]) {
                // Reported when the member's turn comes and not up front: in a stroke with a bad
                // width and no color, the width is named. The place given is the start of the
                // record.
                if (required >> k & 1) fail(at, "missing field `" + std::string(names[k]) + "`");
                continue;
            }
            seek(*found[k]);
            member(k);
        }
        --depth_;
        seek(end);
    }

    // An enum value: a string naming the variant, or an object whose one
    // member is named after the variant and holds its payload.
    // on(name, name_pos, has_payload) is called with the cursor at the
    // payload, which it must read when there is one.
    template <class F>
    void variant(const char* what, F&& on) {
        const Pos at = begin_value();
        const char c = peek();
        if (c == '"') {
            // A bare string is the short form, and `on` learns that no payload follows. The cursor
            // is then already behind the string, so `on` must read nothing.
            std::string_view name = string_at(key_scratch_);
            on(name, at, false);
            return;
        }
        if (c != '{') wrong_type(std::string("enum ") + what);
        auto wrong_count = [&](std::size_t n) {
            bad(at, "invalid value: an object of " + std::to_string(n) + " members, expected enum " + what +
                        " as a one-member object");
        };
        if (mode_ != Mode::Exact) {
            std::size_t count = 0;
            object_members([&](std::string_view key, Pos key_pos) {
                // A second member ends the fast pass before it is read, so the count tested below
                // can only be 0 or 1.
                if (count++) throw Reread{};
                on(key, key_pos, true);
            });
            if (count != 1) wrong_count(count);
            return;
        }
        std::size_t count = 0;
        // A copy and not a view: skip_value may read keys inside the payload, and these reuse the
        // buffer that the name lies in.
        std::string name;
        Pos name_pos;
        Mark payload;
        object_members([&](std::string_view key, Pos key_pos) {
            if (count++ == 0) {
                name = key;
                name_pos = key_pos;
                payload = mark();
            }
            skip_value();
        });
        if (count != 1) wrong_count(count);
        const Mark end = mark();
        seek(payload);
        ++depth_;
        on(std::string_view(name), name_pos, true);
        --depth_;
        seek(end);
    }

    template <std::size_t N>
    [[noreturn]] void unknown_variant(std::string_view name, Pos at, const Names<N>& names) {
        // Lists the accepted names with commas and a final "or": for LineDir the message ends in
        // `Down` or `Up`.
        std::string msg = "unknown variant `" + std::string(name) + "`, expected ";
        for (std::size_t k = 0; k < N; ++k) {
            if (k) msg += k + 1 == N ? " or " : ", ";
            msg += "`" + std::string(names[k]) + "`";
        }
        bad(at, msg);
    }

    [[noreturn]] void needs_payload(std::string_view name, Pos at) {
        bad(at, "invalid type: unit variant `" + std::string(name) + "`, expected a variant with a value");
    }

    // Reads a null if one comes next.
    bool take_null() {
        // Nothing is consumed or counted unless a null is there, so the caller can go on to the
        // real reader, which begins the value itself. begin_value is called for the count only.
        if (!next_is_null()) return false;
        begin_value();
        i_ += 4;
        return true;
    }

    // The payload of a variant without one may only be null.
    void unit_payload() {
        if (take_null()) return;
        begin_value();
        wrong_type("unit variant (null)");
    }

    // A payload-free enum, as "Name" or {"Name": null}.
    template <std::size_t N>
    std::size_t unit_enum(const char* what, const Names<N>& names) {
        // The result is the index in the name table, which callers cast to the enum. That is
        // correct only because the tables are in declaration order.
        std::size_t result = 0;
        variant(what, [&](std::string_view name, Pos at, bool payload) {
            std::size_t k = index_of(names, name);
            if (k == N) unknown_variant(name, at, names);
            if (payload) unit_payload();
            result = k;
        });
        return result;
    }

    // ---- Records ---------------------------------------------------------------

    Rgba rgba() {
        const Pos at = begin_value();
        if (peek() != '[') wrong_type("a colour array of four integers");
        std::array<std::uint8_t, 4> c{};
        auto wrong_length = [&](std::size_t n) {
            bad(at, "invalid length " + std::to_string(n) + ", expected a colour array of four integers");
        };
        // The fast pass converts each component as it passes. The exact pass settles the length
        // first, so an array of five with a bad second number is reported for its length.
        if (mode_ != Mode::Exact) {
            std::size_t count = 0;
            array_items([&](std::size_t n) {
                if (n >= 4) throw Reread{};
                c[n] = component();
                count = n + 1;
            });
            if (count != 4) wrong_length(count);
        } else {
            std::array<Mark, 4> marks{};
            std::size_t count = scan_items(marks.data(), 4);
            if (count != 4) wrong_length(count);
            const Mark end = mark();
            ++depth_;
            for (std::size_t k = 0; k < 4; ++k) {
                seek(marks[k]);
                c[k] = component();
            }
            --depth_;
            seek(end);
        }
        return Rgba{c[0], c[1], c[2], c[3]};
    }

    // fill: null or absent means none.
    std::optional<Rgba> opt_rgba() {
        if (take_null()) return std::nullopt;
        return rgba();
    }

    // A fill: null, a colour array, or a gradient (then the colour is its
    // first stop's).
    void fill_value(std::optional<Rgba>& fill, std::optional<Gradient>& g) {
        // Both are cleared first, so null leaves no fill, whatever the record held by default.
        fill.reset();
        g.reset();
        if (take_null()) return;
        // Any character but '{' goes to rgba, which reports a wrong type or the end of the text in
        // its own words.
        if (at_end() || peek() != '{') {
            fill = rgba();
            return;
        }
        g = gradient();
        // There is a first stop, because gradient_stops refuses a list of fewer than two.
        fill = g->stops.front().color;
    }

    Gradient gradient() {
        Gradient g;
        const Pos at = pos();
        variant("Gradient", [&](std::string_view name, Pos name_at, bool payload) {
            const std::size_t k = index_of(GRADIENT_KIND_NAMES, name);
            if (k == GRADIENT_KIND_COUNT) unknown_variant(name, name_at, GRADIENT_KIND_NAMES);
            if (!payload) needs_payload(name, name_at);
            g.kind = static_cast<GradientKind>(k);
            if (g.kind == GradientKind::Linear) {
                // The mask 0b10 requires stops only; a linear gradient without an angle keeps the
                // default 0.
                static constexpr Names<2> names{"angle", "stops"};
                record("Linear", names, 0b10, [&](std::size_t m) {
                    if (m == 0) g.angle = f32_in(-360, 360);
                    else g.stops = gradient_stops();
                });
            } else {
                static constexpr Names<1> names{"stops"};
                record("Radial", names, 0b1, [&](std::size_t) { g.stops = gradient_stops(); });
            }
        });
        // Checks the gradient as a whole once every stop is read. A problem found here is
        // therefore reported at the start of the gradient and not at a single stop.
        if (std::string problem = gradient_problem(g); !problem.empty()) bad(at, problem);
        return g;
    }

    std::vector<GradientStop> gradient_stops() {
        const Pos at = begin_value();
        if (peek() != '[') wrong_type("a list of 2 to 8 gradient stops");
        // The stops are passed over once to learn their number before any is converted; the marks
        // array holds the eight places allowed, and a longer list is refused before the marks are
        // used.
        std::array<Mark, MAX_GRADIENT_STOPS> marks{};
        const std::size_t count = scan_items(marks.data(), MAX_GRADIENT_STOPS);
        if (count < MIN_GRADIENT_STOPS || count > MAX_GRADIENT_STOPS)
            bad(at, "invalid length " + std::to_string(count) + ", expected 2 to 8 gradient stops");
        const Mark end = mark();
        std::vector<GradientStop> out(count);
        static constexpr Names<2> names{"at", "color"};
        for (std::size_t k = 0; k < count; ++k) {
            seek(marks[k]);
            record("GradientStop", names, 0b11, [&](std::size_t m) {
                if (m == 0) out[k].at = f32_in(0, 1);
                else out[k].color = rgba();
            });
        }
        // After the last stop the cursor is inside the list, so it is put behind the closing
        // bracket, where the caller looks for the next separator.
        seek(end);
        return out;
    }

    Stroke stroke() {
        static constexpr Names<3> names{"width", "color", "dash"};
        Stroke s;
        // Only dash is optional, and without it the stroke is solid.
        record("Stroke", names, 0b011, [&](std::size_t k) {
            if (k == 0) s.width = f32();
            else if (k == 1) s.color = rgba();
            else s.dash = static_cast<LineDash>(unit_enum("LineDash", LINE_DASH_NAMES));
        });
        return s;
    }

    std::optional<Stroke> opt_stroke() {
        if (take_null()) return std::nullopt;
        return stroke();
    }

    R rect() {
        static constexpr Names<4> names{"x", "y", "w", "h"};
        R r;
        record("R", names, 0b1111, [&](std::size_t k) {
            float v = f32();
            (k == 0 ? r.x : k == 1 ? r.y : k == 2 ? r.w : r.h) = v;
        });
        return r;
    }

    std::vector<TextOutline> outlines() {
        const Pos at = begin_value();
        if (peek() != '[') wrong_type("a list of at most two outlines");
        // Read like the gradient stops, places first and values second. An empty list is accepted
        // and means no outline.
        std::array<Mark, MAX_TEXT_OUTLINES> marks{};
        const std::size_t count = scan_items(marks.data(), MAX_TEXT_OUTLINES);
        if (count > MAX_TEXT_OUTLINES)
            bad(at, "invalid length " + std::to_string(count) + ", expected a list of at most two outlines");
        const Mark end = mark();
        std::vector<TextOutline> out(count);
        static constexpr Names<2> names{"width", "color"};
        for (std::size_t k = 0; k < count; ++k) {
            seek(marks[k]);
            record("TextOutline", names, 0b11, [&](std::size_t m) {
                if (m == 0) out[k].width = f32_in(0, MAX_OUTLINE_WIDTH);
                else out[k].color = rgba();
            });
        }
        seek(end);
        return out;
    }

    std::optional<TextShadow> shadow() {
        if (take_null()) return std::nullopt;
        static constexpr Names<3> names{"dx", "dy", "color"};
        TextShadow s;
        // All three members are required, so a shadow that is present does not fall back on the
        // defaults of TextShadow.
        record("TextShadow", names, 0b111, [&](std::size_t k) {
            if (k == 0) s.dx = f32_in(-1000, 1000);
            else if (k == 1) s.dy = f32_in(-1000, 1000);
            else s.color = rgba();
        });
        return s;
    }

    float tracking() {
        const Pos at = pos();
        const float v = f32();
        if (!(v >= MIN_TRACKING && v <= MAX_TRACKING))
            bad(at, "invalid value: tracking " + std::to_string(v) + ", expected -500 to 1000");
        return v;
    }

    // A text box's or a run's text, within what one box may hold.
    std::string text_value() {
        const Pos at = pos();
        std::string_view text = str();
        if (text.size() > MAX_TEXT_BYTES) too_large(at, TEXT_TOO_LONG);
        return std::string(text);
    }

    TextRun run() {
        static constexpr Names<6> names{"text", "font", "size", "color", "weight", "tracking"};
        TextRun r;
        // Only the text is required. Fields left out stay empty, which lets the run follow the
        // box's style instead of holding a copy of it.
        record("TextRun", names, 0b1, [&](std::size_t k) {
            switch (k) {
                case 0: r.text = text_value(); break;
                case 1: r.font = str(); break;
                case 2: {
                    const Pos at = pos();
                    const float v = f32();
                    // Zero itself is refused, which the closed range of f32_in could not express.
                    if (!(v > 0.0f && v <= MAX_RUN_SIZE))
                        bad(at, "invalid value: size " + std::to_string(v) + ", expected more than 0 and at most 10000");
                    r.size = v;
                    break;
                }
                case 3: r.color = rgba(); break;
                case 4: r.weight = static_cast<FontWeight>(unit_enum("FontWeight", FONT_WEIGHT_NAMES)); break;
                default: r.tracking = tracking(); break;
            }
        });
        return r;
    }

    void runs(std::vector<TextRun>& out) {
        begin_value();
        if (peek() != '[') wrong_type("a list of text runs");
        std::size_t bytes = 0;
        array_items([&](std::size_t) {
            out.push_back(run());
            bytes += out.back().text.size();
            // Every run has passed the limit on its own, but many could add up. The sum is tested
            // after each run, so reading stops as soon as the total is over.
            if (bytes > MAX_TEXT_BYTES) too_large(pos(), TEXT_TOO_LONG);
        });
    }

    TextBox textbox() {
        static constexpr Names<16> names{"text",     "font",    "size", "color",  "weight",       "halign",
                                         "valign",   "line_gap", "padding", "fill", "stroke", "writing_mode",
                                         "tracking", "runs",     "outline", "shadow"};
        TextBox t;
        const Pos at = pos();
        // The nine low bits make text to padding required. The fill, the stroke and everything
        // after them in the table may be left out.
        record("TextBox", names, 0b00111111111, [&](std::size_t k) {
            switch (k) {
                case 0: t.text = text_value(); break;
                case 1: t.font = str(); break;
                case 2: t.size = f32(); break;
                case 3: t.color = rgba(); break;
                case 4: t.weight = static_cast<FontWeight>(unit_enum("FontWeight", FONT_WEIGHT_NAMES)); break;
                case 5: t.halign = static_cast<HAlign>(unit_enum("HAlign", HALIGN_NAMES)); break;
                case 6: t.valign = static_cast<VAlign>(unit_enum("VAlign", VALIGN_NAMES)); break;
                case 7: t.line_gap = f32(); break;
                case 8: t.padding = f32(); break;
                case 9: fill_value(t.fill, t.gradient); break;
                case 10: t.stroke = opt_stroke(); break;
                case 11: t.writing_mode = static_cast<WritingMode>(unit_enum("WritingMode", WRITING_MODE_NAMES)); break;
                case 12: t.tracking = tracking(); break;
                case 13: runs(t.runs); break;
                case 14: t.outline = outlines(); break;
                default: t.shadow = shadow(); break;
            }
        });
        // Compared only after the whole record is read, because the text may stand after its runs
        // in the file.
        if (!runs_join(t)) {
            std::size_t joined = 0, same = 0;
            bool differs = false;
            for (const TextRun& r : t.runs) {
                // Counts how many leading bytes agree, for the message. With the text abcd and the
                // runs ab and xd, `same` stops at 2 while `joined` reaches 4. Runs that are merely
                // too short agree to their end, so `same` is then their full length.
                for (std::size_t k = 0; k < r.text.size() && !differs; ++k) {
                    differs = same >= t.text.size() || t.text[same] != r.text[k];
                    if (!differs) ++same;
                }
                joined += r.text.size();
            }
            bad(at, "invalid value: the runs join to " + std::to_string(joined) + " bytes that differ from the text's " +
                        std::to_string(t.text.size()) + " from byte " + std::to_string(same) +
                        ", expected runs that join to the text");
        }
        return t;
    }

    // A number that must lie in [lo, hi], refused with its own text.
    float f32_in(float lo, float hi) {
        const Pos at = pos();
        // Kept so that the message can quote the number as it stands in the file and not as the
        // float it was rounded to.
        const std::size_t start = i_;
        const float v = f32();
        if (!(v >= lo && v <= hi)) {
            std::string msg = "invalid value: " + std::string(s_.substr(start, i_ - start)) + ", expected a number from ";
            append_json_number(msg, lo, NumberStyle::Compact);
            msg += " to ";
            append_json_number(msg, hi, NumberStyle::Compact);
            bad(at, msg);
        }
        return v;
    }

    int int_in(int lo, int hi) {
        const Pos at = begin_value();
        if (peek() != '-' && !is_digit(peek())) wrong_type("an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
        std::string_view lex = number_at();
        int n = 0;
        auto r = std::from_chars(lex.data(), lex.data() + lex.size(), n);
        // 5.0 makes from_chars stop at the point, so the end test refuses it; only plain integers
        // pass.
        if (r.ec != std::errc{} || r.ptr != lex.data() + lex.size() || n < lo || n > hi)
            bad(at, "invalid value: " + std::string(lex) + ", expected an integer from " + std::to_string(lo) + " to " +
                        std::to_string(hi));
        return n;
    }

    // The tail's tip: two numbers, each within ten boxes of the shape.
    std::array<float, 2> tail() {
        const Pos at = begin_value();
        if (peek() != '[') wrong_type("an array of two numbers");
        std::array<Mark, 2> marks{};
        const std::size_t count = scan_items(marks.data(), 2);
        if (count != 2) bad(at, "invalid length " + std::to_string(count) + ", expected an array of two numbers");
        const Mark end = mark();
        std::array<float, 2> out{};
        for (std::size_t k = 0; k < 2; ++k) {
            seek(marks[k]);
            // The range is -10 to 10 on both axes. Negative shares put the tip to the left of the
            // box or above it.
            out[k] = f32_in(-SHAPE_LIMITS.max_tail, SHAPE_LIMITS.max_tail);
        }
        seek(end);
        return out;
    }

    Shape shape() {
        static constexpr Names<13> names{"kind", "fill",  "stroke", "radius", "points", "inner", "apex",
                                         "sides", "head", "shaft", "body",   "tail",   "shadow"};
        constexpr const ShapeLimits& lim = SHAPE_LIMITS;
        Shape s;
        // Only kind and radius (bits 0 and 3) are required. Parameters that belong to another kind
        // are still read and held to their ranges, and then stay unused in the record.
        record("Shape", names, 0b1001, [&](std::size_t k) {
            switch (k) {
                case 0: s.kind = static_cast<ShapeKind>(unit_enum("ShapeKind", SHAPE_KIND_NAMES)); break;
                case 1: fill_value(s.fill, s.gradient); break;
                case 2: s.stroke = opt_stroke(); break;
                case 3: s.radius = f32(); break;
                case 4: s.points = int_in(lim.min_points, lim.max_points); break;
                case 5: s.inner = f32_in(lim.min_inner, lim.max_inner); break;
                case 6: s.apex = f32_in(lim.min_apex, lim.max_apex); break;
                case 7: s.sides = int_in(lim.min_sides, lim.max_sides); break;
                case 8: s.head = f32_in(lim.min_head, lim.max_head); break;
                case 9: s.shaft = f32_in(lim.min_shaft, lim.max_shaft); break;
                case 10: s.body = static_cast<BubbleBody>(unit_enum("BubbleBody", BUBBLE_BODY_NAMES)); break;
                case 11: s.tail = tail(); break;
                default: s.shadow = shadow(); break;
            }
        });
        return s;
    }

    Line line() {
        static constexpr Names<4> names{"dir", "stroke", "start", "end"};
        Line l;
        // Without start or end members both ends stay LineEnd::None, matching the writer, which
        // leaves them out then.
        record("Line", names, 0b0011, [&](std::size_t k) {
            switch (k) {
                case 0: l.dir = static_cast<LineDir>(unit_enum("LineDir", LINE_DIR_NAMES)); break;
                case 1: l.stroke = stroke(); break;
                case 2: l.start = static_cast<LineEnd>(unit_enum("LineEnd", LINE_END_NAMES)); break;
                default: l.end = static_cast<LineEnd>(unit_enum("LineEnd", LINE_END_NAMES)); break;
            }
        });
        return l;
    }

    Picture picture() {
        static constexpr Names<5> names{"image", "opacity", "crop", "mask", "shadow"};
        Picture p;
        record("Picture", names, 0b00011, [&](std::size_t k) {
            if (k == 0) {
                p.image = str();
            } else if (k == 1) {
                p.opacity = f32();
            } else if (k == 2) {
                const Pos at = pos();
                // A null crop means the whole image, the same as no crop member at all.
                if (take_null()) return;
                p.crop = rect();
                if (std::string problem = crop_problem(*p.crop); !problem.empty()) bad(at, problem);
            } else if (k == 3) {
                p.mask = static_cast<PictureMask>(unit_enum("PictureMask", PICTURE_MASK_NAMES));
            } else {
                p.shadow = shadow();
            }
        });
        return p;
    }

    Qr qr() {
        static constexpr Names<3> names{"data", "color", "level"};
        Qr q;
        record("Qr", names, 0b011, [&](std::size_t k) {
            switch (k) {
                case 0: {
                    // Taken before str moves the cursor, so the error points at the start of the
                    // string.
                    Pos at = pos();
                    std::string_view data = str();
                    if (data.size() > MAX_TEXT_BYTES) too_large(at, "QRコードの文字列が長すぎます (上限 1 MiB)");
                    q.data = data;
                    break;
                }
                case 1: q.color = rgba(); break;
                default: q.level = static_cast<QrLevel>(unit_enum("QrLevel", QR_LEVEL_NAMES)); break;
            }
        });
        return q;
    }

    // A group's objects: at least one, nested no deeper than
    // MAX_GROUP_DEPTH, each counted against MAX_OBJECTS.
    Group group() {
        static constexpr Names<1> names{"objs"};
        Group g;
        const Pos at = pos();
        // Sixteen nested groups are accepted and the seventeenth refused. The count is lowered
        // again at the end of the function, so groups side by side do not add up.
        if (++group_depth_ > MAX_GROUP_DEPTH)
            bad(at, "groups nested deeper than " + std::to_string(MAX_GROUP_DEPTH) + " levels");
        record("Group", names, 0b1, [&](std::size_t) {
            begin_value();
            if (peek() != '[') wrong_type("a list of objects");
            const Pos list_at = pos();
            array_items([&](std::size_t) {
                // Children use the same count as the objects on the pages, so nesting does not get
                // round the limit.
                if (++objects_ > MAX_OBJECTS)
                    too_large(pos(), "オブジェクトが多すぎます (上限 " + number_text(MAX_OBJECTS) + " 個)");
                g.objs.push_back(obj());
            });
            // A group's rectangle follows from its children, so one without any would have no
            // bounds to take.
            if (g.objs.empty()) bad(list_at, "invalid length 0, expected a group of at least one object");
        });
        --group_depth_;
        return g;
    }

    ObjKind kind() {
        static constexpr Names<6> names{"Text", "Shape", "Line", "Picture", "Qr", "Group"};
        ObjKind out;
        variant("ObjKind", [&](std::string_view name, Pos at, bool payload) {
            // The name is looked up before any payload is read, because in the fast pass it may
            // lie in a buffer that the payload's keys overwrite.
            std::size_t k = index_of(names, name);
            if (k == names.size()) unknown_variant(name, at, names);
            if (!payload) needs_payload(name, at);
            switch (k) {
                case 0: out = textbox(); break;
                case 1: out = shape(); break;
                case 2: out = line(); break;
                case 3: out = picture(); break;
                case 4: out = qr(); break;
                default: out = group(); break;
            }
        });
        return out;
    }

    Obj obj() {
        static constexpr Names<6> names{"id", "rect", "kind", "lock", "rotation", "hidden"};
        Obj o;
        // The first three members are required; without the others an object is free, not turned
        // and visible. Members come in any order, so the group is fitted only after the record is
        // complete, when children and rotation are both known.
        record("Obj", names, 0b000111, [&](std::size_t k) {
            switch (k) {
                case 0: o.id = u64(); break;
                case 1: o.rect = rect(); break;
                case 2: o.kind = kind(); break;
                case 3: o.lock = static_cast<LockState>(unit_enum("LockState", LOCK_STATE_NAMES)); break;
                // Brought into range on loading, so 370 becomes 10 and -90 becomes 270.
                case 4: o.rotation = normalized_rotation(f32()); break;
                default: o.hidden = boolean(); break;
            }
        });
        // A group's rect follows from its children, whatever was written.
        fit_group(o);
        return o;
    }

    PageBg bg() {
        static constexpr Names<3> names{"White", "Color", "PdfPage"};
        PageBg out = BgWhite{};
        variant("PageBg", [&](std::string_view name, Pos at, bool payload) {
            if (name == names[0]) {
                // "White" and {"White": null} are both accepted; any other payload is an error.
                if (payload) unit_payload();
                out = BgWhite{};
            } else if (name == names[1]) {
                if (!payload) needs_payload(name, at);
                BgColor c;
                // A gradient starts with '{'; anything else is left to rgba, which accepts an
                // array or reports what it found.
                if (!at_end() && peek() == '{') {
                    c.gradient = gradient();
                    c.color = c.gradient->stops.front().color;
                } else {
                    c.color = rgba();
                }
                out = c;
            } else if (name == names[2]) {
                if (!payload) needs_payload(name, at);
                // Only the number is read here. Whether the base PDF has such a page is not known
                // to this reader; missing_background_problem checks that.
                out = BgPdfPage{u64()};
            } else {
                unknown_variant(name, at, names);
            }
        });
        return out;
    }

    void objs(std::vector<Obj>& out) {
        begin_value();
        if (peek() != '[') wrong_type("a list of objects");
        // Gathered in one list reused for every page, then moved into a list
        // of the right size: one allocation per page instead of a growing one.
        // A very long list is handed over as it is.
        objs_scratch_.clear();
        array_items([&](std::size_t) {
            if (++objects_ > MAX_OBJECTS)
                too_large(pos(), "オブジェクトが多すぎます (上限 " + number_text(MAX_OBJECTS) + " 個)");
            objs_scratch_.push_back(obj());
        });
        // Up to 1024 objects are moved one by one into a list allocated once at the right size,
        // and the scratch list keeps its capacity for the next page. Above that the whole buffer
        // changes hands and no object is moved.
        if (objs_scratch_.size() <= 1024) {
            out.assign(std::make_move_iterator(objs_scratch_.begin()), std::make_move_iterator(objs_scratch_.end()));
        } else {
            out = std::move(objs_scratch_);  // a copy would hold a huge page twice
            // A moved-from vector is valid but its contents are unspecified; this puts it back to
            // a known empty state.
            objs_scratch_ = {};
        }
    }

    Page page() {
        static constexpr Names<5> names{"w", "h", "bg", "objs", "guides"};
        Page p;
        // Only guides may be absent, which is how the writer leaves them when a page has none.
        record("Page", names, 0b01111, [&](std::size_t k) {
            switch (k) {
                case 0: p.w = f32(); break;
                case 1: p.h = f32(); break;
                case 2: p.bg = bg(); break;
                case 3: objs(p.objs); break;
                default: guides(p.guides); break;
            }
        });
        return p;
    }

    void guides(std::vector<PageGuide>& out) {
        begin_value();
        if (peek() != '[') wrong_type("a list of guides");
        array_items([&](std::size_t n) {
            // The index starts at 0 for every list, so the limit applies to each page on its own.
            // It is tested before the element is read.
            if (n >= MAX_GUIDES) too_large(pos(), "ガイドが多すぎます (上限 " + number_text(MAX_GUIDES) + " 本)");
            out.push_back(guide());
        });
    }

    PageGuide guide() {
        static constexpr Names<2> names{"vertical", "at"};
        PageGuide g;
        record("PageGuide", names, 0b11, [&](std::size_t k) {
            if (k == 0) {
                g.vertical = boolean();
                return;
            }
            const Pos at = pos();
            g.at = f32();
            // The reach is twice the largest page side, so positions from -28,800 to 28,800 points
            // are accepted.
            if (!(std::fabs(g.at) <= MAX_OBJECT_REACH))
                bad(at, "invalid value: guide at " + std::to_string(g.at) + ", expected within the page's reach");
        });
        return g;
    }

    void pages(std::vector<Page>& out) {
        begin_value();
        if (peek() != '[') wrong_type("a list of pages");
        array_items([&](std::size_t n) {
            // At index MAX_PAGES the list already holds that many pages, so the next one is
            // refused before any of it is read.
            if (n >= MAX_PAGES) too_large(pos(), "ページが多すぎます (上限 " + number_text(MAX_PAGES) + " ページ)");
            out.push_back(page());
        });
    }

    Document document() {
        static constexpr Names<5> names{"title", "pages", "next_id", "sheet", "margin"};
        Document d;
        // Title, pages and next_id are required. Sheet and margin may be absent, and then keep no
        // sheet and 0.
        record("Document", names, 0b00111, [&](std::size_t k) {
            switch (k) {
                case 0: d.title = str(); break;
                case 1: pages(d.pages); break;
                case 2: d.next_id = u64(); break;
                case 3: d.sheet = sheet(); break;
                default: {
                    const Pos at = pos();
                    d.margin = f32();
                    // MAX_MARGIN is half of 14,400, so the message reads "expected 0 to 7,200
                    // points".
                    if (!(d.margin >= 0 && d.margin <= MAX_MARGIN))
                        bad(at, "invalid value: margin " + std::to_string(d.margin) + ", expected 0 to " +
                                    number_text(static_cast<std::size_t>(MAX_MARGIN)) + " points");
                    break;
                }
            }
        });
        return d;
    }

    // Every member may be left out; a missing one keeps its default.
    SheetLayout sheet() {
        static constexpr Names<15> names{"paper_w", "paper_h", "cell_w", "cell_h", "columns",
                                         "rows", "left", "top", "gap_x", "gap_y",
                                         "start", "trim_marks", "offset_x", "offset_y", "scale"};
        SheetLayout s;
        // The mask is 0, so even an empty object gives a full layout, A4 with two columns of five
        // cells.
        record("SheetLayout", names, 0, [&](std::size_t k) {
            switch (k) {
                case 0: s.paper_w = f32(); break;
                case 1: s.paper_h = f32(); break;
                case 2: s.cell_w = f32(); break;
                case 3: s.cell_h = f32(); break;
                case 4: s.columns = count32(); break;
                case 5: s.rows = count32(); break;
                case 6: s.left = f32(); break;
                case 7: s.top = f32(); break;
                case 8: s.gap_x = f32(); break;
                case 9: s.gap_y = f32(); break;
                case 10: s.start = count32(); break;
                case 11: s.trim_marks = boolean(); break;
                case 12: s.offset_x = f32(); break;
                case 13: s.offset_y = f32(); break;
                default: s.scale = f32(); break;
            }
        });
        return s;
    }

    std::uint32_t count32() {
        const Pos at = pos();
        const std::uint64_t n = u64();
        // Read as 64 bits first, so that 4294967296 is refused instead of being cut down to 0.
        if (n > 0xFFFFFFFFu) bad(at, "number out of range: " + std::to_string(n));
        return static_cast<std::uint32_t>(n);
    }

    bool boolean() {
        begin_value();
        // Only the bare words count; 0, 1 and the string "true" are a wrong type. wrong_type does
        // not return, so no value is needed after it.
        if (literal("true")) return true;
        if (literal("false")) return false;
        wrong_type("a boolean");
    }
};

}  // namespace

Result<Document> read_document_json(std::string_view json) {
    try {
        try {
            // Most reads end here. Syntax errors and broken limits also leave from this pass
            // directly, as a ParseError: no mapping problem can have come before them, since the
            // first one would have ended the pass.
            return Reader(json, Mode::Fast).document_root();
        } catch (const Reread&) {
            // Checked on the whole text first, so that a syntax error near the end is reported
            // before a mapping problem near the start. What these two passes throw goes on to the
            // handlers of the outer try.
            Reader(json, Mode::Syntax).syntax_root();
            return Reader(json, Mode::Exact).document_root();
        }
    } catch (const ParseError& e) {
        std::string where = "line " + std::to_string(e.pos.line) + " column " + std::to_string(e.pos.col);
        // A broken limit has a message written for the user, so the position is handed over
        // separately; for damaged text it becomes part of the message.
        if (e.kind == ErrorKind::TooLarge) return make_error(e.kind, e.what, "at " + where);
        return make_error(e.kind, e.what + " at " + where);
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "メモリが不足しています", "out of memory while reading JSON");
    } catch (const std::exception& e) {
        // Has to come after bad_alloc, which derives from std::exception and would be caught here
        // first. This keeps any other standard exception from leaving the function.
        return make_error(ErrorKind::Internal, "内部エラーが発生しました", e.what());
    }
}

}  // namespace hm
