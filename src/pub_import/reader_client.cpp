// extract_publisher and import_publisher_editable run the parsers in
// hanamori-pub-reader: librevenge and libmspub read hostile bytes, and a crash or
// runaway allocation there ends that process, not the editor with the
// user's unsaved work. The programs also start without those libraries.
#include "pub_import/reader_client.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "base/paths.h"
#include "model/package.h"
#include "platform/exe_path.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "pub_import/pub_import_detail.h"

namespace hm {

namespace fs = std::filesystem;

namespace pub_reader {

namespace {

#ifdef _WIN32
// The name differs only in its suffix; reader_locations joins it to each folder, so this is the
// one place that holds it.
const char* const READER_NAME = "hanamori-pub-reader.exe";
#else
const char* const READER_NAME = "hanamori-pub-reader";
#endif

// More than any message or cause of ours; a longer file is not our reader's.
constexpr std::size_t MAX_RESULT = 64 * 1024;

// Each break becomes one space, because take_result finds the fields by line number and a break
// inside the text would push the cause down a line.
std::string one_line(std::string s) {
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return s;
}

// Starts with one empty string, so empty input gives one empty line, and a final line break adds
// an empty string at the end: "ok\nhi\n" gives "ok", "hi" and "".
std::vector<std::string> lines_of(const ByteVec& bytes) {
    std::vector<std::string> out(1);
    for (std::uint8_t b : bytes) {
        if (b == '\n') out.emplace_back();
        else out.back().push_back(static_cast<char>(b));
    }
    return out;
}

Error internal(std::string cause) { return make_error(ErrorKind::Internal, INTERNAL_TEXT, std::move(cause)); }

// The reader's answer from its folder.
Result<ImportResult> take_result(const fs::path& dir) {
    Result<ByteVec> bytes = read_file(dir / RESULT_FILE);
    if (!bytes) return internal("no result: " + bytes.error().text);
    if (bytes->size() > MAX_RESULT) return internal("result too long");
    const std::vector<std::string> lines = lines_of(*bytes);
    // The package is opened only after an "ok", and the message line may be empty but has to be
    // there.
    if (lines.size() >= 2 && lines[0] == "ok") {
        Result<Document> doc = load_package(dir / DOCUMENT_FILE);
        if (!doc) return reword(doc.error(), INTERNAL_TEXT);
        return ImportResult{std::move(*doc), lines[1]};
    }
    if (lines.size() >= 4 && lines[0] == "error") {
        // Stays -1 when stoi throws on text that is no number or does not fit an int, and the
        // range check below then refuses it.
        int kind = -1;
        try {
            kind = std::stoi(lines[1]);
        } catch (const std::exception&) {
        }
        // The cast to ErrorKind is reached only by numbers from 0 to LAST_ERROR_KIND, so that
        // constant has to follow the enum when kinds are added.
        if (kind < 0 || kind > static_cast<int>(LAST_ERROR_KIND)) return internal("bad result: " + lines[1]);
        return make_error(static_cast<ErrorKind>(kind), lines[2], lines[3]);
    }
    return internal("bad result");
}

}  // namespace

std::vector<fs::path> reader_locations() {
    std::vector<fs::path> out;
    if (auto dir = executable_dir()) out.push_back(*dir / READER_NAME);
    if (auto lib = private_lib_dir()) out.push_back(*lib / READER_NAME);
    return out;
}

// The writing side of take_result; field order and line count must change in both together. Kind 3
// with the text "a\nb" and no cause gives "error\n3\na b\n\n", which still splits into the four
// lines the other side asks for.
ByteVec result_bytes(const Result<ImportResult>& read) {
    std::string text;
    if (read) {
        text = "ok\n" + one_line(read->message) + "\n";
    } else {
        const Error& e = read.error();
        text = "error\n" + std::to_string(static_cast<int>(e.kind)) + "\n" + one_line(e.text) + "\n" +
               one_line(e.cause) + "\n";
    }
    return ByteVec(text.begin(), text.end());
}

// One private folder per run holds the log, the result file and the package. The exit code is
// looked at before the result file, so what a failed reader left there is not used.
Result<ImportResult> run_reader(const fs::path& reader, std::string_view mode, const fs::path& pub,
                                std::chrono::milliseconds time_limit) {
    auto made = make_private_temp_dir("hmly_pub_");
    if (!made) return reword(made.error(), INTERNAL_TEXT);
    const fs::path dir = *made;
    std::error_code ec;
    // An absolute path means the same file whatever folder the reader works in; if it cannot be
    // made, the path goes over as it was given.
    fs::path input = fs::absolute(pub, ec);
    if (ec) input = pub;

    // The folder goes whatever the reader did.
    auto answer = [&]() -> Result<ImportResult> {
        // The returns in here leave only the lambda, so remove_tree below still runs after each of
        // them. take_result has to stay inside, since it reads from that folder.
        const fs::path log = dir / "reader.log";
        Result<int> code =
            run_process(reader, {std::string(mode), path_text(input), path_text(dir)}, log, time_limit);
        if (!code) {
            // Besides not starting, run_process fails only when the time
            // limit runs out (which it reports as TooLarge or TimedOut).
            const ErrorKind kind = code.error().kind;
            if (kind != ErrorKind::TooLarge && kind != ErrorKind::TimedOut) return reword(code.error(), INTERNAL_TEXT);
            // Both kinds mean the time ran out, so callers get the single kind TimedOut for it.
            Error e = reword(code.error(), TOO_LONG_TEXT);
            e.kind = ErrorKind::TimedOut;
            return e;
        }
        if (*code != 0) {
            // What the reader printed goes into the cause only, after the exit code; the user's
            // text stays the general one.
            const std::string said = pub_detail::program_output(log);
            return internal("the reader ended with " + std::to_string(*code) + (said.empty() ? "" : ": " + said));
        }
        return take_result(dir);
    };
    Result<ImportResult> out = answer();
    remove_tree(dir);
    return out;
}

}  // namespace pub_reader

namespace {

Result<ImportResult> read_in_reader(std::string_view mode, const fs::path& pub) {
    // Comes before the search, so a file that fails this check is reported as such even where no
    // reader is installed, and no process is started for it.
    if (Status st = pub_detail::check_compound_file(pub); !st) return st.error();
    for (const fs::path& reader : pub_reader::reader_locations()) {
        std::error_code ec;
        // The first regular file decides: its result is returned even when it is an error, and the
        // later location is not tried. The error_code overload makes a path that cannot be queried
        // count as not found.
        if (fs::is_regular_file(reader, ec)) return pub_reader::run_reader(reader, mode, pub);
    }
    return make_error(ErrorKind::NotFound, "Publisherファイルを読み込むプログラム (hanamori-pub-reader) が見つかりませんでした",
                      "looked beside the program and in its library folder");
}

}  // namespace

Result<ImportResult> extract_publisher(const fs::path& pub) {
    return pub_detail::without_throwing([&] { return read_in_reader("--direct", pub); });
}

Result<ImportResult> extract_publisher_only(const fs::path& pub) {
    Result<ImportResult> out = extract_publisher(pub);
    if (!out) return out;
    // Only the message changes, and only if one of the LibreOffice candidates exists; otherwise
    // the reader's own message stays.
    for (const fs::path& soffice : pub_detail::libreoffice_locations()) {
        std::error_code ec;
        if (fs::exists(soffice, ec)) {
            out->message = "簡易パーサーでテキストと画像を抽出してインポートしました。";
            break;
        }
    }
    return out;
}

std::string import_failure_text(const Error& e) {
    if (e.text != pub_detail::DIRECT_FAILED || e.cause.empty()) return e.text;
    // The words for the user come first in the cause; a detail for logs
    // may follow after ": ".
    const std::string reason = e.cause.substr(0, e.cause.find(": "));
    // With the cause "no text: stream 4" the part in brackets is "no text"; with no ": " in it,
    // find gives npos and substr keeps the whole cause.
    return e.text + "（" + reason + "）";
}

Result<ImportResult> import_publisher_editable(const fs::path& pub) {
    return pub_detail::without_throwing([&] { return read_in_reader("--editable", pub); });
}

}  // namespace hm
