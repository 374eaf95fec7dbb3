// Conversion through LibreOffice: fake converters for every way it can fail,
// then the real LibreOffice on the corpus and beside a running instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "fixtures.h"
#include "pdf_render/pdf_render.h"
#include "platform/files.h"
#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"

// Runs the import of .pub files end to end, with shell scripts standing in for soffice and then
// with the real program, and checks the message, title, pages and stored PDF that come back. The
// scripts from fake_converter log their arguments and folder mode to files beside themselves, so a
// test learns from those files whether and how a converter was called. TmpDirScope moves $TMPDIR
// into the test's folder, and working_folders then shows what an import left there. TMPDIR and
// HOME belong to the whole process, so a test sets them before it starts an import or a thread and
// puts them back at its end.
extern char** environ;

namespace {

using namespace fixtures;
using hm::BgPdfPage;
using hm::Document;
using hm::pub_detail::import_publisher_with;

// These texts are compared whole, so a change of wording in the importer has to be repeated here.
// They are also the way the tests tell which route an import took.
const char* const CONVERTED = "LibreOffice を使って高精度にインポートしました。";
const char* const EXTRACTED =
    "LibreOfficeが見つからなかったため、簡易パーサーでテキストと画像を抽出してインポートしました。";
// A converter was there and failed: the message must not say it was missing.
const char* const EXTRACTED_AFTER_FAILURE =
    "LibreOfficeでの変換に失敗したため、簡易パーサーでテキストと画像を抽出してインポートしました。";
const fs::path CORPUS = HM_CORPUS_DIR;
// LocationsAreFixedAndEndWithTheLauncher expects this same path at the front of the importer's
// list, so the real conversions below run the location that is tried first.
const fs::path SOFFICE = "/usr/lib/libreoffice/program/soffice";

// Points $TMPDIR at a folder of the test's own while it lives, so the working
// folders the importer makes (and leaves) can be seen.
struct TmpDirScope {
    // Holds a meaningful value only when had is true. It is a copy because the pointer from getenv
    // may no longer be valid once setenv has changed the variable.
    std::string old;
    bool had;
    explicit TmpDirScope(const fs::path& dir) {
        const char* o = std::getenv("TMPDIR");
        had = o != nullptr;
        if (had) old = o;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    // A variable that was unset is unset again, not set to an empty string, since programs can
    // tell the two apart.
    ~TmpDirScope() {
        if (had) setenv("TMPDIR", old.c_str(), 1);
        else unsetenv("TMPDIR");
    }
};

// Looks only at the top level of tmp. rfind with position 0 matches at the start of the name or
// not at all, so the test's own files in the same folder, such as out.pdf, are not counted.
// directory_iterator throws if tmp does not exist, so the folder has to be made first.
std::vector<fs::path> working_folders(const fs::path& tmp) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp))
        if (e.path().filename().string().rfind("hmly_import_", 0) == 0) out.push_back(e.path());
    return out;
}

// A file that does not exist gives an empty list, not an error, so callers check the size before
// they index into the result.
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A fake soffice: logs its arguments and the mode of its --outdir, then acts.
fs::path fake_converter(const fs::path& dir, const std::string& name, const std::string& action) {
    fs::path script = dir / name;
    // The loop remembers the previous argument to pick out the one after --outdir, and ends with
    // the input file in last. For an input /x/flyer.pub, $out becomes $outdir/flyer.pdf, the name
    // LibreOffice would give its output. The logs are written before the action, so they exist
    // even when the action kills the shell. The action comes last, so its exit status is the
    // script's.
    write_text(script,
               "#!/bin/sh\n"
               "outdir=''; prev=''; last=''\n"
               "for a in \"$@\"; do [ \"$prev\" = --outdir ] && outdir=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n"
               "printf '%s\\n' \"$@\" > '" + (dir / (name + ".args")).string() + "'\n"
               "stat -c %a \"$outdir\" > '" + (dir / (name + ".mode")).string() + "'\n"
               "out=\"$outdir/$(basename \"$last\" .pub).pdf\"\n" +
                   action + "\n",
               true);
    return script;
}

