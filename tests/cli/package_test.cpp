// The .hmly package: what save writes (checked with python3's zipfile and
// unzip), what load accepts, and how both fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "model/json.h"
#include "model/package.h"
#include "templates/templates.h"
#include "test_util.h"

using namespace hm;
using namespace hm::test;

namespace {

// The tests compare these texts for equality, so a change of wording in the package code has to be
// made here too. Some are building blocks: OPEN_FAILED and CANNOT_CREATE also appear with a cause
// in full-width brackets behind them, and CANNOT_SERIALIZE is joined to ORIGINAL_KEPT by "。".
const char* const OPEN_FAILED = "ファイルを開けませんでした";
const char* const NOT_ZIP = "hmlyファイル(ZIP)の読み込みに失敗しました";
const char* const NO_JSON = "hmly内に document.json が見つかりませんでした";
const char* const BAD_JSON = "document.json の解析に失敗しました";
const char* const CANNOT_CREATE = "ファイルを作成できませんでした";
const char* const CANNOT_SERIALIZE = "ドキュメントのシリアライズに失敗しました";
const char* const ORIGINAL_KEPT = "元のファイルはそのまま残っています。";

// Each entry as "name method Y-M-D h:m:s" per line, read by python3's zipfile.
std::string python_listing(const fs::path& zip) {
    // compress_type is the ZIP method number, 8 for deflate and 0 for stored. %d does not pad, so
    // midnight on the first of January prints as "1980-1-1 0:0:0", which is the form the expected
    // listings use.
    std::string script =
        "import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    print(i.filename, i.compress_type, '%d-%d-%d %d:%d:%d' % i.date_time)\n";
    CommandResult r = run("python3 -c " + quote(script) + " " + quote(zip.string()));
    // An EXPECT, because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string. After a failure the caller still gets whatever was printed.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// A failed write becomes its error text in angle brackets, so a comparison shows the reason and
// never asks a failed result for its value.
std::string json_of(const Document& d) {
    auto r = write_document_json(d);
    return r.ok() ? r.value() : "<" + r.error().text + ">";
}

// The calls here must keep their order, because the generated keys depend on it. An object id is
// allocated after each of the first two pictures, which is why the entry order test expects img18,
// img20 and img22 and not three numbers in a row.
Document document_with_pictures_and_pdf() {
    Document d = make_template(1);
    std::string k1 = add_image(d, ByteVec{0x89, 'P', 'N', 'G', 1, 2, 3});
    d.pages[0].objs.push_back(Obj{allocate_id(d), {10, 10, 50, 50}, Picture{k1, 0.75f}, LockState::Locked});
    // A long run of one byte value deflates to very little. It also means that some damage to the
    // compressed data can decode to the same bytes again, which the damage test has to allow for.
    std::string k2 = add_image(d, ByteVec(300000, 0xAB));
    d.pages[0].objs.push_back(Obj{allocate_id(d), {60, 10, 50, 50}, Picture{k2, 1.0f}, LockState::Free});
    add_image(d, ByteVec{});  // unused and empty: still saved and loaded
    // Nine bytes of header are enough here because saving and loading carry the base PDF as plain
    // bytes and do not parse it. The round-trip test puts a real file in its place.
    d.base_pdf = share_bytes(ByteVec{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'});
    d.pages.push_back(Page{A4_W, A4_H, BgPdfPage{0}, {}});
    return d;
}

// load_package takes a path, so the bytes go through a file. The name is the same each time and a
// later call replaces the earlier file, so a test that counts the files in its folder should not
// mix this in.
Result<Document> load_bytes(const TempDir& dir, const ByteVec& bytes) {
    fs::path p = dir / "in.hmly";
    write_bytes(p, bytes);
    return load_package(p);
}

// The smallest useful document: one page without objects. Tests that damage the archive around it
// use it so that the failure they see comes from the archive and not from the JSON.
const std::string SMALL_JSON =
    R"({"title": "t", "pages": [{"w": 100.0, "h": 100.0, "bg": "White", "objs": []}], "next_id": 1})";

}  // namespace

TEST(PackageSave, BlankDocumentIsOneDeflatedEntryDated1980) {
    TempDir dir("hm_pkg_blank_");
    ASSERT_TRUE(save_package(new_document(), dir / "blank.hmly").ok());
    // 1980-1-1 is the earliest date a ZIP entry can hold. With a fixed date the listing does not
    // depend on the clock, so the tests can compare it as a whole.
    EXPECT_EQ(python_listing(dir / "blank.hmly"), "document.json 8 1980-1-1 0:0:0\n");
    // The entry holds exactly the writer's text.
    CommandResult r = run("unzip -p " + quote((dir / "blank.hmly").string()) + " document.json");
    // unzip -p writes the raw entry to standard output, so this is a byte for byte comparison that
    // would also show an added newline or byte order mark.
    EXPECT_EQ(r.out, json_of(new_document()));
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(PackageSave, EntryOrderJsonThenImagesThenBasePdf) {
    TempDir dir("hm_pkg_order_");
    Document d = document_with_pictures_and_pdf();
    ASSERT_TRUE(save_package(d, dir / "full.hmly").ok());
    // img22 is the empty picture: it is listed as method 8 like the others, so an entry without
    // content is neither dropped nor switched to stored. The whole string is compared, which fixes
    // the order as well as the names.
    EXPECT_EQ(python_listing(dir / "full.hmly"),
              "document.json 8 1980-1-1 0:0:0\n"
              "images/img18.bin 8 1980-1-1 0:0:0\n"
              "images/img20.bin 8 1980-1-1 0:0:0\n"
              "images/img22.bin 8 1980-1-1 0:0:0\n"
              "base.pdf 8 1980-1-1 0:0:0\n");
    // No comments, no encryption, no directory entries.
    const char* script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = [i.filename for i in z.infolist() if i.comment or i.flag_bits & 1 or i.is_dir()]\n"
        "print('ok' if not z.comment and not bad and z.testzip() is None else bad)\n";
    CommandResult py = run("python3 -c " + quote(script) + " " + quote((dir / "full.hmly").string()));
    // Bit 0 of flag_bits marks an encrypted entry. testzip reads every entry and returns None when
    // the checksums match, so "ok" also covers the content.
    EXPECT_EQ(py.out, "ok\n") << py.err;
    CommandResult z = run("zipinfo " + quote((dir / "full.hmly").string()));
    // zipinfo derives the letter after "def" from the flag bits of the entry, where X stands for
    // maximum compression. This checks header bits that python's listing does not show.
    EXPECT_NE(z.out.find("defX 80-Jan-01 00:00 base.pdf"), std::string::npos) << z.out;
    CommandResult t = run("unzip -tq " + quote((dir / "full.hmly").string()));
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    CommandResult img = run("unzip -p " + quote((dir / "full.hmly").string()) + " images/img20.bin");
    // Picture img20 was built from 300000 bytes of 0xAB, so the expected text is written out here
    // and not taken from the document under test.
    EXPECT_EQ(img.out, std::string(300000, '\xAB'));
}

TEST(PackageRoundTrip, EveryTemplateAndAFullDocumentComeBackTheSame) {
    TempDir dir("hm_pkg_roundtrip_");
    std::vector<Document> docs;
    for (int n = 0; n < TEMPLATE_COUNT; ++n) docs.push_back(make_template(n));
    docs.push_back(document_with_pictures_and_pdf());
    // A real PDF as the base PDF.
    docs.back().base_pdf = share_bytes(read_bytes(fs::path(HM_CORPUS_DIR) / "pdf" / "fourpages.pdf"));
    // Guards the fixture: with an empty or tiny base PDF the comparisons below would pass while
    // proving little.
    ASSERT_GT((*docs.back().base_pdf)->size(), 1000u);
    for (std::size_t i = 0; i < docs.size(); ++i) {
        // The name holds Japanese characters and a space, so each save and load also exercises the
        // path handling with bytes outside ASCII.
        fs::path p = dir / ("秋のチラシ " + std::to_string(i) + ".hmly");
        ASSERT_TRUE(save_package(docs[i], p).ok());
        Result<Document> back = load_package(p);
        ASSERT_TRUE(back.ok()) << back.error().text << " / " << back.error().cause;
        EXPECT_TRUE(same_content(back.value(), docs[i])) << i;
        // Writing both documents out again compares the text that a further save would store, as a
        // second check beside same_content.
        EXPECT_EQ(json_of(back.value()), json_of(docs[i]));
        // Saving over an existing package replaces it.
        ASSERT_TRUE(save_package(back.value(), p).ok());
        // The package is read again from disk, because a successful status alone would not show
        // that the replaced file holds the document.
        EXPECT_TRUE(same_content(load_package(p).value(), docs[i]));
    }
}

TEST(PackageLoad, EntryNamesAndFormsTheReaderAccepts) {
    TempDir dir("hm_pkg_names_");
    // The sizes are written as integers and the background names a PDF page, so the same text also
    // shows that 100 is taken where the writer puts 100.0. No object uses a picture, so the keys
    // found below come from the entry names alone.
    const std::string pic_json =
        R"({"title": "t", "pages": [{"w": 100, "h": 100, "bg": {"PdfPage": 0}, "objs": []}], "next_id": 5})";
    // An image key is what stands between "images/" and ".bin", compared with case:
    // "images/a/b.bin" gives "a/b" and "images/.bin" gives the empty key. "Images/img1.bin" and
    // "images/img1.bin.old" miss the prefix or the suffix and are passed over without an error.
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::vector<std::string> keys;  // expected image keys
        bool base_pdf;
    } cases[] = {
        {"only the json", {{"document.json", pic_json}}, {}, false},
        {"empty key", {{"document.json", pic_json}, {"images/.bin", "E"}}, {""}, false},
        {"names that are not images",
         {{"document.json", pic_json}, {"images/img1.png", "x"}, {"Images/img1.bin", "x"}, {"images/img1.bin.old", "x"},
          {"img1.bin", "x"}, {"images/a/b.bin", "N"}},
         {"a/b"},
         false},
        {"base.PDF is not the base PDF", {{"document.json", pic_json}, {"base.PDF", "%PDF"}}, {}, false},
        {"any order, stored entries, extra entries",
         {{"base.pdf", "%PDF", true}, {"readme.txt", "hello"}, {"images/img3.bin", "III", true},
          {"document.json", pic_json, true}},
         {"img3"},
         true},
    };
    for (const Case& c : cases) {
        Result<Document> r = load_bytes(dir, make_zip(c.entries));
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text;
        std::vector<std::string> keys;
        for (const auto& [k, v] : r->images) keys.push_back(k);
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_EQ(r->base_pdf.has_value(), c.base_pdf) << c.what;
        // A PdfPage background without a base PDF loads without complaint.
        EXPECT_TRUE(std::holds_alternative<BgPdfPage>(r->pages[0].bg));
    }
    // The loop compares keys but not content, so one nested name is loaded again to see that its
    // bytes arrive under the key with the slash.
    Result<Document> r = load_bytes(dir, make_zip({{"document.json", pic_json}, {"images/a/b.bin", "N"}}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r->images.at("a/b"), (ByteVec{'N'}));
}

// The check covers the whole archive and not just the entries the loader uses: two copies of
// notes.txt are refused although one copy would be ignored. Otherwise two readers could pick
// different copies of the same entry.
TEST(PackageLoad, DuplicateEntriesAreRefused) {
    TempDir dir("hm_pkg_dups_");
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;  // the last is renamed to `name`
        const char* name;
    } cases[] = {
        {"base.pdf", {{"base.pdf", "first"}, {"document.json", SMALL_JSON}, {"base.pdX", "second"}}, "base.pdf"},
        {"image", {{"images/k.bin", "one"}, {"document.json", SMALL_JSON}, {"images/k.biX", "two"}}, "images/k.bin"},
        {"document.json", {{"document.json", SMALL_JSON}, {"document.jsoX", "{}"}}, "document.json"},
        {"an entry nobody reads", {{"document.json", SMALL_JSON}, {"notes.txt", "a"}, {"notes.txX", "b"}},
         "notes.txt"},
    };
    for (const Case& c : cases) {
        ByteVec b = make_zip(c.entries);
        // The archive is built with distinct names and the last one is overwritten afterwards.
        // Placeholder and final name must have the same length, as "base.pdX" and "base.pdf" do
        // with 8 bytes, because a different length would shift the data and break the offsets
        // stored in the archive.
        set_name(b, c.entries.size() - 1, c.name);
        Result<Document> r = load_bytes(dir, b);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().text, "パッケージに同じ名前の項目が複数あります") << c.what;
        EXPECT_EQ(r.error().cause, c.name) << c.what;
    }
}

// The message tells at which stage loading stopped: the bytes are no ZIP, the ZIP has no
// document.json, or that entry does not parse. The kind is Damaged in each of these cases, while a
// missing path and a folder have kinds of their own.
TEST(PackageLoad, FailuresShowTheirFixedMessages) {
    TempDir dir("hm_pkg_fail_");
    struct Case {
        const char* what;
        ByteVec bytes;
        const char* text;
    };
    std::string text_file = "just some text, not a ZIP archive\n";
    // A fixed seed makes the bytes the same on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    ByteVec random(5000);
    for (auto& b : random) b = static_cast<std::uint8_t>(rng());
    // An archive without entries is still a valid ZIP, so it has to fail for the missing
    // document.json and not as a broken archive. The names in other case or inside a folder show
    // that document.json must match exactly and sit at the top level.
    std::vector<Case> cases = {
        {"plain text", ByteVec(text_file.begin(), text_file.end()), NOT_ZIP},
        {"empty file", {}, NOT_ZIP},
        {"random bytes", random, NOT_ZIP},
        {"json inside a folder", make_zip({{"data/document.json", SMALL_JSON}}), NO_JSON},
        {"json name in other case", make_zip({{"Document.json", SMALL_JSON}}), NO_JSON},
        {"no entries", ByteVec{0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, NO_JSON},
        {"invalid json", make_zip({{"document.json", "{\"title\": 1}"}}), BAD_JSON},
        {"json root is not an object", make_zip({{"document.json", "[]"}}), BAD_JSON},
    };
    for (const Case& c : cases) {
        Result<Document> r = load_bytes(dir, c.bytes);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().text, c.text) << c.what << " / cause: " << r.error().cause;
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged) << c.what;
    }
    // The reader's description stays the cause.
    Result<Document> r = load_bytes(dir, make_zip({{"document.json", "{\"title\": 1}"}}));
    // In {"title": 1} the value 1 is the eleventh character: the brace is column 1, the quoted
    // name takes 2 to 8, the colon 9 and the space 10. Columns therefore count from 1 and point at
    // the value of the wrong type.
    EXPECT_NE(r.error().cause.find("line 1 column 11"), std::string::npos) << r.error().cause;

    EXPECT_EQ(load_package(dir / "missing.hmly").error().text, OPEN_FAILED);
    EXPECT_EQ(load_package(dir / "missing.hmly").error().kind, ErrorKind::NotFound);
    EXPECT_EQ(load_package(dir.path).error().text, std::string(OPEN_FAILED) + "（通常のファイルではありません）");
    EXPECT_EQ(load_package(dir.path).error().kind, ErrorKind::NotRegular);
}

TEST(PackageLoad, JsonThatIsNotUtf8FailsWithTheReadersOwnMessage) {
    TempDir dir("hm_pkg_utf8_");
    // The byte 0xFF cannot occur in UTF-8. The page list is empty as well, which would be refused
    // on its own, so the expected message also shows that the encoding is checked before the
    // content.
    Result<Document> r = load_bytes(dir, make_zip({{"document.json", "{\"title\": \"\xff\", \"pages\": [], \"next_id\": 1}"}}));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text, BAD_JSON);
    EXPECT_EQ(r.error().text, "document.json が UTF-8 として正しくありません");
}

