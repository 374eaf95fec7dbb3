// Direct extraction from compound files the tests write themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "fixtures.h"
#include "model/json.h"
#include "platform/files.h"
#include "pub_import/pub_import.h"
#include "pub_import/pub_import_detail.h"

namespace {

using namespace fixtures;
using hm::BgWhite;
using hm::Document;
using hm::Obj;
using hm::Picture;
using hm::R;
using hm::TextBox;

// The headline shared by all the cases in Failures; what tells one failure from another is the
// cause beside it.
const char* const FAILED = "自前パーサーでの.pub解析に失敗しました";
// Expected even when nothing was found, so a successful import of an empty page carries the same
// message as a full one.
const char* const MESSAGE =
    "LibreOfficeが見つからなかったため、簡易パーサーでテキストと画像を抽出してインポートしました。";

// Terminators for the runs below: one zero byte ends an ASCII run, one zero 16-bit unit ends a
// UTF-16 run. A run that reaches the end of its stream without one is dropped, so test data that
// should yield text has to end in Z1 or Z2.
const ByteVec Z1{0};
const ByteVec Z2{0, 0};

// The streams given, with an empty Contents stream (which every Publisher
// file has) added when they have none.
hm::ImportResult extract(std::vector<Stream> streams, const std::string& name = "fixture.pub") {
    // Keeps each call's file in a directory of its own, so calls in a loop can reuse the same file
    // name.
    TempDir tmp;
    // The vector is taken by value because it may grow here. The added stream is empty and so
    // contributes no text or picture of its own.
    if (std::none_of(streams.begin(), streams.end(), [](const Stream& s) { return s.path == "Contents"; }))
        streams.push_back({"Contents", {}});
    write_cfb(tmp / name, streams);
    auto r = hm::extract_publisher(tmp / name);
    // The ASSERT macros need a function returning void, so a failed extraction is thrown instead.
    // GoogleTest reports the exception as a failure of the calling test, with the text and cause
    // in its message.
    if (!r) throw std::runtime_error(r.error().text + " / " + r.error().cause);
    return std::move(r).value();
}

// Collects the text of the boxes on the first page in object order, passing over other kinds. A
// document without pages makes at(0) throw.
std::vector<std::string> texts_of(const Document& doc) {
    std::vector<std::string> out;
    for (const auto& o : doc.pages.at(0).objs)
        if (auto* t = std::get_if<TextBox>(&o.kind)) out.push_back(t->text);
    return out;
}

// The returned pointers point into doc, so the document must outlive them and its object list must
// not change meanwhile. Callers therefore hold the import result in a local variable.
std::vector<const Obj*> of_kind(const Document& doc, std::size_t index) {
    std::vector<const Obj*> out;
    for (const auto& o : doc.pages.at(0).objs)
        if (o.kind.index() == index) out.push_back(&o);
    return out;
}
// Positions of TextBox and Picture among the alternatives of Obj's kind variant. If those
// alternatives are reordered, these numbers must change with them, since of_kind compares only the
// index.
const std::size_t TEXT = 0, PICTURE = 3;

// One stream's bytes and the full list of texts expected from it, in page order. An empty list
// means that everything in the stream was rejected.
struct TextCase {
    const char* what;
    ByteVec bytes;
    std::vector<std::string> texts;
};

// Each stream is read both as UTF-16 and as ASCII, with the UTF-16 finds first, so one input may
// give two texts. あいうえお is stored as 42 30 44 30 46 30 48 30 4A 30, which the ASCII pass reads as
// B0D0F0H0J0.
TEST(PubExtract, TextRunsOfOneStream) {
    // The share of good characters decides between text and noise: "ab--" has 2 of 4 and stays,
    // "ab---" has 2 of 5 and goes. Plain Latin text in UTF-16 gives no second ASCII find, because
    // every other byte is zero and no run reaches four.
    const TextCase cases[] = {
        {"utf16 run ended by a zero unit", cat({utf16(u"Hello, world"), Z2}), {"Hello, world"}},
        {"utf16 run at the very end is dropped", utf16(u"Hello, world"), {}},
        {"utf16 run of two units is too short", cat({utf16(u"ab"), Z2}), {}},
        {"utf16 run of three units is kept", cat({utf16(u"abc"), Z2}), {"abc"}},
        {"utf16 run broken by a unit outside the ranges", cat({utf16(u"abc\u00e9def"), Z2}), {"abc", "def"}},
        {"ascii run of four bytes", cat({ascii("abcd"), Z1}), {"abcd"}},
        {"ascii run of three bytes is too short", cat({ascii("abc"), Z1}), {}},
        {"ascii run at the very end is dropped", ascii("abcdefgh"), {}},
        // Read as UTF-16 its pairs are the kanji 扡摣晥: garbage, not text.
        {"abcdef is text only as ascii", cat({ascii("abcdef"), Z2}), {"abcdef"}},
        {"an 8-bit name with its neighbour read as utf16 is no text", cat({ascii("Wxyz\x1c\x30"), Z2}), {"Wxyz"}},
        {"kana whose bytes are ascii stay text", cat({utf16(u"あいうえお"), Z2}), {"あいうえお", "B0D0F0H0J0"}},
        {"kanji of real text stay text", cat({utf16(u"価格表"), Z2}), {"価格表", "O<hh"}},
        {"structure names are noise", cat({ascii("CHNKINK"), Z1, ascii("Quill96 Story Group Class"), Z1}), {}},
        {"exact font name is noise", cat({utf16(u"Times New Roman"), Z2}), {}},
        {"font name with more words survives", cat({utf16(u"Times New Roman Bold"), Z2}), {"Times New Roman Bold"}},
        {"all seven names are noise",
         cat({utf16(u"Arial"), Z2, utf16(u"Calibri"), Z2, utf16(u"Courier"), Z2, utf16(u"Standard"), Z2,
              utf16(u"Root Entry"), Z2, utf16(u"MS Sans Serif"), Z2, utf16(u"Times New Roman"), Z2}),
         {}},
        {"names are compared after trimming", cat({utf16(u"\r\n  Arial  "), Z2}), {}},
        {"hyphens have no good character", cat({utf16(u"---- ----"), Z2}), {}},
        // The ASCII pass also reads the bytes 4F 3C 68 20 inside 価格 and the space.
        {"kanji, digits and yen are good", cat({utf16(u"価格 500円"), Z2}), {"価格 500円", "O<h"}},
        {"exactly half good survives", cat({utf16(u"ab--"), Z2}), {"ab--"}},
        {"less than half good is noise", cat({utf16(u"ab---"), Z2}), {}},
        {"fullwidth letters are alphabetic", cat({utf16(u"ＡＢＣ"), Z2}), {"ＡＢＣ"}},
        {"fullwidth digits are numeric", cat({utf16(u"１２３"), Z2}), {"１２３"}},
        {"halfwidth katakana are letters", cat({utf16(u"ｶﾀｶﾅ"), Z2}), {"ｶﾀｶﾅ"}},
        {"fullwidth punctuation is not", cat({utf16(u"！？！"), Z2}), {}},
        {"ideographic spaces are trimmed", cat({utf16(u"\u3000見出し\u3000"), Z2}), {"見出し"}},
        {"only white space leaves nothing", cat({utf16(u" \r\n \u3000 "), Z2}), {}},
        {"a repeated run is kept once", cat({utf16(u"Sale"), Z2, utf16(u" Sale "), Z2}), {"Sale"}},
    };
    for (const auto& c : cases) {
        // The bytes go in as Contents itself, so extract adds no further stream and the texts come
        // from this case alone.
        auto r = extract({{"Contents", c.bytes}});
        EXPECT_EQ(texts_of(r.doc), c.texts) << c.what;
        EXPECT_TRUE(of_kind(r.doc, PICTURE).empty()) << c.what;
    }
}

TEST(PubExtract, HelloWorldDocument) {
    // The name has two dots and non-ASCII letters: only the last extension may be removed for the
    // title, and the path must survive opening the file.
    auto r = extract({{"Contents", cat({utf16(u"Hello, world"), Z2})}}, "お知らせ.v2.pub");
    EXPECT_EQ(r.message, MESSAGE);
    const Document& doc = r.doc;
    EXPECT_EQ(doc.title, "お知らせ.v2");
    ASSERT_EQ(doc.pages.size(), 1u);
    EXPECT_EQ(doc.pages[0].w, hm::A4_W);
    EXPECT_EQ(doc.pages[0].h, hm::A4_H);
    EXPECT_TRUE(std::holds_alternative<BgWhite>(doc.pages[0].bg));
    ASSERT_EQ(doc.pages[0].objs.size(), 1u);
    const Obj& o = doc.pages[0].objs[0];
    EXPECT_EQ(o.id, 1u);
    // 515.27563 is the A4 width in points, 595.27563, less a margin of 40 on both sides.
    EXPECT_EQ(o.rect, (R{40, 40, 515.27563f, 35}));
    EXPECT_EQ(o.lock, hm::LockState::Free);
    // Comparing whole objects also checks the fields not set here: apart from text and size, the
    // imported box must keep the defaults of TextBox.
    TextBox expected;
    expected.text = "Hello, world";
    expected.size = 16;
    EXPECT_EQ(std::get<TextBox>(o.kind), expected);
    EXPECT_EQ(doc.next_id, 2u);
    EXPECT_TRUE(doc.images.empty());
    EXPECT_FALSE(doc.base_pdf.has_value());
}

TEST(PubExtract, NothingFoundGivesAnEmptyPage) {
    // Zero bytes and an empty stream hold neither text nor picture. The import must still succeed
    // with one page, and the next id stays at 1 because nothing used one.
    auto r = extract({{"Contents", ByteVec(64, 0)}, {"Empty", {}}});
    EXPECT_EQ(r.message, MESSAGE);
    ASSERT_EQ(r.doc.pages.size(), 1u);
    EXPECT_TRUE(r.doc.pages[0].objs.empty());
    EXPECT_EQ(r.doc.next_id, 1u);
}

TEST(PubExtract, StreamsAreVisitedDepthFirstInDirectoryOrder) {
    // Shorter names first; equal lengths by upper-cased name, so "ab" comes
    // before "AZ" although 'A' < 'a'. A storage's streams follow it at once.
    auto r = extract({
        {"Zed", cat({utf16(u"third one"), Z2})},
        {"AZ", cat({utf16(u"second one"), Z2})},
        {"ab", cat({utf16(u"first one"), Z2})},
        {"S/Deep/X", cat({utf16(u"deepest one"), Z2})},
        {"S/Q", cat({utf16(u"inner one"), Z2})},
    });
    // S comes first as the only one-letter name, and inside it Q precedes Deep for the same
    // reason. The streams were listed in another order above, so the expected sequence cannot come
    // from the order of writing.
    EXPECT_EQ(texts_of(r.doc),
              (std::vector<std::string>{"inner one", "deepest one", "first one", "second one", "third one"}));
}

TEST(PubExtract, SameHeadingInThreeStreamsGivesOneBox) {
    auto heading = cat({utf16(u"Spring Sale"), Z2});
    // The last copy differs in its surrounding white space, so duplicates have to be matched after
    // trimming and across streams, not just within one.
    auto r = extract({{"A", heading}, {"B/C", heading}, {"D", cat({utf16(u"  Spring Sale\r\n"), Z2})}});
    EXPECT_EQ(texts_of(r.doc), (std::vector<std::string>{"Spring Sale"}));
}

TEST(PubExtract, FifteenTextsGiveFourteenBoxes) {
    ByteVec bytes;
    for (int i = 1; i <= 15; ++i) {
        std::u16string t = u"Item ";
        // The letters run from B for i = 1 to P for i = 15, which keeps all texts distinct; equal
        // ones would be merged and the count would fall short.
        t += static_cast<char16_t>(u'A' + i);
        bytes = cat({bytes, utf16(t), Z2});
    }
    auto r = extract({{"Contents", bytes}});
    auto boxes = of_kind(r.doc, TEXT);
    ASSERT_EQ(boxes.size(), 14u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Boxes are 35 high with a gap of 10, hence the step of 45. The fourteenth lies at 40 + 13
        // * 45 = 625.
        EXPECT_EQ(boxes[i]->rect, (R{40, 40 + 45.0f * i, 515.27563f, 35})) << i;
        EXPECT_EQ(boxes[i]->id, i + 1);
    }
    EXPECT_EQ(boxes.back()->rect.y, 625.0f);
    // The fourteenth text is kept and the fifteenth, "Item P", is left out. Its place would be y =
    // 670, higher than the boxes at 685 and 730 accepted in SixSquarePicturesStopAtTheBottomLimit,
    // so it is the number of texts that is limited here, not the space.
    EXPECT_EQ(std::get<TextBox>(boxes.back()->kind).text, "Item O");
    EXPECT_EQ(r.doc.next_id, 15u);
}

TEST(PubExtract, WidePictureThenText) {
    ByteVec png = make_png(400, 100);
    auto r = extract({{"Pictures", png}, {"Text", cat({utf16(u"Hello, world"), Z2})}});
    auto pics = of_kind(r.doc, PICTURE);
    ASSERT_EQ(pics.size(), 1u);
    // Scaled to a width of 200, a 400 by 100 picture becomes 50 high.
    EXPECT_EQ(pics[0]->rect, (R{40, 40, 200, 50}));
    // The stored image takes an id of its own before the object does: "img1" uses 1, the picture 2
    // and the first text box 3.
    EXPECT_EQ(pics[0]->id, 2u);
    EXPECT_EQ(std::get<Picture>(pics[0]->kind), (Picture{"img1", 1.0f}));
    ASSERT_EQ(r.doc.images.count("img1"), 1u);
    EXPECT_EQ(*r.doc.images.at("img1"), png);
    // Pictures are placed before all texts; the first box follows 15 below.
    auto boxes = of_kind(r.doc, TEXT);
    // Bytes of the PNG may themselves read as ASCII runs, such as the chunk name IHDR followed by
    // a zero byte. The number of boxes is therefore left open and the wanted text is searched for
    // below.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0]->rect, (R{40, 105, 515.27563f, 35}));
    EXPECT_EQ(boxes[0]->id, 3u);
    auto texts = texts_of(r.doc);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Hello, world"), texts.end());
}

TEST(PubExtract, PictureHeightsAreCappedAtTheWidth) {
    // The height is h / w * 200, but at most 200: 100 by 400 would give 800 and is cut to 200,
    // while 300 by 150 gives 100. The last case repeats the division before the multiplication, as
    // float rounding can depend on that order.
    struct Case {
        int w, h;
        float placed_h;
    } cases[] = {{100, 400, 200}, {400, 100, 50}, {300, 150, 100}, {200, 200, 200}, {3, 1, 1.0f / 3.0f * 200.0f}};
    for (const auto& c : cases) {
        auto r = extract({{"P", make_png(c.w, c.h)}});
        auto pics = of_kind(r.doc, PICTURE);
        ASSERT_EQ(pics.size(), 1u) << c.w << "x" << c.h;
        EXPECT_EQ(pics[0]->rect, (R{40, 40, 200, c.placed_h})) << c.w << "x" << c.h;
    }
}

TEST(PubExtract, SixSquarePicturesStopAtTheBottomLimit) {
    std::vector<ByteVec> pngs;
    ByteVec all;
    for (int i = 0; i < 6; ++i) {
        pngs.push_back(make_png(64, 64, i));
        // The three bytes between pictures belong to no candidate; the scanner has to step over
        // them to find the next signature.
        all = cat({all, pngs.back(), ByteVec{1, 2, 3}});
    }
    auto r = extract({{"Pics", all}, {"T", cat({utf16(u"one text"), Z2, utf16(u"two text"), Z2, utf16(u"three text"), Z2})}});
    auto pics = of_kind(r.doc, PICTURE);
    ASSERT_EQ(pics.size(), 3u);
    // Each picture is 200 high and followed by a gap of 15, so the tops are 215 apart. A fourth
    // would start at 685 and end at 885, below the A4 page height of about 842.
    const float ys[] = {40, 255, 470};
    const char* keys[] = {"img1", "img3", "img5"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pics[i]->rect, (R{40, ys[i], 200, 200}));
        // Image keys and objects draw on one counter: img1, object 2, img3, object 4, img5, object
        // 6. The text boxes then continue with 7 and 8.
        EXPECT_EQ(pics[i]->id, 2 * i + 2);
        EXPECT_EQ(std::get<Picture>(pics[i]->kind).image, keys[i]);
        EXPECT_EQ(*r.doc.images.at(keys[i]), pngs[i]);
    }
    EXPECT_EQ(r.doc.images.size(), 3u);  // the fourth was not stored
    auto boxes = of_kind(r.doc, TEXT);
    // The texts start where the fourth picture would have stood, 470 + 200 + 15 = 685. The third
    // would start at 775 and is left out.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->rect.y, 685.0f);
    EXPECT_EQ(boxes[1]->rect.y, 730.0f);
    EXPECT_EQ(boxes[0]->id, 7u);
    EXPECT_EQ(boxes[1]->id, 8u);
    EXPECT_EQ(r.doc.next_id, 9u);
}