// Takes pages 1 to 3 of a four-page file, so a correct import has a page count that differs from
// both the one-page fallback and the source file. Any status but 0 throws, which gtest reports as
// a failure of the calling test.
fs::path make_three_page_pdf(const fs::path& dir) {
    fs::path out = dir / "three.pdf";
    std::string cmd = "qpdf --empty --pages " + quote(CORPUS / "pdf/fourpages.pdf") + " 1-3 -- " + quote(out);
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("qpdf failed");
    return out;
}

// The ASSERT lines return from this helper only; the calling test goes on with its next step. The
// text it expects is what the callers put into the Contents stream of their file, so the two must
// change together. converter_failed picks between the message for a converter that failed and the
// one for none found.
void expect_fallback(const hm::Result<hm::ImportResult>& r, const std::string& what, bool converter_failed = true) {
    ASSERT_TRUE(r.ok()) << what;
    EXPECT_EQ(r->message, converter_failed ? EXTRACTED_AFTER_FAILURE : EXTRACTED) << what;
    ASSERT_EQ(r->doc.pages.size(), 1u) << what;
    ASSERT_EQ(r->doc.pages[0].objs.size(), 1u) << what;
    EXPECT_EQ(std::get<hm::TextBox>(r->doc.pages[0].objs[0].kind).text, "Fallback text") << what;
    EXPECT_FALSE(r->doc.base_pdf.has_value()) << what;
}

// Sizes of the pages as pdfinfo reports them, in order.
std::vector<std::pair<float, float>> pdfinfo_sizes(const fs::path& pdf) {
    // Given a page range, pdfinfo prints one size line per page, and the grep keeps only those. An
    // end of 9999 covers every page of the short files used here without knowing their count.
    std::string cmd = "pdfinfo -f 1 -l 9999 " + quote(pdf) + " 2>/dev/null | grep -E '^Page +[0-9]+ size:'";
    std::vector<std::pair<float, float>> out;
    std::istringstream lines(hm::test_support::run_command(cmd).out);
    for (std::string s; std::getline(lines, s);) {
        auto at = s.find("size:");
        float w = 0, h = 0;
        // For a line such as "Page 1 size: 595 x 842 pts", the stream starts after the colon and
        // reads 595, the x and 842; the rest is ignored. The classic locale keeps the point as the
        // decimal sign whatever the global locale is.
        std::istringstream in(s.substr(at + 5));
        in.imbue(std::locale::classic());
        std::string x;
        in >> w >> x >> h;
        out.emplace_back(w, h);
    }
    return out;
}

// What the converter prints stays off our streams and goes into the cause.
TEST(PubConvert, ConverterMessagesGoIntoTheCause) {
    TempDir tmp;
    const fs::path pub = tmp / "flyer.pub";
    // A minimal compound file whose only stream is the text, enough for the importer to accept it
    // as a Publisher file and go on to the converter.
    write_cfb(pub, {{"Contents", cat({utf16(u"Fallback text"), ByteVec{0, 0}})}});
    struct Case {
        const char* action;
        const char* text;
        const char* cause;
    } cases[] = {
        {"echo 'Error: source file could not be loaded'; exit 0", "変換後のPDFが見つかりませんでした",
         "Error: source file could not be loaded"},
        {"echo 'Warning: failed to launch javaldx' >&2; echo 'Error: boom'; exit 5",
         "LibreOffice でのPDF変換に失敗しました", "exit code 5: Warning: failed to launch javaldx Error: boom"},
    };
    for (const auto& c : cases) {
        fs::path conv = fake_converter(tmp.path, "talker", c.action);
        // gtest captures at the level of the file descriptors, so output that a child process
        // inherited would be caught too, not just what this process prints.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto r = hm::pub_detail::convert_with(conv, pub);
        // Both captures end before the first assertion, as a failure message printed during a
        // capture would be swallowed by it.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(r.ok()) << c.action;
        EXPECT_EQ(r.error().kind, hm::ErrorKind::ToolFailed);
        EXPECT_EQ(r.error().text, c.text);
        // The first script exits with 0, so its cause is just the line it printed. The second
        // exits with 5, and the code is put in front; its stderr line and its stdout line are
        // joined by a space where the line break was.
        EXPECT_EQ(r.error().cause, c.cause);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

// Slashes stay as they are and other special bytes are escaped one by one: the space becomes %20,
// ü is two bytes in UTF-8 and so becomes %C3%BC, and #, % and ? become %23, %25 and %3F. Left
// alone, # and ? would end the path part of the URL.
TEST(PubConvert, FileUrlsAreEncoded) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/tmp/hmly_import_Ab12/profile", "file:///tmp/hmly_import_Ab12/profile"},
        {"/tmp/a b/ü#%?", "file:///tmp/a%20b/%C3%BC%23%25%3F"},
    };
    for (const auto& c : cases) EXPECT_EQ(hm::pub_detail::file_url(c.path), c.url);
}