TEST(PackageLoad, EntriesTheReaderCannotOpenEndTheLoad) {
    TempDir dir("hm_pkg_unopenable_");
    // Encrypted extra entry, and an entry with an unsupported method (implode).
    ByteVec encrypted = make_zip({{"document.json", SMALL_JSON}, {"notes.txt", "secret text", false, true}});
    ByteVec imploded = make_zip({{"document.json", SMALL_JSON}, {"images/img1.bin", "abc", true}});
    // The entry is first written as stored and then relabelled as method 6. Index 1 is the
    // picture, counted in the order the entries were given.
    set_method(imploded, 1, 6);
    for (const ByteVec& b : {encrypted, imploded}) {
        Result<Document> r = load_bytes(dir, b);
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().text.empty());
        // The test asks for some message other than the four general ones and leaves its wording
        // open. The exact text for an encrypted package is fixed in the password test further
        // down.
        for (const char* fixed : {OPEN_FAILED, NOT_ZIP, NO_JSON, BAD_JSON}) EXPECT_NE(r.error().text, fixed);
    }
}

TEST(PackageLoad, DamagedArchivesFailWithoutCrashing) {
    TempDir dir("hm_pkg_damaged_");
    fs::path good = dir / "good.hmly";
    const Document original = document_with_pictures_and_pdf();
    ASSERT_TRUE(save_package(original, good).ok());
    ByteVec bytes = read_bytes(good);

    // Cut in half, and cut at many other places.
    Result<Document> half = load_bytes(dir, ByteVec(bytes.begin(), bytes.begin() + bytes.size() / 2));
    ASSERT_FALSE(half.ok());
    EXPECT_EQ(half.error().text, NOT_ZIP);
    // The cuts start at 0, the empty file, and stay below the full size, so each one really is
    // incomplete. The step of 97 spreads them over headers, data and directory without loading the
    // file once per byte.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
        Result<Document> r = load_bytes(dir, ByteVec(bytes.begin(), bytes.begin() + cut));
        EXPECT_FALSE(r.ok()) << cut;
    }
    // Flipped bytes in the compressed data are caught (zlib or CRC), never
    // returned as a document with damaged pictures.
    std::vector<std::size_t> local, central;
    headers(bytes, local, central);
    // Entry 0 is document.json and is left out, because this loop is about pictures and the base
    // PDF.
    for (std::size_t n = 1; n < local.size(); ++n) {
        ByteVec damaged = bytes;
        // In a local header the name length is at offset 26 and the length of the extra field at
        // 28, both in two bytes with the low one first. The data follows the 30 fixed bytes and
        // these two fields: for "images/img18.bin", 16 characters long, and no extra field it
        // starts 46 bytes after the header.
        std::size_t name_len = damaged[local[n] + 26] | (damaged[local[n] + 27] << 8);
        std::size_t extra_len = damaged[local[n] + 28] | (damaged[local[n] + 29] << 8);
        std::size_t data = local[n] + 30 + name_len + extra_len;
        std::uint32_t compressed = get32(damaged, local[n] + 18);
        if (compressed < 8) continue;  // the empty picture has no data to damage
        damaged[data + compressed / 2] ^= 0x55;
        Result<Document> r = load_bytes(dir, damaged);
        // Some flips decode to the very same bytes (a long run of one value);
        // what must never happen is a document with different bytes.
        EXPECT_TRUE(!r.ok() || same_content(r.value(), original)) << "entry " << n;
        // Entry 1 is the picture of seven different bytes. It has no long run that could hide a
        // flip, so here the load must fail outright.
        if (n == 1) {
            EXPECT_FALSE(r.ok());
        }
    }
}