TEST(PubExtract, UndecodableCandidateStillCountsAsOneOfSix) {
    const ByteVec sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Has the signature and end marker the scanner looks for, but no image chunks between them, so
    // it becomes a candidate and fails only when decoded.
    ByteVec all = cat({sig, ByteVec(20, 0x11), ascii("IEND"), ByteVec(4, 0x22)});
    std::vector<ByteVec> good;
    for (int i = 0; i < 6; ++i) {
        good.push_back(make_png(400, 40, i));
        all = cat({all, good.back()});
    }
    auto r = extract({{"Pics", all}});
    auto pics = of_kind(r.doc, PICTURE);
    // Seven candidates are in the stream and the first six are used: the broken one and five good
    // ones. The fifth picture ends at y = 200, so space on the page is not what stops the sixth.
    ASSERT_EQ(pics.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // 400 by 40 scales to 200 by 20, and with the gap of 15 the tops are 35 apart. The failed
        // candidate leaves no empty place.
        EXPECT_EQ(pics[i]->rect, (R{40, 40 + 35.0f * i, 200, 20})) << i;
        EXPECT_EQ(*r.doc.images.at(std::get<Picture>(pics[i]->kind).image), good[i]) << i;
    }
}

TEST(PubExtract, JpegPicture) {
    ByteVec jpeg = make_jpeg(300, 150);
    // The zeros after the picture matter: a JPEG whose end marker closes the stream is not
    // accepted. The leading bytes show that a picture need not start the stream.
    auto r = extract({{"EscherDelayStm", cat({ByteVec{7, 7, 7}, jpeg, ByteVec{0, 0, 0}})}});
    auto pics = of_kind(r.doc, PICTURE);
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0]->rect, (R{40, 40, 200, 100}));
    EXPECT_EQ(*r.doc.images.at("img1"), jpeg);
}