// Absolute paths mean that neither $PATH nor the current folder decides which program is run.
TEST(PubConvert, LocationsAreFixedAndEndWithTheLauncher) {
    auto locs = hm::pub_detail::libreoffice_locations();
    ASSERT_GE(locs.size(), 2u);
    EXPECT_EQ(locs.front(), SOFFICE);
    EXPECT_EQ(locs.back(), fs::path("/usr/bin/soffice"));
    for (const auto& l : locs) EXPECT_TRUE(l.is_absolute()) << l;
}

TEST(PubConvert, FakeConverters) {
    TempDir tmp;
    fs::create_directory(tmp / "tmp");
    // Declared after tmp and therefore destroyed before it, so TMPDIR is put back before the
    // folder it points to is deleted. The inner folder keeps the importer's working folders apart
    // from the scripts and logs.
    TmpDirScope scope(tmp / "tmp");
    const fs::path pub = tmp / "flyer.pub";
    write_cfb(pub, {{"Contents", cat({utf16(u"Fallback text"), ByteVec{0, 0}})}});
    const fs::path three = make_three_page_pdf(tmp.path);
    write_text(tmp / "garbage.bin", "this is not a PDF at all");

    // converted says whether the converter's output is taken up, not whether it is a good PDF: the
    // garbage file counts as converted. The order of the cases matters, since the checks after the
    // loop open the logs of fake0 and fake4 by number.
    struct Case {
        const char* what;
        std::string action;
        bool converted;
        std::size_t folders_left;  // working folders left in $TMPDIR
    } cases[] = {
        {"exit code 1", "exit 1", false, 0},
        {"exit code 0 and no output", "exit 0", false, 0},
        {"killed by a signal", "kill -9 $$", false, 0},
        {"output under another name", "cp '" + three.string() + "' \"$outdir/other.pdf\"", false, 0},
        {"three pages", "cp '" + three.string() + "' \"$out\"", true, 0},
        {"output unreadable by PDFium", "cp '" + (tmp / "garbage.bin").string() + "' \"$out\"", true, 0},
        {"not executable", "", false, 0},  // the folder goes on every way out
    };
    auto three_bytes = hm::read_file(three);
    ASSERT_TRUE(three_bytes.ok());
    // Measured with pdfinfo, so the page sizes the importer reports are compared with those of a
    // separate program.
    auto three_sizes = pdfinfo_sizes(three);
    ASSERT_EQ(three_sizes.size(), 3u);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // Starts the case with no working folders, so the count below belongs to this case alone.
        for (const auto& d : working_folders(tmp / "tmp")) fs::remove_all(d);
        std::string name = "fake" + std::to_string(i);
        fs::path conv = fake_converter(tmp.path, name, c.action);
        // An empty action marks the case of a file that exists but cannot be started. Replacing
        // the mode removes the execute bits for everybody. The importer has found a converter, so
        // the message must still be the one for a failure, not for a missing LibreOffice.
        if (c.action.empty()) fs::permissions(conv, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

        // The first location does not exist and has to be passed over before the fake is tried.
        auto r = import_publisher_with(pub, {tmp / "missing/soffice", conv});
        // Counted before the branch below, so failed and successful conversions alike have to
        // clean up.
        EXPECT_EQ(working_folders(tmp / "tmp").size(), c.folders_left) << c.what;
        if (!c.converted) {
            expect_fallback(r, c.what);
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(r->message, CONVERTED) << c.what;
        const Document& doc = r->doc;
        EXPECT_EQ(doc.title, "flyer");
        EXPECT_EQ(doc.next_id, 1u);
        EXPECT_TRUE(doc.images.empty());
        ASSERT_TRUE(doc.base_pdf.has_value());
        for (const auto& p : doc.pages) EXPECT_TRUE(p.objs.empty());
        if (c.action.find("garbage") != std::string::npos) {
            // With no page sizes to read from the file, the document gets a single A4 page that
            // points to PDF page 0. The bytes are still kept unchanged as the base PDF.
            ASSERT_EQ(doc.pages.size(), 1u);
            EXPECT_EQ(doc.pages[0].w, hm::A4_W);
            EXPECT_EQ(doc.pages[0].h, hm::A4_H);
            EXPECT_EQ(doc.pages[0].bg, hm::PageBg(BgPdfPage{0}));
            EXPECT_EQ(**doc.base_pdf, hm::ByteVec(std::string_view("this is not a PDF at all").begin(),
                                                  std::string_view("this is not a PDF at all").end()));
        } else {
            EXPECT_EQ(**doc.base_pdf, *three_bytes);
            ASSERT_EQ(doc.pages.size(), 3u);
            for (std::size_t p = 0; p < 3; ++p) {
                // Background page numbers count from 0 and follow the order of the document's
                // pages.
                EXPECT_EQ(doc.pages[p].bg, hm::PageBg(BgPdfPage{p}));
                EXPECT_NEAR(doc.pages[p].w, three_sizes[p].first, 0.01);
                EXPECT_NEAR(doc.pages[p].h, three_sizes[p].second, 0.01);
            }
        }
    }

    // What the converter was given, and where it worked.
    auto args = lines_of(tmp / "fake4.args");
    // Index 0 is the profile setting, 1 to 4 are the fixed options, 5 is the output folder and 6
    // is the input. The size is asserted first because the lines below index into the list.
    ASSERT_EQ(args.size(), 7u);
    fs::path outdir = args[5];
    EXPECT_EQ(outdir.parent_path(), tmp / "tmp");
    EXPECT_EQ(outdir.filename().string().rfind("hmly_import_", 0), 0u);
    // The profile lies inside the working folder, so it is new for each conversion and goes away
    // with that folder.
    EXPECT_EQ(args[0], "-env:UserInstallation=" + hm::pub_detail::file_url(outdir / "profile"));
    EXPECT_EQ((std::vector<std::string>(args.begin() + 1, args.begin() + 5)),
              (std::vector<std::string>{"--headless", "--convert-to", "pdf", "--outdir"}));
    // The converter gets the user's file by its own path, not a copy in the working folder.
    EXPECT_EQ(args[6], pub.string());
    // Only the owner can enter the folder, which matters because the temporary folder is usually
    // shared by all users of the machine.
    EXPECT_EQ(lines_of(tmp / "fake4.mode"), std::vector<std::string>{"700"});
    EXPECT_NE(lines_of(tmp / "fake0.args")[5], args[5]) << "each conversion gets a new folder";
}

TEST(PubConvert, FirstExistingLocationIsUsedAndNoneMeansExtraction) {
    TempDir tmp;
    fs::create_directory(tmp / "tmp");
    TmpDirScope scope(tmp / "tmp");
    const fs::path pub = tmp / "チラシ 2024.pub";
    write_cfb(pub, {{"Contents", cat({utf16(u"Fallback text"), ByteVec{0, 0}})}});
    const fs::path three = make_three_page_pdf(tmp.path);
    fs::path good = fake_converter(tmp.path, "good", "cp '" + three.string() + "' \"$out\"");
    fs::path bad = fake_converter(tmp.path, "bad", "exit 1");

    auto r = import_publisher_with(pub, {tmp / "nowhere/soffice.exe", good, bad});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->message, CONVERTED);
    EXPECT_EQ(r->doc.title, "チラシ 2024");
    // The missing log shows that the script was not started. This has to be checked here, because
    // the next import runs bad and creates the file.
    EXPECT_FALSE(fs::exists(tmp / "bad.args"));

    // A failed conversion does not go on to the next location.
    auto second = import_publisher_with(pub, {bad, good});
    // The good converter stands second in that list, so a retry there would have given the three
    // pages and the other message.
    expect_fallback(second, "failure then a good converter");

    auto none = import_publisher_with(pub, {tmp / "nowhere/soffice", tmp / "nowhere/soffice.exe"});
    expect_fallback(none, "no converter", false);
    // Refused before any converter runs: a converter leaves its arguments.
    fs::path never = fake_converter(tmp.path, "never", "exit 1");
    // The file made by qpdf above is a real PDF, so what is tested is the refusal of a valid file
    // of the wrong kind.
    auto pdf = import_publisher_with(tmp / "three.pdf", {never});
    ASSERT_FALSE(pdf.ok());
    EXPECT_EQ(pdf.error().text, "自前パーサーでの.pub解析に失敗しました");
    // Only the start of the cause is compared, as more detail may follow it. The text built for
    // the user below is compared whole and must hold just these words in the brackets.
    EXPECT_EQ(pdf.error().cause.rfind("PDFです", 0), 0u) << pdf.error().cause;
    EXPECT_EQ(hm::import_failure_text(pdf.error()), "自前パーサーでの.pub解析に失敗しました（PDFです）");
    EXPECT_FALSE(fs::exists(tmp / "never.args"));
    // So is a compound file of another program; a Contents stream inside a
    // storage (an embedded object) does not make it a Publisher file.
    write_cfb(tmp / "letter.pub", {{"WordDocument", ByteVec(600, 'w')}, {"ObjectPool/_1/Contents", ByteVec(8, 'c')}});
    auto doc = import_publisher_with(tmp / "letter.pub", {never});
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error().text, "自前パーサーでの.pub解析に失敗しました");
    EXPECT_EQ(doc.error().cause.rfind("Word文書です", 0), 0u) << doc.error().cause;
    EXPECT_EQ(hm::import_failure_text(doc.error()), "自前パーサーでの.pub解析に失敗しました（Word文書です）");
    EXPECT_FALSE(fs::exists(tmp / "never.args"));
    // Covers all the imports of this test at once: converted, failed, without a converter, and
    // refused.
    EXPECT_TRUE(working_folders(tmp / "tmp").empty());
}

