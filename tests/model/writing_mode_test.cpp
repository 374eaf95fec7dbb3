// The text box's writing mode in the JSON form: read when present, written
// only when vertical, so documents without vertical text keep their bytes.
#include <gtest/gtest.h>

#include <string>

#include "model/json.h"

using namespace hm;

namespace {

// next_id is 2 because the box takes id 1 by hand.
Document one_text_box(WritingMode mode) {
    Document d = new_document();
    TextBox t;
    t.writing_mode = mode;
    d.pages[0].objs.push_back(Obj{1, R{0, 0, 100, 200}, t, LockState::Free});
    d.next_id = 2;
    return d;
}

// `extra` goes straight after the padding value inside the Text record, so it must be empty or
// begin with a comma.
std::string text_box_json(const std::string& extra) {
    return "{\"title\": \"t\", \"pages\": [{\"w\": 10, \"h\": 10, \"bg\": \"White\", \"objs\": [{\"id\": 1, "
           "\"rect\": [0, 0, 1, 1], \"kind\": {\"Text\": {\"text\": \"a\", \"font\": \"f\", \"size\": 9, "
           "\"color\": [0, 0, 0, 255], \"weight\": \"Regular\", \"halign\": \"Left\", \"valign\": \"Top\", "
           "\"line_gap\": 1.3, \"padding\": 4" +
           extra + "}}}]}], \"next_id\": 2}";
}

}  // namespace

TEST(WritingMode, WrittenOnlyWhenVerticalAfterStroke) {
    const std::string h = *write_document_json(one_text_box(WritingMode::Horizontal));
    EXPECT_EQ(h.find("writing_mode"), std::string::npos);
    const std::string v = *write_document_json(one_text_box(WritingMode::Vertical));
    // The member starts with the comma that ends the stroke line. The search below also takes in
    // the closing brace, so it proves that writing_mode comes last in the record.
    const std::string member = ",\n              \"writing_mode\": \"Vertical\"";
    const std::size_t at = v.find("\"stroke\": null" + member + "\n            }");
    // Stopping here also protects the erase below, which would throw if the member were not found.
    ASSERT_NE(at, std::string::npos) << v;
    // Apart from that member the texts are the same.
    std::string without = v;
    without.erase(v.find(member), member.size());
    EXPECT_EQ(without, h);
    Result<Document> back = read_document_json(v);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(same_content(*back, one_text_box(WritingMode::Vertical)));
}

TEST(WritingMode, Reading) {
    struct Case {
        const char* extra;
        bool ok;
        WritingMode mode;
    };
    // The refused cases are a wrong letter case, null, and the member given twice, even with equal
    // values. Leaving it out means Horizontal, and the one-member object form works as for other
    // enums.
    const Case cases[] = {
        {"", true, WritingMode::Horizontal},
        {", \"writing_mode\": \"Vertical\"", true, WritingMode::Vertical},
        {", \"writing_mode\": \"Horizontal\"", true, WritingMode::Horizontal},
        {", \"writing_mode\": {\"Vertical\": null}", true, WritingMode::Vertical},
        {", \"writing_mode\": \"vertical\"", false, WritingMode::Horizontal},
        {", \"writing_mode\": null", false, WritingMode::Horizontal},
        {", \"writing_mode\": \"Vertical\", \"writing_mode\": \"Vertical\"", false, WritingMode::Horizontal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Result<Document> d = read_document_json(text_box_json(c.extra));
        ASSERT_EQ(d.ok(), c.ok) << (d.ok() ? "" : d.error().text);
        // In refused cases `mode` is a filler and is not compared.
        if (c.ok) {
            EXPECT_EQ(std::get<TextBox>(d->pages[0].objs[0].kind).writing_mode, c.mode);
        }
    }
}
