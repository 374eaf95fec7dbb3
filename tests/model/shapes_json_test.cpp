// The parameters of stars, triangles, polygons, arrows and bubbles in the
// JSON form: written only for their own kind, read back whole, and refused
// outside their ranges with the reader's usual wording.
#include <gtest/gtest.h>

#include <string>

#include "model/json.h"

using namespace hm;

namespace {

// A failed write is recorded and gives an empty string, so the caller's checks still run. The
// unnamed namespace keeps this function apart from helpers of the same name in other test sources.
std::string write(const Document& d) {
    auto r = write_document_json(d);
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value() : std::string();
}

// `members` begins with the value of `kind` and may go on with further members, as in `"Star",
// "points": 3`. The radius and the closing brackets follow, so the argument must not end in a
// comma.
std::string shape_doc(const std::string& members) {
    return R"({"title": "t", "pages": [{"w": 10, "h": 10, "bg": "White", "objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Shape": {"kind": )" +
           members + ", \"radius\": 0}}}]}], \"next_id\": 9}";
}

// The numbers lie on the edges of their ranges, such as 100 points, an inner of 0.05 and 64 sides,
// so the round trip also shows that the limits themselves are allowed. Each shape sets just its
// own kind's parameters: others would not be written and would come back as defaults, which would
// break the comparison of pages.
TEST(ShapeJson, EachKindWritesOnlyItsOwnParametersAndReadsBack) {
    Document d = new_document();
    Shape star;
    star.kind = ShapeKind::Star;
    star.points = 100;
    star.inner = 0.05f;
    Shape tri;
    tri.kind = ShapeKind::Triangle;
    tri.apex = 1;
    Shape poly;
    poly.kind = ShapeKind::Polygon;
    poly.sides = 64;
    Shape arrow;
    arrow.kind = ShapeKind::Arrow;
    arrow.head = 0.9f;
    arrow.shaft = 0.1f;
    Shape bubble;
    bubble.kind = ShapeKind::Bubble;
    bubble.body = BubbleBody::Ellipse;
    // Both coordinates lie outside 0 to 1, which the reader allows for a tail; its range is -10 to
    // 10.
    bubble.tail = {-0.5f, 1.75f};
    bubble.shadow = TextShadow{3, 4, Rgba{0, 0, 0, 64}};
    Shape rect;  // the first kinds: their bytes as before
    // allocate_id takes the ids from the document itself, so the six objects get theirs in list
    // order, and next_id is stored along with them.
    for (const Shape& s : {star, tri, poly, arrow, bubble, rect})
        d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, s});
    const std::string json = write(d);
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back.value().pages, d.pages);
    // Writing the document that was read must give the same bytes, which also covers the top-level
    // members that the comparison of pages leaves out.
    EXPECT_EQ(write(back.value()), json);
    // Six shapes are in the text, so a key whose first and last occurrences coincide was not
    // written for a second one. The checks on whole fragments below show several of these keys in
    // their place.
    for (const char* key : {"\"points\"", "\"inner\"", "\"apex\"", "\"sides\"", "\"head\"", "\"shaft\"", "\"body\"",
                            "\"tail\""})
        EXPECT_EQ(json.find(key), json.rfind(key)) << key << " written once, for its own kind";
    EXPECT_NE(json.find("\"kind\": \"Star\",\n"), std::string::npos);
    // `inner` is followed by a newline and no comma, so it is the star's last member: a shape
    // without a shadow doesn't write a null for it.
    EXPECT_NE(json.find("\"points\": 100,\n              \"inner\": 0.05\n"), std::string::npos) << json;
    // The bubble's parameters come before the shadow, and the tail is an array of two numbers on
    // lines of their own. The indentation is part of the searched text, so a change of nesting
    // depth fails here.
    EXPECT_NE(json.find("\"body\": \"Ellipse\",\n              \"tail\": [\n                -0.5,\n"
                        "                1.75\n              ],\n              \"shadow\": {\n                \"dx\": 3.0,\n"),
              std::string::npos)
        << json;
    // The rectangle ends on its radius, as documents written before these kinds.
    EXPECT_NE(json.find("\"kind\": \"Rect\",\n              \"fill\": null,\n              \"stroke\": null,\n"
                        "              \"radius\": 0.0\n            }"),
              std::string::npos)
        << json;
}