// The candidate bounds, checked on the scanner's own list.
TEST(PubExtract, PictureCandidateBounds) {
    const ByteVec png_sig{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    const ByteVec jpeg_sig{0xFF, 0xD8, 0xFF};
    const ByteVec eoi{0xFF, 0xD9};
    // With the 3-byte signature and 2-byte end marker, bodies of 97 and 96 bytes make JPEGs of 102
    // and 101 bytes. One of 95 makes exactly 100, which is still too short.
    const ByteVec body(20, 0x01), jbody97(97, 0x01), jbody96(96, 0x01);
    // A PNG candidate ends four bytes after IEND, where the chunk's check value stands. The
    // scanner does not verify that value, so arbitrary bytes serve here.
    const ByteVec png = cat({png_sig, body, ascii("IEND"), ByteVec{9, 9, 9, 9}});
    struct Case {
        const char* what;
        ByteVec bytes;
        std::vector<ByteVec> found;
    } cases[] = {
        {"png up to its check value", cat({ByteVec{5}, png, ByteVec{5, 5}}), {png}},
        {"png check value cut short keeps the rest",
         cat({png_sig, body, ascii("IEND"), ByteVec{9, 9}}),
         {cat({png_sig, body, ascii("IEND"), ByteVec{9, 9}})}},
        {"IEND in the last four bytes is not found", cat({png_sig, body, ascii("IEND")}), {}},
        {"png without IEND", cat({png_sig, body, ByteVec(10, 0)}), {}},
        {"two pngs", cat({png, png}), {png, png}},
        {"jpeg of 102 bytes", cat({jpeg_sig, jbody97, eoi, ByteVec{0}}), {cat({jpeg_sig, jbody97, eoi})}},
        {"jpeg of 101 bytes", cat({jpeg_sig, jbody96, eoi, ByteVec{0}}), {cat({jpeg_sig, jbody96, eoi})}},
        {"jpeg of 100 bytes is ignored", cat({jpeg_sig, ByteVec(95, 1), eoi, ByteVec{0}}), {}},
        {"jpeg whose end marker ends the stream is ignored", cat({jpeg_sig, jbody97, eoi}), {}},
        {"a short jpeg's end is skipped past",
         cat({jpeg_sig, ByteVec(10, 1), eoi, jpeg_sig, jbody97, eoi, ByteVec{0}}),
         {cat({jpeg_sig, jbody97, eoi})}},
        {"png candidates come before jpeg ones", cat({jpeg_sig, jbody97, eoi, png}), {png, cat({jpeg_sig, jbody97, eoi})}},
        {"signatures too close to the end", cat({ByteVec{0}, png_sig, ByteVec{1, 2, 3, 4}}), {}},
    };
    for (const auto& c : cases) {
        hm::pub_detail::Findings f;
        // Calling the scanner directly skips decoding, so these made-up bodies can stand in for
        // pictures and only the cutting is tested.
        hm::pub_detail::scan_stream(c.bytes, f);
        EXPECT_EQ(f.images, c.found) << c.what;
    }
    // Only six candidates are ever used, so no more are kept.
    ByteVec many;
    for (int i = 0; i < 9; ++i) many = cat({many, png});
    hm::pub_detail::Findings f;
    hm::pub_detail::scan_stream(many, f);
    EXPECT_EQ(f.images.size(), 6u);
}

// Many signatures without an end marker must not make the scan quadratic.
TEST(PubExtract, SignaturesWithoutEndStayLinear) {
    ByteVec bytes;
    // Twelve bytes with both signatures and neither end marker. Repeated over 8 MiB that makes
    // about 700,000 starts of each kind, and a search to the end of the stream from every one
    // would take far too long.
    const ByteVec unit{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0xFF, 0xD8, 0xFF, 0x00};
    while (bytes.size() < (8u << 20)) bytes.insert(bytes.end(), unit.begin(), unit.end());
    hm::pub_detail::Findings f;
    hm::pub_detail::scan_stream(bytes, f);
    EXPECT_TRUE(f.images.empty());
}

TEST(PubExtract, Failures) {
    TempDir tmp;
    // A ZIP given the .pub extension.
    {
        int err = 0;
        zip_t* z = zip_open((tmp / "archive.pub").string().c_str(), ZIP_CREATE, &err);
        ASSERT_NE(z, nullptr);
        // zip_source_buffer does not copy the data, and its last argument of 0 leaves ownership
        // here. The bytes must stay valid until zip_close has written the archive; the size leaves
        // out the closing zero.
        static const char text[] = "Hello, world, this is a zip";
        zip_source_t* src = zip_source_buffer(z, text, sizeof text - 1, 0);
        zip_file_add(z, "hello.txt", src, ZIP_FL_OVERWRITE);
        ASSERT_EQ(zip_close(z), 0);
    }
    write_text(tmp / "empty.pub", "");
    write_text(tmp / "text.pub", "just some text, no compound file here\n");
    fs::create_directory(tmp / "folder.pub");
    // Written with write_cfb directly, since extract would add the Contents stream whose absence
    // matters here.
    write_cfb(tmp / "other.pub", {{"WordDocument", ascii("Hello, world, a compound file of another program")}});
    // A hex escape takes in every hex digit after it. The space after \xE0 ends the escape; a
    // letter from a to f in its place would change the byte.
    write_text(tmp / "photo.pub", "\xFF\xD8\xFF\xE0 not much of a JPEG");
    write_text(tmp / "png.pub", "\x89PNG\r\n\x1A\n and text after the signature, no OLE");
    struct Case {
        fs::path path;
        std::string text;
        const char* cause;
    };
    // missing.pub is deliberately never created, and folder.pub is a directory.
    std::vector<Case> cases = {
        {tmp / "archive.pub", FAILED, "ZIP形式のファイルです"},
        {tmp / "empty.pub", FAILED, "空のファイルです"},
        {tmp / "text.pub", FAILED, "複合ファイル形式ではありません"},
        {tmp / "photo.pub", FAILED, "JPEG画像です"},
        {tmp / "png.pub", FAILED, "PNG画像です"},
        {tmp / "other.pub", FAILED, "Word文書です"},
        {tmp / "missing.pub", FAILED, "ファイルが見つかりません"},
        {tmp / "folder.pub", FAILED, "ファイルを開けませんでした"},
    };
#ifndef _WIN32
    ASSERT_EQ(mkfifo((tmp / "pipe.pub").c_str(), 0600), 0);  // opening it would wait for a writer
    cases.push_back({tmp / "pipe.pub", FAILED, "ファイルを開けませんでした"});
#endif
    for (const auto& c : cases) {
        auto r = hm::extract_publisher(c.path);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.error().text, c.text) << c.path;
        // Only the start of the cause is compared, so further detail may follow it.
        EXPECT_EQ(r.error().cause.rfind(c.cause, 0), 0u) << c.path << ": " << r.error().cause;
    }
}