// Without LibreOffice, or when it fails, a file libmspub reads comes in
// editable, with its own pages; the message says which way ran and why.
TEST(PubConvert, WithoutLibreOfficeTheFileComesInEditable) {
    TempDir tmp;
    fs::create_directory(tmp / "tmp");
    TmpDirScope scope(tmp / "tmp");
    fs::path bad = fake_converter(tmp.path, "bad", "exit 1");
    const std::string read = "Publisherファイルを編集可能な形式で読み込みました";
    struct Case {
        const char* what;
        std::vector<fs::path> locations;
        std::string starts;
    } cases[] = {
        {"no LibreOffice", {tmp / "nowhere/soffice"}, "LibreOfficeが見つからなかったため、" + read},
        {"LibreOffice failed", {bad}, "LibreOfficeでの変換に失敗したため、" + read},
    };
    for (const Case& c : cases) {
        auto r = import_publisher_with(CORPUS / "pub/SampleBrochure.pub", c.locations);
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
        // Only the beginning is fixed; the message may go on after it, for example with counts of
        // what was read.
        EXPECT_EQ(r->message.rfind(c.starts, 0), 0u) << c.what << ": " << r->message;
        EXPECT_EQ(r->doc.pages.size(), 2u) << c.what;
        // A base PDF would mean the pages are a picture of the file with objects on top, which is
        // the result of a conversion and not of the editable reader.
        EXPECT_FALSE(r->doc.base_pdf) << c.what << ": editable, not written over";
    }
    EXPECT_TRUE(working_folders(tmp / "tmp").empty());
}