TEST(ShapeJson, ParametersAtTheirEdgesReadAndBeyondThemAreRefused) {
    // Both ends of a range belong to it. A value of the wrong JSON type gets `invalid type`, and a
    // number that is out of range or not whole where an integer is wanted gets `invalid value`. A
    // parameter left out takes its default: `"Star", "inner": 1` is refused for inner, not for the
    // missing points. A message may be just the start of the real one, since it is searched for.
    struct Case {
        std::string members;
        std::string message;  // empty: reads
    } cases[] = {
        {R"("Star", "points": 3, "inner": 0.05)", ""},
        {R"("Star", "points": 100, "inner": 0.95)", ""},
        {R"("Star", "points": 2)", "invalid value: 2, expected an integer from 3 to 100 at line 1 column"},
        {R"("Star", "points": 101)", "invalid value: 101, expected an integer from 3 to 100"},
        {R"("Star", "points": 5.5)", "invalid value: 5.5, expected an integer from 3 to 100"},
        {R"("Star", "points": "5")", "invalid type: string \"5\", expected an integer from 3 to 100"},
        {R"("Star", "inner": 0.04)", "invalid value: 0.04, expected a number from 0.05 to 0.95"},
        {R"("Star", "inner": 1)", "invalid value: 1, expected a number from 0.05 to 0.95"},
        {R"("Triangle", "apex": 0)", ""},
        {R"("Triangle", "apex": -0.01)", "invalid value: -0.01, expected a number from 0 to 1"},
        {R"("Triangle", "apex": 1.5)", "invalid value: 1.5, expected a number from 0 to 1"},
        {R"("Polygon", "sides": 64)", ""},
        {R"("Polygon", "sides": 65)", "invalid value: 65, expected an integer from 3 to 64"},
        {R"("Arrow", "head": 0.1, "shaft": 1)", ""},
        {R"("Arrow", "head": 0.95)", "invalid value: 0.95, expected a number from 0.1 to 0.9"},
        {R"("Arrow", "shaft": 0)", "invalid value: 0, expected a number from 0.1 to 1"},
        {R"("Bubble", "body": "RoundRect", "tail": [0.5, 0.5])", ""},
        {R"("Bubble", "body": "Circle")", "unknown variant `Circle`, expected `RoundRect` or `Ellipse`"},
        {R"("Bubble", "tail": [0.5])", "invalid length 1, expected an array of two numbers"},
        {R"("Bubble", "tail": [0.5, 2, 3])", "invalid length 3, expected an array of two numbers"},
        {R"("Bubble", "tail": [11, 0])", "invalid value: 11, expected a number from -10 to 10"},
        {R"("Bubble", "tail": {"x": 1})", "invalid type: object, expected an array of two numbers"},
        {R"("Hexagon")", "unknown variant `Hexagon`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        auto r = read_document_json(shape_doc(c.members));
        if (c.message.empty()) {
            // gtest evaluates the streamed text only when the check fails, so error() is read only
            // if the document was refused.
            EXPECT_TRUE(r.ok()) << r.error().text;
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text.find(c.message), std::string::npos) << r.error().text;
    }
}

TEST(LineJson, DashesAndEndsWrittenOnlyWhenUsed) {
    Document d = new_document();
    // A default line points Down with a solid black stroke of width 1. The checks below depend on
    // these defaults, because the plain line's text is compared in full.
    Line plain;
    Line fancy;
    // The third initialiser of Stroke is the dash. In the two strokes built without one it stays
    // Solid, and a solid stroke is written without `dash`.
    fancy.stroke = Stroke{2, Rgba{0, 0, 0, 255}, LineDash::Dotted};
    fancy.start = LineEnd::Circle;
    fancy.end = LineEnd::Arrow;
    Shape dashed;
    dashed.stroke = Stroke{1, Rgba{}, LineDash::Dashed};
    // Wrapping the values in ObjKind gives the list one element type, so that lines and a shape
    // can go through the same loop.
    for (const ObjKind& k : {ObjKind{plain}, ObjKind{fancy}, ObjKind{dashed}})
        d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, k});
    const std::string json = write(d);
    // Of the two lines only the one with ends writes `start`; the shape has no such member. The
    // search for `"start": "Circle"` further down proves that it is present.
    EXPECT_EQ(json.find("\"start\""), json.rfind("\"start\""));
    // `dash` closes the stroke object, so a newline follows it instead of a comma. The same member
    // serves a line's stroke and a shape's outline, hence one check for Dotted and one for Dashed.
    EXPECT_NE(json.find("\"dash\": \"Dotted\"\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"dash\": \"Dashed\"\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"start\": \"Circle\",\n              \"end\": \"Arrow\"\n"), std::string::npos) << json;
    // The plain line is written as before: its stroke ends on the colour.
    EXPECT_NE(json.find("\"dir\": \"Down\",\n              \"stroke\": {\n                \"width\": 1.0,\n"
                        "                \"color\": [\n                  0,\n                  0,\n                  0,\n"
                        "                  255\n                ]\n              }\n            }"),
              std::string::npos)
        << json;
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back.value().pages, d.pages);
    EXPECT_EQ(write(back.value()), json);

    // The direction is already given, so `members` has to supply the stroke and whatever is under
    // test.
    auto line_doc = [](const std::string& members) {
        return R"({"title": "t", "pages": [{"w": 10, "h": 10, "bg": "White", "objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Line": {"dir": "Up", )" +
               members + "}}}]}], \"next_id\": 9}";
    };
    // In the second and third cases the stroke is valid, so the reader gets as far as the line
    // ends. An unknown name lists the accepted ones, whereas a number in place of a name is a type
    // error.
    const std::pair<const char*, const char*> refused[] = {
        {R"("stroke": {"width": 1, "color": [0,0,0,255], "dash": "Dash"})",
         "unknown variant `Dash`, expected `Solid`, `Dashed` or `Dotted`"},
        {R"("stroke": {"width": 1, "color": [0,0,0,255]}, "end": "Square")",
         "unknown variant `Square`, expected `None`, `Arrow` or `Circle`"},
        {R"("stroke": {"width": 1, "color": [0,0,0,255]}, "start": 1)", "invalid type: number 1, expected enum LineEnd"},
    };
    for (const auto& [members, message] : refused) {
        SCOPED_TRACE(members);
        auto r = read_document_json(line_doc(members));
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text.find(message), std::string::npos) << r.error().text;
    }
}