// Large entries are read as their compressed bytes: stored blocks unpacked in
// place, anything else inflated in one piece; the checks libzip makes on its
// own reads (sizes, checksum, broken data) must still hold.
TEST(PackageLoad, LargeEntriesAreCheckedLikeSmallOnes) {
    TempDir dir("hm_pkg_large_");
    std::mt19937 rng(11);
    Document d = new_document();
    // 3 MiB each for the noise and the text, to take both past the size at which the loader
    // changes to reading compressed bytes. The noise does not shrink and ends up in stored blocks,
    // while the repeated text deflates well.
    ByteVec noise(3 << 20);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    std::string objects;
    for (int n = 1; objects.size() < (3 << 20); ++n) objects += std::to_string(n) + " 0 obj endobj\n";
    add_image(d, noise);
    add_image(d, ByteVec(objects.begin(), objects.end()));
    const fs::path good = dir / "good.hmly";
    ASSERT_TRUE(save_package(d, good).ok());
    Result<Document> back = load_package(good);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_TRUE(same_content(back.value(), d));
    CommandResult info = run("zipinfo " + quote(good.string()));
    EXPECT_EQ(info.exit_code, 0) << info.err;
    // Stored blocks live inside a deflate stream, so the entry is still labelled deflate. zipinfo
    // would print "stor" if the writer had used the stored method for the whole entry.
    EXPECT_EQ(info.out.find(" stor "), std::string::npos) << info.out;

    const ByteVec bytes = read_bytes(good);
    std::vector<std::size_t> local, central;
    headers(bytes, local, central);
    // document.json, the noise and the text, in this order. The entry numbers 1 and 2 in the cases
    // below rely on it.
    ASSERT_EQ(local.size(), 3u);
    struct Case {
        const char* what;
        std::size_t entry;  // 1: stored blocks, 2: deflated
        int change;         // 0: flip a data byte, 1: declared size + 1, 2: declared size - 1, 3: cut the data short
    };
    for (const Case& c : {Case{"stored, flipped", 1, 0}, Case{"stored, larger", 1, 1}, Case{"stored, smaller", 1, 2},
                          Case{"stored, cut", 1, 3}, Case{"deflated, flipped", 2, 0}, Case{"deflated, larger", 2, 1},
                          Case{"deflated, smaller", 2, 2}, Case{"deflated, cut", 2, 3}}) {
        ByteVec damaged = bytes;
        const std::size_t at = local[c.entry], cd = central[c.entry];
        const std::size_t data = at + 30 + (damaged[at + 26] | damaged[at + 27] << 8) + (damaged[at + 28] | damaged[at + 29] << 8);
        // The central directory keeps the packed size at offset 20 and the full size at 24. The
        // local header has the same two at 18 and 22, which are the places patched below.
        const std::uint32_t packed = get32(damaged, cd + 20), size = get32(damaged, cd + 24);
        // ZIP numbers are stored with the low byte first, so byte k receives bits 8k to 8k + 7.
        auto put = [&](std::size_t where, std::uint32_t v) {
            for (int k = 0; k < 4; ++k) damaged[where + k] = static_cast<std::uint8_t>(v >> (8 * k));
        };
        if (c.change == 0) damaged[data + packed / 2] ^= 0x55;
        if (c.change == 1 || c.change == 2) {
            const std::uint32_t v = c.change == 1 ? size + 1 : size - 1;
            // Both headers get the same wrong size. If they disagreed, the archive could be
            // refused for that alone and the check of the unpacked data against its size would go
            // untested.
            put(at + 22, v);
            put(cd + 24, v);
        }
        if (c.change == 3) {
            // No bytes are removed, so the entries behind keep their offsets. The reader is told
            // of seven bytes fewer than there are and runs out before the deflate stream has
            // ended.
            put(at + 18, packed - 7);
            put(cd + 20, packed - 7);
        }
        Result<Document> r = load_bytes(dir, damaged);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged) << c.what << ": " << r.error().text;
    }
}