// A run longer than one text box may hold is cut to the limit, so the
// document saves and opens again; the rest of the run is passed over.
TEST(PubExtract, LongRunsAreCutToWhatATextBoxHolds) {
    struct Case {
        const char* what;
        ByteVec stream;
        std::size_t chars;  // kept
    } cases[] = {
        {"ASCII", cat({ByteVec(3 << 20, 'a'), Z1}), hm::MAX_TEXT_BYTES},
        {"UTF-16", cat({utf16(std::u16string(1 << 20, u'あ')), Z2}), hm::MAX_TEXT_BYTES / 3},
    };
    for (const auto& c : cases) {
        hm::pub_detail::Findings f;
        hm::pub_detail::scan_stream(c.stream, f);
        // The UTF-16 run's bytes also read as an ASCII run ("B0B0..."), cut too.
        ASSERT_GE(f.texts.size(), 1u) << c.what;
        // Holds for ASCII too: read as UTF-16 its pairs are kanji formed from letter bytes, which
        // are rejected as garbage, so the first text is the ASCII one.
        EXPECT_EQ(f.texts[0].size(), c.chars) << c.what;
        for (const auto& t : f.texts) EXPECT_LE(hm::encode_utf8(t).size(), hm::MAX_TEXT_BYTES) << c.what;
        // Goes through layout, writing and reading, because the limit must hold for the saved
        // document and not just for the scanner's list.
        Document doc = hm::pub_detail::layout_findings(f, "long");
        auto json = hm::write_document_json(doc);
        ASSERT_TRUE(json.ok()) << c.what;
        auto back = hm::read_document_json(*json);
        ASSERT_TRUE(back.ok()) << c.what << ": " << back.error().text;
        EXPECT_EQ(texts_of(*back), texts_of(doc)) << c.what;
    }
}