TEST(TextEffectsJson, OutlinesAndShadowRoundTripAndRefusals) {
    Document d = new_document();
    TextBox plain;
    TextBox fx;
    // Two outlines are the most a text box may have, and their order counts: they are written as a
    // list and compared element by element after reading.
    fx.outline = {TextOutline{6, Rgba{255, 255, 255, 255}}, TextOutline{3, Rgba{220, 0, 0, 255}}};
    fx.shadow = TextShadow{2.5f, -1, Rgba{0, 0, 0, 128}};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, plain});
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, fx});
    const std::string json = write(d);
    // The plain box leaves out both members, so its text stays as it is for a box without effects.
    // The comparison of pages below confirms that the other box's effects were written.
    EXPECT_EQ(json.find("\"outline\""), json.rfind("\"outline\""));
    EXPECT_EQ(json.find("\"shadow\""), json.rfind("\"shadow\""));
    EXPECT_NE(json.find("\"shadow\": {\n                \"dx\": 2.5,\n                \"dy\": -1.0,\n"), std::string::npos)
        << json;
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back.value().pages, d.pages);
    EXPECT_EQ(write(back.value()), json);

    // The fixed part holds the text box's other members and ends in a comma, so `members` must not
    // be empty.
    auto text_doc = [](const std::string& members) {
        return R"({"title": "t", "pages": [{"w": 10, "h": 10, "bg": "White", "objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Text": {"text": "", "font": "", "size": 1, "color": [0,0,0,255], "weight": "Regular", "halign": "Left", "valign": "Top", "line_gap": 1, "padding": 0, )" +
               members + "}}}]}], \"next_id\": 9}";
    };
    // An empty list and a null are accepted as "no effect", although the writer uses neither.
    // Widths run from 0 to 50 and shadow offsets from -1000 to 1000. The members of an outline or
    // a shadow have no defaults here: a missing width or `dy` is an error.
    const std::pair<const char*, const char*> cases[] = {
        {R"("outline": [])", ""},
        {R"("shadow": null)", ""},
        {R"("outline": [{"width": 1, "color": [0,0,0,255]}, {"width": 2, "color": [0,0,0,255]}, {"width": 3, "color": [0,0,0,255]}])",
         "invalid length 3, expected a list of at most two outlines"},
        {R"("outline": [{"width": -1, "color": [0,0,0,255]}])", "invalid value: -1, expected a number from 0 to 50"},
        {R"("outline": [{"width": 51, "color": [0,0,0,255]}])", "invalid value: 51, expected a number from 0 to 50"},
        {R"("outline": [{"color": [0,0,0,255]}])", "missing field `width`"},
        {R"("outline": {"width": 1})", "invalid type: object, expected a list of at most two outlines"},
        {R"("shadow": {"dx": 1, "color": [0,0,0,255]})", "missing field `dy`"},
        {R"("shadow": {"dx": 1, "dy": 2000, "color": [0,0,0,255]})", "invalid value: 2000, expected a number from -1000 to 1000"},
    };
    for (const auto& [members, message] : cases) {
        SCOPED_TRACE(members);
        auto r = read_document_json(text_doc(members));
        // An empty message marks a case that has to be read, so the loop goes on without looking
        // for an error.
        if (!*message) {
            EXPECT_TRUE(r.ok()) << r.error().text;
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text.find(message), std::string::npos) << r.error().text;
    }
}

