// Ruler guides on a page, the document's margin and hidden objects in the
// JSON form: written only when there are any, so older documents keep their
// bytes; read back exactly; bad values refused with where they stand.
#include <gtest/gtest.h>

#include <string>

#include "model/json.h"

using namespace hm;

namespace {

std::string write(const Document& d) {
    auto r = write_document_json(d);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return r.ok() ? r.value() : std::string();
}

std::string page_with(const std::string& tail, const std::string& doc_tail = "") {
    return R"({"title": "t", "pages": [{"w": 100, "h": 80, "bg": "White", "objs": [])" + tail +
           R"(}], "next_id": 1)" + doc_tail + "}";
}

TEST(GuidesJson, WrittenOnlyWhenPresentAndReadBackExactly) {
    Document d = new_document();
    const std::string blank = write(d);
    EXPECT_EQ(blank.find("guides"), std::string::npos);
    EXPECT_EQ(blank.find("margin"), std::string::npos);
    // A blank document read and written again: the same bytes.
    auto back = read_document_json(blank);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(write(back.value()), blank);

    d.pages[0].guides = {PageGuide{true, 28.346457f}, PageGuide{false, 420.5f}, PageGuide{true, -3}};
    d.margin = 14.173229f;
    d.pages.push_back(Page{100, 100, BgWhite{}, {}, {}});  // a second page without
    const std::string json = write(d);
    EXPECT_NE(json.find("      \"objs\": [],\n      \"guides\": [\n        {\n          \"vertical\": true,\n"
                        "          \"at\": 28.346457\n        },"),
              std::string::npos)
        << json;
    EXPECT_EQ(json.find("\"guides\""), json.rfind("\"guides\""));  // the second page has none
    EXPECT_NE(json.find("  \"next_id\": 1,\n  \"margin\": 14.173229\n}"), std::string::npos) << json;
    auto r = read_document_json(json);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.value().pages, d.pages);
    EXPECT_EQ(r.value().margin, d.margin);
    EXPECT_TRUE(same_content(r.value(), d));
    EXPECT_EQ(write(r.value()), json);
    // A margin of 0 is not written, and a document differing only in it is another.
    Document no_margin = d;
    no_margin.margin = 0;
    EXPECT_EQ(write(no_margin).find("margin"), std::string::npos);
    EXPECT_FALSE(same_content(no_margin, d));
}

TEST(GuidesJson, ArrayFormsAndEmptyLists) {
    auto r = read_document_json(page_with(R"(, "guides": [[false, 12.5], {"at": 3, "vertical": true}])"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_EQ(r.value().pages[0].guides.size(), 2u);
    EXPECT_EQ(r.value().pages[0].guides[0], (PageGuide{false, 12.5f}));
    EXPECT_EQ(r.value().pages[0].guides[1], (PageGuide{true, 3}));
    // An empty list reads as none, and is then not written.
    r = read_document_json(page_with(R"(, "guides": [])"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(write(r.value()).find("guides"), std::string::npos);
}

TEST(GuidesJson, BadValuesAreRefusedWithTheirPlace) {
    struct Case {
        std::string json;
        const char* message;
    };
    const Case cases[] = {
        {page_with(R"(, "guides": [{"vertical": true}])"), "missing field `at`"},
        {page_with(R"(, "guides": [{"vertical": 1, "at": 3}])"), "expected a boolean"},
        {page_with(R"(, "guides": [{"vertical": true, "at": 1e9}])"), "guide at"},
        {page_with(R"(, "guides": [{"vertical": true, "at": null}])"), "expected a 32-bit float"},
        {page_with(R"(, "guides": {"vertical": true, "at": 3})"), "a list of guides"},
        {page_with("", R"(, "margin": -1)"), "margin"},
        {page_with("", R"(, "margin": 8000)"), "margin"},
        {page_with("", R"(, "margin": "10")"), "expected a 32-bit float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = read_document_json(c.json);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged);
        EXPECT_NE(r.error().text.find(c.message), std::string::npos) << r.error().text;
        EXPECT_NE(r.error().text.find("line 1 column"), std::string::npos) << r.error().text;
    }
    // Beyond the bound on one page: too large, not damaged.
    std::string many = ", \"guides\": [";
    for (std::size_t i = 0; i <= MAX_GUIDES; ++i) many += std::string(i ? "," : "") + "[true, 1]";
    auto r = read_document_json(page_with(many + "]"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_NE(r.error().text.find("ガイドが多すぎます"), std::string::npos) << r.error().text;
}

}  // namespace

namespace {

// Members the reader does not know are passed over, as everywhere in the
// form: an older program opens a document with guides and keeps its objects.
TEST(GuidesJson, UnknownMembersOfAGuideArePassedOver) {
    auto r = read_document_json(page_with(R"(, "guides": [{"vertical": true, "at": 3, "colour": 1}])"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.value().pages[0].guides.at(0), (PageGuide{true, 3}));
}

}  // namespace

namespace {

TEST(HiddenJson, WrittenOnlyWhenSetAndReadBack) {
    Document d = new_document();
    Shape s;
    s.kind = ShapeKind::Rect;
    d.pages[0].objs = {Obj{1, R{0, 0, 10, 10}, s}, Obj{2, R{0, 0, 10, 10}, s}};
    d.next_id = 3;
    const std::string plain = write(d);
    EXPECT_EQ(plain.find("hidden"), std::string::npos);
    d.pages[0].objs[1].hidden = true;
    const std::string json = write(d);
    EXPECT_NE(json.find("\"lock\": \"Free\",\n          \"hidden\": true\n        }"), std::string::npos) << json;
    EXPECT_EQ(json.find("hidden"), json.rfind("hidden"));  // the other one has none
    auto r = read_document_json(json);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_FALSE(r.value().pages[0].objs[0].hidden);
    EXPECT_TRUE(r.value().pages[0].objs[1].hidden);
    EXPECT_EQ(write(r.value()), json);
    // Written false by hand: read, then not written.
    r = read_document_json(page_with("").replace(page_with("").find("\"objs\": []"), 10,
                                                R"("objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Shape": ["Rect", null, null, 0]}, "hidden": false}])"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(write(r.value()).find("hidden"), std::string::npos);
    // Not a boolean: refused with its place.
    auto bad = read_document_json(page_with("").replace(page_with("").find("\"objs\": []"), 10,
                                                       R"("objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Shape": ["Rect", null, null, 0]}, "hidden": 1}])"));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().text.find("expected a boolean at line 1 column"), std::string::npos) << bad.error().text;
}

}  // namespace
