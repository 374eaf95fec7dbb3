// Groups in the model: their bounds, where their children show when the
// group turns, resizing, flattening, and their JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/json.h"
#include "model/package.h"
#include "support/test_support.h"

using namespace hm;

namespace {

// Builds small trees of shapes, texts and groups by hand and checks where their leaves end up on
// the page, then sends such trees through JSON and the package file. Stored rects are unturned,
// and a turn is a separate angle about the rect's centre, so the expected numbers can be worked
// out on paper. A group's rect follows from its children and goes stale when a child is changed
// directly, until fit_group is called. The JSON tests use the same builders, or raw text where the
// input has to be wrong.
Obj shape_at(std::uint64_t id, R r, float rotation = 0) {
    Obj o;
    o.id = id;
    o.rect = r;
    o.kind = Shape{};
    o.rotation = rotation;
    return o;
}

Obj text_at(std::uint64_t id, R r) {
    Obj o;
    o.id = id;
    o.rect = r;
    TextBox t;
    t.text = "見出し";
    o.kind = t;
    return o;
}

// The group is fitted before its angle is set. Fitting a group that is already turned shifts its
// children to keep them where they show, so the other order could change the rects the caller
// passed in.
Obj group_of(std::uint64_t id, std::vector<Obj> children, float rotation = 0) {
    Obj g;
    g.id = id;
    g.kind = Group{std::move(children)};
    fit_group(g);
    g.rotation = rotation;
    return g;
}

// Turning goes through sine and cosine in floats, so even 90° need not land on exact numbers. A
// failure names a line in this helper, not the caller's.
void expect_rect_near(const R& got, const R& want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.w, want.w, tol);
    EXPECT_NEAR(got.h, want.h, tol);
}

// The next id of 100 lies above the ids these tests give their objects.
Document one_page(std::vector<Obj> objs) {
    Document d = new_document();
    d.title = "t";
    d.pages[0].objs = std::move(objs);
    d.next_id = 100;
    return d;
}

// Returns an empty string on failure, so value() is never asked of a failed result and the
// caller's comparison fails as well.
std::string write(const Document& d) {
    auto r = write_document_json(d);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : std::string();
}

std::string doc_with_objs(const std::string& objs) {
    return "{\"title\": \"t\", \"pages\": [{\"w\": 10, \"h\": 10, \"bg\": \"White\", \"objs\": [" + objs +
           "]}], \"next_id\": 9}";
}

}  // namespace

// ---- Geometry ----------------------------------------------------------------

TEST(Group, BoundsAreTheUnionOfTheChildrensTurnedBounds) {
    // A 20 × 10 box turned 90° stands 10 × 20 about its centre (30, 15).
    const Obj g = group_of(1, {shape_at(2, {0, 0, 10, 10}), shape_at(3, {20, 10, 20, 10}, 90)});
    // The turned box covers x 25 to 35 and y 5 to 25, so the union is 35 × 25. Its unturned rect
    // would have given 40 × 20.
    expect_rect_near(g.rect, {0, 0, 35, 25});
    // Nested: the inner group's bounds count, and are fitted first.
    Obj outer = group_of(4, {g, shape_at(5, {-10, -10, 5, 5})});
    expect_rect_near(outer.rect, {-10, -10, 45, 35});
}

// A turned group shows each child turned about the group's centre, with
// the group's angle added to the child's own.
TEST(Group, TurnedGroupPlacesItsChildrenAboutItsCentre) {
    const Obj g = group_of(1, {shape_at(2, {0, 0, 10, 10}), shape_at(3, {30, 0, 10, 10}, 90)}, 90);
    // Centre (20, 5); the right child's centre (35, 5) turns to (20, 20).
    std::vector<Obj> leaves;
    // Adds to the end of the list without emptying it, which is why the list is cleared before its
    // next use below.
    append_leaves(g, leaves);
    ASSERT_EQ(leaves.size(), 2u);
    // The left child's centre (5, 5) lies 15 to the left of (20, 5) and turns to 15 above it, (20,
    // -10). The rect keeps its own width and height; the turn is told by the rotation alone.
    expect_rect_near(leaves[0].rect, {15, -15, 10, 10});
    expect_rect_near(leaves[1].rect, {15, 15, 10, 10});
    EXPECT_EQ(leaves[0].rotation, 90);
    EXPECT_EQ(leaves[1].rotation, 180);
    EXPECT_EQ(leaves[1].id, 3u);

    // Nested and both turned: the inner group's children follow both.
    Obj inner = group_of(4, {shape_at(5, {0, 0, 10, 10}), shape_at(6, {20, 0, 10, 10})}, 180);
    // Half a turn leaves the inner group's bounds as they were, so the outer group has the same
    // rect, 30 × 10, and the same centre.
    Obj outer = group_of(7, {inner}, 90);
    leaves.clear();
    append_leaves(outer, leaves);
    ASSERT_EQ(leaves.size(), 2u);
    // 180° swaps the two about (15, 5); then 90° about the same centre.
    expect_rect_near(leaves[0].rect, {10, 10, 10, 10});
    // Object 6 starts with its centre at (25, 5), goes to (5, 5) by the half turn and to (15, -5)
    // by the quarter turn.
    expect_rect_near(leaves[1].rect, {10, -10, 10, 10});
    EXPECT_EQ(leaves[0].rotation, 270);
    // shown_object agrees with the leaves.
    const Page p = one_page({outer}).pages[0];
    const std::optional<Obj> shown = shown_object(p, 6);
    ASSERT_TRUE(shown);
    expect_rect_near(shown->rect, leaves[1].rect);
    EXPECT_EQ(shown->rotation, leaves[1].rotation);
    // The outer group, the inner group and the object itself.
    ASSERT_EQ(nesting_of(p, 6).size(), 3u);
    EXPECT_EQ(find_nested(p, 5)->id, 5u);
    EXPECT_EQ(find_nested(p, 99), nullptr);
}

