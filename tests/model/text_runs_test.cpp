// Character styles of a text box in the JSON form: runs written only when
// they style something, merged where neighbours agree; box-level tracking
// only when not 0; runs that do not join to the text refused.
#include <gtest/gtest.h>

#include <string>

#include "model/json.h"

using namespace hm;

namespace {

// The box becomes object 1, so next_id has to be 2 to stay above the id in use. Tests build both
// the document they write and the one they compare the read-back with through here, so the two can
// differ only in the box.
Document with_box(const TextBox& t) {
    Document d = new_document();
    d.pages[0].objs.push_back(Obj{1, R{0, 0, 100, 200}, t, LockState::Free});
    d.next_id = 2;
    return d;
}

TextRun run(std::string text) {
    TextRun r;
    r.text = std::move(text);
    return r;
}

std::string text_box_json(const std::string& text, const std::string& extra) {
    return "{\"title\": \"t\", \"pages\": [{\"w\": 10, \"h\": 10, \"bg\": \"White\", \"objs\": [{\"id\": 1, "
           "\"rect\": [0, 0, 1, 1], \"kind\": {\"Text\": {\"text\": \"" +
           text +
           "\", \"font\": \"f\", \"size\": 9, "
           "\"color\": [0, 0, 0, 255], \"weight\": \"Regular\", \"halign\": \"Left\", \"valign\": \"Top\", "
           "\"line_gap\": 1.3, \"padding\": 4" +
           extra + "}}}]}], \"next_id\": 2}";
}

}  // namespace

TEST(TextRuns, HeadlineWrittenAfterWritingModeAndReadBack) {
    TextBox t;
    t.text = "全品 30%OFF";
    t.writing_mode = WritingMode::Vertical;
    TextRun big = run("30%OFF");
    big.size = 48.0f;
    big.color = Rgba{255, 0, 0, 255};
    big.weight = FontWeight::Bold;
    // The texts of the runs joined together must give t.text byte for byte: "全品 " and "30%OFF".
    t.runs = {run("全品 "), big};
    const std::string json = *write_document_json(with_box(t));
    // The indentation is part of the check. The first run has no style of its own and is written
    // with its text alone; the second lists only the three fields it sets. The closing brace right
    // after the list shows that the runs are the last entry of the box.
    const std::string expected =
        "\"writing_mode\": \"Vertical\",\n"
        "              \"runs\": [\n"
        "                {\n"
        "                  \"text\": \"全品 \"\n"
        "                },\n"
        "                {\n"
        "                  \"text\": \"30%OFF\",\n"
        "                  \"size\": 48.0,\n"
        "                  \"color\": [\n"
        "                    255,\n"
        "                    0,\n"
        "                    0,\n"
        "                    255\n"
        "                  ],\n"
        "                  \"weight\": \"Bold\"\n"
        "                }\n"
        "              ]\n"
        "            }";
    EXPECT_NE(json.find(expected), std::string::npos) << json;
    Result<Document> back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_TRUE(same_content(*back, with_box(t)));
    // Writing what was read must give the same bytes again, so reading may not add or drop a
    // field.
    EXPECT_EQ(*write_document_json(*back), json);
}

TEST(TextRuns, PlainBoxesKeepTheirBytes) {
    TextBox plain;
    plain.text = "本日限り";
    const std::string before = *write_document_json(with_box(plain));
    EXPECT_EQ(before.find("runs"), std::string::npos);
    EXPECT_EQ(before.find("tracking"), std::string::npos);
    // Runs that all take the box's style (given or left out), and empty
    // runs, write nothing.
    TextBox same = plain;
    TextRun given = run("日限");
    given.size = plain.size;
    given.font = plain.font;
    given.color = plain.color;
    // The four texts still join to "本日限り", the empty one adding nothing, so only the styles decide
    // that no runs are written.
    same.runs = {run("本"), run(""), given, run("り")};
    EXPECT_EQ(*write_document_json(with_box(same)), before);
}