// The steady clock is not moved by changes to the system time. The figures are only printed; no
// test fails for being slow.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The real LibreOffice, once per corpus file.
TEST(PubConvert, RealLibreOfficeOnTheCorpus) {
    // Without LibreOffice at this path the test fails; it is not skipped.
    ASSERT_TRUE(fs::exists(SOFFICE));
    TempDir tmp;
    TmpDirScope scope(tmp.path);
    struct Case {
        const char* name;
        std::size_t pages;  // 0: LibreOffice cannot read it
    } cases[] = {
        {"Sample.pub", 2},         {"Sample98.pub", 3}, {"SampleBrochure.pub", 2}, {"REG-TST2-pub2010.pub", 4},
        {"langs.pub", 2},
        {"clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub", 0},
    };
    for (const auto& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = import_publisher_with(CORPUS / "pub" / c.name, {SOFFICE});
        std::printf("%-24.24s converted in %.2f s\n", c.name, seconds_since(t0));
        // Stands before the branch, so the file that cannot be converted has to leave nothing
        // behind either.
        EXPECT_TRUE(working_folders(tmp.path).empty()) << c.name;
        if (c.pages == 0) {
            // Nothing converted, and the direct extraction cannot read its tables either.
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().text, "自前パーサーでの.pub解析に失敗しました");
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->message, CONVERTED) << c.name;
        const Document& doc = r->doc;
        EXPECT_EQ(doc.title, fs::path(c.name).stem().string());
        ASSERT_TRUE(doc.base_pdf.has_value());
        fs::path pdf = tmp / "out.pdf";
        // The bytes go to a file so that qpdf and pdfinfo can judge them. The same name is written
        // again for the next corpus file.
        ASSERT_TRUE(hm::write_file_atomic(pdf, **doc.base_pdf).ok());
        EXPECT_EQ(std::system(("qpdf --check " + quote(pdf) + " >/dev/null 2>&1").c_str()), 0) << c.name;
        auto sizes = pdfinfo_sizes(pdf);
        EXPECT_EQ(sizes.size(), c.pages) << c.name;
        // An ASSERT, since the loop below indexes the document's pages by the number of sizes
        // pdfinfo gave.
        ASSERT_EQ(doc.pages.size(), sizes.size()) << c.name;
        for (std::size_t p = 0; p < sizes.size(); ++p) {
            EXPECT_EQ(doc.pages[p].bg, hm::PageBg(BgPdfPage{p}));
            EXPECT_NEAR(doc.pages[p].w, sizes[p].first, 0.5) << c.name << " page " << p;
            EXPECT_NEAR(doc.pages[p].h, sizes[p].second, 0.5) << c.name << " page " << p;
            // A rough range for a page width in points, which catches a size in another unit even
            // if both sources agreed on it.
            EXPECT_GT(doc.pages[p].w, 100);
            EXPECT_LT(doc.pages[p].w, 2000);
        }
    }
}