// A child changed inside a turned group moves the group's centre; fitting
// it again keeps the other children where they show.
TEST(Group, RefittingATurnedGroupKeepsItsChildrenInPlace) {
    Obj g = group_of(1, {shape_at(2, {0, 0, 10, 10}), shape_at(3, {30, 0, 10, 10})}, 30);
    std::vector<Obj> before;
    append_leaves(g, before);
    // Written past the model's functions, so the group's rect is out of date until the next line.
    std::get<Group>(g.kind).objs[1].rect.w = 40;  // widened to the right
    // The centre would move from (20, 5) to (35, 5), and at 30° that alone would displace every
    // child on the page. The stored children therefore shift by about (-2.01, 7.5), which cancels
    // it.
    fit_group(g);
    std::vector<Obj> after;
    append_leaves(g, after);
    // Only the first child is compared, since the second was itself widened.
    expect_rect_near(after[0].rect, before[0].rect);
    EXPECT_NEAR(g.rect.w, 70, 1e-3f);
}

TEST(Group, ResizingScalesTheChildrenWithTheBounds) {
    Obj g = group_of(1, {shape_at(2, {0, 0, 10, 10}), group_of(3, {shape_at(4, {30, 20, 10, 10})})});
    ASSERT_EQ(g.rect, (R{0, 0, 40, 30}));
    // From 40 × 30 to 80 × 15 the scale is 2 across and 0.5 down, measured from the top left
    // corner. The inner child at (30, 20) goes to (100 + 60, 100 + 10).
    set_object_rect(g, R{100, 100, 80, 15});
    // A reference into the group, so it also shows the children after the move below.
    const auto& kids = std::get<Group>(g.kind).objs;
    expect_rect_near(kids[0].rect, {100, 100, 20, 5});
    expect_rect_near(std::get<Group>(kids[1].kind).objs[0].rect, {160, 110, 20, 5});
    expect_rect_near(kids[1].rect, {160, 110, 20, 5});
    expect_rect_near(g.rect, {100, 100, 80, 15});
    // Moves by an offset, not to a position, and reaches the nested child: 160 - 100 and 110 + 5.
    move_object(g, -100, 5);
    expect_rect_near(std::get<Group>(kids[1].kind).objs[0].rect, {60, 115, 20, 5});
}

TEST(Group, FlattenedPageHoldsTheLeavesInStackingOrder) {
    const Document d = one_page({shape_at(1, {0, 0, 5, 5}),
                                 group_of(2, {shape_at(3, {0, 0, 5, 5}), group_of(4, {text_at(5, {1, 1, 4, 4})})}),
                                 shape_at(6, {0, 0, 5, 5})});
    // Each group is replaced by its leaves at its own place in the order, so 3 and 5 stand between
    // 1 and 6 and keep their ids.
    const Document f = flattened(d);
    std::vector<std::uint64_t> ids;
    for (const Obj& o : f.pages[0].objs) ids.push_back(o.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3, 5, 6}));
    EXPECT_FALSE(has_groups(f.pages[0]));
}

// ---- JSON --------------------------------------------------------------------

TEST(GroupJson, NestedAndTurnedGroupsRoundTripByteForByte) {
    // The square turned by 45° gives the bounds fractions that are not round, so the floats must
    // be written with enough digits to come back the same.
    Obj inner = group_of(4, {text_at(5, {10, 10, 50, 20}), shape_at(6, {70, 10, 20, 20}, 45)}, 15);
    inner.lock = LockState::Locked;
    const Document d = one_page({shape_at(1, {0, 0, 5, 5}), group_of(2, {shape_at(3, {0, 0, 5, 5}), inner}, 30)});
    const std::string json = write(d);
    EXPECT_NE(json.find("\"Group\": {\n"), std::string::npos);
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    // Reading fits the groups again, so this exact comparison also needs a second fit to change
    // nothing.
    EXPECT_EQ(back.value().pages, d.pages);
    EXPECT_EQ(write(back.value()), json);
}