TEST(PackageLoad, ExpansionIsCappedAndDeclaredSizesAreNotTrusted) {
    TempDir dir("hm_pkg_bomb_");
    // Declares 3 GiB: refused before anything is read.
    ByteVec big = make_zip({{"document.json", SMALL_JSON}, {"images/img1.bin", std::string(1000, 'z')}});
    // 3 GiB is over the limit for one picture as well as over the total, and the message names the
    // total. The sum is therefore judged before the single entries, and swapping the two checks
    // would change what the user reads.
    set_declared_size(big, 1, 0xC0000000u);
    Result<Document> r = load_bytes(dir, big);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "hmlyファイルの展開後のサイズが大きすぎます (上限 2 GiB)");
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);

    // Many entries that are each small but together too much.
    std::vector<ZipEntry> many{{"document.json", SMALL_JSON}};
    for (int i = 0; i < 3; ++i) many.push_back({"images/img" + std::to_string(i) + ".bin", "x"});
    ByteVec summed = make_zip(many);
    // Each entry is below the 1 GiB limit for a picture and two together make 1536 MiB, still
    // under the total. The third takes the sum to 2304 MiB, past the 2048 allowed.
    for (std::size_t i = 1; i < 4; ++i) set_declared_size(summed, i, 0x30000000u);  // 3 x 768 MiB
    EXPECT_EQ(load_bytes(dir, summed).error().text, "hmlyファイルの展開後のサイズが大きすぎます (上限 2 GiB)");

    // A bomb that lies the other way: 8 MiB of zeros declared as 10 bytes.
    // Reading stops right after the declared size.
    ByteVec liar = make_zip({{"document.json", SMALL_JSON}, {"images/img1.bin", std::string(8 << 20, '\0')}});
    set_declared_size(liar, 1, 10);
    r = load_bytes(dir, liar);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "hmly内の images/img1.bin のサイズが記録と一致しません");

    // Declared larger than the data.
    ByteVec shortish = make_zip({{"document.json", SMALL_JSON}, {"base.pdf", "%PDF-1.4"}});
    set_declared_size(shortish, 1, 1000);
    EXPECT_FALSE(load_bytes(dir, shortish).ok());

    // A huge size on an entry that is never read does not matter.
    ByteVec ignored = make_zip({{"document.json", SMALL_JSON}, {"notes.txt", "x"}});
    // Only entries the loader uses count towards the total: the 3 GiB that stop the load on a
    // picture above are harmless on notes.txt.
    set_declared_size(ignored, 1, 0xC0000000u);
    EXPECT_TRUE(load_bytes(dir, ignored).ok());
}