// LibreOffice names its output after the input; a name with spaces, Japanese
// and an inner dot must still be found.
TEST(PubConvert, RealLibreOfficeWithAJapaneseFileName) {
    TempDir tmp;
    TmpDirScope scope(tmp.path);
    fs::path pub = tmp / "お知らせ 2024.v1.pub";
    fs::copy_file(CORPUS / "pub/langs.pub", pub);
    auto r = import_publisher_with(pub, {SOFFICE});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->message, CONVERTED);
    // Only the last extension is taken off: the dot before v1 belongs to the title.
    EXPECT_EQ(r->doc.title, "お知らせ 2024.v1");
    EXPECT_EQ(r->doc.pages.size(), 2u);
    EXPECT_TRUE(working_folders(tmp.path).empty());
}

// Two imports at the same time: each has its own folder and profile, so
// neither takes over or overwrites the other's work.
TEST(PubConvert, TwoConversionsAtOnce) {
    TempDir tmp;
    TmpDirScope scope(tmp.path);
    // Both start as errors, so a result that was never assigned fails the ASSERT lines below.
    hm::Result<hm::ImportResult> a = hm::make_error(hm::ErrorKind::Internal, "not run"), b = hm::make_error(hm::ErrorKind::Internal, "not run");
    std::thread other([&] { a = import_publisher_with(CORPUS / "pub/Sample.pub", {SOFFICE}); });
    b = import_publisher_with(CORPUS / "pub/langs.pub", {SOFFICE});
    // The other thread writes a, so a may be read only after this join. TMPDIR was set before the
    // thread started and is put back after it has ended, so the environment does not change while
    // the two imports run.
    other.join();
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a->message, CONVERTED);
    EXPECT_EQ(b->message, CONVERTED);
    EXPECT_EQ(a->doc.title, "Sample");
    EXPECT_EQ(b->doc.title, "langs");
    EXPECT_EQ(a->doc.pages.size(), 2u);
    EXPECT_EQ(b->doc.pages.size(), 2u);
    EXPECT_TRUE(working_folders(tmp.path).empty());
}

