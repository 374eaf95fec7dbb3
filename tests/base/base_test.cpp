/*
 * Checks the small helpers for errors, bytes, paths and UTF-8 text by giving them fixed input and
 * comparing exact results. The cases share no state and can run in any order. The path and UTF-8
 * cases are tables, where a new case is one more row and a failure prints the row's input.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/utf8.h"

namespace {

using namespace hm;

TEST(Error, RewordKeepsTheKindAndMovesTheInnerTextIntoTheCause) {
    Error inner = make_error(ErrorKind::NotFound, "ファイルまたはフォルダーが見つかりません", "/x: No such file");
    Error outer = reword(inner, "ファイルを開けませんでした");
    EXPECT_EQ(outer.kind, ErrorKind::NotFound);
    EXPECT_EQ(outer.text, "ファイルを開けませんでした");
    EXPECT_EQ(outer.cause, "ファイルまたはフォルダーが見つかりません: /x: No such file");
    // An inner error without a cause adds no ": " to the joined text.
    EXPECT_EQ(reword(make_error(ErrorKind::Damaged, "bad"), "t").cause, "bad");
}

TEST(Error, ResultCarriesValueOrError) {
    Result<int> ok = 7;
    // An error converts to a Result or a Status by itself, so a function can simply return it.
    Result<int> bad = make_error(ErrorKind::TooLarge, "big");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, 7);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::TooLarge);
    Status st = make_error(ErrorKind::Encrypted, "locked");
    EXPECT_FALSE(st);
    EXPECT_STREQ(kind_name(st.error().kind), "encrypted");
}

TEST(Bytes, BigEndianReadsAndWritesRoundTrip) {
    ByteVec v;
    push_be16(v, 0xFFFE);
    push_be32(v, 0x01020304);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(be16(v, 0), 0xFFFE);
    // The same two bytes read as signed: 0xFFFE is 65534 − 65536 = −2.
    EXPECT_EQ(be16s(v, 0), -2);
    EXPECT_EQ(be32(v, 2), 0x01020304u);
    // The put functions overwrite in place where the push ones append. Offset 2 is not a multiple
    // of four, so reads and writes must not rely on alignment.
    put_be32(v, 2, 0xA0B0C0D0);
    put_be16(v, 0, 0x1234);
    EXPECT_EQ(be32(v.data() + 2), 0xA0B0C0D0u);
    EXPECT_EQ(be16(v.data()), 0x1234);
}

TEST(Bytes, HexDigits) {
    std::string s;
    // The third argument is the number of digits, filled with leading zeros: 0x1F600 in 8 digits
    // is 0001F600. Letters are lower case unless the last argument is true.
    append_hex(s, 0x4e2d, 4, true);
    append_hex(s, 0xab, 2);
    append_hex(s, 0x1F600, 8, true);
    EXPECT_EQ(s, "4E2Dab0001F600");
}

TEST(Paths, TitleFromPath) {
    struct Case {
        const char* path;
        const char* title;  // null: none
    } cases[] = {
        {"/tmp/flyer.pdf", "flyer"},
        {"flyer.final.pdf", "flyer.final"},
        {"/home/u/チラシ.pub", "チラシ"},
        {"noext", "noext"},
        {"/tmp/.pdf", ".pdf"},  // a leading dot starts no extension
        {"/tmp/dir/", nullptr},
#ifndef _WIN32
        {"/tmp/\xff\xfe.pdf", nullptr},  // Windows names are UTF-16: no such name there
#endif
    };
    for (const Case& c : cases) {
        auto got = title_from_path(path_from_utf8(c.path));
        if (c.title) {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, c.title) << c.path;
        } else {
            EXPECT_FALSE(got) << c.path;
        }
    }
}

// Whole characters only, as many as the bytes allow.
TEST(Utf8, PrefixWithinBytes) {
    // あ takes 3 bytes, é 2 and 𠮷 4. So "aあ" needs 4 and is cut to "a" at 3, and "é𠮷" needs 6 and
    // is cut to "é" at 5.
    struct Case {
        std::u32string_view text;
        std::size_t max_bytes;
        std::u32string_view prefix;
    } cases[] = {
        {U"abc", 3, U"abc"},     {U"abc", 2, U"ab"},        {U"aあ", 3, U"a"},  {U"aあ", 4, U"aあ"},
        {U"é𠮷", 5, U"é"},       {U"é𠮷", 6, U"é𠮷"},       {U"", 0, U""},      {U"x", 0, U""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.prefix) << c.max_bytes;
        EXPECT_LE(encode_utf8(utf8_prefix(c.text, c.max_bytes)).size(), c.max_bytes);
    }
}

}  // namespace