// What is wrong with a damaged file ends in the cause, after the reader's
// own failure, and nothing reaches standard error.
TEST(PubExtract, DamageGoesIntoTheCause) {
    const fs::path damaged =
        fs::path(HM_CORPUS_DIR) / "pub/clusterfuzz-testcase-minimized-POIHPBFFuzzer-4701121678278656.pub";
    testing::internal::CaptureStderr();
    auto r = hm::extract_publisher(damaged);
    // Reading the captured text also ends the capture, so it comes before the assertion that may
    // leave the test early.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, hm::ErrorKind::Damaged);
    EXPECT_EQ(r.error().cause.rfind("ファイルが壊れているか、途中で切れています: ", 0), 0u) << r.error().cause;
    EXPECT_NE(r.error().cause.find("invalid allocation table entry ffffff0b"), std::string::npos) << r.error().cause;
}

// Damaged compound files: the first part of a real file, and copies with
// bytes scrambled over the header, the directory or the allocation tables.
// Either a clean failure or a document.
TEST(PubExtract, DamagedCompoundFilesFailCleanly) {
    TempDir tmp;
    auto real = hm::read_file(HM_CORPUS_DIR "/pub/Sample.pub");
    ASSERT_TRUE(real.ok());
    std::vector<ByteVec> damaged;
    // Sample.pub must have at least 20,000 bytes, or the end iterator would lie outside it.
    for (std::size_t cut : {512u, 4096u, 20000u}) damaged.emplace_back(real->begin(), real->begin() + cut);
    std::uint32_t state = 12345;
    // A fixed seed and unsigned arithmetic modulo 2^32 give the same damage on every run, so a
    // failing index can be reproduced. Adding or removing a call shifts all later values.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 24; ++i) {
        ByteVec copy = *real;
        std::size_t at = next() % copy.size();
        // The first eight copies are hit at 0x30 to 0x1FF, within the 512-byte header; the other
        // sixteen anywhere in the file.
        if (i < 8) at = 0x30 + next() % 0x1D0;  // header fields
        // The second condition stops at the end of the file when the position is less than 64
        // bytes from it. The top byte is used because the low bits of such a generator repeat
        // after short periods.
        for (int k = 0; k < 64 && at + k < copy.size(); ++k) copy[at + k] = static_cast<std::uint8_t>(next() >> 24);
        damaged.push_back(std::move(copy));
    }
    // A directory entry claiming a stream of almost 1 GiB in a 9 KiB file.
    {
        ByteVec big(8192, 'a');
        write_cfb(tmp / "big.pub", {{"Contents", big}});
        auto bytes = hm::read_file(tmp / "big.pub");
        ASSERT_TRUE(bytes.ok());
        ByteVec name = utf16(u"Contents");
        // Finds the directory entry by its UTF-16 name; the content is all "a" and cannot match.
        auto it = std::search(bytes->begin(), bytes->end(), name.begin(), name.end());
        ASSERT_NE(it, bytes->end());
        // A directory entry begins with its name and holds the stream size at offset 0x78, so the
        // offset counts from the match.
        std::size_t size_at = static_cast<std::size_t>(it - bytes->begin()) + 0x78;
        // Little-endian 0x3FFFFFF0, which is 16 bytes short of 1 GiB.
        const std::uint8_t huge[4] = {0xF0, 0xFF, 0xFF, 0x3F};
        std::copy(huge, huge + 4, bytes->begin() + static_cast<std::ptrdiff_t>(size_at));
        damaged.push_back(*bytes);
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        fs::path p = tmp / ("damaged" + std::to_string(i) + ".pub");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read below.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(damaged[i].data()),
                                                 static_cast<std::streamsize>(damaged[i].size()));
        auto r = hm::extract_publisher(p);
        // Scrambled bytes may miss anything the reader needs, so success is accepted as well,
        // provided the document has its single page.
        if (!r)
            EXPECT_TRUE(r.error().text == FAILED || r.error().text.rfind("Publisherファイルではありません（", 0) == 0)
                << i << ": " << r.error().text;
        else EXPECT_EQ(r->doc.pages.size(), 1u) << i;
    }
}

}  // namespace