TEST(TextRuns, NeighboursOfOneStyleMergeAndFieldsEqualToTheBoxAreLeftOut) {
    TextBox t;
    t.text = "abcdef";
    TextRun b = run("b"), c = run("c"), d = run("d");
    b.size = 30.0f;
    c.size = 30.0f;
    c.color = t.color;  // the box's own: the same style as b
    d.weight = FontWeight::Regular;
    // Five runs come back as three: "a" plain, "b" and "c" both at size 30, "d" and "ef" both in
    // the box's style. "a" and "def" share a style too, but "bc" stands between them, so they stay
    // apart.
    t.runs = {run("a"), b, c, d, run("ef")};
    Result<Document> back = read_document_json(*write_document_json(with_box(t)));
    ASSERT_TRUE(back.ok()) << back.error().text;
    const TextBox& r = std::get<TextBox>(back->pages[0].objs[0].kind);
    ASSERT_EQ(r.runs.size(), 3u);
    EXPECT_EQ(r.runs[0].text, "a");
    EXPECT_EQ(r.runs[1].text, "bc");
    EXPECT_EQ(r.runs[1].size, 30.0f);
    EXPECT_FALSE(r.runs[1].color.has_value());
    EXPECT_EQ(r.runs[2].text, "def");
    EXPECT_FALSE(r.runs[2].weight.has_value());
}

TEST(TextRuns, BoxTrackingWrittenOnlyWhenNotZero) {
    TextBox t;
    t.tracking = 50.0f;
    const std::string json = *write_document_json(with_box(t));
    // No comma follows 50.0, so tracking is the last entry here and no list of runs comes after
    // it.
    EXPECT_NE(json.find("\"stroke\": null,\n              \"tracking\": 50.0\n"), std::string::npos) << json;
    Result<Document> back = read_document_json(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::get<TextBox>(back->pages[0].objs[0].kind).tracking, 50.0f);
}

TEST(TextRuns, Reading) {
    struct Case {
        const char* text;
        const char* extra;
        const char* error;  // a part of the reader's message; null when it reads
    };
    // The byte in a message is where the runs stop matching the text: "a" then "c" against "ab"
    // gives 1, "ab" then "c" gives 2. Tracking is taken from -500 to 1000, so 1001 on the box and
    // -501 on a run are refused. Runs may also be given as arrays, with the later fields left out.
    const Case cases[] = {
        {"ab", ", \"runs\": [{\"text\": \"a\"}, {\"text\": \"b\", \"size\": 20}]", nullptr},
        {"ab", ", \"runs\": []", nullptr},
        {"ab", ", \"runs\": [[\"a\"], [\"b\", \"g\", 12]]", nullptr},
        {"ab", ", \"tracking\": -500, \"runs\": [{\"text\": \"ab\", \"tracking\": 1000}]", nullptr},
        {"ab", ", \"runs\": [{\"text\": \"a\"}]", "from byte 1"},
        {"ab", ", \"runs\": [{\"text\": \"a\"}, {\"text\": \"c\"}]", "from byte 1"},
        {"ab", ", \"runs\": [{\"text\": \"ab\"}, {\"text\": \"c\"}]", "from byte 2"},
        {"ab", ", \"runs\": [{\"text\": \"ab\", \"size\": 0}]", "size"},
        {"ab", ", \"runs\": [{\"text\": \"ab\", \"size\": -3}]", "size"},
        {"ab", ", \"runs\": [{\"text\": \"ab\", \"size\": null}]", "invalid type"},
        {"ab", ", \"runs\": [{\"text\": \"ab\", \"weight\": \"bold\"}]", "unknown variant"},
        {"ab", ", \"runs\": [{\"size\": 12}]", "missing field `text`"},
        {"ab", ", \"runs\": {\"text\": \"ab\"}", "a list of text runs"},
        {"ab", ", \"tracking\": 1001", "tracking"},
        {"ab", ", \"runs\": [{\"text\": \"ab\", \"tracking\": -501}]", "tracking"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Result<Document> d = read_document_json(text_box_json(c.text, c.extra));
        if (!c.error) {
            ASSERT_TRUE(d.ok()) << d.error().text;
            continue;
        }
        ASSERT_FALSE(d.ok());
        EXPECT_NE(d.error().text.find(c.error), std::string::npos) << d.error().text;
        // An error has to say where it is as well as what is wrong.
        EXPECT_NE(d.error().text.find("line 1 column"), std::string::npos) << d.error().text;
    }
}