// A LibreOffice already running on the default profile, as on a desktop
// where the user has it open: a conversion on that profile hands the job to it
// and returns with nothing written; ours has its own profile and still works.
TEST(PubConvert, WorksWhileAnotherInstanceRuns) {
    TempDir tmp;
    TmpDirScope scope(tmp.path);
    fs::create_directory(tmp / "home");
    const char* old_home = std::getenv("HOME");
    std::string saved_home = old_home ? old_home : "";
    // Sends the background instance's default profile into the test's folder, away from the real
    // profile of whoever runs the tests.
    setenv("HOME", (tmp / "home").c_str(), 1);

    std::string prog = SOFFICE.string();
    std::vector<std::string> args{prog, "--headless", "--invisible", "--norestore", "--nologo"};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must not change or go away before
    // posix_spawn is called. The list has to end with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new process group whose number is its own pid. Stop
    // can then end it together with the processes it starts by signalling -pid, without touching
    // the test itself.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    struct Stop {
        pid_t pid;
        std::string home;
        // Runs on every way out of the test, failed assertions included, and before tmp is
        // deleted, because stop is declared later. The test on pid matters: kill with 0 would
        // signal the test's own process group. waitpid collects the ended child so that no zombie
        // is left.
        ~Stop() {
            if (pid > 0) {
                kill(-pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            setenv("HOME", home.c_str(), 1);
        }
    } stop{pid, saved_home};

    // Wait until the instance holds its profile.
    fs::path lock = tmp / "home/.config/libreoffice/4/.lock";
    // Waits at most 600 times 100 ms, a minute, and goes on as soon as the lock file is there.
    for (int i = 0; i < 600 && !fs::exists(lock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(lock)) << "the background instance did not start";
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const fs::path pub = CORPUS / "pub/langs.pub";
    auto t0 = std::chrono::steady_clock::now();
    auto r = import_publisher_with(pub, {SOFFICE});
    std::printf("own-profile conversion beside a running instance: %.2f s\n", seconds_since(t0));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->message, CONVERTED);
    EXPECT_EQ(r->doc.pages.size(), 2u);
    EXPECT_TRUE(working_folders(tmp.path).empty());
    // The running instance was left alone.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running instance ended";

    // For comparison, the same conversion on the shared profile: the running
    // instance takes it over (and ends afterwards when it is headless).
    fs::create_directory(tmp / "plain");
    std::string plain = quote(prog) + " --headless --convert-to pdf --outdir " + quote(tmp / "plain") + " " +
                        quote(pub) + " >/dev/null 2>&1";
    // HOME still points to the test's folder and no profile is given, so this command uses the
    // profile the background instance holds.
    EXPECT_EQ(std::system(plain.c_str()), 0);
    // Whether the file was written is only printed: the outcome depends on LibreOffice, not on the
    // importer.
    bool wrote = fs::exists(tmp / "plain/langs.pdf");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // With WNOHANG, 0 means the child is still running. Its pid comes back once it has ended, and
    // that same call collects it.
    bool alive = waitpid(pid, nullptr, WNOHANG) == 0;
    std::printf("shared-profile conversion: output %s; running instance %s\n", wrote ? "written" : "missing",
                alive ? "still running" : "ended");
    // After the child is collected the system may give its number to another process, so Stop must
    // no longer signal it.
    if (!alive) stop.pid = 0;
}

}  // namespace

