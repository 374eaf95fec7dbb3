// Direct extraction: text runs and PNG/JPEG files picked out of the raw bytes
// of every compound-file stream, without reading Publisher's own records.
#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "base/paths.h"
#include "model/json.h"
#include "picture/picture.h"
#include "platform/files.h"
#include "pub_import/reader/reader.h"
#include "pub_import/reader/revenge_input.h"
#include "pub_import/pub_import_detail.h"

namespace hm {

namespace fs = std::filesystem;

namespace pub_detail {

namespace {

const char* const FAILED = DIRECT_FAILED;
const char* const EXTRACTED =
    "LibreOfficeが見つからなかったため、簡易パーサーでテキストと画像を抽出してインポートしました。";

// Streams larger than this are skipped, and so are those that declare more
// than the file could hold (see scan_bytes); files larger are refused.
constexpr std::uint64_t MAX_STREAM = std::uint64_t(1) << 30;

constexpr float MARGIN = 40.0f;
constexpr float BOTTOM = 801.8898f;  // page height less the margin
constexpr float PICTURE_W = 200.0f;
constexpr float PICTURE_GAP = 15.0f;
constexpr float TEXT_W = 515.27563f;  // page width less both margins
constexpr float TEXT_H = 35.0f;
constexpr float TEXT_STEP = 45.0f;

bool is_text_unit(std::uint32_t u) {
    return u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) || (u >= 0x3000 && u <= 0x9FFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

bool is_text_byte(std::uint8_t b) { return b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x7E); }

bool is_good(char32_t c) {
    if (c >= 0x3040 && c <= 0x9FFF) return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    int8_t cat = u_charType(static_cast<UChar32>(c));
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

// Texts are kept distinct and only the first few are laid out, so once that
// many are held the rest can be dropped without changing the result.
void add_text(const std::u32string& run, Findings& found) {
    if (found.texts.size() >= found.text_limit) return;
    std::u32string t = trim_white_space(run);
    if (t.empty() || is_noise(t)) return;
    if (std::find(found.texts.begin(), found.texts.end(), t) != found.texts.end()) return;
    found.texts.push_back(std::move(t));
}

// A run of text characters, kept up to what one text box may hold (a
// document with more would not open again); the rest of a longer run is
// passed over, so a stream of one character costs no more than its bytes.
struct Run {
    std::u32string text;
    std::size_t bytes = 0;  // of text, as UTF-8

    void push(char32_t c) {
        const std::size_t n = utf8_length(c);
        if (bytes + n > MAX_TEXT_BYTES) return;
        text.push_back(c);
        bytes += n;
    }
    void clear() {
        text.clear();
        bytes = 0;
    }
};

// An 8-bit name ("Quill96", "CHNKINK") read two bytes at a time turns into
// kanji whose two bytes are both ASCII letters or digits. Kana and the CJK
// punctuation (U+30xx) are left out: their high byte is the digit 0.
bool is_alnum_byte(std::uint32_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
bool is_ascii_pair(std::uint32_t u) {
    return u > 0x30FF && is_alnum_byte(u & 0xFF) && is_alnum_byte(u >> 8);
}

void utf16_pass(const ByteVec& b, Findings& found) {
    Run run;
    std::size_t pairs = 0;  // units of the run read from ASCII pairs
    auto end_run = [&] {
        // All such kanji but for one unit (the name's neighbour read with it):
        // a name, not text. Real kanji are such a pair about one in ten.
        const bool name = pairs >= 2 && pairs + 1 >= run.text.size();
        if (run.text.size() > 2 && !name) add_text(run.text, found);
        run.clear();
        pairs = 0;
    };
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        std::uint32_t u = b[i] | (std::uint32_t(b[i + 1]) << 8);
        if (is_text_unit(u)) {
            run.push(static_cast<char32_t>(u));
            if (is_ascii_pair(u)) ++pairs;
        } else {
            end_run();
        }
    }
    // A run still open at the end of the stream is dropped.
}

void ascii_pass(const ByteVec& b, Findings& found) {
    Run run;
    for (std::uint8_t c : b) {
        if (is_text_byte(c)) {
            run.push(c);
        } else {
            if (run.text.size() > 3) add_text(run.text, found);
            run.clear();
        }
    }
}

void add_image(const ByteVec& b, std::size_t from, std::size_t to, Findings& found) {
    if (found.images.size() < MAX_PICTURES) found.images.emplace_back(b.begin() + from, b.begin() + to);
}

// Signed positions keep the bounds below readable for short streams. Once an
// end-marker search fails, every later one covers a sub-range of it and fails
// too, so the pass stops there; this keeps the scans linear.
void png_pass(const ByteVec& b, Findings& found) {
    static const std::uint8_t SIG[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static const std::uint8_t IEND[4] = {'I', 'E', 'N', 'D'};
    const std::int64_t len = static_cast<std::int64_t>(b.size());
    std::int64_t j = 0;
    while (j + 8 <= len && found.images.size() < MAX_PICTURES) {
        if (std::memcmp(&b[j], SIG, 8) == 0 && j + 8 < len - 4) {
            // "IEND" may begin at most at len - 5.
            auto first = b.begin() + (j + 8), last = b.begin() + (len - 1);
            auto it = std::search(first, last, IEND, IEND + 4);
            if (it == last) return;
            std::int64_t p = it - b.begin();
            add_image(b, j, std::min(p + 8, len), found);
            j = p + 8;
        } else {
            ++j;
        }
    }
}

void jpeg_pass(const ByteVec& b, Findings& found) {
    static const std::uint8_t EOI[2] = {0xFF, 0xD9};
    const std::int64_t len = static_cast<std::int64_t>(b.size());
    std::int64_t k = 0;
    while (k + 3 <= len && found.images.size() < MAX_PICTURES) {
        if (b[k] == 0xFF && b[k + 1] == 0xD8 && b[k + 2] == 0xFF && k + 3 < len - 2) {
            // FF D9 may begin at most at len - 3: one in the last two bytes is not an end.
            auto first = b.begin() + (k + 3), last = b.begin() + (len - 1);
            auto it = std::search(first, last, EOI, EOI + 2);
            if (it == last) return;
            std::int64_t q = it - b.begin();
            if (q + 2 - k > 100) add_image(b, k, q + 2, found);
            k = q + 2;
        } else {
            ++k;
        }
    }
}

// Pixel width and height when the bytes decode as a picture.
bool decode_size(const ByteVec& bytes, int& w, int& h) {
    Result<DecodedPicture> px = decode_picture(bytes);
    if (!px) return false;
    w = px->width;
    h = px->height;
    return true;
}

// Every stream of the compound file, in librevenge's order: a storage's
// streams right after it.
Result<Findings> scan_bytes(ByteSpan bytes, std::size_t text_limit) {
    Result<OleListing> ole = list_ole_file(bytes);
    if (!ole) {
        // With the signature it is a compound file, cut short or damaged.
        if (ole.error().kind == ErrorKind::Unsupported)
            return not_publisher(ErrorKind::Unsupported, "CFB形式のファイルではありません");
        return not_publisher(ErrorKind::Damaged, "ファイルが壊れているか、途中で切れています", ole.error().cause);
    }
    // Every Publisher file keeps its document in a stream named Contents at
    // the top; another compound file (a Word or Excel file, say) is no
    // Publisher file, and its streams would only give noise.
    if (!ole->has_contents)
        return not_publisher(ErrorKind::Unsupported, "Contents ストリームがありません",
                             "a compound file without a Contents stream");
    // A stream declaring more than the file could hold (several may share
    // sectors, never this much) is skipped.
    const std::uint64_t limit = std::min<std::uint64_t>(MAX_STREAM, std::uint64_t{bytes.size()} * 2 + (1u << 20));
    Findings found;
    found.text_limit = text_limit;
    for (const CompoundStream& s : ole->streams)
        if (std::optional<ByteVec> b = read_ole_stream(*ole, s, limit)) scan_stream(*b, found);
    return found;
}

}  // namespace

Result<Findings> scan_publisher(const fs::path& pub, std::size_t text_limit) {
    // Only regular files: a folder, a pipe or a device could block or never end.
    std::error_code ec;
    auto status = fs::status(pub, ec);
    if (!ec && fs::exists(status) && !fs::is_regular_file(status))
        return make_error(ErrorKind::Unreadable, FAILED, "ファイルを開けませんでした: " + std::generic_category().message(
                                      fs::is_directory(status) ? EISDIR : EINVAL));
    if (!ec && fs::exists(status) && fs::is_regular_file(status)) {
        auto size = fs::file_size(pub, ec);
        if (!ec && size > MAX_STREAM) return make_error(ErrorKind::TooLarge, FAILED, "ファイルが大きすぎます");
    }
    auto bytes = read_file(pub);
    if (!bytes) {
        if (!fs::exists(pub, ec)) return not_publisher(ErrorKind::NotFound, "ファイルが見つかりません");
        return make_error(ErrorKind::Unreadable, FAILED, "ファイルを開けませんでした: " + bytes.error().text);
    }
    return scan_bytes(*bytes, text_limit);
}

Result<Findings> scan_publisher_bytes(ByteSpan bytes, std::size_t text_limit) { return scan_bytes(bytes, text_limit); }

std::u32string trim_white_space(const std::u32string& s) {
    auto ws = [](char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; };
    std::size_t a = 0, z = s.size();
    while (a < z && ws(s[a])) ++a;
    while (z > a && ws(s[z - 1])) --z;
    return s.substr(a, z - a);
}

bool is_noise(const std::u32string& s) {
    static const char32_t* const NAMES[] = {U"Arial",      U"Calibri",       U"Courier",        U"Standard",
                                            U"Root Entry", U"MS Sans Serif", U"Times New Roman"};
    for (const char32_t* n : NAMES)
        if (s == n) return true;
    // The names of the file's own structures: its text stream's class and
    // the four-letter chunk names of its contents index.
    if (s.rfind(U"Quill", 0) == 0 && s.find(U"Class") != std::u32string::npos) return true;
    static const char32_t* const CHUNKS[] = {U"CHNKINK", U"STSH", U"FDPC", U"FDPP", U"SYID", U"SGP",  U"PLC",
                                             U"FONT",    U"TCD",  U"TOKN", U"STRS", U"PL",   U"TEXT", U"CONTENTS",
                                             U"INK",     U"BTEP", U"BTEC", U"MCLD"};
    for (const char32_t* n : CHUNKS)
        if (s.rfind(n, 0) == 0 && s.size() <= std::char_traits<char32_t>::length(n) + 2) return true;
    // The program's own name in the file's class stream.
    if (s.rfind(U"Microsoft Publisher", 0) == 0 || s.rfind(U"MSPublisher", 0) == 0) return true;
    std::size_t good = std::count_if(s.begin(), s.end(), is_good);
    return 2 * good < s.size();
}

void scan_stream(const ByteVec& bytes, Findings& found) {
    utf16_pass(bytes, found);
    ascii_pass(bytes, found);
    png_pass(bytes, found);
    jpeg_pass(bytes, found);
}

Document layout_findings(const Findings& found, const std::string& title) {
    Document doc = new_document();
    doc.title = title;
    doc.pages.assign(1, Page{A4_W, A4_H, BgWhite{}, {}});

    float y = MARGIN;
    std::size_t pictures = std::min(found.images.size(), MAX_PICTURES);
    for (std::size_t i = 0; i < pictures; ++i) {
        int pw = 0, ph = 0;
        if (!decode_size(found.images[i], pw, ph)) continue;
        float h = std::min(static_cast<float>(ph) / static_cast<float>(pw) * PICTURE_W, PICTURE_W);
        if (y + h > BOTTOM) break;
        std::string key = add_image(doc, found.images[i]);
        Obj obj;
        obj.id = allocate_id(doc);
        obj.rect = R{MARGIN, y, PICTURE_W, h};
        obj.kind = Picture{key, 1.0f};
        doc.pages[0].objs.push_back(std::move(obj));
        y = y + h + PICTURE_GAP;
    }

    std::size_t texts = std::min(found.texts.size(), MAX_TEXTS);
    for (std::size_t i = 0; i < texts; ++i) {
        if (y + TEXT_H > BOTTOM) break;
        TextBox box;
        box.text = encode_utf8(paragraphs_with_line_feeds(found.texts[i]));
        box.size = 16.0f;
        Obj obj;
        obj.id = allocate_id(doc);
        obj.rect = R{MARGIN, y, TEXT_W, TEXT_H};
        obj.kind = std::move(box);
        doc.pages[0].objs.push_back(std::move(obj));
        y = y + TEXT_STEP;
    }
    return doc;
}

std::u32string paragraphs_with_line_feeds(const std::u32string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U'\r') {
            out.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == U'\n') {
            continue;  // CR LF: the LF follows
        } else {
            out.push_back(U'\n');
        }
    }
    return out;
}

}  // namespace pub_detail

Result<ImportResult> read_publisher_direct(const fs::path& pub) {
    using namespace pub_detail;
    return without_throwing([&]() -> Result<ImportResult> {
        auto found = scan_publisher(pub);
        if (!found) return found.error();
        Document doc = layout_findings(*found, title_from_path(pub).value_or("Publisher文書"));
        return ImportResult{std::move(doc), EXTRACTED};
    });
}

}  // namespace hm
