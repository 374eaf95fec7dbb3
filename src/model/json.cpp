// The document's JSON form. The writer is hand-written because its layout is
// byte-exact; the reader is a small recursive-descent parser that builds a
// tree of values with positions, so every mapping error can name its line and
// column.
#include "model/json.h"
#include "base/utf8.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace hm {

// ===========================================================================
// Writer
// ===========================================================================

bool append_json_string(std::string& out, std::string_view s) {
    bool valid = true;
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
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
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return valid;
}

namespace {

// Shortest decimal that reads back to the same float. Plain notation for the
// magnitudes a page uses; exponent notation only where plain gets unwieldy.
void append_float(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    float mag = std::fabs(v);
    bool plain = mag == 0.0f || (mag >= 1e-5f && mag < 1e16f);
    auto fmt = plain ? std::chars_format::fixed : std::chars_format::scientific;
    auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    if (plain) {
        out += s;
        if (s.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // "1.5e+20" -> "1.5e20", "1e-07" -> "1e-7": both are valid JSON, this is tidier.
    std::size_t e = s.find('e');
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

void append_u64(std::string& out, std::uint64_t v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

struct JsonWriter {
    std::string out;
    bool bad_text = false;  // a string held invalid UTF-8
    int level = 0;
    std::vector<bool> empty;  // per open container: nothing written yet

    void newline() {
        out += '\n';
        out.append(static_cast<std::size_t>(2 * level), ' ');
    }
    void item() {
        if (!empty.back()) out += ',';
        empty.back() = false;
        newline();
    }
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
    void f32(float v) { append_float(out, v); }
    void u64(std::uint64_t v) { append_u64(out, v); }
    void null() { out += "null"; }

    void rgba(const Rgba& c) {
        open('[');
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
    void stroke(const Stroke& s) {
        open('{');
        key("width"); f32(s.width);
        key("color"); rgba(s.color);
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

    void payload(const TextBox& t) {
        static const char* const halign[] = {"Left", "Center", "Right"};
        static const char* const valign[] = {"Top", "Middle", "Bottom"};
        static const char* const weight[] = {"Regular", "Bold"};
        key("Text");
        open('{');
        key("text"); str(t.text);
        key("font"); str(t.font);
        key("size"); f32(t.size);
        key("color"); rgba(t.color);
        key("weight"); str(weight[static_cast<int>(t.weight)]);
        key("halign"); str(halign[static_cast<int>(t.halign)]);
        key("valign"); str(valign[static_cast<int>(t.valign)]);
        key("line_gap"); f32(t.line_gap);
        key("padding"); f32(t.padding);
        key("fill"); opt_rgba(t.fill);
        key("stroke"); opt_stroke(t.stroke);
        close('}');
    }
    void payload(const Shape& s) {
        static const char* const kinds[] = {"Rect", "RoundRect", "Ellipse"};
        key("Shape");
        open('{');
        key("kind"); str(kinds[static_cast<int>(s.kind)]);
        key("fill"); opt_rgba(s.fill);
        key("stroke"); opt_stroke(s.stroke);
        key("radius"); f32(s.radius);
        close('}');
    }
    void payload(const Line& l) {
        key("Line");
        open('{');
        key("dir"); str(l.dir == LineDir::Down ? "Down" : "Up");
        key("stroke"); stroke(l.stroke);
        close('}');
    }
    void payload(const Picture& p) {
        key("Picture");
        open('{');
        key("image"); str(p.image);
        key("opacity"); f32(p.opacity);
        close('}');
    }

    void obj(const Obj& o) {
        open('{');
        key("id"); u64(o.id);
        key("rect"); rect(o.rect);
        key("kind");
        open('{');
        std::visit([&](const auto& p) { payload(p); }, o.kind);
        close('}');
        key("lock"); str(o.lock == LockState::Free ? "Free" : "Locked");
        close('}');
    }

    void page(const Page& p) {
        open('{');
        key("w"); f32(p.w);
        key("h"); f32(p.h);
        key("bg");
        if (std::holds_alternative<BgWhite>(p.bg)) {
            str("White");
        } else if (auto* c = std::get_if<BgColor>(&p.bg)) {
            open('{');
            key("Color"); rgba(c->color);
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
        close('}');
    }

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
        close('}');
    }
};

}  // namespace

Result<std::string> write_document_json(const Document& doc) {
    JsonWriter w;
    w.out.reserve(4096);
    w.document(doc);
    // Text that is not UTF-8 could not be read back; refuse rather than
    // write a file that will not open.
    if (w.bad_text) return make_error(ErrorKind::Internal, "invalid UTF-8 in a text value");
    return std::move(w.out);
}

// ===========================================================================
// Reader
// ===========================================================================

namespace {

constexpr int MAX_DEPTH = 128;

struct Pos {
    std::uint32_t line = 1, col = 1;
};

struct JValue {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    Pos pos;
    bool boolean = false;
    std::string text;            // string contents, or a number's lexeme
    std::vector<JValue> items;   // array elements or object member values
    std::vector<std::string> keys;  // object member names, parallel to items
    std::vector<Pos> key_pos;
};

struct ParseError {
    std::string what;
    Pos pos;
};

[[noreturn]] void fail(Pos pos, std::string what) { throw ParseError{std::move(what), pos}; }

const char* type_name(const JValue& v) {
    switch (v.type) {
        case JValue::Null: return "null";
        case JValue::Bool: return "boolean";
        case JValue::Number: return "number";
        case JValue::String: return "string";
        case JValue::Array: return "array";
        case JValue::Object: return "object";
    }
    return "value";
}

// ---- Tokenizer and tree builder ------------------------------------------

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    JValue parse_root() {
        skip_ws();
        JValue root = value(0);
        skip_ws();
        if (i_ < s_.size()) fail(pos(), "trailing characters");
        return root;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    std::uint32_t line_ = 1;
    std::size_t line_start_ = 0;

    Pos pos() const { return Pos{line_, static_cast<std::uint32_t>(i_ - line_start_ + 1)}; }
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }

    void skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++i_;
                ++line_;
                line_start_ = i_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i_;
            } else {
                break;
            }
        }
    }

    JValue value(int depth) {
        if (at_end()) fail(pos(), "EOF while parsing a value");
        JValue v;
        v.pos = pos();
        char c = peek();
        if (c == '{' || c == '[') {
            if (depth + 1 > MAX_DEPTH) fail(pos(), "recursion limit exceeded");
            if (c == '{') object(v, depth + 1);
            else array(v, depth + 1);
        } else if (c == '"') {
            v.type = JValue::String;
            v.text = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.type = JValue::Number;
            v.text = number();
        } else if (literal("true")) {
            v.type = JValue::Bool;
            v.boolean = true;
        } else if (literal("false")) {
            v.type = JValue::Bool;
        } else if (literal("null")) {
            v.type = JValue::Null;
        } else {
            fail(pos(), "expected value");
        }
        return v;
    }

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    void array(JValue& v, int depth) {
        v.type = JValue::Array;
        ++i_;  // [
        skip_ws();
        if (!at_end() && peek() == ']') {
            ++i_;
            return;
        }
        for (;;) {
            skip_ws();
            v.items.push_back(value(depth));
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing a list");
            if (peek() == ',') {
                ++i_;
                continue;
            }
            if (peek() == ']') {
                ++i_;
                return;
            }
            fail(pos(), "expected `,` or `]`");
        }
    }

    void object(JValue& v, int depth) {
        v.type = JValue::Object;
        ++i_;  // {
        skip_ws();
        if (!at_end() && peek() == '}') {
            ++i_;
            return;
        }
        for (;;) {
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing an object");
            if (peek() != '"') fail(pos(), "key must be a string");
            v.key_pos.push_back(pos());
            v.keys.push_back(string());
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing an object");
            if (peek() != ':') fail(pos(), "expected `:`");
            ++i_;
            skip_ws();
            v.items.push_back(value(depth));
            skip_ws();
            if (at_end()) fail(pos(), "EOF while parsing an object");
            if (peek() == ',') {
                ++i_;
                continue;
            }
            if (peek() == '}') {
                ++i_;
                return;
            }
            fail(pos(), "expected `,` or `}`");
        }
    }

    unsigned hex4() {
        if (i_ + 4 > s_.size()) {
            i_ = s_.size();
            fail(pos(), "EOF while parsing a string");
        }
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_];
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else fail(pos(), "invalid escape");
            v = v * 16 + d;
            ++i_;
        }
        return v;
    }

    std::string string() {
        ++i_;  // opening quote
        std::string out;
        for (;;) {
            if (at_end()) fail(pos(), "EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c < 0x20) fail(pos(), "control character (\\u0000-\\u001F) found while parsing a string");
            if (c >= 0x80) {
                std::size_t n = utf8_sequence_length(s_, i_);
                if (n == 0) fail(pos(), "invalid UTF-8");
                out.append(s_.substr(i_, n));
                i_ += n;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i_;
                continue;
            }
            Pos esc = pos();
            ++i_;
            if (at_end()) fail(pos(), "EOF while parsing a string");
            char e = peek();
            ++i_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = hex4();
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail(esc, "lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") fail(esc, "lone leading surrogate in hex escape");
                        i_ += 2;
                        unsigned lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail(esc, "lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: fail(esc, "invalid escape");
            }
        }
    }

    // Checks the JSON number grammar and returns the lexeme.
    std::string number() {
        std::size_t start = i_;
        auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        if (peek() == '-') ++i_;
        if (!digit()) fail(pos(), "invalid number");
        if (peek() == '0') {
            ++i_;
        } else {
            while (digit()) ++i_;
        }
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
        return std::string(s_.substr(start, i_ - start));
    }
};

// ---- Values to records -----------------------------------------------------

[[noreturn]] void invalid_type(const JValue& v, const char* expected) {
    std::string got = type_name(v);
    if (v.type == JValue::String) got += " \"" + v.text + "\"";
    if (v.type == JValue::Number) got += " " + v.text;
    fail(v.pos, "invalid type: " + got + ", expected " + expected);
}

float to_f32(const JValue& v) {
    if (v.type != JValue::Number) invalid_type(v, "a 32-bit float");
    const char* b = v.text.data();
    const char* e = b + v.text.size();
    float f = 0;
    auto r = std::from_chars(b, e, f);
    if (r.ec == std::errc{} && r.ptr == e) return f;
    if (r.ec == std::errc::result_out_of_range) {
        // Too small rounds to zero; too large has no float to round to.
        double d = 0;
        auto rd = std::from_chars(b, e, d);
        bool underflow = rd.ec == std::errc{} ? std::fabs(d) < 1.0
                                              : v.text.find("e-") != std::string::npos ||
                                                    v.text.find("E-") != std::string::npos;
        if (underflow) return v.text[0] == '-' ? -0.0f : 0.0f;
        fail(v.pos, "number out of range: " + v.text);
    }
    fail(v.pos, "invalid number: " + v.text);
}

std::uint64_t to_u64(const JValue& v) {
    if (v.type != JValue::Number) invalid_type(v, "an unsigned 64-bit integer");
    for (char c : v.text)
        if (c < '0' || c > '9') fail(v.pos, "invalid value: " + v.text + ", expected an unsigned 64-bit integer");
    std::uint64_t n = 0;
    auto r = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
    if (r.ec != std::errc{}) fail(v.pos, "number out of range: " + v.text);
    return n;
}

const std::string& to_str(const JValue& v) {
    if (v.type != JValue::String) invalid_type(v, "a string");
    return v.text;
}

Rgba to_rgba(const JValue& v) {
    if (v.type != JValue::Array) invalid_type(v, "a colour array of four integers");
    if (v.items.size() != 4)
        fail(v.pos, "invalid length " + std::to_string(v.items.size()) + ", expected a colour array of four integers");
    std::array<std::uint8_t, 4> c{};
    for (std::size_t k = 0; k < 4; ++k) {
        const JValue& e = v.items[k];
        if (e.type != JValue::Number) invalid_type(e, "an integer from 0 to 255");
        bool digits = !e.text.empty() && e.text.find_first_not_of("0123456789") == std::string::npos;
        unsigned n = 0;
        auto r = std::from_chars(e.text.data(), e.text.data() + e.text.size(), n);
        if (!digits || r.ec != std::errc{} || n > 255)
            fail(e.pos, "invalid value: " + e.text + ", expected an integer from 0 to 255");
        c[k] = static_cast<std::uint8_t>(n);
    }
    return Rgba{c[0], c[1], c[2], c[3]};
}

// The members of a record, by position in `names`; null where absent.
// Accepts an object (any order, unknown members skipped, duplicates refused)
// or an array of the member values in order.
template <std::size_t N>
std::array<const JValue*, N> members(const JValue& v, const char* record,
                                     const std::array<const char*, N>& names) {
    std::array<const JValue*, N> found{};
    if (v.type == JValue::Array) {
        if (v.items.size() > N)
            fail(v.pos, "invalid length " + std::to_string(v.items.size()) + ", expected struct " + record +
                            " with " + std::to_string(N) + " elements");
        for (std::size_t k = 0; k < v.items.size(); ++k) found[k] = &v.items[k];
        return found;
    }
    if (v.type != JValue::Object) invalid_type(v, (std::string("struct ") + record).c_str());
    for (std::size_t m = 0; m < v.keys.size(); ++m) {
        for (std::size_t k = 0; k < N; ++k) {
            if (v.keys[m] != names[k]) continue;
            if (found[k]) fail(v.key_pos[m], std::string("duplicate field `") + names[k] + "`");
            found[k] = &v.items[m];
            break;
        }
    }
    return found;
}

const JValue& required(const JValue* m, const JValue& record, const char* name) {
    if (!m) fail(record.pos, std::string("missing field `") + name + "`");
    return *m;
}

// An enum value: a string naming a unit variant, or a one-member object.
struct Variant {
    std::string_view name;
    const JValue* payload = nullptr;  // null for the string form
    Pos pos;
};

Variant variant(const JValue& v, const char* what) {
    if (v.type == JValue::String) return Variant{v.text, nullptr, v.pos};
    if (v.type == JValue::Object && v.items.size() == 1) return Variant{v.keys[0], &v.items[0], v.key_pos[0]};
    if (v.type == JValue::Object)
        fail(v.pos, std::string("invalid value: an object of ") + std::to_string(v.items.size()) +
                        " members, expected enum " + what + " as a one-member object");
    invalid_type(v, (std::string("enum ") + what).c_str());
}

template <std::size_t N>
[[noreturn]] void unknown_variant(const Variant& var, const std::array<const char*, N>& names) {
    std::string msg = "unknown variant `" + std::string(var.name) + "`, expected ";
    for (std::size_t k = 0; k < N; ++k) {
        if (k) msg += k + 1 == N ? " or " : ", ";
        msg += std::string("`") + names[k] + "`";
    }
    fail(var.pos, msg);
}

// A payload-free enum, as "Name" or {"Name": null}.
template <std::size_t N>
std::size_t unit_enum(const JValue& v, const char* what, const std::array<const char*, N>& names) {
    Variant var = variant(v, what);
    for (std::size_t k = 0; k < N; ++k) {
        if (var.name != names[k]) continue;
        if (var.payload && var.payload->type != JValue::Null) invalid_type(*var.payload, "unit variant (null)");
        return k;
    }
    unknown_variant(var, names);
}

[[noreturn]] void needs_payload(const Variant& var) {
    fail(var.pos, "invalid type: unit variant `" + std::string(var.name) + "`, expected a variant with a value");
}

Stroke to_stroke(const JValue& v) {
    auto m = members<2>(v, "Stroke", {"width", "color"});
    Stroke s;
    s.width = to_f32(required(m[0], v, "width"));
    s.color = to_rgba(required(m[1], v, "color"));
    return s;
}

std::optional<Rgba> opt_rgba(const JValue* m) {
    if (!m || m->type == JValue::Null) return std::nullopt;
    return to_rgba(*m);
}

std::optional<Stroke> opt_stroke(const JValue* m) {
    if (!m || m->type == JValue::Null) return std::nullopt;
    return to_stroke(*m);
}

R to_rect(const JValue& v) {
    auto m = members<4>(v, "R", {"x", "y", "w", "h"});
    return R{to_f32(required(m[0], v, "x")), to_f32(required(m[1], v, "y")), to_f32(required(m[2], v, "w")),
             to_f32(required(m[3], v, "h"))};
}

TextBox to_textbox(const JValue& v) {
    auto m = members<11>(v, "TextBox",
                         {"text", "font", "size", "color", "weight", "halign", "valign", "line_gap", "padding",
                          "fill", "stroke"});
    TextBox t;
    t.text = to_str(required(m[0], v, "text"));
    t.font = to_str(required(m[1], v, "font"));
    t.size = to_f32(required(m[2], v, "size"));
    t.color = to_rgba(required(m[3], v, "color"));
    t.weight = static_cast<FontWeight>(unit_enum<2>(required(m[4], v, "weight"), "FontWeight", {"Regular", "Bold"}));
    t.halign = static_cast<HAlign>(
        unit_enum<3>(required(m[5], v, "halign"), "HAlign", {"Left", "Center", "Right"}));
    t.valign = static_cast<VAlign>(
        unit_enum<3>(required(m[6], v, "valign"), "VAlign", {"Top", "Middle", "Bottom"}));
    t.line_gap = to_f32(required(m[7], v, "line_gap"));
    t.padding = to_f32(required(m[8], v, "padding"));
    t.fill = opt_rgba(m[9]);
    t.stroke = opt_stroke(m[10]);
    return t;
}

Shape to_shape(const JValue& v) {
    auto m = members<4>(v, "Shape", {"kind", "fill", "stroke", "radius"});
    Shape s;
    s.kind = static_cast<ShapeKind>(
        unit_enum<3>(required(m[0], v, "kind"), "ShapeKind", {"Rect", "RoundRect", "Ellipse"}));
    s.fill = opt_rgba(m[1]);
    s.stroke = opt_stroke(m[2]);
    s.radius = to_f32(required(m[3], v, "radius"));
    return s;
}

Line to_line(const JValue& v) {
    auto m = members<2>(v, "Line", {"dir", "stroke"});
    Line l;
    l.dir = static_cast<LineDir>(unit_enum<2>(required(m[0], v, "dir"), "LineDir", {"Down", "Up"}));
    l.stroke = to_stroke(required(m[1], v, "stroke"));
    return l;
}

Picture to_picture(const JValue& v) {
    auto m = members<2>(v, "Picture", {"image", "opacity"});
    Picture p;
    p.image = to_str(required(m[0], v, "image"));
    p.opacity = to_f32(required(m[1], v, "opacity"));
    return p;
}

ObjKind to_kind(const JValue& v) {
    static const std::array<const char*, 4> names{"Text", "Shape", "Line", "Picture"};
    Variant var = variant(v, "ObjKind");
    std::size_t k = 0;
    while (k < names.size() && var.name != names[k]) ++k;
    if (k == names.size()) unknown_variant(var, names);
    if (!var.payload) needs_payload(var);
    switch (k) {
        case 0: return to_textbox(*var.payload);
        case 1: return to_shape(*var.payload);
        case 2: return to_line(*var.payload);
        default: return to_picture(*var.payload);
    }
}

Obj to_obj(const JValue& v) {
    auto m = members<4>(v, "Obj", {"id", "rect", "kind", "lock"});
    Obj o;
    o.id = to_u64(required(m[0], v, "id"));
    o.rect = to_rect(required(m[1], v, "rect"));
    o.kind = to_kind(required(m[2], v, "kind"));
    o.lock = m[3] ? static_cast<LockState>(unit_enum<2>(*m[3], "LockState", {"Free", "Locked"}))
                  : LockState::Free;
    return o;
}

PageBg to_bg(const JValue& v) {
    static const std::array<const char*, 3> names{"White", "Color", "PdfPage"};
    Variant var = variant(v, "PageBg");
    if (var.name == "White") {
        if (var.payload && var.payload->type != JValue::Null) invalid_type(*var.payload, "unit variant (null)");
        return BgWhite{};
    }
    if (var.name == "Color") {
        if (!var.payload) needs_payload(var);
        return BgColor{to_rgba(*var.payload)};
    }
    if (var.name == "PdfPage") {
        if (!var.payload) needs_payload(var);
        return BgPdfPage{to_u64(*var.payload)};
    }
    unknown_variant(var, names);
}

std::vector<Obj> to_objs(const JValue& v) {
    if (v.type != JValue::Array) invalid_type(v, "a list of objects");
    std::vector<Obj> objs;
    objs.reserve(v.items.size());
    for (const JValue& e : v.items) objs.push_back(to_obj(e));
    return objs;
}

Page to_page(const JValue& v) {
    auto m = members<4>(v, "Page", {"w", "h", "bg", "objs"});
    Page p;
    p.w = to_f32(required(m[0], v, "w"));
    p.h = to_f32(required(m[1], v, "h"));
    p.bg = to_bg(required(m[2], v, "bg"));
    p.objs = to_objs(required(m[3], v, "objs"));
    return p;
}

Document to_document(const JValue& v) {
    auto m = members<3>(v, "Document", {"title", "pages", "next_id"});
    Document d;
    d.title = to_str(required(m[0], v, "title"));
    const JValue& pages = required(m[1], v, "pages");
    if (pages.type != JValue::Array) invalid_type(pages, "a list of pages");
    d.pages.reserve(pages.items.size());
    for (const JValue& p : pages.items) d.pages.push_back(to_page(p));
    d.next_id = to_u64(required(m[2], v, "next_id"));
    return d;
}

}  // namespace

Result<Document> read_document_json(std::string_view json) {
    try {
        JValue root = Parser(json).parse_root();
        return to_document(root);
    } catch (const ParseError& e) {
        return make_error(ErrorKind::Damaged,
                          e.what + " at line " + std::to_string(e.pos.line) + " column " + std::to_string(e.pos.col));
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "out of memory while reading JSON");
    }
}

}  // namespace hm