namespace {

// Files that are no Publisher file are refused before a converter or the
// reader sees them, with the extraction's text and what they are as the
// cause; a truncated Publisher file gets as far as the extraction, which
// says it is cut short; a missing one is named as missing.
TEST(PubRefusals, WhatAFileIsComesAfterTheFailure) {
    TempDir tmp;
    fs::create_directory(tmp / "tmp");
    TmpDirScope scope(tmp / "tmp");
    // The exit code plays no part in the refused cases; the script is there for its log, which
    // exists only if it was started.
    const fs::path never = fake_converter(tmp.path, "never", "exit 1");
    write_text(tmp / "photo.pub", "\xFF\xD8\xFF\xE0\x00\x10JFIF and no more");
    write_text(tmp / "picture.pub", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR");
    write_text(tmp / "notes.pub", "Meeting notes, plain text\n");
    write_text(tmp / "archive.pub", "PK\x03\x04\x14\x00 a ZIP archive");
    // 50 << 20 is 52,428,800 bytes. A file of this size has to be refused with the same words as
    // the short text file.
    write_text(tmp / "huge.pub", std::string(50u << 20, 'a'));
    const ByteVec real = hm::test_support::read_bytes(CORPUS / "pub/Sample.pub");
    // The first 4096 bytes keep the header that marks a compound file. The file therefore passes
    // the check of its kind, reaches the converter, and fails only when the extraction looks for
    // the rest.
    hm::test_support::write_bytes(tmp / "cut.pub", ByteVec(real.begin(), real.begin() + 4096));
    struct Case {
        const char* file;
        hm::ErrorKind kind;
        const char* reason;  // the cause's words for the user
        bool converter_runs;
    } cases[] = {
        {"photo.pub", hm::ErrorKind::Unsupported, "JPEG画像です", false},
        {"picture.pub", hm::ErrorKind::Unsupported, "PNG画像です", false},
        {"notes.pub", hm::ErrorKind::Unsupported, "複合ファイル形式ではありません", false},
        {"archive.pub", hm::ErrorKind::Unsupported, "ZIP形式のファイルです", false},
        {"huge.pub", hm::ErrorKind::Unsupported, "複合ファイル形式ではありません", false},
        {"missing.pub", hm::ErrorKind::NotFound, "ファイルが見つかりません", false},
        {"cut.pub", hm::ErrorKind::Damaged, "ファイルが壊れているか、途中で切れています", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::error_code ec;
        // Removes the log of an earlier case, or the check of converter_runs below would see that
        // one. It is normal for the file not to exist.
        fs::remove(tmp / "never.args", ec);
        auto r = import_publisher_with(tmp / c.file, {never});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().text, "自前パーサーでの.pub解析に失敗しました");
        EXPECT_EQ(r.error().cause.rfind(c.reason, 0), 0u) << r.error().cause;
        // The text for the user is the error's text followed by the reason in full-width brackets;
        // any further detail in the cause must not show up in it.
        EXPECT_EQ(hm::import_failure_text(r.error()), std::string("自前パーサーでの.pub解析に失敗しました（") + c.reason + "）");
        EXPECT_EQ(fs::exists(tmp / "never.args"), c.converter_runs);
        // The direct extraction alone says the same.
        auto direct = hm::extract_publisher(tmp / c.file);
        ASSERT_FALSE(direct.ok());
        EXPECT_EQ(hm::import_failure_text(direct.error()), hm::import_failure_text(r.error()));
    }
    // The truncated file did start a converter, so this also covers the folder made for a
    // conversion that failed.
    EXPECT_TRUE(working_folders(tmp / "tmp").empty());
}

}  // namespace