TEST(QrJson, RoundTripAndRefusals) {
    Document d = new_document();
    Qr q;
    // Holds quotes and a character outside ASCII, so the round trip covers escaping as well: the
    // quotes come out as `\"` and the character unchanged.
    q.data = "https://example.jp/\"店\"";
    q.color = Rgba{0, 0, 0, 255};
    // Differs from the default M. If the reader ignored `level`, the comparison of pages would
    // fail.
    q.level = QrLevel::H;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 50, 50}, q});
    const std::string json = write(d);
    EXPECT_NE(json.find("\"Qr\": {\n              \"data\": \"https://example.jp/\\\"店\\\"\",\n"), std::string::npos)
        << json;
    EXPECT_NE(json.find("\"level\": \"H\"\n"), std::string::npos) << json;
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back.value().pages, d.pages);
    EXPECT_EQ(write(back.value()), json);

    // The caller passes the whole payload object, braces included, so a case can leave out a
    // required member.
    auto qr_doc = [](const std::string& payload) {
        return R"({"title": "t", "pages": [{"w": 10, "h": 10, "bg": "White", "objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Qr": )" +
               payload + "}}]}], \"next_id\": 9}";
    };
    auto level_m = read_document_json(qr_doc(R"({"data": "x", "color": [0,0,0,255]})"));
    ASSERT_TRUE(level_m.ok()) << level_m.error().text;
    // A payload without `level` reads as M, so the member is optional for the reader although the
    // check above finds it written for H. std::get throws if the object is of another kind.
    EXPECT_EQ(std::get<Qr>(level_m.value().pages[0].objs[0].kind).level, QrLevel::M);
    const std::pair<const char*, const char*> refused[] = {
        {R"({"data": "x", "color": [0,0,0,255], "level": "X"})", "unknown variant `X`, expected `L`, `M`, `Q` or `H`"},
        {R"({"color": [0,0,0,255]})", "missing field `data`"},
        {R"({"data": 5, "color": [0,0,0,255]})", "invalid type: number 5, expected a string"},
    };
    for (const auto& [payload, message] : refused) {
        SCOPED_TRACE(payload);
        auto r = read_document_json(qr_doc(payload));
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text.find(message), std::string::npos) << r.error().text;
    }
}