// A save has to be all or nothing. Each failure is followed by the same two checks: the old file
// is unchanged byte for byte, and the folder holds nothing new.
TEST(PackageSave, FailuresKeepAnExistingFileIntact) {
    TempDir dir("hm_pkg_savefail_");
    fs::path target = dir / "doc.hmly";
    ASSERT_TRUE(save_package(make_template(2), target).ok());
    const ByteVec good = read_bytes(target);

    Document nan_doc = make_template(1);
    // JSON has no way to write NaN or infinity, and text that is not UTF-8 cannot be written
    // either. The three documents therefore fail while the JSON is made, with the same message.
    nan_doc.pages[0].w = std::numeric_limits<float>::quiet_NaN();
    Document inf_doc = make_template(1);
    // This relies on the second object of template 1 being a text box. std::get throws when the
    // variant holds another type, so a changed template shows up here as an exception.
    std::get<TextBox>(inf_doc.pages[0].objs[1].kind).size = std::numeric_limits<float>::infinity();
    Document bad_text = make_template(1);
    bad_text.title = "\xff\xfe";
    for (const Document* d : {&nan_doc, &inf_doc, &bad_text}) {
        Status st = save_package(*d, target);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text, std::string(CANNOT_SERIALIZE) + "。" + ORIGINAL_KEPT);
        EXPECT_TRUE(st.error().original_kept);
        EXPECT_EQ(read_bytes(target), good);
        // Only the good file is in the folder: the temporary one is gone.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    }

    // A folder in the way of the target: nothing is replaced, nothing left over.
    fs::create_directories(dir / "folder.hmly" / "inside");
    Status st = save_package(make_template(1), dir / "folder.hmly");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::NotRegular);
    EXPECT_EQ(st.error().text, "通常のファイルではありません");
    EXPECT_TRUE(fs::is_directory(dir / "folder.hmly" / "inside"));
    // Two entries are expected, doc.hmly from above and folder.hmly itself. The iterator does not
    // go down into folders, so "inside" is not counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

TEST(PackageSave, TargetsThatCannotBeCreated) {
    TempDir dir("hm_pkg_nocreate_");
    // The fixed message, with the cause the system gave.
    const struct {
        fs::path target;
        const char* cause;
    } cases[] = {
        {dir / "no" / "such" / "folder" / "x.hmly", "ファイルまたはフォルダーが見つかりません"},
        {fs::path("/proc/hm_cannot_create.hmly"), "ファイルまたはフォルダーが見つかりません"},
        {dir / (std::string(250, 'n') + ".hmly"), "ファイル名が長すぎます"},
    };
    // The long name is 250 + 5 = 255 bytes, the usual Linux limit for one name, which leaves no
    // room for a temporary name made longer than it. /proc takes no new files even from root, so
    // that case works for any user.
    for (const auto& c : cases) {
        Status st = save_package(new_document(), c.target);
        ASSERT_FALSE(st.ok()) << c.target;
        EXPECT_EQ(st.error().text, std::string(CANNOT_CREATE) + "（" + c.cause + "）") << c.target;
        // There was no file before, so the error must not claim that an original was kept.
        EXPECT_FALSE(st.error().original_kept);
    }
    // A read-only folder (only meaningful when not running as root).
    if (::geteuid() != 0) {
        // Root may write in spite of the permission bits, so the save would succeed there. The
        // owner gets his rights back before the ASSERT, because an early return would otherwise
        // leave a folder that cannot be cleaned up.
        fs::create_directories(dir / "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
        Status st = save_package(new_document(), dir / "ro" / "x.hmly");
        fs::permissions(dir / "ro", fs::perms::owner_all);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error().text, std::string(CANNOT_CREATE) + "（このフォルダーに書き込む権限がありません）");
    }
}

