// Conversion through LibreOffice: the .pub becomes a PDF that opens as a
// write-over document. Any failure falls back to the direct extraction.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <system_error>

#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "base/paths.h"
#include "base/bytes.h"
#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"

namespace hm {

namespace fs = std::filesystem;

namespace pub_detail {

namespace {

const char* const CONVERTED = "LibreOffice を使って高精度にインポートしました。";
const char* const EXTRACTED_AFTER_FAILURE =
    "LibreOfficeでの変換に失敗したため、簡易パーサーでテキストと画像を抽出してインポートしました。";
const char* const EDITABLE_WITHOUT = "LibreOfficeが見つからなかったため、";
const char* const EDITABLE_AFTER_FAILURE = "LibreOfficeでの変換に失敗したため、";

// What a file that is no compound file looks like, from its first bytes.
std::string what_it_is(const std::string& head) {
    auto starts = [&](std::string_view sig) { return head.compare(0, sig.size(), sig) == 0; };
    if (head.empty()) return "空のファイルです";
    if (starts("PK\x03\x04") || starts("PK\x05\x06")) return "ZIP形式のファイルです";
    if (starts("\xFF\xD8\xFF")) return "JPEG画像です";
    if (starts("\x89PNG\r\n\x1A\n")) return "PNG画像です";
    if (starts("GIF8")) return "GIF画像です";
    if (starts("BM")) return "BMP画像です";
    if (starts("%PDF")) return "PDFです";
    return "複合ファイル形式ではありません";
}

#ifndef _WIN32
// Natural order, so "libreoffice24.2" sorts after "libreoffice7.6".
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
            while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
            std::string na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}
#endif

}  // namespace

std::string program_output(const fs::path& log) {
    constexpr std::size_t MAX_SAID = 512;
    std::ifstream in(log, std::ios::binary);
    std::string said(MAX_SAID, '\0');
    in.read(said.data(), static_cast<std::streamsize>(said.size()));
    said.resize(static_cast<std::size_t>(in.gcount()));
    for (char& c : said)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!said.empty() && said.back() == ' ') said.pop_back();
    return said;
}

std::vector<fs::path> libreoffice_locations() {
#ifdef _WIN32
    return {fs::path(L"C:\\Program Files\\LibreOffice\\program\\soffice.exe"),
            fs::path(L"C:\\Program Files (x86)\\LibreOffice\\program\\soffice.exe")};
#else
    // Debian's packages, then The Document Foundation's own packages under
    // /opt (newest version first), then the launcher link. PATH is not searched.
    std::vector<fs::path> out{"/usr/lib/libreoffice/program/soffice"};
    std::vector<std::string> opt;
    std::error_code ec;
    for (fs::directory_iterator it("/opt", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("libreoffice", 0) == 0) opt.push_back(name);
    }
    std::sort(opt.begin(), opt.end(), [](const auto& a, const auto& b) { return natural_less(b, a); });
    for (const auto& name : opt) out.push_back(fs::path("/opt") / name / "program" / "soffice");
    out.emplace_back("/usr/bin/soffice");
    return out;
#endif
}

std::string file_url(const fs::path& absolute) {
#ifdef _WIN32
    auto u8 = absolute.generic_u8string();
    std::string path(u8.begin(), u8.end());
#else
    std::string path = absolute.string();
#endif
    std::string out = "file://";
    if (path.empty() || path[0] != '/') out += '/';  // "C:/..." becomes "file:///C:/..."
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            append_hex(out, c, 2, true);
        }
    }
    return out;
}