// Gradient fills of shapes, text boxes and page backgrounds: the "fill"
// (or the background's "Color") holds the gradient in place of the colour
// array, only when there is one; the colour is its first stop's.
TEST(GradientJson, RoundTripOnlyWhenUsedAndRefusals) {
    Document d = new_document();
    // Three stops in rising order, with positions from 0 to 1. The stops of one gradient must
    // share their alpha, 255 here and 128 in the radial one; the reader refuses a mix.
    const Gradient linear{GradientKind::Linear, 90, {{0, Rgba{255, 0, 0, 255}}, {0.5f, Rgba{255, 255, 255, 255}}, {1, Rgba{0, 0, 255, 255}}}};
    const Gradient radial{GradientKind::Radial, 0, {{0, Rgba{0, 200, 0, 128}}, {1, Rgba{0, 0, 0, 128}}}};
    Shape plain;
    plain.fill = Rgba{1, 2, 3, 255};
    Shape shaded = plain;
    // The JSON holds the gradient in place of the colour, so the reader can recover `fill` only
    // from the first stop. With another colour here the document would not compare equal after
    // reading.
    shaded.fill = linear.stops[0].color;
    shaded.gradient = linear;
    TextBox box;
    box.fill = radial.stops[0].color;
    box.gradient = radial;
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, plain});
    // Written while the document holds just the plain shape, since the gradients added next would
    // put `Linear` into the text.
    const std::string before = write(d);
    EXPECT_EQ(before.find("Linear"), std::string::npos);
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, shaded});
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, box});
    // The second page is a copy of the first with its objects removed, which keeps the size and
    // leaves the background as the thing under test. push_back has to cope with an argument from
    // the same vector, even when it reallocates.
    d.pages.push_back(d.pages[0]);
    d.pages[1].objs.clear();
    d.pages[1].bg = BgColor{linear.stops[0].color, linear};
    const std::string json = write(d);
    // The gradient is an object with one member named after its kind. The linear one writes its
    // angle before the stops; the radial one goes straight to the stops, even though the struct
    // holds an angle of 0.
    EXPECT_NE(json.find("\"fill\": {\n                \"Linear\": {\n                  \"angle\": 90.0,\n                  \"stops\": [\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"fill\": {\n                \"Radial\": {\n                  \"stops\": [\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"bg\": {\n        \"Color\": {\n          \"Linear\": {"), std::string::npos) << json;
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back.value().pages, d.pages);
    EXPECT_EQ(write(back.value()), json);

    // A valid pair of stops, so that in the cases using it the only thing that can be wrong is the
    // angle or the name of the kind.
    const std::string two = R"([{"at": 0, "color": [0,0,0,255]}, {"at": 1, "color": [255,255,255,255]}])";
    // The count must be 2 to 8. In the case padded with 264 spaces the array is still empty, since
    // blanks are not elements, and the length is reported as 0. Positions must not fall, as from
    // 0.6 to 0.4. A bare string counts as a broken colour array, because only an object is tried
    // as a gradient.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"Linear": {"stops": )" + two + "}}", ""},  // the angle defaults to 0
        {R"({"Radial": {"stops": )" + two + "}}", ""},
        {R"({"Linear": {"angle": 400, "stops": )" + two + "}}", "invalid value: 400, expected a number from -360 to 360"},
        {R"({"Conic": {"stops": )" + two + "}}", "unknown variant `Conic`, expected `Linear` or `Radial`"},
        {R"({"Radial": {}})", "missing field `stops`"},
        {R"({"Radial": {"stops": [{"at": 0, "color": [0,0,0,255]}]}})", "invalid length 1, expected 2 to 8 gradient stops"},
        {R"({"Radial": {"stops": [)" + std::string(8 * 33, ' ') + "]}}", "invalid length 0, expected 2 to 8 gradient stops"},
        {R"({"Radial": {"stops": [{"at": 0, "color": [0,0,0,255]}, {"at": 1.5, "color": [0,0,0,255]}]}})",
         "invalid value: 1.5, expected a number from 0 to 1"},
        {R"({"Radial": {"stops": [{"at": 0.6, "color": [0,0,0,255]}, {"at": 0.4, "color": [0,0,0,255]}]}})",
         "gradient stops out of order"},
        {R"({"Radial": {"stops": [{"at": 0, "color": [0,0,0,255]}, {"at": 1, "color": [0,0,0,128]}]}})",
         "gradient stops of different alpha"},
        {R"({"Radial": {"stops": [{"at": 0, "color": [0,0,0]}, {"at": 1, "color": [0,0,0,255]}]}})",
         "expected a colour array of four integers"},
        {R"("Radial")", "invalid type: string \"Radial\", expected a colour array of four integers"},
    };
    // Builds nine stops that are valid taken one by one, at the same position and of the same
    // colour, so the length is what gets reported. The comma goes before each stop except the
    // first.
    std::string nine = "[";
    for (int k = 0; k < 9; ++k) nine += std::string(k ? "," : "") + R"({"at": 0.5, "color": [0,0,0,255]})";
    nine += "]";
    for (const auto& [fill, message] : cases) {
        SCOPED_TRACE(fill);
        // Each fill is tried twice, in a shape and as a page background, because both places have
        // to accept and refuse the same gradients with the same words.
        for (const std::string& doc : {shape_doc(R"("Rect", "fill": )" + fill),
                                        R"({"title": "t", "pages": [{"w": 10, "h": 10, "bg": {"Color": )" + fill +
                                            R"(}, "objs": []}], "next_id": 9})"}) {
            auto r = read_document_json(doc);
            if (!*message) {
                EXPECT_TRUE(r.ok()) << r.error().text;
                // Goes on to the second document of the same case, not to the next case, so an
                // accepted fill is checked in both places.
                continue;
            }
            ASSERT_FALSE(r.ok());
            EXPECT_NE(r.error().text.find(message), std::string::npos) << r.error().text;
        }
    }
    auto many = read_document_json(shape_doc(R"("Rect", "fill": {"Radial": {"stops": )" + nine + "}}"));
    ASSERT_FALSE(many.ok());
    EXPECT_NE(many.error().text.find("invalid length 9, expected 2 to 8 gradient stops"), std::string::npos)
        << many.error().text;
}

