/*
 * Builds a PDF/X-1a file, with colour in CMYK and no transparency, out of the RGB print export of
 * a document. The function build lets the print export make the object store, converts each page
 * in it, changes the declaration from X-4 to X-1a and serializes as PDF 1.3. What is translucent
 * is left out of that store and comes back as CMYK pictures cut from a rendering of the full
 * document, drawn over the vector content. A page's resources go first, because the colour space
 * names found there tell ContentConverter how to read the content stream. Content that has no
 * conversion ends the export with an error naming the page.
 */
#include "pdf_export/x1a.h"

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <variant>

#include "pdf_export/cmyk_jpeg.h"
#include "pdf_export/icc_profiles.h"
#include "pdf_export/image_embed.h"
#include "pdf_export/writer.h"
#include "pdf_render/pdf_render.h"
#include "picture/picture.h"
#include "platform/files.h"

namespace hm {

namespace {

using QOH = QPDFObjectHandle;

// Returned by build when the document has base PDF bytes or a page with a PDF page as its
// background.
const char* const kWriteOver = "書き込み先のPDFはCMYKに変換できません。PDF/X-4で書き出してください";

// The page index counts from 0 and is shown from 1, so index 2 reads as page 3. Without an id the
// text names the page alone, as for a background or a graphics state.
Error translucent_error(std::size_t page, std::optional<std::uint64_t> id) {
    std::string text = "透明な部分があるためPDF/X-1aで書き出せません: ページ " + std::to_string(page + 1);
    if (id) text += " (id " + std::to_string(*id) + ")";
    return make_error(ErrorKind::Unsupported, std::move(text));
}

// The message gives the user the page, again counted from 1; `what` travels separately as the
// error's cause and names the construct that stopped the conversion.
Error unconvertible(std::size_t page, const std::string& what) {
    return make_error(ErrorKind::Unsupported,
                      "PDF/X-1aに変換できない内容があります: ページ " + std::to_string(page + 1), what);
}

// ---- Colours ------------------------------------------------------------------

bool translucent(const Rgba& c) { return c.a != 255; }
// An absent fill or stroke paints nothing, so it counts as opaque.
bool translucent(const std::optional<Rgba>& c) { return c && c->a != 255; }
bool translucent(const std::optional<Stroke>& s) { return s && s->color.a != 255; }

// Whether any pixel of the picture is less than opaque; pictures without an
// alpha channel are not decoded.
bool picture_has_alpha(const Document& doc, const std::string& key, std::map<std::string, bool>& seen) {
    // The caller's map keeps the answer per image key, so a picture placed many times is decoded
    // at most once while that map lives.
    if (auto it = seen.find(key); it != seen.end()) return it->second;
    // A missing key, an unreadable header or a failed decode leaves this false, so such a picture
    // is treated as opaque here and does not become a flattened area on this account.
    bool any = false;
    auto img = doc.images.find(key);
    if (img != doc.images.end() && img->second) {
        Result<PictureInfo> info = picture_info(*img->second);
        // Two components are grey with alpha and four are RGB with alpha; other counts have no
        // alpha to look at.
        if (info && (info->components == 2 || info->components == 4)) {
            if (Result<DecodedPicture> px = decode_picture(*img->second)) {
                const auto rgba = px->rgba();
                // Four bytes a pixel, so the alpha bytes sit at 3, 7, 11 and so on. The scan stops
                // at the first one below 255.
                for (std::size_t i = 3; i < rgba.size() && !any; i += 4) any = rgba[i] != 255;
            }
        }
    }
    seen[key] = any;
    return any;
}

// ---- Content streams -----------------------------------------------------------

enum class Space { Gray, Rgb, Pass };

// The six numbers of a PDF matrix; the default is the identity. A point maps to (a·x + c·y + e,
// b·x + d·y + f).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The order matters: doubling first and then moving by 10 gives a = 2, e = 10, so x = 3 lands on
// 16, while the reverse gives e = 20 and lands on 26.
Matrix multiply(const Matrix& m, const Matrix& n) {  // m then n
    return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

// What q saves and Q restores, copied whole onto the converter's stack.
struct GraphicsState {
    Matrix ctm;
    // Grey is the space PDF content starts in, so an `sc` before any `cs` is read as one grey
    // value.
    Space fill_space = Space::Gray, stroke_space = Space::Gray;
    // The fill colour set in RGB or grey, written as CMYK only where it is
    // used (a fill's size decides its black).
    std::optional<std::array<float, 3>> fill_rgb;
    // The CMYK fill in force in the output, empty when none was written or when a passed-through
    // colour replaced it. It belongs to the saved state because Q also takes the viewer back to
    // its earlier colour.
    std::optional<Cmyk> written_fill;
};

// The text is a view into the input stream, which has to outlive the token. The value means
// something only when `number` is set.
struct Token {
    std::string_view text;
    bool number = false;
    double value = 0;
};

// The six white-space characters of PDF syntax, NUL among them.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// Four components, then the operator: {0, 0, 0, 1} with "k" gives "0 0 0 1 k" and a line end.
std::string cmyk_text(const Cmyk& c, const char* op) {
    std::string s;
    for (float v : c) s += format_pdf_number(v) + " ";
    return s + op + "\n";
}

// Rewrites the colour operators of one of our content streams into CMYK.
class ContentConverter {
public:
    // The transforms and the space map are held by reference and must outlive the converter. The
    // page index serves only the error texts.
    ContentConverter(const CmykTransforms& t, const std::map<std::string, Space>& spaces, bool black_as_k,
                     std::size_t page)
        : t_(t), spaces_(spaces), black_as_k_(black_as_k), page_(page) {}

    // Splits the stream into tokens, gathers operands until an operator word arrives, and hands
    // both to op with the raw text since the previous operator. Working on raw slices keeps
    // untouched operators byte for byte as they were. The output is moved out at the end, so a
    // converter serves one run.
    Result<std::string> run(std::string_view in) {
        std::size_t seg = 0;  // start of what has not been copied yet
        std::vector<Token> operands;
        std::size_t p = 0;
        while (p < in.size()) {
            const char ch = in[p];
            if (is_space(ch)) {
                ++p;
                continue;
            }
            // The comment is only stepped over. It still lies between `seg` and the next operator,
            // so it is copied or dropped with that operator.
            if (ch == '%') {
                while (p < in.size() && in[p] != '\n' && in[p] != '\r') ++p;
                continue;
            }
            const std::size_t start = p;
            // Strings can hold operator-like words, so they are taken whole. Nested parentheses
            // are counted and a backslash skips the next character: in `(a\)b)` the escaped one is
            // passed over and the last brings the depth from 1 to 0.
            if (ch == '(') {
                int depth = 0;
                for (; p < in.size(); ++p) {
                    if (in[p] == '\\') {
                        ++p;
                    } else if (in[p] == '(') {
                        ++depth;
                    } else if (in[p] == ')' && --depth == 0) {
                        ++p;
                        break;
                    }
                }
                operands.push_back({in.substr(start, p - start)});
                continue;
            }
            // Dictionary brackets have to be tested before the single `<`, which would otherwise
            // read `<<` as the start of a hex string.
            if (ch == '<' && p + 1 < in.size() && in[p + 1] == '<') {
                p += 2;
                operands.push_back({in.substr(start, 2)});
                continue;
            }
            if (ch == '>' && p + 1 < in.size() && in[p + 1] == '>') {
                p += 2;
                operands.push_back({in.substr(start, 2)});
                continue;
            }
            if (ch == '<') {
                while (p < in.size() && in[p] != '>') ++p;
                if (p < in.size()) ++p;
                operands.push_back({in.substr(start, p - start)});
                continue;
            }
            // Brackets become operands of their own, so an array such as the one TJ takes arrives
            // as a run of tokens and fails the numbers() test.
            if (ch == '[' || ch == ']' || ch == '{' || ch == '}' || ch == ')' || ch == '>') {
                ++p;
                operands.push_back({in.substr(start, 1)});
                continue;
            }
            // The first character is taken unconditionally: a name begins with `/`, itself a
            // delimiter, and this step also makes the outer loop move forward.
            ++p;
            while (p < in.size() && !is_space(in[p]) && !is_delimiter(in[p])) ++p;
            const std::string_view word = in.substr(start, p - start);
            if (ch == '/') {
                operands.push_back({word});
                continue;
            }
            // A word that starts like a number but gives strtod nothing to read, such as a lone
            // `-`, stays an operand without a value.
            if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == '.') {
                Token tok{word, true, 0};
                std::string w(word);
                char* end = nullptr;
                tok.value = std::strtod(w.c_str(), &end);
                if (end == w.c_str()) tok.number = false;
                operands.push_back(tok);
                continue;
            }
            // These three words are operands; taken for operators they would cut the operand list
            // of the real one short.
            if (word == "true" || word == "false" || word == "null") {
                operands.push_back({word});
                continue;
            }
            if (Status st = op(word, operands, in.substr(seg, p - seg)); !st) return st.error();
            operands.clear();
            seg = p;
        }
        // A path that never met a paint operator is still written, followed by whatever comes
        // after the last operator.
        if (!path_.empty()) out_ += path_;
        put(in.substr(seg));
        return std::move(out_);
    }

private:
    const CmykTransforms& t_;
    const std::map<std::string, Space>& spaces_;
    bool black_as_k_;
    std::size_t page_;
    std::string out_, path_;  // the path being built waits for its paint
    std::vector<GraphicsState> stack_;
    GraphicsState gs_;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;  // the path's bounds on the page
    bool path_points_ = false;

    // Puts a line end between two pieces when neither has white space at the joint. Without it a
    // colour after "Q" would read "Q0 0 0 1 k", which is another token altogether.
    void put(std::string_view s) {
        if (!out_.empty() && !is_space(out_.back()) && !s.empty() && !is_space(s.front())) out_ += '\n';
        out_ += s;
    }

    // Black ink alone needs both the caller's wish, which depends on what is painted, and the
    // export's option. x1a_colour then applies it only to neutral colours.
    Cmyk colour(const std::array<float, 3>& rgb, bool k_only) const {
        return x1a_colour(t_, rgb[0], rgb[1], rgb[2], k_only && black_as_k_);
    }

    // Writes the pending fill just before it is used, and only when it differs from the one in
    // force. With no RGB or grey fill pending, the colour already in the output stands.
    void use_fill(bool k_only) {
        if (!gs_.fill_rgb) return;
        const Cmyk c = colour(*gs_.fill_rgb, k_only);
        if (gs_.written_fill && *gs_.written_fill == c) return;
        put(cmyk_text(c, "k"));
        gs_.written_fill = c;
    }

    // Widens the path's bounds by a point taken through the current matrix, so the size compared
    // later is the size on the page, not in the object's own units. The first point of a path sets
    // both corners.
    void point(double x, double y) {
        const Matrix& m = gs_.ctm;
        const double px = m.a * x + m.c * y + m.e, py = m.b * x + m.d * y + m.f;
        if (!path_points_) {
            x0_ = x1_ = px;
            y0_ = y1_ = py;
            path_points_ = true;
        }
        x0_ = std::min(x0_, px);
        x1_ = std::max(x1_, px);
        y0_ = std::min(y0_, py);
        y1_ = std::max(y1_, py);
    }

    // The two device names are known directly; other names are looked up in the page's resources,
    // whose keys also carry the slash. A name not found there passes through unconverted, as
    // /DeviceCMYK does.
    Space space_of(std::string_view name) const {
        if (name == "/DeviceRGB") return Space::Rgb;
        if (name == "/DeviceGray") return Space::Gray;
        auto it = spaces_.find(std::string(name));
        return it == spaces_.end() ? Space::Pass : it->second;
    }

    // True only for exactly n operands, each a number, which guards the indexing into the list by
    // callers.
    static bool numbers(const std::vector<Token>& ops, std::size_t n) {
        if (ops.size() != n) return false;
        for (const Token& t : ops)
            if (!t.number) return false;
        return true;
    }

    // Handles one operator. `text` holds its operands and the operator as they stood in the input:
    // putting it keeps the operator, returning without putting it drops the operator.
    Status op(std::string_view w, const std::vector<Token>& ops, std::string_view text) {
        // A grey value becomes three equal components, so it later counts as neutral like an equal
        // RGB triple. Operands that do not fit the space give nothing and leave the colour as it
        // was.
        auto rgb_of = [&](Space s) -> std::optional<std::array<float, 3>> {
            if (s == Space::Rgb && numbers(ops, 3))
                return std::array<float, 3>{float(ops[0].value), float(ops[1].value), float(ops[2].value)};
            if (s == Space::Gray && numbers(ops, 1))
                return std::array<float, 3>{float(ops[0].value), float(ops[0].value), float(ops[0].value)};
            return std::nullopt;
        };
        // Path construction waits for its paint operator.
        if (w == "m" || w == "l" || w == "c" || w == "v" || w == "y" || w == "re" || w == "h" || w == "W" ||
            w == "W*") {
            // Four corners rather than two, since under a rotation any of them may be the
            // outermost.
            if (w == "re" && numbers(ops, 4)) {
                const double x = ops[0].value, y = ops[1].value, wd = ops[2].value, ht = ops[3].value;
                point(x, y), point(x + wd, y), point(x, y + ht), point(x + wd, y + ht);
            } else if (!ops.empty() && numbers(ops, ops.size())) {
                // Control points of curves count as well. A curve stays inside the hull of its
                // points, so the bounds can come out larger than the curve but not smaller.
                for (std::size_t i = 0; i + 1 < ops.size(); i += 2) point(ops[i].value, ops[i + 1].value);
            }
            // Held back because PDF allows no colour operator between building a path and painting
            // it, and the fill colour is known only once the whole path has been measured.
            path_ += text;
            return {};
        }
        const bool fills = w == "f" || w == "F" || w == "f*" || w == "B" || w == "B*" || w == "b" || w == "b*";
        if (fills || w == "S" || w == "s" || w == "n") {
            if (fills) {
                // Both sides must exceed the limit. A rule as wide as the page whose height does
                // not exceed it still counts as small and keeps its neutral colour in black ink
                // alone, where slight misregister would show.
                const bool large = path_points_ && x1_ - x0_ > kRichBlackMinSide && y1_ - y0_ > kRichBlackMinSide;
                use_fill(!large);
            }
            // The order is colour, path, paint operator. The path goes out for strokes and for `n`
            // too, so clipping paths set with W keep working.
            put(path_);
            out_ += text;
            path_.clear();
            path_points_ = false;
            return {};
        }
        if (w == "rg" || w == "g") {
            // Only remembered: the operator is dropped and use_fill writes the CMYK form when
            // something is painted. A colour set and never used leaves no trace in the output.
            if (auto c = rgb_of(w == "rg" ? Space::Rgb : Space::Gray)) gs_.fill_rgb = c;
            gs_.fill_space = w == "rg" ? Space::Rgb : Space::Gray;
            return {};
        }
        if (w == "RG" || w == "G") {
            // Strokes are converted on the spot, whatever the path's size: neutral strokes take
            // black ink alone when the option asks for it.
            if (auto c = rgb_of(w == "RG" ? Space::Rgb : Space::Gray)) put(cmyk_text(colour(*c, true), "K"));
            gs_.stroke_space = w == "RG" ? Space::Rgb : Space::Gray;
            return {};
        }
        if (w == "cs" || w == "CS") {
            if (ops.size() != 1) return {};
            const std::string_view name = ops[0].text;
            // Refused because a pattern brings colours of its own, which this converter does not
            // follow.
            if (name == "/Pattern") return unconvertible(page_, "pattern colour");
            const Space s = space_of(name);
            if (w == "cs") {
                gs_.fill_space = s;
                if (s != Space::Pass) {
                    // Setting a space resets the colour to its black.
                    gs_.fill_rgb = std::array<float, 3>{0, 0, 0};
                    return {};
                }
                // The output now carries a colour from a space that is not converted. Forgetting
                // both values keeps use_fill from overwriting it.
                gs_.fill_rgb.reset();
                gs_.written_fill.reset();
            } else {
                gs_.stroke_space = s;
                if (s != Space::Pass) {
                    put(cmyk_text(colour({0, 0, 0}, true), "K"));
                    return {};
                }
            }
            put(text);
            return {};
        }
        if (w == "sc" || w == "scn") {
            // These operators carry no space of their own, so the last `cs`, `rg`, `g` or `k`
            // decides how the numbers are read. In a converted space they act like `rg` or `g`;
            // otherwise they are copied.
            if (gs_.fill_space != Space::Pass) {
                if (auto c = rgb_of(gs_.fill_space)) gs_.fill_rgb = c;
                return {};
            }
            put(text);
            return {};
        }
        if (w == "SC" || w == "SCN") {
            if (gs_.stroke_space != Space::Pass) {
                if (auto c = rgb_of(gs_.stroke_space)) put(cmyk_text(colour(*c, true), "K"));
                return {};
            }
            put(text);
            return {};
        }
        if (w == "k") {
            gs_.fill_space = Space::Pass;
            gs_.fill_rgb.reset();
            // Without this reset, a fill A written before, this `k` setting B and a later `rg`
            // converting to A again would compare equal and be skipped, leaving B in force.
            gs_.written_fill.reset();
            put(text);
            return {};
        }
        if (w == "K") {
            // Marks the stroke as already CMYK, so a following `SC` is copied instead of being
            // read as grey or RGB.
            gs_.stroke_space = Space::Pass;
            put(text);
            return {};
        }
        // Shadings are converted in the resources (convert_shading).
        if (w == "BI" || w == "ID" || w == "EI") return unconvertible(page_, "inline image");
        if (w == "q") {
            // The copy includes the written fill. For `rg q f Q f`, the colour is written inside
            // the q, Q restores the empty record, and the second `f` writes it again, as it must,
            // since the viewer lost it at Q.
            stack_.push_back(gs_);
        } else if (w == "Q") {
            if (!stack_.empty()) {
                gs_ = stack_.back();
                stack_.pop_back();
            }
        } else if (w == "cm" && numbers(ops, 6)) {
            // The new matrix applies first and the one in force after it, as PDF defines `cm`.
            gs_.ctm = multiply({ops[0].value, ops[1].value, ops[2].value, ops[3].value, ops[4].value, ops[5].value},
                               gs_.ctm);
        } else if (w == "Tj" || w == "TJ" || w == "'" || w == "\"" || w == "Do") {
            // Text, and image masks, paint in the fill colour.
            use_fill(true);
        }
        // Operators without a case of their own arrive here and are copied as they were; for text
        // and `Do`, any pending colour has gone out just before.
        put(text);
        return {};
    }
};

// ---- Pictures ----------------------------------------------------------------

struct TjFree {
    // Lets a unique_ptr close the decompressor handle on each way out, including the early error
    // returns.
    void operator()(void* h) const {
        if (h) tjDestroy(h);
    }
};

// Sized for the worst case first; compress2 then sets `bound` to the bytes really written and the
// string is cut to that. The result is a zlib stream, which is what FlateDecode reads. A failure
// is thrown and becomes an error in build_x1a_pdf_bytes.
std::string deflate_bytes(const std::uint8_t* data, std::size_t size) {
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::string out(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, data, static_cast<uLong>(size), 6) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(bound);
    return out;
}

// Device RGB or an ICC-based space of three components. The embedded profile itself is not
// consulted, so both kinds go through the same transforms.
bool rgb_space(QOH cs) {
    if (cs.isName()) return cs.getName() == "/DeviceRGB";
    if (cs.isArray() && cs.getArrayNItems() == 2 && cs.getArrayItem(0).isName() &&
        cs.getArrayItem(0).getName() == "/ICCBased") {
        QOH icc = cs.getArrayItem(1);
        return icc.isStream() && icc.getDict().getKey("/N").isInteger() && icc.getDict().getKey("/N").getIntValue() == 3;
    }
    return false;
}

// Named device spaces that X-1a admits as they are.
bool gray_or_cmyk_space(QOH cs) {
    return cs.isName() && (cs.getName() == "/DeviceGray" || cs.getName() == "/DeviceCMYK");
}

// A picture into DeviceCMYK: JPEG stays JPEG, everything else becomes Flate.
Status convert_image(QOH image, const CmykTransforms& t, std::size_t page) {
    QOH dict = image.getDict();
    // A mask of either kind would need transparency or cut-outs the converted picture does not
    // carry, so it is refused before anything is changed.
    if (dict.hasKey("/SMask") || dict.hasKey("/Mask")) return translucent_error(page, std::nullopt);
    QOH cs = dict.getKey("/ColorSpace");
    // Also the way out for a picture that an earlier call has converted.
    if (gray_or_cmyk_space(cs)) return {};
    if (!rgb_space(cs) || !dict.getKey("/BitsPerComponent").isInteger() ||
        dict.getKey("/BitsPerComponent").getIntValue() != 8)
        return unconvertible(page, "image colour space");
    // A missing or non-integer size becomes 0 and is refused below.
    const long long w = dict.getKey("/Width").isInteger() ? dict.getKey("/Width").getIntValue() : 0;
    const long long h = dict.getKey("/Height").isInteger() ? dict.getKey("/Height").getIntValue() : 0;
    if (w <= 0 || h <= 0) return unconvertible(page, "image size");
    // Widened before the multiplication, so the count is not limited to the range of int.
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    QOH filter = dict.getKey("/Filter");
    const bool jpeg = filter.isName() && filter.getName() == "/DCTDecode";
    std::string out;
    if (jpeg) {
        // The raw bytes, still JPEG-encoded. The size in their own header must match the
        // dictionary, which keeps its Width and Height after the conversion.
        std::shared_ptr<Buffer> raw = image.getRawStreamData();
        std::unique_ptr<void, TjFree> tj(tjInitDecompress());
        int jw = 0, jh = 0, sub = 0, space = 0;
        if (!tj || tjDecompressHeader3(tj.get(), raw->getBuffer(), raw->getSize(), &jw, &jh, &sub, &space) != 0 ||
            jw != w || jh != h)
            return unconvertible(page, "jpeg header");
        // The photo's own chroma resolution is what it has to give.
        const int subsampling = sub == TJSAMP_420 || sub == TJSAMP_422 || sub == TJSAMP_440 ? sub : TJSAMP_444;
        // Decoded, converted and encoded at once, in bands.
        auto cmyk = jpeg_to_cmyk_jpeg(ByteSpan(raw->getBuffer(), raw->getSize()), jw, jh, subsampling, t);
        // A damaged photo is reported against its page; other failures, such as running short of
        // memory, keep their own kind and text.
        if (!cmyk) {
            if (cmyk.error().kind == ErrorKind::Damaged) return unconvertible(page, cmyk.error().cause);
            return cmyk.error();
        }
        out = std::move(*cmyk);
    } else {
        std::shared_ptr<Buffer> data = image.getStreamData(qpdf_dl_generalized);
        // Three bytes a pixel without row padding. Too little data would make the conversion read
        // past the buffer; surplus bytes are ignored.
        if (data->getSize() < n * 3) return unconvertible(page, "image data");
        std::vector<std::uint8_t> cmyk(n * 4);
        if (Status st = picture_cmyk(t, data->getBuffer(), cmyk.data(), n); !st) return st;
        out = deflate_bytes(cmyk.data(), cmyk.size());
    }
    // Sets the new Filter along with the data. A JPEG stays under DCTDecode because its
    // replacement is a JPEG too.
    image.replaceStreamData(out, QOH::newName(jpeg ? "/DCTDecode" : "/FlateDecode"), QOH::newNull());
    dict.replaceKey("/ColorSpace", QOH::newName("/DeviceCMYK"));
    // A Decode array has one pair per component, so one made for three components would not fit
    // four.
    dict.removeKey("/Decode");
    dict.removeKey("/DecodeParms");
    return {};
}

// ---- Pages -------------------------------------------------------------------

std::string page_content(QOH page) {
    // A page's content may be split over several streams; pipeContents joins them, so an operator
    // and its operands are seen together. The buffer handed back belongs to the caller, hence the
    // unique_ptr.
    Pl_Buffer buffer("content");
    QPDFPageObjectHelper(page).pipeContents(&buffer);
    std::unique_ptr<Buffer> b(buffer.getBuffer());
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// Looks for the three things that make a graphics state translucent: an alpha below 1, a soft mask
// other than None, and a named blend mode other than Normal. Compatible counts as Normal.
bool translucent_gstate(QOH gs) {
    if (!gs.isDictionary()) return false;
    for (const char* key : {"/CA", "/ca"}) {
        QOH v = gs.getKey(key);
        if (v.isNumber() && v.getNumericValue() < 1.0) return true;
    }
    QOH smask = gs.getKey("/SMask");
    if (smask.isInitialized() && !smask.isNull() && !(smask.isName() && smask.getName() == "/None")) return true;
    QOH bm = gs.getKey("/BM");
    return bm.isName() && bm.getName() != "/Normal" && bm.getName() != "/Compatible";
}

// A flattened area: its CMYK picture and where it goes on the media box
// (points, y up).
struct FlatImage {
    QOH image;
    // The lower left corner and the size, used directly as the numbers of the `cm` that draws the
    // picture.
    double x = 0, y = 0, w = 0, h = 0;
};

// A gradient's colours into CMYK where they stand (its stops: linear
// pieces of a stitching function), so it stays a vector shading that
// blends in CMYK between the converted stops.
Status convert_function(QOH f, const CmykTransforms& t, bool black_as_k, std::size_t page, int depth) {
    // Depth starts at 0, so functions may nest five levels. The limit also ends the recursion for
    // a function that contains itself.
    if (!f.isDictionary() || depth > 4) return unconvertible(page, "shading function");
    QOH type = f.getKey("/FunctionType");
    if (type.isInteger() && type.getIntValue() == 3 && f.getKey("/Functions").isArray()) {
        // A stitching function has no colours of its own; they are in its pieces, which are edited
        // in place while the bounds between them stay as they are.
        for (QOH part : f.getKey("/Functions").getArrayAsVector())
            if (Status st = convert_function(part, t, black_as_k, page, depth + 1); !st) return st;
        return {};
    }
    if (!type.isInteger() || type.getIntValue() != 2) return unconvertible(page, "shading function");
    for (const char* key : {"/C0", "/C1"}) {
        QOH c = f.getKey(key);
        // Both end colours must be present with three components, since the defaults PDF assumes
        // for absent ones are single values and would not suit CMYK.
        if (!c.isArray() || c.getArrayNItems() != 3) return unconvertible(page, "shading colour");
        std::array<float, 3> rgb{};
        for (int k = 0; k < 3; ++k) {
            double v = 0;
            if (!c.getArrayItem(k).getValueAsNumber(v)) return unconvertible(page, "shading colour");
            rgb[k] = static_cast<float>(v);
        }
        // Each end is treated by itself: with the option on, a gradient from black to red starts
        // in black ink alone and ends in a converted red.
        const Cmyk cmyk = x1a_colour(t, rgb[0], rgb[1], rgb[2], black_as_k);
        std::vector<QOH> items;
        for (float v : cmyk) items.push_back(QOH::newReal(format_pdf_number(v)));
        f.replaceKey(key, QOH::newArray(items));
    }
    return {};
}

Status convert_shading(QOH sh, const CmykTransforms& t, bool black_as_k, std::size_t page) {
    if (!sh.isDictionary()) return unconvertible(page, "shading");
    // A gradient is one shading for every page that shows it: done once.
    if (QOH cs = sh.getKey("/ColorSpace"); cs.isName() && cs.getName() == "/DeviceCMYK") return {};
    if (!rgb_space(sh.getKey("/ColorSpace"))) return unconvertible(page, "shading");
    if (Status st = convert_function(sh.getKey("/Function"), t, black_as_k, page, 0); !st) return st;
    // Set only after the function has been converted, since this name is what marks the shading as
    // done for the next page that uses it.
    sh.replaceKey("/ColorSpace", QOH::newName("/DeviceCMYK"));
    return {};
}

Status convert_page(QPDF& pdf, QOH page, std::size_t index, const CmykTransforms& t, bool black_as_k,
                    std::set<QPDFObjGen>& images_done, const std::vector<FlatImage>& flat) {
    QOH res = page.getKey("/Resources");
    // A page without resources gets an empty dictionary, stored in the page at the end, so the
    // lookups below need no special case.
    if (!res.isDictionary()) res = QOH::newDictionary();
    std::map<std::string, Space> spaces;
    QOH cs = res.getKey("/ColorSpace");
    if (cs.isDictionary()) {
        // Collects what stays. RGB and grey spaces move to `spaces` instead, because the content
        // will no longer name them after the conversion.
        QOH kept = QOH::newDictionary();
        for (const std::string& key : cs.getKeys()) {
            QOH v = cs.getKey(key);
            if (rgb_space(v)) {
                spaces[key] = Space::Rgb;
            } else if (v.isName() && v.getName() == "/DeviceGray") {
                spaces[key] = Space::Gray;
            } else if (v.isArray() && v.getArrayNItems() >= 1 && v.getArrayItem(0).isName() &&
                       v.getArrayItem(0).getName() == "/Separation" && v.getArrayNItems() == 4 &&
                       gray_or_cmyk_space(v.getArrayItem(2))) {
                kept.replaceKey(key, v);  // the trim marks' registration colour
            } else {
                return unconvertible(index, "colour space " + key);
            }
        }
        // DefaultRGB goes: nothing is RGB any more.
        if (kept.getKeys().empty())
            res.removeKey("/ColorSpace");
        else
            res.replaceKey("/ColorSpace", kept);
    }
    QOH gstates = res.getKey("/ExtGState");
    if (gstates.isDictionary())
        for (const std::string& key : gstates.getKeys())
            if (translucent_gstate(gstates.getKey(key))) return translucent_error(index, std::nullopt);
    if (res.getKey("/Pattern").isDictionary() && !res.getKey("/Pattern").getKeys().empty())
        return unconvertible(index, "/Pattern");
    if (QOH shadings = res.getKey("/Shading"); shadings.isDictionary())
        for (const std::string& key : shadings.getKeys())
            if (Status st = convert_shading(shadings.getKey(key), t, black_as_k, index); !st) return st;
    QOH xobjects = res.getKey("/XObject");
    if (xobjects.isDictionary()) {
        for (const std::string& key : xobjects.getKeys()) {
            QOH x = xobjects.getKey(key);
            // Form XObjects are refused: they hold content streams of their own, which would need
            // the same rewriting as the page.
            if (!x.isStream() || !x.getDict().getKey("/Subtype").isName() ||
                x.getDict().getKey("/Subtype").getName() != "/Image")
                return unconvertible(index, "form " + key);
            // Pages can share a picture, so the set spans the whole export and each image object
            // is converted once, on the first page that shows it.
            if (!images_done.insert(x.getObjGen()).second) continue;
            if (Status st = convert_image(x, t, index); !st) return st;
        }
    }
    // A transparency group has no place in X-1a, and nothing translucent remains that would need
    // one.
    page.removeKey("/Group");
    // Runs after the loop over the colour spaces, which filled `spaces`. The page's text is a
    // temporary that lives until this statement ends, long enough for the views into it.
    Result<std::string> content = ContentConverter(t, spaces, black_as_k, index).run(page_content(page));
    if (!content) return content.error();
    if (!flat.empty()) {
        if (!xobjects.isDictionary()) {
            xobjects = QOH::newDictionary();
            res.replaceKey("/XObject", xobjects);
        }
        // Appended after the conversion, so the pictures cover the vector content and their
        // operators are not read by the converter. Each is an image's unit square scaled to w × h
        // and moved to x, y: a 50 by 20 area at (100, 700) gives "q 50 0 0 20 100 700 cm /HMFlat0
        // Do Q".
        for (std::size_t i = 0; i < flat.size(); ++i) {
            const std::string name = "HMFlat" + std::to_string(i);
            xobjects.replaceKey("/" + name, flat[i].image);
            *content += "\nq " + format_pdf_number(float(flat[i].w)) + " 0 0 " + format_pdf_number(float(flat[i].h)) +
                        " " + format_pdf_number(float(flat[i].x)) + " " + format_pdf_number(float(flat[i].y)) +
                        " cm /" + name + " Do Q\n";
        }
    }
    const std::string packed = deflate_bytes(reinterpret_cast<const std::uint8_t*>(content->data()), content->size());
    QOH dict = QOH::newDictionary();
    dict.replaceKey("/Filter", QOH::newName("/FlateDecode"));
    QOH stream = QOH::newStream(&pdf, packed);
    stream.replaceDict(dict);
    stream.replaceStreamData(packed, QOH::newName("/FlateDecode"), QOH::newNull());
    // The page now has a single content stream; the former ones are no longer referenced from it.
    page.replaceKey("/Contents", pdf.makeIndirectObject(stream));
    page.replaceKey("/Resources", res);
    return {};
}

// ---- Declaration --------------------------------------------------------------

Status replace_once(std::string& s, std::string_view from, std::string_view to) {
    // Replaces the first match only. Text that is not found is an error, so a change in the
    // metadata the print export writes stops this export instead of leaving a file that still
    // declares X-4.
    const std::size_t at = s.find(from);
    if (at == std::string::npos) return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", "metadata");
    s.replace(at, from.size(), to);
    return {};
}

// Runs after the pages are converted. It edits the catalog's output intent, the XMP metadata and
// the information dictionary that the print export has made, and fails when one of them is absent.
Status declare_x1a(QPDF& pdf, const X1aOptions& options) {
    QOH catalog = pdf.getTrailer().getKey("/Root");
    QOH intents = catalog.getKey("/OutputIntents");
    if (!intents.isArray() || intents.getArrayNItems() != 1)
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", "output intent");
    // Without a profile of the caller's the intent stays as the print export wrote it.
    if (options.profile) {
        QOH intent = intents.getArrayItem(0);
        const ByteVec& bytes = options.profile->bytes;
        const std::string packed = deflate_bytes(bytes.data(), bytes.size());
        QOH stream = QOH::newStream(&pdf, packed);
        QOH d = stream.getDict();
        // Four components, the number a CMYK profile describes.
        d.replaceKey("/N", QOH::newInteger(4));
        stream.replaceStreamData(packed, QOH::newName("/FlateDecode"), QOH::newNull());
        // The condition needs some name, so a profile without a description is called "CMYK".
        const std::string name = options.profile->description.empty() ? "CMYK" : options.profile->description;
        intent.replaceKey("/DestOutputProfile", pdf.makeIndirectObject(stream));
        intent.replaceKey("/OutputConditionIdentifier", QOH::newString("Custom"));
        intent.replaceKey("/OutputCondition", QOH::newString(name));
        intent.replaceKey("/Info", QOH::newString(name));
    }
    QOH meta = catalog.getKey("/Metadata");
    if (!meta.isStream()) return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", "metadata");
    std::shared_ptr<Buffer> data = meta.getStreamData(qpdf_dl_generalized);
    // The edits below match exact text, including the closing bracket of the tag, so they depend
    // on how the print export writes its XMP.
    std::string xmp(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    if (Status st = replace_once(xmp, " xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">",
                                 " xmlns:pdfx=\"http://ns.adobe.com/pdfx/1.3/\">");
        !st)
        return st;
    if (Status st = replace_once(xmp, "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>",
                                 "<pdfx:GTS_PDFXVersion>PDF/X-1:2001</pdfx:GTS_PDFXVersion>\n"
                                 "<pdfx:GTS_PDFXConformance>PDF/X-1a:2001</pdfx:GTS_PDFXConformance>");
        !st)
        return st;
    // Stored without a filter, so programs that scan a file for its XMP packet can read it as
    // plain text.
    meta.replaceStreamData(xmp, QOH::newNull(), QOH::newNull());

    QOH info = pdf.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", "info");
    // These two values repeat those in the XMP above and have to change together with them.
    info.replaceKey("/GTS_PDFXVersion", QOH::newString("PDF/X-1:2001"));
    info.replaceKey("/GTS_PDFXConformance", QOH::newString("PDF/X-1a:2001"));
    // PDF/X wants the trapping state declared as either true or false; unknown is not accepted.
    info.replaceKey("/Trapped", QOH::newName("/False"));
    return {};
}

// ---- Flattening ------------------------------------------------------------------

// Where each page has something translucent, in page points (y down, the
// trim's corner at 0, 0): the object's box as the print export draws it
// (extended into the bleed where it touches an edge), with room for its
// stroke; the whole bleed box for a translucent background.
std::vector<std::vector<R>> translucent_areas(const Document& doc) {
    std::vector<std::vector<R>> out(doc.pages.size());
    // One alpha cache for the whole document, since pages often share pictures.
    std::map<std::string, bool> alphas;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const Page& page = doc.pages[p];
        // The page grown by the bleed on each side, in coordinates where the trim's corner is 0,
        // 0; hence the negative origin.
        const R bleed_box{-kBleed, -kBleed, page.w + 2 * kBleed, page.h + 2 * kBleed};
        if (const auto* bg = std::get_if<BgColor>(&page.bg); bg && translucent(bg->color)) {
            out[p].push_back(bleed_box);
            // The one area already covers what the objects could add. without_translucent empties
            // such a page in turn.
            continue;
        }
        std::set<std::uint64_t> ids;
        for (const Obj& o : page.objs)
            if (x1a_translucent(doc, o, alphas)) ids.insert(o.id);
        if (ids.empty()) continue;
        // Takes positions from the items, not from the page's objects, because an item may be
        // extended into the bleed. The id links the two.
        for (const PrintItem& item : bleed_items(page)) {
            if (!ids.count(item.obj.id)) continue;
            R r = item.obj.rect;
            // Objects may have negative sizes: x = 10 with w = -4 becomes x = 6 with w = 4, the
            // same box.
            if (r.w < 0) r.x += r.w, r.w = -r.w;
            if (r.h < 0) r.y += r.h, r.h = -r.h;
            // One point of room for antialiased edges, then the full stroke width, though only
            // half of a centred stroke lies outside the box.
            float pad = 1.0f;
            if (const auto* s = std::get_if<Shape>(&item.obj.kind); s && s->stroke) pad += s->stroke->width;
            if (const auto* t = std::get_if<TextBox>(&item.obj.kind); t && t->stroke) pad += t->stroke->width;
            if (const auto* l = std::get_if<Line>(&item.obj.kind)) pad += l->stroke.width;
            // A shadow lies beside the object.
            const TextShadow* shadow = nullptr;
            if (const auto* s = std::get_if<Shape>(&item.obj.kind); s && s->shadow) shadow = &*s->shadow;
            if (const auto* t = std::get_if<TextBox>(&item.obj.kind); t && t->shadow) shadow = &*t->shadow;
            if (const auto* pic = std::get_if<Picture>(&item.obj.kind); pic && pic->shadow) shadow = &*pic->shadow;
            // The larger offset is added on all four sides: a stroke of 2 and a shadow at (3, -5)
            // give 1 + 2 + 5 = 8 points.
            if (shadow) pad += std::max(std::fabs(shadow->dx), std::fabs(shadow->dy));
            // A clipped item is measured by its clip instead of its box; the padding still
            // applies.
            if (item.clip) r = *item.clip;
            const float x0 = std::max(r.x - pad, bleed_box.x), y0 = std::max(r.y - pad, bleed_box.y);
            const float x1 = std::min(r.x + r.w + pad, bleed_box.x + bleed_box.w);
            const float y1 = std::min(r.y + r.h + pad, bleed_box.y + bleed_box.h);
            // What lies wholly outside the bleed box comes out with no size after the cut and is
            // skipped.
            if (x1 > x0 && y1 > y0) out[p].push_back({x0, y0, x1 - x0, y1 - y0});
        }
    }
    return out;
}

// The document as X-1a carries it in vectors: what is translucent goes (its
// areas come back as pictures).
Document without_translucent(const Document& doc) {
    // Must drop exactly what translucent_areas measures, so both ask x1a_translucent and treat
    // backgrounds alike. An object dropped here without an area there would be missing from the
    // print.
    Document out = doc;
    std::map<std::string, bool> alphas;
    for (Page& page : out.pages) {
        if (const auto* bg = std::get_if<BgColor>(&page.bg); bg && translucent(bg->color)) {
            // The picture of such a page covers the whole bleed box, so no vector content needs to
            // remain beneath it.
            page.bg = BgWhite{};
            page.objs.clear();
            continue;
        }
        std::erase_if(page.objs, [&](const Obj& o) { return x1a_translucent(doc, o, alphas); });
    }
    return out;
}

// The areas of each page cut from a rendering of the RGB print file at
// kFlattenDpi, in CMYK (perceptual, as pictures are).
Result<std::vector<std::vector<FlatImage>>> flatten(QPDF& pdf, const Document& doc, const FontRegistry& fonts,
                                                    const X1aOptions& options, const CmykTransforms& t,
                                                    const std::vector<std::vector<R>>& areas) {
    std::vector<std::vector<FlatImage>> out(areas.size());
    // Renders the complete document, opaque objects included. An area therefore shows whatever
    // lies under and over the translucent object, and opaque text inside it turns into pixels as
    // well.
    Result<ByteVec> x4 = build_print_pdf_bytes(doc, fonts, options.print);
    if (!x4) return x4.error();
    Result<std::shared_ptr<PdfRenderDoc>> render = open_pdf_for_render(share_bytes(std::move(*x4)));
    if (!render) return reword(render.error(), "透明な部分を画像にできませんでした");
    // `scale` is pixels per point; `m` is the distance from the media box's edge to the trim's
    // corner, added because areas are measured from the trim.
    const double scale = kFlattenDpi / 72.0, m = kMarkMargin;
    for (std::size_t p = 0; p < areas.size(); ++p) {
        // Rendering is the costly step, so a page without areas is skipped.
        if (areas[p].empty()) continue;
        Result<RenderedPage> shown = render_pdf_page(**render, static_cast<std::uint32_t>(p), float(scale));
        if (!shown) return reword(shown.error(), "透明な部分を画像にできませんでした");
        const double media_h = doc.pages[p].h + 2 * m;
        for (const R& a : areas[p]) {
            // Edges move outward to whole pixels and stay within the rendering. At 4 pixels a
            // point, a span from 10.3 to 20.3 points is 41.2 to 81.2 and becomes pixels 41 to 82.
            const int px0 = std::clamp(int(std::floor((m + a.x) * scale)), 0, shown->width);
            const int py0 = std::clamp(int(std::floor((m + a.y) * scale)), 0, shown->height);
            const int px1 = std::clamp(int(std::ceil((m + a.x + a.w) * scale)), 0, shown->width);
            const int py1 = std::clamp(int(std::ceil((m + a.y + a.h) * scale)), 0, shown->height);
            if (px1 <= px0 || py1 <= py0) continue;
            const std::size_t w = std::size_t(px1 - px0), h = std::size_t(py1 - py0);
            std::vector<std::uint8_t> rgb(w * h * 3), cmyk(w * h * 4);
            for (std::size_t y = 0; y < h; ++y) {
                // Rows of the rendering hold four bytes a pixel; the loop below copies the first
                // three and leaves the alpha behind.
                const std::uint8_t* row = shown->rgba.data() + ((py0 + y) * std::size_t(shown->width) + px0) * 4;
                for (std::size_t x = 0; x < w; ++x) std::copy(row + x * 4, row + x * 4 + 3, rgb.data() + (y * w + x) * 3);
            }
            if (Status st = picture_cmyk(t, rgb.data(), cmyk.data(), w * h); !st) return st.error();
            QOH dict = QOH::newDictionary();
            dict.replaceKey("/Type", QOH::newName("/XObject"));
            dict.replaceKey("/Subtype", QOH::newName("/Image"));
            dict.replaceKey("/Width", QOH::newInteger(static_cast<long long>(w)));
            dict.replaceKey("/Height", QOH::newInteger(static_cast<long long>(h)));
            dict.replaceKey("/ColorSpace", QOH::newName("/DeviceCMYK"));
            dict.replaceKey("/BitsPerComponent", QOH::newInteger(8));
            const std::string packed = deflate_bytes(cmyk.data(), cmyk.size());
            QOH image = QOH::newStream(&pdf, packed);
            image.replaceDict(dict);
            image.replaceStreamData(packed, QOH::newName("/FlateDecode"), QOH::newNull());
            // Placed by the snapped pixel edges, not the area's own, so the cut-out lines up with
            // the rendering. Rows count downwards and PDF upwards: with a media height of 900, a
            // bottom edge at pixel 400 and 4 pixels a point, y is 900 - 100 = 800.
            out[p].push_back({pdf.makeIndirectObject(image), px0 / scale, media_h - py1 / scale, w / scale, h / scale});
        }
    }
    return out;
}

// The whole sequence: refuse documents drawn over a PDF, make the converter, find the translucent
// areas, build the print objects, flatten, convert each page, declare, serialize. Flattened
// pictures are made in the same object store, so it has to exist before them.
Result<ByteVec> build(const Document& doc, const FontRegistry& fonts, const X1aOptions& options) {
    // Every export sees a group as its children, each an object of the page.
    if (has_groups(doc)) return build(flattened(doc), fonts, options);
    if (doc.base_pdf && *doc.base_pdf) return make_error(ErrorKind::Unsupported, kWriteOver);
    for (const Page& p : doc.pages)
        if (std::holds_alternative<BgPdfPage>(p.bg)) return make_error(ErrorKind::Unsupported, kWriteOver);

    // Vector colours, pictures and flattened areas go through this one converter, so they agree
    // with the profile declared as the output intent.
    Result<CmykConverter> converter =
        make_cmyk_converter(options.profile ? ByteSpan(options.profile->bytes) : cmyk_output_profile());
    if (!converter) return converter.error();
    const std::vector<std::vector<R>> areas = translucent_areas(doc);
    const bool any = std::any_of(areas.begin(), areas.end(), [](const auto& a) { return !a.empty(); });
    Result<std::shared_ptr<QPDF>> print = build_print_objects(any ? without_translucent(doc) : doc, fonts, options.print);
    if (!print) return print.error();
    QPDF& pdf = **print;
    std::vector<std::vector<FlatImage>> flat(doc.pages.size());
    if (any) {
        // Gets the full document, while the objects above were built from the reduced one.
        Result<std::vector<std::vector<FlatImage>>> made = flatten(pdf, doc, fonts, options, **converter, areas);
        if (!made) {
            // Without a renderer the areas cannot be made: say where they are.
            auto where = first_translucent(doc);
            // The user is told which object is in the way instead of how rendering failed. An id
            // of 0 stands for the page's background and is left out of the text.
            Error e = where ? translucent_error(where->first, where->second ? std::optional(where->second) : std::nullopt)
                            : made.error();
            // The renderer's own message is kept as the cause, so the reason for the failure is
            // not lost.
            e.cause = made.error().text + (made.error().cause.empty() ? "" : ": " + made.error().cause);
            return e;
        }
        flat = std::move(*made);
    }
    std::set<QPDFObjGen> images_done;
    const std::vector<QOH> pages = pdf.getAllPages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (Status st = convert_page(pdf, pages[i], i, **converter, options.black_as_k, images_done,
                                     i < flat.size() ? flat[i] : std::vector<FlatImage>{});
            !st)
            return st.error();
    if (Status st = declare_x1a(pdf, options); !st) return st.error();
    // X-1a rests on PDF 1.3, which knows neither cross-reference streams nor object streams, so a
    // plain table is written; the format also forbids encryption.
    return serialize_pdf(pdf, PdfOutputForm{"1.3", 0, false, false});
}

}  // namespace

// Neutral means three exactly equal components: 0.5, 0.5, 0.5 goes to k_only with 0.5, while 0.5,
// 0.5, 0.51 goes through the profile. Only the neutral route clamps here.
Cmyk x1a_colour(const CmykTransforms& t, float r, float g, float b, bool k_only_neutrals) {
    if (k_only_neutrals && r == g && g == b) return k_only(std::clamp(r, 0.0f, 1.0f));
    return vector_cmyk(t, r, g, b);
}

// The one test of what needs flattening, shared by the area search, the reduced document and the
// error report. `alphas` is the caller's cache of picture answers and should be kept across calls.
bool x1a_translucent(const Document& doc, const Obj& o, std::map<std::string, bool>& alphas) {
    if (const auto* tb = std::get_if<TextBox>(&o.kind))
        return translucent(tb->color) || translucent(tb->fill) || translucent(tb->stroke) ||
               (tb->shadow && translucent(tb->shadow->color)) ||
               std::any_of(tb->outline.begin(), tb->outline.end(), [](const TextOutline& o) { return translucent(o.color); });
    if (const auto* s = std::get_if<Shape>(&o.kind))
        return translucent(s->fill) || translucent(s->stroke) || (s->shadow && translucent(s->shadow->color));
    if (const auto* l = std::get_if<Line>(&o.kind)) return translucent(l->stroke.color);
    // The cheap tests stand first, so the pixels are decoded only when opacity and shadow leave
    // the question open. An opacity that rounds to the byte 255 counts as opaque.
    if (const auto* pic = std::get_if<Picture>(&o.kind))
        return opacity_byte(pic->opacity) != 255 || (pic->shadow && translucent(pic->shadow->color)) ||
               picture_has_alpha(doc, pic->image, alphas);
    // Other kinds count as opaque, a group included; callers therefore flatten groups into their
    // children beforehand.
    return false;
}

// The first page with something translucent, counted from 0, and the object's id. The background
// is looked at before the objects and is reported with id 0; hidden objects are passed over, as
// they are not printed.
std::optional<std::pair<std::size_t, std::uint64_t>> first_translucent(const Document& doc) {
    if (has_groups(doc)) return first_translucent(flattened(doc));
    std::map<std::string, bool> alphas;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        const Page& page = doc.pages[p];
        if (const auto* bg = std::get_if<BgColor>(&page.bg); bg && translucent(bg->color))
            return std::pair{p, std::uint64_t{0}};
        for (const Obj& o : page.objs)
            if (!o.hidden && x1a_translucent(doc, o, alphas)) return std::pair{p, o.id};
    }
    return std::nullopt;
}

Result<ByteVec> build_x1a_pdf_bytes(const Document& doc, const FontRegistry& fonts, const X1aOptions& options) {
    // The object layer reports trouble by throwing; nothing may escape.
    try {
        // Hidden objects are never printed.
        if (std::optional<Document> shown = without_hidden(doc)) return build(*shown, fonts, options);
        return build(doc, fonts, options);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, from which it derives; otherwise running out of memory
        // would be reported as an internal error.
        return make_error(ErrorKind::TooLarge, "PDFの生成に失敗しました", "out of memory");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "PDFの生成に失敗しました", e.what());
    }
}

Status export_x1a_pdf(const Document& doc, const std::filesystem::path& path, const FontRegistry& fonts,
                      const X1aOptions& options) {
    // The PDF is complete in memory before the path is touched, so a failed conversion leaves an
    // existing file at that path as it was.
    Result<ByteVec> bytes = build_x1a_pdf_bytes(doc, fonts, options);
    if (!bytes) return bytes.error();
    if (Status st = write_file_atomic(path, *bytes); !st)
        return reword_save_failure(st.error(), "PDFファイルを書き込めませんでした");
    return {};
}

}  // namespace hm