TEST(PackageSave, SavedFileHasOrdinaryPermissions) {
    TempDir dir("hm_pkg_perms_");
    ASSERT_TRUE(save_package(new_document(), dir / "p.hmly").ok());
    auto perms = fs::status(dir / "p.hmly").permissions();
    // Temporary files are often created for their owner alone, and a rename keeps the mode. The
    // second check catches a package that no other user could open.
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
}

TEST(PackageLoad, EntriesBeyondTheirLimitsAreRefusedBeforeReading) {
    TempDir dir("hm_pkg_limits_");
    struct Case {
        const char* what;
        // Counts the entries in the order given to make_zip: 0 is document.json, 1 the picture and
        // 2 the base PDF.
        std::size_t entry;
        std::uint32_t declared;
        std::string text;  // empty: not refused for its size
    } cases[] = {
        {"document.json over 256 MiB", 0, (256u << 20) + 1, "document.json が大きすぎます (上限 256 MiB)"},
        {"document.json at 256 MiB", 0, 256u << 20, ""},
        {"a picture over 1 GiB", 1, (1u << 30) + 1, "hmly内の images/img1.bin が大きすぎます (上限 1 GiB)"},
        {"a picture at 1 GiB", 1, 1u << 30, ""},
        {"the base PDF over 1 GiB", 2, (1u << 30) + 1, "hmly内の base.pdf が大きすぎます (上限 1 GiB)"},
    };
    for (const Case& c : cases) {
        ByteVec b = make_zip({{"document.json", SMALL_JSON}, {"images/img1.bin", "abc"}, {"base.pdf", "%PDF"}});
        set_declared_size(b, c.entry, c.declared);
        Result<Document> r = load_bytes(dir, b);
        // A size exactly at the limit passes the size check, but then the few real bytes do not
        // match it. That is why those cases expect Damaged, while one byte more gives TooLarge.
        ASSERT_FALSE(r.ok()) << c.what;  // the true sizes are far smaller
        if (c.text.empty()) {
            EXPECT_EQ(r.error().kind, ErrorKind::Damaged) << c.what << ": " << r.error().text;
        } else {
            EXPECT_EQ(r.error().kind, ErrorKind::TooLarge) << c.what;
            EXPECT_EQ(r.error().text, c.text) << c.what;
        }
    }
    // A document.json that inflates far beyond what it declares stops right there.
    ByteVec spaces = make_zip({{"document.json", SMALL_JSON + std::string(8 << 20, ' ')}});
    // The declared size ends exactly behind the valid JSON, and trailing spaces would be valid
    // too. A reader that simply cut the data off there would load a sound document, so the refusal
    // shows that extra data is noticed.
    set_declared_size(spaces, 0, static_cast<std::uint32_t>(SMALL_JSON.size()));
    Result<Document> r = load_bytes(dir, spaces);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "hmly内の document.json のサイズが記録と一致しません");
}