// A picture's crop and mask: written only when used, read back, refused
// outside the image.
TEST(PictureJson, CropAndMaskOnlyWhenUsedAndRefusals) {
    Document d = new_document();
    // The opacity is left at its default; crop, mask and shadow are unset.
    Picture plain{"img1"};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, plain});
    // Taken before the framed picture is added, so the absence of `crop` and `mask` is tested on a
    // document without them.
    const std::string before = write(d);
    EXPECT_EQ(before.find("crop"), std::string::npos);
    EXPECT_EQ(before.find("mask"), std::string::npos);
    Picture framed = plain;
    // The crop is in fractions of the image, not in points: this one runs from 0.25 to 0.75 across
    // and over the full height. Its right edge is x + w, which may reach 1 but not pass it.
    framed.crop = R{0.25f, 0, 0.5f, 1};
    framed.mask = PictureMask::Ellipse;
    framed.shadow = TextShadow{3, 4, Rgba{0, 0, 0, 96}};
    d.pages[0].objs.push_back(Obj{allocate_id(d), R{0, 0, 10, 10}, framed});
    const std::string json = write(d);
    EXPECT_NE(json.find("\"crop\": {\n                \"x\": 0.25,"), std::string::npos) << json;
    // The comma is there because this picture also has a shadow, which follows the mask.
    EXPECT_NE(json.find("\"mask\": \"Ellipse\",\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"shadow\": {\n                \"dx\": 3.0,"), std::string::npos) << json;
    auto back = read_document_json(json);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back.value().pages, d.pages);
    EXPECT_EQ(write(back.value()), json);

    // Image and opacity are given and the text up to `members` ends in a comma, so at least one
    // member must follow.
    auto picture_doc = [](const std::string& members) {
        return R"({"title": "t", "pages": [{"w": 10, "h": 10, "bg": "White", "objs": [{"id": 1, "rect": [0,0,1,1], "kind": {"Picture": {"image": "img1", "opacity": 1, )" +
               members + "}}}]}], \"next_id\": 9}";
    };
    // A crop of the whole image is allowed, and null means no crop. In the first refusal x and w
    // are within 0 to 1 taken alone, but 0.5 + 0.6 = 1.1 passes the right edge, so the sum is
    // checked as well. A width of 0 gets a message of its own. A mask has its own list of names,
    // so `Circle`, which is valid as a line end, is unknown here.
    const std::pair<const char*, const char*> cases[] = {
        {R"("crop": {"x": 0, "y": 0, "w": 1, "h": 1}, "mask": "RoundRect")", ""},
        {R"("crop": null)", ""},
        {R"("crop": {"x": 0.5, "y": 0, "w": 0.6, "h": 1})", "a crop past the image's edge"},
        {R"("crop": {"x": -0.1, "y": 0, "w": 0.5, "h": 1})", "a crop outside 0 to 1"},
        {R"("crop": {"x": 0, "y": 0, "w": 0, "h": 1})", "an empty crop"},
        {R"("crop": {"x": 0, "y": 0, "w": 1})", "missing field `h`"},
        {R"("shadow": {"dx": 1, "dy": 1})", "missing field `color`"},
        {R"("mask": "Circle")", "unknown variant `Circle`, expected `Rect`, `RoundRect` or `Ellipse`"},
    };
    for (const auto& [members, message] : cases) {
        SCOPED_TRACE(members);
        auto r = read_document_json(picture_doc(members));
        if (!*message) {
            EXPECT_TRUE(r.ok()) << r.error().text;
            continue;
        }
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text.find(message), std::string::npos) << r.error().text;
    }
}

}  // namespace
