// The reader process: its answer comes back whole, and a reader that dies or
// says nothing sensible gives an internal error, never a crash or a document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/package.h"
#include "pub_import/pub_import.h"
#include "pub_import/reader/reader.h"
#include "pub_import/reader_client.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace hm;

namespace {

const fs::path PUB = fs::path(HM_CORPUS_DIR) / "pub" / "Sample.pub";

// A stand-in reader: a shell script with the given body.
fs::path fake_reader(const fs::path& dir, const std::string& body) {
    const fs::path p = dir / "reader.sh";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Linux
    // refuses to execute a file that is still open for writing, so the script must be closed
    // before a test runs it.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

}  // namespace

TEST(PubReader, TheReaderProcessGivesWhatTheReadingGivesInProcess) {
    // Each row pairs a reading done in this process with the function that goes through the reader
    // process. Deduction turns the two names into const char*, so both tuples have one type, as
    // the braced list requires.
    for (const auto& [name, in_process, through_reader] :
         {std::tuple{"direct", &read_publisher_direct, &extract_publisher},
          std::tuple{"editable", &read_publisher_editable, &import_publisher_editable}}) {
        auto here = in_process(PUB);
        auto there = through_reader(PUB);
        ASSERT_TRUE(here) << name << ": " << here.error().text;
        ASSERT_TRUE(there) << name << ": " << there.error().text << " " << there.error().cause;
        EXPECT_EQ(there->message, here->message) << name;
        EXPECT_EQ(there->doc.title, here->doc.title) << name;
        // This stops the test on a mismatch because the loop below indexes both page lists with
        // the count of one of them.
        ASSERT_EQ(there->doc.pages.size(), here->doc.pages.size()) << name;
        for (std::size_t i = 0; i < here->doc.pages.size(); ++i)
            EXPECT_EQ(there->doc.pages[i].objs.size(), here->doc.pages[i].objs.size()) << name << " page " << i;
        EXPECT_EQ(there->doc.images.size(), here->doc.images.size()) << name;
    }
}

TEST(PubReader, FailuresKeepTheirKindTextAndCause) {
    test_support::TempDir dir;
    const fs::path not_pub = dir.path / "note.pub";
    std::ofstream(not_pub) << "just text, no compound file";
    // The same unreadable file goes down both routes, so the expected kind, text and cause come
    // from the in-process reading and need not be spelled out here.
    auto here = read_publisher_editable(not_pub);
    auto there = import_publisher_editable(not_pub);
    ASSERT_FALSE(here);
    ASSERT_FALSE(there);
    EXPECT_EQ(there.error().kind, here.error().kind);
    EXPECT_EQ(there.error().text, here.error().text);
    EXPECT_EQ(there.error().cause, here.error().cause);
}

TEST(PubReader, AReaderThatFailsGivesAnInternalError) {
    struct Case {
        const char* what;
        const char* body;
        const char* in_cause;
    };
    // The scripts leave their answer in a file named result inside the folder passed as the third
    // argument. An exit code of 0 is not enough: without that file the run still fails, and so
    // does an answer with an unknown first word or with 99 as its error kind.
    const Case cases[] = {
        {"killed", "echo 'parser blew up' >&2; kill -SEGV $$", "parser blew up"},
        {"exit code", "exit 3", "3"},
        {"no result", "exit 0", "no result"},
        {"nonsense", "printf 'maybe\\n' > \"$3/result\"", "bad result"},
        {"bad kind", "printf 'error\\n99\\nx\\ny\\n' > \"$3/result\"", "bad result"},
        {"no package", "printf 'ok\\nread\\n' > \"$3/result\"", ""},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so one script never meets the files of the case before it.
        test_support::TempDir dir;
        auto r = pub_reader::run_reader(fake_reader(dir.path, c.body), "--direct", PUB);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text, pub_reader::INTERNAL_TEXT) << c.what;
        // The user sees one fixed text for all these failures; the detail goes into the cause,
        // such as what the killed script wrote to stderr.
        EXPECT_NE(r.error().cause.find(c.in_cause), std::string::npos) << c.what << ": " << r.error().cause;
    }
}

// A reader caught in a loop is stopped with its own message.
TEST(PubReader, AReaderThatRunsTooLongIsStopped) {
    test_support::TempDir dir;
    // The script would sleep 30 seconds against a limit of 300 ms. With exec the shell becomes the
    // sleep, so stopping that one process leaves no child running behind it.
    auto r = pub_reader::run_reader(fake_reader(dir.path, "exec sleep 30"), "--direct", PUB,
                                    std::chrono::milliseconds(300));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::TimedOut);
    EXPECT_EQ(r.error().text, pub_reader::TOO_LONG_TEXT);
}

TEST(PubReader, LineBreaksInsideAFailureStayInItsField) {
    // The answer is made of lines: the word error, the kind as a number, the text and the cause. A
    // raw break would shift the later fields, so each CR and each LF becomes one space, and
    // "cause\r\nmore" comes out with two.
    Result<ImportResult> failed = make_error(ErrorKind::Damaged, "一行目\n二行目", "cause\r\nmore");
    const ByteVec bytes = pub_reader::result_bytes(failed);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "error\n3\n一行目 二行目\ncause  more\n");
}

TEST(PubReader, TheReaderIsLookedForOnlyBesideTheProgram) {
    // A relative entry would depend on the current folder and could start some other program of
    // that name.
    for (const fs::path& p : pub_reader::reader_locations()) EXPECT_TRUE(p.is_absolute()) << p;
    ASSERT_FALSE(pub_reader::reader_locations().empty());
    EXPECT_EQ(pub_reader::reader_locations()[0], fs::path(HM_BIN_DIR) / "hanamori-pub-reader");
}

// A program without its reader says which part is missing.
TEST(PubReader, AMissingReaderIsNamed) {
    test_support::TempDir dir;
    // Only the command-line program is copied into the empty folder, so the reader beside the
    // built program is out of its reach.
    fs::copy_file(HM_CLI_PATH, dir.path / "hanamori-cli");
    fs::permissions(dir.path / "hanamori-cli", fs::perms::owner_all);
    const test_support::CommandResult r = test_support::run_command(
        test_support::quote((dir.path / "hanamori-cli").string()) + " import-pub --editable " +
            test_support::quote(PUB.string()) + " " + test_support::quote((dir.path / "out.hmly").string()),
        {"C.UTF-8", test_support::Stderr::Separate});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Publisherファイルを読み込むプログラム (hanamori-pub-reader) が見つかりませんでした"),
              std::string::npos)
        << r.err;
    // A failed import must not leave an output file that could pass for a document.
    EXPECT_FALSE(fs::exists(dir.path / "out.hmly"));
}