TEST(PackageLoad, DocumentsBeyondTheReadersBoundsSayWhichBound) {
    TempDir dir("hm_pkg_bounds_");
    std::string json = R"({"title": "t", "next_id": 1, "pages": [)";
    // The loop runs up to and including MAX_PAGES and so writes one page too many. The pages use
    // the short array form, width, height, background and objects, which the reader takes as well
    // as the named form.
    for (std::size_t i = 0; i <= MAX_PAGES; ++i) json += i ? ",[1,1,\"White\",[]]" : "[1,1,\"White\",[]]";
    json += "]}";
    Result<Document> r = load_bytes(dir, make_zip({{"document.json", json}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(r.error().text, "ページが多すぎます (上限 100,000 ページ)");
    EXPECT_NE(r.error().cause.find("document.json: at line 1 column "), std::string::npos) << r.error().cause;
}

// The one-byte check past the declared size once doubled the buffer of every
// entry of 256 MiB or more.
TEST(PackageLoad, AnEntryIsReadIntoABufferOfItsOwnSize) {
    TempDir dir("hm_pkg_exact_");
    const std::size_t size = std::size_t{256} << 20;
    // python writes the archive, so it does not depend on the writer under test. A run of one
    // letter packs into a small file although it unpacks to 256 MiB.
    const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('document.json', sys.argv[2])\n"
        "    z.writestr('images/big.bin', b'Z' * (256 << 20))\n";
    CommandResult made = run("python3 -c " + quote(script) + " " + quote((dir / "big.hmly").string()) + " " +
                             quote(SMALL_JSON));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Result<Document> r = load_package(dir / "big.hmly");
    ASSERT_TRUE(r.ok()) << r.error().text;
    const ByteVec& big = *r->images.at("big");
    EXPECT_EQ(big.size(), size);
    // Growing a vector by even one byte past its capacity usually allocates far more than one
    // byte. Equal size and capacity show that the buffer was never enlarged on the way.
    EXPECT_EQ(big.capacity(), size);
    EXPECT_EQ(big[size - 1], 'Z');
}

TEST(PackageSave, CompressedPicturesAreStoredAtTheFastestDeflateLevel) {
    TempDir dir("hm_pkg_levels_");
    // Each picture is followed by a long run of zeros, which the default level
    // would shrink to almost nothing: what is kept at full size was stored.
    auto with_zeros = [](std::initializer_list<std::uint8_t> head, std::size_t zeros) {
        ByteVec b(head);
        b.resize(b.size() + zeros, 0);
        return b;
    };
    // Bytes of no known format that do not shrink; and the same with a plain
    // text head and tail, as a scanned PDF has (its header and cross-reference
    // table), which must not make the whole entry look worth deflating.
    std::mt19937 rng(7);
    ByteVec unknown(2 << 20, 0);
    for (auto& b : unknown) b = static_cast<std::uint8_t>(rng());
    ByteVec scan = unknown;
    // The pattern has 20 characters, so k % 20 repeats it. Each step sets one byte from the front
    // and its mirror from the back, which makes 60000 readable bytes at either end and leaves
    // noise between them.
    for (std::size_t k = 0; k < 60000; ++k) scan[k] = scan[scan.size() - 1 - k] = "0000012345 00000 n \n"[k % 20];
    // Large and plainly compressible: deflated here in one piece.
    std::string objects;
    for (int n = 1; objects.size() < (3 << 20); ++n) objects += std::to_string(n) + " 0 obj << /Length 12 >> endobj\n";
    const ByteVec text(objects.begin(), objects.end());
    struct Case {
        const char* what;
        ByteVec bytes;
        bool stored;
    };
    std::vector<Case> cases = {
        {"jpeg", with_zeros({0xFF, 0xD8, 0xFF, 0xE0}, 500000), true},
        {"png", with_zeros({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 500000), true},
        {"gif", with_zeros({'G', 'I', 'F', '8', '9', 'a'}, 500000), true},
        {"large jpeg", with_zeros({0xFF, 0xD8, 0xFF, 0xE0}, 3 << 20), true},
        {"bytes that do not shrink", unknown, true},
        {"a scan with plain text at both ends", scan, true},
        {"bmp", with_zeros({'B', 'M'}, 500000), false},
        {"a small file of no known format", with_zeros({1, 2, 3}, 100000), false},
        {"large text", text, false},
    };
    Document d = new_document();
    // keys[i] has to belong to cases[i], since the sizes are looked up by that index further down.
    std::vector<std::string> keys;
    for (const Case& c : cases) keys.push_back(add_image(d, c.bytes));
    d.base_pdf = share_bytes(with_zeros({'%', 'P', 'D', 'F'}, 500000));
    const fs::path p = dir / "levels.hmly";
    ASSERT_TRUE(save_package(d, p).ok());

    // Every entry still says deflate and 1980, in the same order; the
    // standard readers read them all.
    std::string listing = python_listing(p);
    // One line for each picture and two more for document.json and base.pdf, so nine cases give
    // eleven.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), static_cast<long>(cases.size() + 2));
    EXPECT_EQ(listing.find(" 0 "), std::string::npos) << listing;
    for (const char* line : {"document.json 8 1980-1-1 0:0:0\n", "base.pdf 8 1980-1-1 0:0:0\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << listing;
    CommandResult t = run("unzip -tq " + quote(p.string()));
    EXPECT_EQ(t.exit_code, 0) << t.out << t.err;
    const char* sizes =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist(): print(i.filename, i.compress_type, i.file_size, i.compress_size)\n";
    CommandResult py = run("python3 -c " + quote(sizes) + " " + quote(p.string()));
    ASSERT_EQ(py.exit_code, 0) << py.err;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string name = "images/" + keys[i] + ".bin";
        // A line reads as name, method, full size, packed size. Searching for the name together
        // with " 8 " checks the method in the same step, and skipping those 3 characters puts
        // sscanf on the first size.
        std::size_t at = py.out.find(name + " 8 ");
        ASSERT_NE(at, std::string::npos) << py.out;
        std::size_t size = 0, compressed = 0;
        std::sscanf(py.out.c_str() + at + name.size() + 3, "%zu %zu", &size, &compressed);
        EXPECT_EQ(size, cases[i].bytes.size()) << cases[i].what;
        // Stored blocks add a few bytes of header each and save nothing, so the packed size cannot
        // fall below the original. The other cases must shrink to under a tenth, which leaves no
        // doubt about which way was taken.
        if (cases[i].stored) EXPECT_GE(compressed, size) << cases[i].what;
        else EXPECT_LT(compressed, size / 10) << cases[i].what;
        CommandResult bytes = run("unzip -p " + quote(p.string()) + " " + name);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data when
        // it fails.
        EXPECT_TRUE(bytes.out == std::string(cases[i].bytes.begin(), cases[i].bytes.end())) << cases[i].what;
    }
    Result<Document> back = load_package(p);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_TRUE(same_content(back.value(), d));
}

namespace {

// `count` rectangles on one page, as a stress file would hold them.
Document many_rectangles(std::size_t count) {
    Document d = new_document();
    d.pages[0].objs.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        d.pages[0].objs.push_back(Obj{allocate_id(d), {10, 10, 20, 20}, Shape{}, LockState::Free});
    return d;
}

// Gives the unpacked size of document.json as the archive records it, without reading the entry.
// An archive that does not open, or has no such entry, gives 0.
std::uint64_t json_entry_size(const fs::path& package) {
    int err = 0;
    zip_t* za = zip_open(package.c_str(), ZIP_RDONLY, &err);
    if (!za) return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    const bool found = zip_stat(za, "document.json", 0, &st) == 0;
    // zip_discard closes the archive without writing anything back. The size was copied into st
    // before and stays usable.
    zip_discard(za);
    return found ? st.size : 0;
}

}  // namespace

// As many objects as the reader takes: their indented JSON would pass the
// reader's limit on document.json, so it is written without whitespace and
// opens again.
TEST(PackageSave, TheLargestDocumentTheReaderTakesSavesAndOpensAgain) {
    TempDir dir("hm_pkg_million_");
    const fs::path path = dir / "million.hmly";
    {
        // The inner block frees this document before the package is loaded, so a million objects
        // are not held twice.
        const Document d = many_rectangles(MAX_OBJECTS);
        // The precondition of the test: if the indented text fitted within the limit, the save
        // would have no reason to choose the compact form.
        ASSERT_GT(write_document_json(d)->size(), MAX_DOCUMENT_JSON);
        ASSERT_TRUE(save_package(d, path)) << "saved";
    }
    EXPECT_LT(json_entry_size(path), MAX_DOCUMENT_JSON);
    Result<Document> back = load_package(path);
    ASSERT_TRUE(back) << back.error().text;
    ASSERT_EQ(back->pages[0].objs.size(), MAX_OBJECTS);
    // Ids are handed out from 1 upwards, so the last of MAX_OBJECTS rectangles carries that same
    // number. This shows that the order and the end of the list survived.
    EXPECT_EQ(back->pages[0].objs.back().id, MAX_OBJECTS);

    // An ordinary document keeps the indented form.
    ASSERT_TRUE(save_package(make_template(0), dir / "small.hmly"));
    // The compact form would be shorter, so an equal size is enough to show that the indented text
    // was stored.
    EXPECT_EQ(json_entry_size(dir / "small.hmly"), write_document_json(make_template(0))->size());
}

// What the reader would refuse is not written: the message names the bound,
// and the file it was to replace stays.
TEST(PackageSave, ADocumentBeyondTheReadersBoundsIsRefused) {
    TempDir dir("hm_pkg_beyond_");
    const fs::path path = dir / "doc.hmly";
    ASSERT_TRUE(save_package(make_template(1), path));
    const ByteVec before = read_bytes(path);

    Document pages = new_document();
    pages.pages.resize(MAX_PAGES + 1, pages.pages[0]);
    Document text = make_template(0);
    text.pages[0].objs.push_back(Obj{allocate_id(text), {0, 0, 10, 10}, TextBox{}, LockState::Free});
    // The limit counts bytes, and "a" takes one, so this is exactly one byte too long.
    std::get<TextBox>(text.pages[0].objs.back().kind).text.assign(MAX_TEXT_BYTES + 1, 'a');
    const struct {
        const char* what;
        Document doc;
        std::string text;
    } cases[] = {
        {"objects", many_rectangles(MAX_OBJECTS + 1), "オブジェクトが多すぎます (上限 1,000,000 個)"},
        {"pages", pages, "ページが多すぎます (上限 100,000 ページ)"},
        {"text", text, "テキストボックスの文字列が長すぎます (上限 1 MiB)"},
    };
    for (const auto& c : cases) {
        Status st = save_package(c.doc, path);
        ASSERT_FALSE(st) << c.what;
        EXPECT_EQ(st.error().kind, ErrorKind::TooLarge) << c.what;
        EXPECT_EQ(st.error().text, c.text + "。元のファイルはそのまま残っています。") << c.what;
        EXPECT_EQ(read_bytes(path), before) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << c.what;
    }
}

TEST(PackageLoad, APasswordProtectedPackageSaysSoInJapanese) {
    TempDir dir("hm_pkg_encrypted_");
    // The encrypted entry is once document.json itself and once a picture beside a readable
    // document.json. Both must give the same answer, so the result does not depend on which entry
    // is reached first.
    for (const ByteVec& b : {make_zip({{"document.json", SMALL_JSON, false, true}}),
                             make_zip({{"document.json", SMALL_JSON}, {"images/a.bin", "abc", false, true}})}) {
        Result<Document> r = load_bytes(dir, b);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ErrorKind::Encrypted);
        EXPECT_EQ(r.error().text, "パスワードで保護されたhmlyファイルは開けません");
    }
}

// A save killed half-way leaves its temporary file beside the target; once
// it is a day old, the next save into the folder removes it.
TEST(PackageSave, AKilledSavesTemporaryFileGoesWithALaterSave) {
    TempDir dir("hm_pkg_killed_");
    const fs::path path = dir / "doc.hmly";
    ASSERT_TRUE(save_package(make_template(0), path));
    // The child saves the largest document the reader takes, so that the parent has time to see
    // the temporary file and kill it in the middle of the work.
    const pid_t child = ::fork();
    // _exit ends the child at once. A normal return would let it run the rest of the tests and the
    // destructors of objects it shares by copy, such as the TempDir.
    if (child == 0) {
        (void)save_package(many_rectangles(MAX_OBJECTS), path);
        ::_exit(0);
    }
    // Looks for the marker ".hmtmp." anywhere in the name, which a temporary file carries and
    // doc.hmly does not. The folder is read anew on each call.
    const auto temps = [&] {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path().filename().string().find(".hmtmp.") != std::string::npos) out.push_back(e.path());
        return out;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls once a millisecond, because the kill must fall between the creation of the temporary
    // file and its renaming. The limit of 20 seconds keeps the test from hanging when no such file
    // appears.
    while (temps().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // If the child ended by itself, nothing was interrupted and the checks below would mean
    // nothing, so the test stops here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save finished before it was killed";
    const std::vector<fs::path> left = temps();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(load_package(path));  // the old file is whole

    // A fresh one may be a save under way: it stays.
    ASSERT_TRUE(save_package(make_template(1), path));
    EXPECT_TRUE(fs::exists(left[0]));
    // Sets the time back by 25 hours, just past the day after which a leftover counts as
    // abandoned. The test then need not wait, and the next save should remove this file.
    fs::last_write_time(left[0], fs::file_time_type::clock::now() - std::chrono::hours(25));
    ASSERT_TRUE(save_package(make_template(2), path));
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(load_package(path));
}
