/*
 * Pins the built-in templates to exact values: ids, page and object sizes, colours, texts and
 * merge fields. Each test builds its documents afresh with make_template() and reads objects by
 * their position in pages[0].objs, so moving, adding or removing an object in a template shifts
 * the indices used here. Ids count from 1 in drawing-list order, which puts the object with id n
 * at index n - 1. Derived floats are compared as their shortest decimal text, other values
 * directly.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <set>
#include <string>

#include "templates/templates.h"

using namespace hm;

namespace {

// Without a precision, std::to_chars writes the fewest digits that read back to the same float, so
// equal strings mean bit-for-bit equal sizes, and a mismatch prints readable numbers. 64 bytes
// hold any float in that form.
std::string shortest(float f) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

// std::get throws when the object is of the other kind, so a template whose objects changed places
// fails here. The reference points into the document, which must outlive it; callers keep the
// document in a named variable.
const TextBox& text_of(const Obj& o) { return std::get<TextBox>(o.kind); }
const Shape& shape_of(const Obj& o) { return std::get<Shape>(o.kind); }

}  // namespace

TEST(Templates, BlankIsTheBlankDocument) {
    Document t = make_template(0);
    Document b = new_document();
    EXPECT_TRUE(same_content(t, b));
    EXPECT_EQ(t.title, "無題");
    EXPECT_EQ(t.next_id, 1u);
}

TEST(Templates, IdsAreSequentialAndNextIdFollows) {
    // Indexed by template number: the object count plus one, e.g. 18 for template 1 with its 17
    // objects. The loop runs to TEMPLATE_COUNT, so a new template needs its own entry here.
    const std::uint64_t expected_next[] = {1, 18, 8, 6, 8, 7, 6, 6, 6, 6};
    for (int i = 0; i < TEMPLATE_COUNT; ++i) {
        Document d = make_template(i);
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_FALSE(d.base_pdf);
        EXPECT_TRUE(d.images.empty());
        EXPECT_EQ(d.next_id, expected_next[i]) << "template " << i;
        std::uint64_t want = 1;
        for (const Obj& o : d.pages[0].objs) {
            EXPECT_EQ(o.id, want++) << "template " << i;
            EXPECT_EQ(o.lock, LockState::Free);
        }
        // Inserting after a template never collides with its ids.
        std::set<std::uint64_t> ids;
        for (const Obj& o : d.pages[0].objs) ids.insert(o.id);
        EXPECT_EQ(ids.count(allocate_id(d)), 0u);
    }
}

// Derived sizes are 32-bit results that print as the listed shortest decimals.
TEST(Templates, DerivedFloatsMatchTheirShortestDecimals) {
    struct Case { int tmpl; std::uint64_t id; const char* x; const char* y; const char* w; const char* h; };
    // The values follow from the A4 page, 595.27563 wide. In template 1 a 30 margin on both sides
    // leaves 535.27563; two columns with a gap of 20 are (535.27563 - 20) / 2 = 257.63782 wide,
    // and the second starts at 30 + 257.63782 + 20 = 307.63782.
    const Case cases[] = {
        {1, 1, "0", "0", "595.27563", "140"},
        {1, 2, "20", "20", "555.27563", "45"},
        {1, 4, "30", "160", "535.27563", "40"},
        {1, 5, "35", "165", "525.27563", "30"},
        {1, 6, "30", "220", "257.63782", "240"},
        {1, 7, "40", "230", "237.63782", "140"},
        {1, 8, "45", "280", "227.63782", "40"},
        {1, 11, "307.63782", "220", "257.63782", "240"},
        {1, 12, "317.63782", "230", "237.63782", "140"},
        {1, 13, "322.63782", "280", "227.63782", "40"},
        {1, 15, "317.63782", "415", "237.63782", "35"},
        {1, 16, "30", "741.8898", "535.27563", "70"},
        {1, 17, "40", "751.8898", "515.27563", "50"},
        {2, 1, "25", "25", "545.27563", "791.8898"},
        {2, 4, "60", "160", "475.27563", "320"},
        {2, 5, "80", "280", "435.27563", "60"},
        {3, 1, "0", "0", "8", "257.95276"},
        {3, 2, "22", "16", "129.90552", "16"},
        {3, 5, "22", "95", "125.90552", "66"},
        {4, 5, "45", "205", "505.27563", "150"},
        {4, 6, "157.63782", "400", "280", "50"},
        {4, 7, "167.63782", "405", "260", "40"},
    };
    for (const Case& c : cases) {
        Document d = make_template(c.tmpl);
        // Relies on the sequential ids tested above; at() throws if the template has fewer objects
        // than the row expects.
        const R& r = d.pages[0].objs.at(c.id - 1).rect;
        SCOPED_TRACE("template " + std::to_string(c.tmpl) + " object " + std::to_string(c.id));
        EXPECT_EQ(shortest(r.x), c.x);
        EXPECT_EQ(shortest(r.y), c.y);
        EXPECT_EQ(shortest(r.w), c.w);
        EXPECT_EQ(shortest(r.h), c.h);
    }
}

TEST(Templates, PagesAndBackgrounds) {
    Document card = make_template(3);
    EXPECT_EQ(shortest(card.pages[0].w), "155.90552");
    EXPECT_EQ(shortest(card.pages[0].h), "257.95276");
    Document cafe = make_template(2);
    // Fatal on a mismatch, because std::get on the next line would throw.
    ASSERT_TRUE(std::holds_alternative<BgColor>(cafe.pages[0].bg));
    EXPECT_EQ(std::get<BgColor>(cafe.pages[0].bg).color, (Rgba{252, 250, 245, 255}));
    EXPECT_TRUE(std::holds_alternative<BgWhite>(make_template(1).pages[0].bg));
    EXPECT_EQ(make_template(1).pages[0].w, A4_W);
}

TEST(Templates, TextsUseTheListedCharacters) {
    Document flyer = make_template(1);
    const TextBox& period = text_of(flyer.pages[0].objs[4]);
    EXPECT_NE(period.text.find("\xE3\x80\x9C"), std::string::npos);  // U+301C wave dash
    EXPECT_EQ(period.text.find("\xEF\xBD\x9E"), std::string::npos);  // not U+FF5E
    EXPECT_EQ(text_of(flyer.pages[0].objs[7]).text, "【画像枠】\nここに商品写真を配置");
    // The literal is split after \xA5 because a hex escape swallows every hex digit that follows:
    // unsplit, the 8 and 9 of the price would become part of it. The 650 below is split for the
    // same reason.
    EXPECT_EQ(text_of(flyer.pages[0].objs[9]).text, "特価 \xC2\xA5" "89,800 (税込)");
    EXPECT_EQ(text_of(flyer.pages[0].objs[1]).text, "最大 50% OFF\xEF\xBC\x81 期間限定");

    Document cafe = make_template(2);
    EXPECT_EQ(text_of(cafe.pages[0].objs[1]).text, "\xE2\x80\x95 NEW AUTUMN FLAVOR \xE2\x80\x95");
    EXPECT_EQ(text_of(cafe.pages[0].objs[5]).text, "Hot / Iced   \xC2\xA5" "650");
    EXPECT_EQ(text_of(cafe.pages[0].objs[6]).line_gap, 1.5f);

    Document card = make_template(3);
    const TextBox& contact = text_of(card.pages[0].objs[4]);
    // 1.4 has no exact binary form; the comparison holds because both sides are float. Against a
    // double 1.4 it would fail.
    EXPECT_EQ(contact.line_gap, 1.4f);
    // Compares only what stands before "Email"; the rest of the contact text is left open.
    EXPECT_EQ(contact.text.substr(0, contact.text.find("Email")),
              "〒100-0001 東京都千代田区1-1-1\nTEL: 03-1234-5678  /  FAX: 03-1234-5679\n");

    Document seminar = make_template(4);
    EXPECT_EQ(text_of(seminar.pages[0].objs[2]).text, "初心者から始める\xEF\xBC\x81\n実践的DTP\xEF\xBC\x86チラシデザイン講座");
    EXPECT_EQ(text_of(seminar.pages[0].objs[6]).text, "今すぐ無料参加申込 \xEF\xBC\x9E");
    EXPECT_EQ(text_of(seminar.pages[0].objs[4]).line_gap, 1.6f);
}

TEST(Templates, StylesFollowTheDefaults) {
    Document flyer = make_template(1);
    const Shape& band = shape_of(flyer.pages[0].objs[0]);
    EXPECT_EQ(band.kind, ShapeKind::Rect);
    EXPECT_EQ(band.fill, (Rgba{220, 50, 40, 255}));
    EXPECT_FALSE(band.stroke);
    EXPECT_EQ(band.radius, 0.0f);
    const Shape& period_box = shape_of(flyer.pages[0].objs[3]);
    EXPECT_EQ(period_box.kind, ShapeKind::RoundRect);
    // The stroke is optional and dereferenced next, so its absence has to stop the test.
    ASSERT_TRUE(period_box.stroke);
    EXPECT_EQ(period_box.stroke->width, 1.5f);
    EXPECT_EQ(period_box.radius, 8.0f);
    // Starts at 1 because template 0 is the blank page.
    for (int i = 1; i < TEMPLATE_COUNT; ++i) {
        // Held by name: a range over a member of the temporary would outlive it.
        const Document doc = make_template(i);
        for (const Obj& o : doc.pages[0].objs)
            if (auto* t = std::get_if<TextBox>(&o.kind)) {
                EXPECT_EQ(t->font, "Yu Gothic");
                EXPECT_EQ(t->padding, 4.0f);
                // Text boxes have no background of their own; a coloured panel is a separate Shape
                // beneath, as with flyer objects 4 and 5, where the text sits 5 inside the box.
                EXPECT_FALSE(t->fill);
                EXPECT_FALSE(t->stroke);
            }
    }
    const TextBox& headline = text_of(flyer.pages[0].objs[2]);
    EXPECT_EQ(headline.size, 34.0f);
    EXPECT_EQ(headline.weight, FontWeight::Bold);
    EXPECT_EQ(headline.halign, HAlign::Center);
    EXPECT_EQ(headline.valign, VAlign::Top);
    EXPECT_EQ(template_catalogue()[1].name, std::string("🎉 セール・特売チラシ (A4)"));
}

// The card templates come last, each with its size and the merge fields a
// CSV fills in.
TEST(Templates, CardTemplatesCarryMergeFields) {
    struct Case { int tmpl; const char* name; const char* w; const char* h; std::vector<std::string> fields; };
    // Page sizes are in points: A5 is 148 mm wide, and 148 * 72 / 25.4 = 419.52756. Template 7 is
    // template 6 with width and height swapped.
    const Case cases[] = {
        {6, "名刺 (横)", "257.95276", "155.90552", {"«氏名»", "«役職»", "«電話»", "«会社名»"}},
        {7, "名刺 (縦書き)", "155.90552", "257.95276", {"«氏名»", "«役職»", "«電話»"}},
        {8, "POP カード (A5)", "419.52756", "595.27563", {"«商品名»", "«価格»", "«説明»"}},
        {9, "プライスカード (名刺サイズ)", "257.95276", "155.90552", {"«商品名»", "«価格»"}},
    };
    for (const Case& c : cases) {
        const Document d = make_template(c.tmpl);
        EXPECT_EQ(template_catalogue()[c.tmpl].name, std::string(c.name));
        // The cards take their catalogue name as the document title as well.
        EXPECT_EQ(d.title, c.name);
        EXPECT_EQ(shortest(d.pages[0].w), c.w) << c.name;
        EXPECT_EQ(shortest(d.pages[0].h), c.h) << c.name;
        std::string all;
        bool vertical = false;
        for (const Obj& o : d.pages[0].objs)
            if (auto* t = std::get_if<TextBox>(&o.kind)) {
                // The line break keeps a field from being matched across the end of one box and
                // the start of the next.
                all += t->text + "\n";
                vertical = vertical || t->writing_mode == WritingMode::Vertical;
                // Every box lies on the page.
                EXPECT_LE(o.rect.x + o.rect.w, d.pages[0].w) << c.name;
                EXPECT_LE(o.rect.y + o.rect.h, d.pages[0].h) << c.name;
            }
        for (const auto& f : c.fields) EXPECT_NE(all.find(f), std::string::npos) << c.name << " " << f;
        // Checks both ways: template 7 needs at least one vertical box, and the other cards must
        // have none.
        EXPECT_EQ(vertical, c.tmpl == 7) << c.name;
    }
}