TEST(GroupJson, ExactForm) {
    const Document d = one_page({group_of(2, {shape_at(3, {0, 0, 5, 5})})});
    const std::string json = write(d);
    // Fixes the indentation, the order id, rect, kind and the form 0.0 for whole numbers. It ends
    // at the child's id, so the members after that are left open.
    const std::string want =
        "        {\n"
        "          \"id\": 2,\n"
        "          \"rect\": {\n"
        "            \"x\": 0.0,\n"
        "            \"y\": 0.0,\n"
        "            \"w\": 5.0,\n"
        "            \"h\": 5.0\n"
        "          },\n"
        "          \"kind\": {\n"
        "            \"Group\": {\n"
        "              \"objs\": [\n"
        "                {\n"
        "                  \"id\": 3,\n";
    EXPECT_NE(json.find(want), std::string::npos) << json;
}

// The group's rect is worked out from its children, whatever the file says.
TEST(GroupJson, ReadingFitsTheGroupsRect) {
    // The group claims [0,0,1,1] while its only child stands at [2,3,4,5]. Rects are given here as
    // arrays, which the reader accepts besides the object form it writes.
    auto r = read_document_json(doc_with_objs(
        R"({"id": 1, "rect": [0,0,1,1], "kind": {"Group": {"objs": [)"
        R"({"id": 2, "rect": [2,3,4,5], "kind": {"Shape": ["Rect", null, null, 0]}, "lock": "Free"}]}}, "lock": "Free"})"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r.value().pages[0].objs[0].rect, (R{2, 3, 4, 5}));
}

TEST(GroupJson, BadGroupsAreRefusedWithTheirPlace) {
    const std::string child = R"({"id": 2, "rect": [0,0,1,1], "kind": {"Shape": ["Rect", null, null, 0]}, "lock": "Free"})";
    // Takes the list as raw text, so a case can put a number or an empty list in its place. Nested
    // calls repeat id 1, and the reader accepts that, as the allowed nesting below shows.
    auto group = [](const std::string& objs) {
        return R"({"id": 1, "rect": [0,0,1,1], "kind": {"Group": {"objs": )" + objs + R"(}}, "lock": "Free"})";
    };
    // Nested one level deeper than allowed.
    std::string deep = child;
    // One group more than the limit, 17 for the 16 named in the expected message; that message is
    // plain text and must follow a change of MAX_GROUP_DEPTH.
    for (std::size_t i = 0; i < MAX_GROUP_DEPTH + 1; ++i) deep = group("[" + deep + "]");
    std::string ok = child;
    // Exactly at the limit, which still opens.
    for (std::size_t i = 0; i < MAX_GROUP_DEPTH; ++i) ok = group("[" + ok + "]");
    EXPECT_TRUE(read_document_json(doc_with_objs(ok)).ok());

    struct Case {
        const char* name;
        std::string objs;
        const char* message;
    };
    const Case cases[] = {
        {"empty", group("[]"), "invalid length 0, expected a group of at least one object"},
        {"not a list", group("3"), "invalid type: number 3, expected a list of objects"},
        {"bad child", group(R"([{"id": 2, "rect": [0,0,1,1], "lock": "Free"}])"), "missing field `kind`"},
        {"too deep", deep, "groups nested deeper than 16 levels"},
        {"no objs", R"({"id": 1, "rect": [0,0,1,1], "kind": {"Group": {}}, "lock": "Free"})", "missing field `objs`"},
    };
    for (const Case& c : cases) {
        auto r = read_document_json(doc_with_objs(c.objs));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, ErrorKind::Damaged) << c.name;
        EXPECT_NE(r.error().text.find(c.message), std::string::npos) << c.name << ": " << r.error().text;
        // The column is not fixed, only that a place is given.
        EXPECT_NE(r.error().text.find(" at line 1 column "), std::string::npos) << c.name;
    }
}

// A picture held only by a group's child is saved and opened with it; a
// NaN inside a group is refused like one on the page.
TEST(GroupJson, PackageKeepsAGroupsPictureAndRefusesANaNInside) {
    hm::test_support::TempDir dir;
    Document d = one_page({});
    Obj pic;
    pic.id = 3;
    pic.rect = {0, 0, 20, 20};
    // The image goes into the document first, and the picture refers to it by what add_image
    // returns. Saving does not need the three bytes to be a real image.
    pic.kind = Picture{add_image(d, ByteVec{1, 2, 3}), 1.0f};
    d.pages[0].objs.push_back(group_of(2, {shape_at(4, {30, 0, 5, 5}), group_of(5, {pic})}));
    ASSERT_TRUE(save_package(d, dir / "g.hmly").ok());
    auto back = load_package(dir / "g.hmly");
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_TRUE(same_content(back.value(), d));

    // Goes from group 2 to its second child, group 5, and to the picture inside. Without a new fit
    // the groups' own rects stay finite, so the save has to look at the children to find the NaN.
    std::get<Group>(std::get<Group>(d.pages[0].objs[0].kind).objs[1].kind).objs[0].rect.w = NAN;
    auto bad = save_package(d, dir / "nan.hmly");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().cause, "a number is NaN or infinite");
}
