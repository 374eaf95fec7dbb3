// Publisher files as editable documents: libmspub reads the file and our
// painter turns its drawing calls into pages, text boxes, shapes and pictures.
#include <libmspub/libmspub.h>

#include <new>
#include <system_error>

#include "base/paths.h"
#include "fonts/fonts.h"
#include "platform/files.h"
#include "pub_import/reader/editable_painter.h"
#include "pub_import/reader/reader.h"
#include "pub_import/pub_import_detail.h"
#include "pub_import/reader/revenge_input.h"

namespace hm {

namespace fs = std::filesystem;

namespace pub_detail {

namespace {

const char* const NOT_A_FILE = "ファイルを開けませんでした";
const char* const TOO_LARGE = "ファイルが大きすぎるため読み込めませんでした";
const char* const TOO_MANY = "ページや図形が多すぎるため読み込めませんでした";
const char* const OLD_VERSION = "このPublisherファイルは編集可能な形式では読み込めません（未対応の版です）";
const char* const NOT_READ =
    "このPublisherファイルは編集可能な形式では読み込めませんでした（未対応の内容か、ファイルが壊れています）";

// Publisher files are a few megabytes; this leaves room for picture-heavy
// ones while keeping a hostile file from filling memory.
constexpr std::uintmax_t MAX_FILE = std::uintmax_t(256) << 20;

}  // namespace

// The bracket opened in the first string is closed only by the return, so anything added to the
// message has to go in before that. Skipped counts show up only when above zero.
std::string editable_message(const EditableCounts& n) {
    std::string s = "Publisherファイルを編集可能な形式で読み込みました（テキスト " + std::to_string(n.texts) + "、図形 " +
                    std::to_string(n.shapes) + "、画像 " + std::to_string(n.pictures);
    std::string left;
    if (n.skipped_shapes) left += "読み込めなかった図形 " + std::to_string(n.skipped_shapes);
    // The separator is needed only when both kinds were skipped; with pictures alone the list
    // starts straight with them.
    if (n.skipped_pictures) {
        if (!left.empty()) left += "、";
        left += "読み込めなかった画像 " + std::to_string(n.skipped_pictures);
    }
    if (!left.empty()) s += "。" + left;
    return s + "）";
}

// Fills the painter as the parser runs, so after an error it may hold some of the pages. Callers
// must drop the document unless the status is good.
Status parse_publisher(SharedBytes bytes, EditablePainter& painter) {
    auto ole = read_ole_file(std::move(bytes));
    if (!ole) return ole.error();
    auto file = std::make_shared<const OleFile>(std::move(*ole));
    MemoryInput input(file->bytes, file);
    if (!libmspub::MSPUBDocument::isSupported(&input)) return make_error(ErrorKind::Unsupported, OLD_VERSION);
    // The support check reads from the same input and can leave it anywhere, while parsing has to
    // begin at the first byte.
    input.seek(0, librevenge::RVNG_SEEK_SET);
    bool parsed = false;
    try {
        parsed = libmspub::MSPUBDocument::parse(&input, &painter);
    } catch (...) {
        // libmspub's own failures and our limit both end up here or in a
        // false return; the painter knows which.
        parsed = false;
    }
    // This test comes first because a stop at a limit also leaves parsed false, and would
    // otherwise be reported as unsupported content.
    if (painter.exceeded()) return make_error(ErrorKind::TooLarge, TOO_MANY);
    // A parse that reports success without a single page counts as a failure too.
    if (!parsed || painter.document().pages.empty()) return make_error(ErrorKind::Unsupported, NOT_READ);
    return {};
}

Result<ImportResult> read_editable(SharedBytes bytes, const std::string& title, const FontRegistry& fonts,
                                   const EditableLimits& limits) {
    EditablePainter painter(fonts, limits);
    if (Status st = parse_publisher(std::move(bytes), painter); !st) return st.error();
    Document& doc = painter.document();
    doc.title = title;
    // The counts live in the painter, apart from the document that is moved out on the next line.
    std::string message = editable_message(painter.counts());
    return ImportResult{std::move(doc), std::move(message)};
}

}  // namespace pub_detail

Result<ImportResult> read_publisher_editable(const fs::path& pub) {
    using namespace pub_detail;
    return without_throwing([&]() -> Result<ImportResult> {
        std::error_code ec;
        auto status = fs::status(pub, ec);
        // A folder or device is turned away here. A missing path passes on to read_file, whose
        // error is then reworded.
        if (!ec && fs::exists(status) && !fs::is_regular_file(status)) return make_error(ErrorKind::Unreadable, NOT_A_FILE);
        if (!ec && fs::exists(status)) {
            auto size = fs::file_size(pub, ec);
            // Checked before reading, so an oversized file is never loaded just to be refused.
            if (!ec && size > MAX_FILE) return make_error(ErrorKind::TooLarge, TOO_LARGE);
        }
        auto bytes = read_file(pub);
        if (!bytes) return reword(bytes.error(), NOT_A_FILE);
        // Checked again on the bytes in hand, since the size query may have failed or the file may
        // have grown in between.
        if (bytes->size() > MAX_FILE) return make_error(ErrorKind::TooLarge, TOO_LARGE);
        return read_editable(share_bytes(std::move(*bytes)), title_from_path(pub).value_or("Publisher文書"),
                             font_registry(), EditableLimits{});
    });
}

}  // namespace hm
