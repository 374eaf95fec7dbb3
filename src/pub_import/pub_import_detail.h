// Inner pieces of the Publisher importer, open to tests: the stream scanner
// and the conversion with the converter's locations as a parameter.
#pragma once

#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "base/bytes.h"
#include "base/error.h"
#include "base/utf8.h"
#include "pub_import/pub_import.h"

namespace hm::pub_detail {

// Runs one import with nothing thrown out of the module: a failed allocation
// becomes a TooLarge error, anything else an Internal one.
template <class Run>
Result<ImportResult> without_throwing(Run&& run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return make_error(ErrorKind::TooLarge, "メモリが足りないため読み込めませんでした");
    } catch (const std::exception& e) {
        return make_error(ErrorKind::Internal, "Publisherファイルの読み込み中に内部エラーが発生しました", e.what());
    } catch (...) {
        return make_error(ErrorKind::Internal, "Publisherファイルの読み込み中に内部エラーが発生しました");
    }
}

// ---- Direct extraction -----------------------------------------------------

// What the scan of the streams found so far. Only the first six picture
// candidates are ever used, so no more are kept.
inline constexpr std::size_t MAX_PICTURES = 6;
inline constexpr std::size_t MAX_TEXTS = 14;

struct Findings {
    std::vector<std::u32string> texts;  // distinct, trimmed, not noise, in discovery order
    std::vector<ByteVec> images;        // PNG and JPEG candidates, at most six
    std::size_t text_limit = MAX_TEXTS; // texts beyond this many are not kept
};

// The four passes over one stream's bytes: UTF-16 text, ASCII text, PNG, JPEG.
void scan_stream(const ByteVec& bytes, Findings& found);

// Every stream of the compound file, depth-first, through scan_stream. Fails
// as extract_publisher does.
Result<Findings> scan_publisher(const std::filesystem::path& pub, std::size_t text_limit = MAX_TEXTS);

// The same over a compound file already in memory (the bytes must outlive the call).
Result<Findings> scan_publisher_bytes(ByteSpan bytes, std::size_t text_limit = MAX_TEXTS);

// Strips characters with the Unicode White_Space property from both ends.
std::u32string trim_white_space(const std::u32string& s);

// Font and storage names, or text with fewer than half letters and digits.
bool is_noise(const std::u32string& s);


// Publisher ends paragraphs with CR; the text box wants line feeds, or the
// CRs would be drawn as missing glyphs. CR LF becomes one line feed.
std::u32string paragraphs_with_line_feeds(const std::u32string& text);

// The single A4 page laid out from the findings (duplicates already removed).
Document layout_findings(const Findings& found, const std::string& title);

// ---- What the file is --------------------------------------------------------

// The failure of reading a Publisher file ourselves. Its cause says why, in
// words for the user first ("JPEG画像です", "ファイルが見つかりません"), then
// after ": " any detail for logs.
inline constexpr const char* DIRECT_FAILED = "自前パーサーでの.pub解析に失敗しました";

// A file that is no Publisher file, with what it is as the cause.
inline Error not_publisher(ErrorKind kind, const std::string& what, const std::string& detail = {}) {
    return make_error(kind, DIRECT_FAILED, detail.empty() ? what : what + ": " + detail);
}

// Publisher files are OLE compound files with a Contents stream at the top:
// anything else (a ZIP, a picture, a PDF, a Word or Excel file) is refused
// before LibreOffice or a parser sees it, saying what it looks like, and so
// is a file that is not there. A file that cannot be read, or whose directory
// cannot, passes: the next step says so.
Status check_compound_file(const std::filesystem::path& pub);

// The names of the streams and storages at the top of a compound file, or
// nullopt when it is none or its directory cannot be read.
std::optional<std::vector<std::string>> compound_top_names(const std::filesystem::path& file);

struct CompoundStream {
    std::string name;    // storages joined with '/', named as librevenge lists them
    std::uint64_t size;  // as the directory declares it
    bool property_set;   // its name begins with 0x05 (summary information)
};

// Every stream of a compound file in memory, depth-first, siblings in the
// order of their directory tree (a storage's streams where it stands). Fails (Damaged) when it is none,
// its directory cannot be read, or its allocation table lies outside it.
Result<std::vector<CompoundStream>> compound_streams(ByteSpan bytes);

// ---- Conversion through LibreOffice ---------------------------------------

// What a child program printed into its log, as one line of at most a few
// hundred bytes, for a failure's cause.
std::string program_output(const std::filesystem::path& log);

// Where LibreOffice is looked for on this platform, in order (not checked).
std::vector<std::filesystem::path> libreoffice_locations();

// "file:///..." for a local absolute path, with reserved bytes percent-encoded.
std::string file_url(const std::filesystem::path& absolute);

// Converts with the given converter; fails with the step's description.
Result<Document> convert_with(const std::filesystem::path& soffice, const std::filesystem::path& pub);

// import_publisher with the converter's locations given: the first that exists
// converts; without one, or when the conversion fails, the direct extraction.
Result<ImportResult> import_publisher_with(const std::filesystem::path& pub,
                                           const std::vector<std::filesystem::path>& locations);

}  // namespace hm::pub_detail