Status check_compound_file(const fs::path& pub) {
    static const char SIGNATURE[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::error_code ec;
    const fs::file_status status = fs::status(pub, ec);
    if (status.type() == fs::file_type::not_found)
        return not_publisher(ErrorKind::NotFound, "ファイルが見つかりません");
    if (!fs::is_regular_file(status)) return {};
    std::ifstream in(pub, std::ios::binary);
    if (!in) return {};
    std::string head(8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head != std::string_view(SIGNATURE, 8)) return not_publisher(ErrorKind::Unsupported, what_it_is(head));
    const std::optional<std::vector<std::string>> names = compound_top_names(pub);
    if (!names) return {};
    auto has = [&](std::string_view n) { return std::find(names->begin(), names->end(), n) != names->end(); };
    if (has("Contents")) return {};
    // Say what it is where the top streams tell.
    const char* what = "Contents ストリームがありません";
    if (has("WordDocument")) what = "Word文書です";
    else if (has("Workbook") || has("Book")) what = "Excelブックです";
    else if (has("PowerPoint Document")) what = "PowerPointのファイルです";
    return not_publisher(ErrorKind::Unsupported, what, "a compound file without a Contents stream");
}

Result<Document> convert_with(const fs::path& soffice, const fs::path& pub) {
    // A folder of our own: a fixed, guessable name in the shared temporary
    // folder could be prepared or swapped by another user.
    // It goes on every way out, and with the program if it closes meanwhile.
    TempFolder folder;
    if (Status made = make_temp_folder("hmly_import_", folder); !made) return made.error();
    const fs::path dir = folder.path;

    std::error_code ec;
    fs::path input = fs::absolute(pub, ec);
    if (ec) input = pub;

    // Its own profile: a conversion on the profile of an instance already
    // running (the user's open LibreOffice) is handed over to that instance,
    // which may answer before the file exists and, when headless, ends after
    // it; two conversions at once on one profile also trip over each other.
    std::vector<std::string> args{"-env:UserInstallation=" + file_url(dir / "profile"),
                                  "--headless", "--convert-to", "pdf", "--outdir", path_text(dir), path_text(input)};
    // Its messages ("Error: source file could not be loaded") go to a file
    // in the folder and from there into the failure's cause.
    const fs::path log = dir / "convert.log";
    auto code = run_process(soffice, args, log);
    if (!code) return reword(code.error(), "LibreOffice プロセスの起動に失敗しました");
    if (*code != 0) {
        std::string said = program_output(log);
        remove_tree(dir);
        return make_error(ErrorKind::ToolFailed, "LibreOffice でのPDF変換に失敗しました",
                          "exit code " + std::to_string(*code) + (said.empty() ? "" : ": " + said));
    }
    // LibreOffice names its output after the input, whatever bytes the name holds.
    fs::path out = dir / pub.filename();
    out.replace_extension(".pdf");
    if (!fs::exists(out, ec)) {
        std::string said = program_output(log);
        remove_tree(dir);
        return make_error(ErrorKind::ToolFailed, "変換後のPDFが見つかりませんでした", said);
    }
    auto bytes = read_file(out);
    if (!bytes) return bytes.error();
    remove_tree(dir);

    std::vector<PageSize> sizes{PageSize{A4_W, A4_H}};
    if (auto read = pdf_page_sizes(*bytes)) sizes = std::move(*read);

    Document doc;
    doc.title = title_from_path(pub).value_or("document");
    for (std::size_t i = 0; i < sizes.size(); ++i) doc.pages.push_back(Page{sizes[i].w, sizes[i].h, BgPdfPage{i}, {}});
    doc.base_pdf = share_bytes(std::move(*bytes));
    doc.next_id = 1;
    return doc;
}

Result<ImportResult> import_publisher_with(const fs::path& pub, const std::vector<fs::path>& locations) {
    if (Status st = check_compound_file(pub); !st) return st.error();
    bool tried = false;
    for (const auto& soffice : locations) {
        std::error_code ec;
        if (!fs::exists(soffice, ec)) continue;
        // A failed conversion is not reported: the extraction stands in for it.
        if (auto doc = convert_with(soffice, pub)) return ImportResult{std::move(*doc), CONVERTED};
        tried = true;
        break;
    }
    // The file's own pages and objects, editable, are the better stand-in;
    // the extraction of text and pictures only when libmspub cannot read it.
    // The message says which way ran and why.
    if (Result<ImportResult> editable = import_publisher_editable(pub)) {
        editable->message = std::string(tried ? EDITABLE_AFTER_FAILURE : EDITABLE_WITHOUT) + editable->message;
        return editable;
    }
    Result<ImportResult> extracted = extract_publisher(pub);
    // Its own message says LibreOffice was not found; here it was, and failed.
    if (extracted && tried) extracted->message = EXTRACTED_AFTER_FAILURE;
    return extracted;
}

}  // namespace pub_detail

Result<ImportResult> import_publisher(const fs::path& pub) {
    using namespace pub_detail;
    return without_throwing([&] { return import_publisher_with(pub, libreoffice_locations()); });
}

}  // namespace hm
