/*
 * Checks the JSON form of a document in both directions: the bytes the writer gives, the looser
 * text the reader takes, the wording and position of its refusals, and its limits on size and
 * depth. Small helpers build a document or a piece of JSON text, which the tests pass through
 * write_document_json and read_document_json; several write the result again to show that the text
 * has settled. Cases sit in local tables, and a failed check prints the case at hand. The tests
 * share no mutable state, so their order is free. The later ones cover number styles, rotation and
 * the box around a turned rectangle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "model/json.h"

using namespace hm;

namespace {

// EXPECT is used because a gtest ASSERT can only leave a function that returns void. After a
// failed write the failure is recorded and the caller goes on with an empty string. The
// conditional in the message reads error() only when there is one.
std::string write(const Document& d) {
    auto r = write_document_json(d);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return r.ok() ? r.value() : std::string();
}

// A one-page document wrapped around `objs` (already indented for level 4).
std::string doc_with_objs(const std::string& objs) {
    return "{\"title\": \"t\", \"pages\": [{\"w\": 10, \"h\": 10, \"bg\": \"White\", \"objs\": [" + objs +
           "]}], \"next_id\": 9}";
}

// The JSON itself goes into the failure message, since callers send many variants through here.
// After a refused read the caller gets a default Document and carries on, so a test that indexes
// into pages does well to check their number first.
Document read_ok(const std::string& json) {
    auto r = read_document_json(json);
    EXPECT_TRUE(r.ok()) << json << "\n-> " << (r.ok() ? "" : r.error().text);
    return r.ok() ? r.value() : Document{};
}

// The text expected for new_document(): one white page of A4 size in points, no objects, and ids
// that start at 1. An empty list stays on its line as `[]`. The comparison is byte for byte, so a
// changed indent or member order in the writer shows here.
const char* const BLANK =
    "{\n"
    "  \"title\": \"無題\",\n"
    "  \"pages\": [\n"
    "    {\n"
    "      \"w\": 595.27563,\n"
    "      \"h\": 841.8898,\n"
    "      \"bg\": \"White\",\n"
    "      \"objs\": []\n"
    "    }\n"
    "  ],\n"
    "  \"next_id\": 1\n"
    "}";

}  // namespace

// ---- Writer ------------------------------------------------------------------

TEST(JsonWrite, BlankDocumentIsTwelveLinesWithoutFinalNewline) {
    EXPECT_EQ(write(new_document()), BLANK);
}

// Pins member order and indentation for four object kinds and three backgrounds. The expected text
// also fixes how absent values look: the `stroke` of the shape and of the text box is written as
// null, while rotation, outline, shadow and gradient leave no trace when unused.
TEST(JsonWrite, ShapeBandAndEveryOtherKindByteExact) {
    Document d = new_document();
    d.title = "t";
    d.next_id = 6;
    Page& p = d.pages[0];
    // The shape's initialisers are kind, fill, stroke and radius, in that order; the nullopt is
    // what comes out as `"stroke": null`.
    p.objs.push_back(Obj{1, {0, 0, A4_W, 140}, Shape{ShapeKind::Rect, Rgba{220, 50, 40, 255}, std::nullopt, 0},
                         LockState::Free});
    // Only the text and the fill are set. The font, 18.0, 1.3 and 4.0 in the expected text come
    // from TextBox's defaults, so a changed default has to be changed there too.
    TextBox t;
    t.text = "a";
    t.fill = Rgba{1, 2, 3, 4};
    p.objs.push_back(Obj{2, {1.5f, 2, 3, 4}, t, LockState::Locked});
    p.objs.push_back(Obj{3, {0, 0, 10, 0}, Line{LineDir::Up, Stroke{1.5f, {0, 0, 0, 255}}}, LockState::Free});
    p.objs.push_back(Obj{4, {}, Picture{"img5", 0.5f}, LockState::Free});
    d.pages.push_back(Page{100, 200, BgColor{{9, 8, 7, 6}}, {}});
    d.pages.push_back(Page{100, 200, BgPdfPage{0}, {}});

    // The raw string opens directly before the first brace and closes directly after the last, so
    // it adds no newline at either end. Float members must show a fraction, such as 140.0, while
    // ids, colour channels and the PdfPage index stay bare integers.
    const std::string expected = R"({
  "title": "t",
  "pages": [
    {
      "w": 595.27563,
      "h": 841.8898,
      "bg": "White",
      "objs": [
        {
          "id": 1,
          "rect": {
            "x": 0.0,
            "y": 0.0,
            "w": 595.27563,
            "h": 140.0
          },
          "kind": {
            "Shape": {
              "kind": "Rect",
              "fill": [
                220,
                50,
                40,
                255
              ],
              "stroke": null,
              "radius": 0.0
            }
          },
          "lock": "Free"
        },
        {
          "id": 2,
          "rect": {
            "x": 1.5,
            "y": 2.0,
            "w": 3.0,
            "h": 4.0
          },
          "kind": {
            "Text": {
              "text": "a",
              "font": "Yu Gothic",
              "size": 18.0,
              "color": [
                0,
                0,
                0,
                255
              ],
              "weight": "Regular",
              "halign": "Left",
              "valign": "Top",
              "line_gap": 1.3,
              "padding": 4.0,
              "fill": [
                1,
                2,
                3,
                4
              ],
              "stroke": null
            }
          },
          "lock": "Locked"
        },
        {
          "id": 3,
          "rect": {
            "x": 0.0,
            "y": 0.0,
            "w": 10.0,
            "h": 0.0
          },
          "kind": {
            "Line": {
              "dir": "Up",
              "stroke": {
                "width": 1.5,
                "color": [
                  0,
                  0,
                  0,
                  255
                ]
              }
            }
          },
          "lock": "Free"
        },
        {
          "id": 4,
          "rect": {
            "x": 0.0,
            "y": 0.0,
            "w": 0.0,
            "h": 0.0
          },
          "kind": {
            "Picture": {
              "image": "img5",
              "opacity": 0.5
            }
          },
          "lock": "Free"
        }
      ]
    },
    {
      "w": 100.0,
      "h": 200.0,
      "bg": {
        "Color": [
          9,
          8,
          7,
          6
        ]
      },
      "objs": []
    },
    {
      "w": 100.0,
      "h": 200.0,
      "bg": {
        "PdfPage": 0
      },
      "objs": []
    }
  ],
  "next_id": 6
})";
    std::string got = write(d);
    EXPECT_EQ(got, expected);
    // Matching text alone would not show that the reader understands it, so the same bytes are
    // read again. ASSERT ends the test before value() is taken from a failed read.
    auto back = read_document_json(got);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_TRUE(same_content(back.value(), d));
}

// The writer has to pick the fewest digits that still give the same float: 595.27563 needs eight,
// while the smallest denormal, about 1.4e-45, is already identified by `1e-45`. An integral value
// gets `.0` unless it is in exponent form, so 16777216 becomes `16777216.0` but 1e20 stays `1e20`.
// Among small values 1e-5 is still spelled out and 1e-7 is not.
TEST(JsonWrite, FloatsAreShortestWithPointZero) {
    struct Case {
        float v;
        const char* text;
    } cases[] = {
        {140.0f, "140.0"},          {0.0f, "0.0"},
        {-0.0f, "-0.0"},            {595.27563f, "595.27563"},
        {841.8898f, "841.8898"},    {1.3f, "1.3"},
        {257.63782f, "257.63782"},  {1190.5513f, "1190.5513"},
        {-12.25f, "-12.25"},        {0.1f, "0.1"},
        {1e-5f, "0.00001"},         {16777216.0f, "16777216.0"},
        {1e20f, "1e20"},            {1e-7f, "1e-7"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        Document d = new_document();
        d.pages[0].w = c.v;
        std::string json = write(d);
        // The comma and newline belong to the searched text, so that `0.1` can't match the
        // beginning of a longer number.
        std::string line = std::string("\"w\": ") + c.text + ",\n";
        EXPECT_NE(json.find(line), std::string::npos) << c.text << " in\n" << json;
        if (std::isfinite(c.v)) {
            // And it reads back to the very same bits.
            Document back = read_ok(json);
            // Bit patterns are compared because == treats -0.0 and 0.0 as equal and would miss a
            // lost sign. Copying with memcpy reads the bits without breaking the aliasing rules.
            std::uint32_t a, b;
            std::memcpy(&a, &c.v, 4);
            std::memcpy(&b, &back.pages[0].w, 4);
            EXPECT_EQ(a, b) << c.text;
        } else {
            // The writer accepts a NaN or infinite width and puts null for it. The reader wants a
            // number for `w` and refuses the null, so these values don't make the round trip.
            EXPECT_FALSE(read_document_json(json).ok()) << c.text;
        }
    }
}

TEST(JsonWrite, StringEscapes) {
    // The NUL case passes its length explicitly, because a std::string built from the bare literal
    // would stop at the NUL and be empty. Most outputs are raw strings, so a backslash in them is
    // a backslash of the JSON text.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\nb", R"("a\nb")"},
        {"\t", R"("\t")"},
        {"\x1b", R"("\u001b")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"\b\f\r", R"("\b\f\r")"},
        {"\"\\/", R"("\"\\/")"},
        {"特売セール🎉", "\"特売セール🎉\""},
    };
    for (const Case& c : cases) {
        Document d = new_document();
        d.title = c.in;
        std::string json = write(d);
        EXPECT_NE(json.find("\"title\": " + c.out + ",\n"), std::string::npos) << c.out << " in\n" << json;
        EXPECT_EQ(read_ok(json).title, c.in);
    }
}

TEST(JsonWrite, TextThatIsNotUtf8IsRefused) {
    // Four ways to break UTF-8: a byte that can't occur in it, a two-byte sequence cut off after
    // its first byte, the encoded surrogate U+D800, and an overlong form of the slash. The writer
    // reports an error for them instead of replacing the bytes.
    for (std::string bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        Document d = new_document();
        d.title = bad;
        EXPECT_FALSE(write_document_json(d).ok());
    }
}

// ---- Reader: what it accepts ----------------------------------------------------

TEST(JsonRead, HandWrittenVariationsReadAndWriteBackCanonically) {
    // Integers for floats, any member order, CR/tab whitespace, no lock,
    // no fill/stroke, unknown members, {"White": null}, records as arrays.
    std::string json =
        "{\r\n\t\"next_id\": 3, \"note\": {\"a\": [1, 2]}, \"pages\": [{\"objs\": [\n"
        "{\"kind\": {\"Text\": {\"text\": \"x\", \"font\": \"F\", \"size\": 12, \"color\": [1,2,3,4],"
        " \"weight\": {\"Bold\": null}, \"halign\": \"Center\", \"valign\": \"Bottom\", \"line_gap\": 1,"
        " \"padding\": 0}}, \"rect\": [1, 2, 3, 4], \"id\": 1},\n"
        "[2, {\"x\": 0, \"y\": 0, \"w\": 1e1, \"h\": -2.5E-1}, {\"Shape\": [\"Ellipse\", null, null, 3]}, \"Locked\"]\n"
        "], \"bg\": {\"White\": null}, \"h\": 100, \"w\": 595, \"extra\": null}], \"title\": \"\\u7121\\u984c\\ud83c\\udf89\"}";
    Document d = read_ok(json);
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& p = d.pages[0];
    EXPECT_EQ(p.w, 595.0f);
    EXPECT_TRUE(std::holds_alternative<BgWhite>(p.bg));
    EXPECT_EQ(d.title, "無題🎉");
    ASSERT_EQ(p.objs.size(), 2u);
    // The first object has no `lock` and falls back to Free. The second is in array form, where
    // the lock takes the fourth place after id, rect and kind.
    EXPECT_EQ(p.objs[0].lock, LockState::Free);
    const auto& t = std::get<TextBox>(p.objs[0].kind);
    EXPECT_EQ(t.weight, FontWeight::Bold);
    EXPECT_EQ(t.halign, HAlign::Center);
    EXPECT_FALSE(t.fill);
    EXPECT_FALSE(t.stroke);
    EXPECT_EQ(p.objs[1].lock, LockState::Locked);
    // `1e1` and `-2.5E-1` cover both spellings of the exponent, and the negative height is kept as
    // read. The extra parentheses stop the macro from splitting R{...} at its commas.
    EXPECT_EQ(p.objs[1].rect, (R{0, 0, 10, -0.25f}));
    EXPECT_EQ(std::get<Shape>(p.objs[1].kind).kind, ShapeKind::Ellipse);

    std::string out = write(d);
    EXPECT_NE(out.find("\"w\": 595.0,"), std::string::npos);
    EXPECT_NE(out.find("\"lock\": \"Free\""), std::string::npos);
    // Only the text box can match this: it ends on its stroke, whereas in a shape the stroke is
    // followed by a comma and `radius`.
    EXPECT_NE(out.find("\"fill\": null,\n              \"stroke\": null\n"), std::string::npos) << out;
    // Unknown members are skipped while reading and don't reach the Document, so a read followed
    // by a write drops them.
    EXPECT_EQ(out.find("note"), std::string::npos);
    EXPECT_EQ(out.find("extra"), std::string::npos);
    // The canonical text is a fixed point.
    EXPECT_EQ(write(read_ok(out)), out);
}

// Surplus digits and tiny values are rounded, not refused. 16777217 lies halfway between the
// neighbouring floats 16777216 and 16777218, and the tie goes to the one with the even mantissa.
// At the large end the reader is stricter: 1e400 is an error in the test below.
TEST(JsonRead, NumberEdges) {
    struct Case {
        const char* w;
        float expect;
    } cases[] = {
        {"595", 595.0f},
        {"-0", -0.0f},
        {"1e-50", 0.0f},          // below the smallest float: rounds to zero
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"0.30000000000000000000000000001", 0.3f},
        {"16777217", 16777216.0f},  // rounds to nearest float
    };
    for (const Case& c : cases) {
        // `"w": 10` is 7 characters long and gives way to the case's own spelling, which a float
        // variable could not preserve. The position comes from a second copy of the same text, so
        // it fits the first.
        Document d = read_ok(doc_with_objs("").replace(doc_with_objs("").find("\"w\": 10"), 7,
                                                      std::string("\"w\": ") + c.w));
        EXPECT_EQ(d.pages[0].w, c.expect) << c.w;
    }
    std::string max_id = doc_with_objs("");
    // With no objects in the text, `9}` occurs only at the end. Replacing one character swaps the
    // id and keeps the brace. The new value is 2^64 - 1; one more is refused as out of range in
    // the next test.
    max_id.replace(max_id.find("9}"), 1, "18446744073709551615");
    EXPECT_EQ(read_ok(max_id).next_id, 18446744073709551615ull);
}

// ---- Reader: what it refuses ----------------------------------------------------

TEST(JsonRead, ErrorsNameTheProblemLineAndColumn) {
    // A complete text object of 190 characters, used by the trailing-characters case. With 68
    // characters before it and 18 after it the document ends at column 276, a space follows, and
    // the stray `x` stands at column 278.
    const std::string text_obj =
        R"({"id": 1, "rect": [0,0,1,1], "kind": {"Text": {"text": "", "font": "", "size": 1, "color": [0,0,0,255], "weight": "Regular", "halign": "Left", "valign": "Top", "line_gap": 1, "padding": 0}}})";
    struct Case {
        std::string json;
        std::string message;  // expected to occur in the error text
    } cases[] = {
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1,1], "kind": {"Line": {"dir": "Up"}}})"),
         "missing field `stroke` at line 1 column 115"},
        {"{\"title\": \"t\",\n \"pages\": [],\n \"next_id\": -1}", "line 3 column 13"},
        {doc_with_objs(R"({"id": 1.5, "rect": [0,0,1,1], "kind": {"Shape": ["Rect", null, null, 0]}})"),
         "expected an unsigned 64-bit integer at line 1 column 76"},
        {doc_with_objs(R"({"id": 1e2, "rect": [0,0,1,1], "kind": {"Shape": ["Rect", null, null, 0]}})"),
         "expected an unsigned 64-bit integer"},
        {R"({"title": "t", "pages": [], "next_id": 18446744073709551616})", "number out of range"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": "Color", "objs": []}], "next_id": 1})",
         "unit variant `Color`"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": "white", "objs": []}], "next_id": 1})",
         "unknown variant `white`"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"White": 1}, "objs": []}], "next_id": 1})",
         "expected unit variant"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"Color": [1,2,3]}, "objs": []}], "next_id": 1})",
         "invalid length 3"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"Color": [1,2,3,256]}, "objs": []}], "next_id": 1})",
         "invalid value: 256"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"Color": [1,2,3,2.0]}, "objs": []}], "next_id": 1})",
         "invalid value: 2.0"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"Color": [1,2,3,-1]}, "objs": []}], "next_id": 1})",
         "invalid value: -1"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"White": null, "Color": [0,0,0,0]}, "objs": []}], "next_id": 1})",
         "one-member object"},
        {R"({"title": "t", "pages": [{"w": null, "h": 1, "bg": "White", "objs": []}], "next_id": 1})",
         "invalid type: null, expected a 32-bit float at line 1 column 32"},
        {R"({"title": "t", "pages": [{"w": 1e400, "h": 1, "bg": "White", "objs": []}], "next_id": 1})",
         "number out of range"},
        {R"({"title": "t", "pages": [{"w": "1", "h": 1, "bg": "White", "objs": []}], "next_id": 1})",
         "invalid type: string \"1\""},
        {R"({"title": "t", "title": "u", "pages": [], "next_id": 1})", "duplicate field `title` at line 1 column 16"},
        {R"({"title": "t", "pages": []})", "missing field `next_id` at line 1 column 1"},
        {R"({"title": null, "pages": [], "next_id": 1})", "invalid type: null, expected a string"},
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1,1], "kind": "Text"})"), "unit variant `Text`"},
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1,1], "kind": {"Txt": {}}})"), "unknown variant `Txt`"},
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1,1], "kind": {"Shape": ["Rect", null, null, 0]}, "lock": null})"),
         "invalid type: null, expected enum LockState"},
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1,1], "kind": {"Line": {"dir": "Up", "stroke": null}}})"),
         "invalid type: null, expected struct Stroke"},
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1,1,5], "kind": {"Shape": ["Rect", null, null, 0]}})"),
         "invalid length 5, expected struct R with 4 elements"},
        {doc_with_objs(R"({"id": 1, "rect": [0,0,1], "kind": {"Shape": ["Rect", null, null, 0]}})"),
         "missing field `h`"},
        {doc_with_objs(text_obj) + " x", "trailing characters at line 1 column 278"},
        {"{\"title\": \"t\", \"pages\": [], \"next_id\": 1}\n\n  }", "trailing characters at line 3 column 3"},
        {R"({"title": "t", "pages": [], "next_id": 1)", "EOF while parsing an object"},
        {R"({"title": "a)", "EOF while parsing a string"},
        {"{\"title\": \"a\nb\", \"pages\": [], \"next_id\": 1}", "control character"},
        {R"({"title": "\x", "pages": [], "next_id": 1})", "invalid escape"},
        {R"({"title": "\ud800", "pages": [], "next_id": 1})", "lone leading surrogate"},
        {R"({"title": "\udc00", "pages": [], "next_id": 1})", "lone trailing surrogate"},
        {"{\"title\": \"\xff\", \"pages\": [], \"next_id\": 1}", "invalid UTF-8 at line 1 column 12"},
        {R"({"title": "t", "pages": [], "next_id": 01})", "expected `,` or `}`"},
        {R"({"title": "t", "pages": [], "next_id": 1.})", "invalid number"},
        {R"({"title": "t", "pages": [], "next_id": +1})", "expected value"},
        {R"({"title": "t", "pages": [1,], "next_id": 1})", "expected value"},
        {R"({'title': "t"})", "key must be a string"},
        {"\xef\xbb\xbf{\"title\": \"t\", \"pages\": [], \"next_id\": 1}", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value"},
        {"[]", "missing field `title`"},
        {"42", "invalid type: number 42, expected struct Document"},
        {R"({"title": "t", "pages": {}, "next_id": 1})", "expected a list of pages"},
    };
    for (const Case& c : cases) {
        auto r = read_document_json(c.json);
        // ASSERT, because the next check reads error(), which needs a failed result. A case that
        // is wrongly accepted therefore ends the whole test, not just its own turn.
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_NE(r.error().text.find(c.message), std::string::npos)
            << c.json << "\n  got: " << r.error().text << "\n  want: " << c.message;
    }
}

TEST(JsonRead, NestingLimitIs128Levels) {
    auto nested = [](int levels) {
        // The root object is level 1; the unknown member adds levels - 1 arrays.
        return "{\"x\": " + std::string(static_cast<std::size_t>(levels - 1), '[') +
               std::string(static_cast<std::size_t>(levels - 1), ']') +
               ", \"title\": \"t\", \"pages\": [], \"next_id\": 1}";
    };
    // The brackets sit in an unknown member, so the limit also holds for content the reader skips.
    EXPECT_TRUE(read_document_json(nested(128)).ok());
    // `{"x": ` takes 6 columns, and the 128 brackets of this text fill columns 7 to 134. The last
    // of them opens level 129, and that is the place the error names.
    auto r = read_document_json(nested(129));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("recursion limit exceeded at line 1 column 134"), std::string::npos)
        << r.error().text;
    // Deep enough to overflow a careless recursive parser's stack.
    EXPECT_FALSE(read_document_json(std::string(1000000, '[')).ok());
}

// The first problem is the one a reader that builds the whole tree first
// would meet: syntax before mapping, and within a record its own checks
// before its members, the members in the record's order rather than the
// text's.
TEST(JsonRead, FirstProblemFollowsRecordOrderNotTextOrder) {
    // In the first case next_id is wrong too and stands earlier in the text, but title comes first
    // in the record, so column 26 is reported. A wrong length or a duplicate key likewise wins
    // over a bad value inside the same record, and a stray comma at the end wins over the wrong
    // title before it.
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {R"({"next_id": -1, "title": 5, "pages": []})", "invalid type: number 5, expected a string at line 1 column 26"},
        {R"({"pages": [{"w": "x"}], "next_id": -1})", "missing field `title` at line 1 column 1"},
        {R"({"title": 5, "pages": [], "title": "t", "next_id": 1})", "duplicate field `title` at line 1 column 27"},
        {R"({"title": 5, "pages": [], "next_id": 1,})", "key must be a string at line 1 column 40"},
        {R"({"title": "t", "pages": [[null, 1, "White", [], [], 6]], "next_id": 1})",
         "invalid length 6, expected struct Page with 5 elements at line 1 column 26"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"Color": [1, 2, 256]}, "objs": []}], "next_id": 1})",
         "invalid length 3, expected a colour array of four integers at line 1 column 59"},
        {R"({"title": "t", "pages": [{"w": 1, "h": 1, "bg": {"Nope": 1, "White": null}, "objs": []}], "next_id": 1})",
         "an object of 2 members, expected enum PageBg as a one-member object at line 1 column 49"},
    };
    for (const Case& c : cases) {
        auto r = read_document_json(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        // Syntax errors and mapping errors share the kind Damaged; exceeding a size bound gives
        // TooLarge.
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged);
        EXPECT_NE(r.error().text.find(c.message), std::string::npos)
            << c.json << "\n  got: " << r.error().text << "\n  want: " << c.message;
    }
}

// ---- Reader: bounds ----------------------------------------------------------

namespace {

// A document n steps from a bound: made only when its case runs.
struct Bound {
    const char* what;
    // Building the text on demand matters for memory: the case for the number of values alone runs
    // to about 100 MB, at two characters for each of nearly 50,000,000 zeros.
    std::function<std::string(std::size_t)> at;  // at(0) is right at the bound, at(1) one step beyond
    std::string message;
};

// Joins n copies with commas and adds no comma at the end. The reservation counts one comma per
// item, one more than needed, so the string doesn't grow while it is filled. For n = 0 the result
// is empty, which still makes a valid empty list.
std::string repeat(std::string_view item, std::size_t n) {
    std::string s;
    s.reserve(n * (item.size() + 1));
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ',';
        s += item;
    }
    return s;
}

std::string with_pages(const std::string& pages) {
    return R"({"title": "t", "next_id": 1, "pages": [)" + pages + "]}";
}

}  // namespace

TEST(JsonRead, DocumentsBeyondTheBoundsAreTooLarge) {
    // The array form of a page: width, height, background, objects. It keeps the repeated text
    // short, and 100,000 such pages come to about 500,000 JSON values, far below the bound on
    // values.
    const std::string page = R"([1, 1, "White", []])";
    // A small object in array form with the lock left out. It counts as 11 JSON values, so a
    // million of them give about 11 million and the object bound is met before the value bound.
    // The ids repeat, which the reader has to accept for at(0) to pass.
    const std::string pic = R"([1,[0,0,0,0],{"Picture":["",0]}])";
    const Bound bounds[] = {
        {"pages", [&](std::size_t n) { return with_pages(repeat(page, MAX_PAGES + n)); },
         "ページが多すぎます (上限 100,000 ページ)"},
        {"objects, counted on all pages together",
         [&](std::size_t n) {
             // Four pages with a quarter of the objects apiece reach the bound exactly, though no
             // single page comes near it. For n = 1 a fifth page adds one picture, which fails
             // only if the count runs across pages.
             std::string quarter = "[1, 1, \"White\", [" + repeat(pic, MAX_OBJECTS / 4) + "]]";
             return with_pages(repeat(quarter, 4) + (n ? ", [1, 1, \"White\", [" + pic + "]]" : ""));
         },
         "オブジェクトが多すぎます (上限 1,000,000 個)"},
        {"text of one box",
         [](std::size_t n) {
             // The bound counts bytes, and `a` is one byte, so n is the exact excess. The array
             // gives a text box's members up to the padding and leaves out fill and stroke.
             return with_pages("[1, 1, \"White\", [[1, [0, 0, 1, 1], {\"Text\": [\"" +
                               std::string(MAX_TEXT_BYTES + n, 'a') +
                               "\", \"F\", 1, [0, 0, 0, 255], \"Regular\", \"Left\", \"Top\", 1, 0]}]]]");
         },
         "テキストボックスの文字列が長すぎます (上限 1 MiB)"},
        // Besides the zeros: the root, "x", "title", "pages" and "next_id".
        {"values, skipped ones too",
         [](std::size_t n) {
             // The array holds 49,999,995 zeros at the bound, and the 5 other values bring the
             // total to 50,000,000. Member names are not counted.
             return "{\"x\": [" + repeat("0", MAX_JSON_VALUES - 5 + n) + R"(], "title": "t", "pages": [], "next_id": 1})";
         },
         "document.json の値が多すぎます (上限 50,000,000 個)"},
    };
    for (const Bound& b : bounds) {
        auto ok = read_document_json(b.at(0));
        // Checking the bound itself as well catches a comparison that is off by one; at(1) alone
        // would also pass with a limit that is too low.
        EXPECT_TRUE(ok.ok()) << b.what << ": " << (ok.ok() ? "" : ok.error().text);
        auto r = read_document_json(b.at(1));
        ASSERT_FALSE(r.ok()) << b.what;
        EXPECT_EQ(r.error().kind, ErrorKind::TooLarge) << b.what;
        EXPECT_EQ(r.error().text, b.message) << b.what;
        // For this kind of error the text is a fixed message and the position goes into `cause`,
        // unlike the Damaged errors, which carry it in the text. rfind with start 0 tests whether
        // the string begins with the prefix.
        EXPECT_EQ(r.error().cause.rfind("at line 1 column ", 0), 0u) << b.what << ": " << r.error().cause;
    }
}

// ---- The one number writer ---------------------------------------------------

TEST(JsonNumber, CompactStyleLeavesIntegralValuesBare) {
    struct Case {
        float v;
        const char* document;
        const char* compact;
    } cases[] = {
        {140.0f, "140.0", "140"},
        {-0.0f, "-0.0", "-0"},
        {595.27563f, "595.27563", "595.27563"},
        {1e20f, "1e20", "1e20"},
        {1e-7f, "1e-7", "1e-7"},
        {std::numeric_limits<float>::quiet_NaN(), "null", "null"},
    };
    for (const Case& c : cases) {
        std::string doc, compact;
        // Both calls append to the string they get, so each style starts from an empty one.
        // Without a style argument the result is the document form. Compact drops just the `.0`:
        // the sign of -0, the exponent forms and the null for NaN stay the same.
        append_json_number(doc, c.v);
        append_json_number(compact, c.v, NumberStyle::Compact);
        EXPECT_EQ(doc, c.document);
        EXPECT_EQ(compact, c.compact);
    }
}

// ---- Rotation --------------------------------------------------------------

// "rotation" stands beside "rect" only on a turned object; it reads back
// normalised to [0, 360), and a document without it keeps its bytes.
TEST(JsonRotation, WrittenOnlyWhenTurnedAndReadNormalised) {
    Document d = new_document();
    d.pages[0].objs.push_back(Obj{1, R{0, 0, 10, 10}, Shape{}, LockState::Free, 0.0f});
    d.pages[0].objs.push_back(Obj{2, R{0, 0, 10, 10}, Shape{}, LockState::Free, 30.5f});
    const std::string json = write(d);
    // The two searches also agree when the key is absent; the next check shows that it is there,
    // placed between `rect` and `kind`.
    EXPECT_EQ(json.find("\"rotation\""), json.rfind("\"rotation\""));  // once: the turned object's
    EXPECT_NE(json.find("\"h\": 10.0\n          },\n          \"rotation\": 30.5,\n          \"kind\""), std::string::npos)
        << json;
    const Document back = read_ok(json);
    EXPECT_EQ(back.pages, d.pages);
    EXPECT_EQ(write(back), json);

    // Whole turns are removed: 725 - 720 = 5, and -90 + 360 = 270. -1e-9 is the awkward one,
    // because 360 - 1e-9 rounds to 360 as a float, which lies outside the half-open range, so it
    // has to become 0.
    struct Case {
        const char* value;
        float want;
    } cases[] = {{"0", 0}, {"-90", 270}, {"360", 0}, {"725", 5}, {"-0.0", 0}, {"359.5", 359.5f}, {"-1e-9", 0},
                 {"1e30", std::fmod(1e30f, 360.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Document r = read_ok(doc_with_objs(std::string(R"({"id": 1, "rect": [0,0,1,1], "rotation": )") +
                                                 c.value + R"(, "kind": {"Shape": ["Rect", null, null, 0]}})"));
        ASSERT_EQ(r.pages.size(), 1u);
        const float got = r.pages[0].objs.at(0).rotation;
        EXPECT_EQ(got, c.want);
        // -0.0 compares equal to 0, so the sign needs its own check; a negative zero would pass
        // the two comparisons around it.
        EXPECT_FALSE(std::signbit(got));
        EXPECT_TRUE(got >= 0 && got < 360);
    }
}

// The array form of an object takes the rotation after the lock.
TEST(JsonRotation, ArrayFormTakesItLast) {
    // -45 + 360 = 315. The rotation is the fifth element, so in this form it can't be given
    // without a lock before it. The four-element array still reads and leaves the rotation at 0.
    const Document r = read_ok(doc_with_objs(R"([1, [0,0,1,1], {"Shape": ["Rect", null, null, 0]}, "Free", -45])"));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].objs.at(0).rotation, 315);
    EXPECT_EQ(read_ok(doc_with_objs(R"([1, [0,0,1,1], {"Shape": ["Rect", null, null, 0]}, "Free"])")).pages[0].objs.at(0).rotation, 0);
}

TEST(JsonRotation, ValuesThatAreNotFiniteNumbersAreRefused) {
    // The cases fail at different stages. 1e400 is a valid JSON number too large to hold, NaN and
    // Infinity are not JSON values at all, and null and the quoted 90 are valid JSON of the wrong
    // type.
    struct Case {
        const char* value;
        const char* message;
    } cases[] = {
        {"1e400", "number out of range: 1e400"},
        {"NaN", "expected value"},
        {"Infinity", "expected value"},
        {"null", "invalid type: null, expected a 32-bit float"},
        {"\"90\"", "invalid type: string \"90\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto r = read_document_json(doc_with_objs(std::string(R"({"id": 1, "rect": [0,0,1,1], "rotation": )") + c.value +
                                                  R"(, "kind": {"Shape": ["Rect", null, null, 0]}})"));
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text.find(c.message), std::string::npos) << r.error().text;
        EXPECT_NE(r.error().text.find("line 1 column"), std::string::npos) << r.error().text;
    }
}

// The rectangle turns about its centre, here (60, 40). At 90 degrees the sides swap to 40 by 100,
// so the corner is (60 - 20, 40 - 50) = (40, -10). Quarter turns are compared exactly, which a
// plain sine and cosine in floating point would not guarantee.
TEST(TurnedBounds, QuarterTurnsAreExactAndOthersHoldTheCorners) {
    EXPECT_EQ(turned_bounds(R{10, 20, 100, 40}, 0), (R{10, 20, 100, 40}));
    EXPECT_EQ(turned_bounds(R{10, 20, 100, 40}, 90), (R{40, -10, 40, 100}));
    EXPECT_EQ(turned_bounds(R{10, 20, 100, 40}, 180), (R{10, 20, 100, 40}));
    EXPECT_EQ(turned_bounds(R{10, 20, 100, 40}, 270), (R{40, -10, 40, 100}));
    // A square of side 100 turned by 45 degrees spans its diagonal, 100 * sqrt(2) = 141.42. The
    // centre stays at 50, so the left edge moves to 50 - 70.71 = -20.71. These values are
    // irrational, hence the tolerance.
    const R b = turned_bounds(R{0, 0, 100, 100}, 45);
    EXPECT_NEAR(b.w, 141.42136f, 1e-3);
    EXPECT_NEAR(b.x, 50 - 70.71068f, 1e-3);
}
