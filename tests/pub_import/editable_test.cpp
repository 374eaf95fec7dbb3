// The editable import's pieces: outlines sorted into rectangles, ellipses and
// lines; libmspub's drawing calls played by hand into the painter, hostile
// numbers included; the compound-file input stream; the result message.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <limits>

#include "fixtures.h"
#include "base/utf8.h"
#include "fonts/fonts.h"
#include "layout/layout.h"
#include "model/json.h"
#include "pub_import/reader/editable_painter.h"
#include "pub_import/reader/revenge_input.h"

namespace {

using namespace fixtures;
using namespace hm::pub_detail;
using hm::LineDir;
using hm::Obj;
using hm::R;
using librevenge::RVNGPropertyList;
using librevenge::RVNGPropertyListVector;

// Not-a-number compares unequal even to itself, so it slips past naive range checks. The tests
// below put it where a size, place, turn or length belongs and expect the value to be refused or
// replaced.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// ---- Outlines -----------------------------------------------------------------

std::vector<Pt> pts(std::initializer_list<std::pair<double, double>> xy) {
    std::vector<Pt> out;
    for (auto [x, y] : xy) out.push_back({x, y});
    return out;
}

// Each row gives a point list and whether it is closed. Corner order, a repeated last point,
// doubled points and points along a side must not change the answer. An open polyline is a
// rectangle only if it returns to its start; three drawn sides are not enough.
TEST(EditableOutline, PointLists) {
    struct Case {
        const char* what;
        std::vector<Pt> points;
        bool closed;
        Outline kind;
        // The upright box of the points as x, y, width, height: (10, 10) to (50, 30) gives {10,
        // 10, 40, 20}. A horizontal or vertical line keeps a zero height or width.
        R rect;
        // With y growing down the page, Down is the diagonal from top left to bottom right and Up
        // the one from bottom left to top right. The drawing direction plays no part: the
        // horizontal row runs from x 50 to x 10 and still expects Down, as flat and upright lines
        // do.
        LineDir dir = LineDir::Down;
    } cases[] = {
        {"two points falling", pts({{10, 10}, {50, 30}}), false, Outline::Line, {10, 10, 40, 20}},
        {"two points rising", pts({{10, 30}, {50, 10}}), false, Outline::Line, {10, 10, 40, 20}, LineDir::Up},
        {"horizontal", pts({{50, 20}, {10, 20}}), false, Outline::Line, {10, 20, 40, 0}},
        {"polygon of two points", pts({{0, 0}, {0, 40}}), true, Outline::Line, {0, 0, 0, 40}},
        {"straight polyline with a midpoint", pts({{0, 0}, {20, 10}, {40, 20}}), false, Outline::Line, {0, 0, 40, 20}},
        {"closed rectangle, five points", pts({{10, 10}, {60, 10}, {60, 40}, {10, 40}, {10, 10}}), true, Outline::Rect,
         {10, 10, 50, 30}},
        {"rectangle, closing implied", pts({{10, 10}, {10, 40}, {60, 40}, {60, 10}}), true, Outline::Rect,
         {10, 10, 50, 30}},
        {"rectangle with points along its sides",
         pts({{0, 0}, {20, 0}, {40, 0}, {40, 20}, {40, 20}, {40, 30}, {0, 30}, {0, 10}}), true, Outline::Rect,
         {0, 0, 40, 30}},
        {"polyline that comes back to its start", pts({{0, 0}, {40, 0}, {40, 30}, {0, 30}, {0, 0}}), false,
         Outline::Rect, {0, 0, 40, 30}},
        {"open polyline round three sides", pts({{0, 0}, {40, 0}, {40, 30}, {0, 30}}), false, Outline::Other, {}},
        {"house: a roof is neither a tail nor a regular figure", pts({{0, 40}, {0, 20}, {20, 0}, {40, 20}, {40, 40}}),
         true, Outline::Other, {}},
        {"open zigzag", pts({{0, 0}, {10, 10}, {20, 0}, {30, 10}}), false, Outline::Other, {}},
        {"one point repeated", pts({{5, 5}, {5, 5}, {5, 5}}), true, Outline::Other, {}},
        {"a NaN point", pts({{0, 0}, {NaN, 10}}), false, Outline::Other, {}},
        {"an infinite point", pts({{0, 0}, {INF, 10}, {0, 10}, {0, 0}}), true, Outline::Other, {}},
    };
    for (const auto& c : cases) {
        Classified got = classify_points(c.points, c.closed);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        // Rows of kind Other carry an empty rect, so nothing beyond the kind is compared for them.
        if (c.kind == Outline::Other) continue;
        EXPECT_EQ(got.rect, c.rect) << c.what;
        if (c.kind == Outline::Line) {
            EXPECT_EQ(got.dir, c.dir) << c.what;
        }
    }
}

// Builds one path step that goes on from the current point to (x, y). Curves carry only their end
// point here. The large-arc flag has no parameter, so a path that needs it sets it on the finished
// step, as the oval callout does.
PathOp op(char a, double x = 0, double y = 0, double rx = 0, double ry = 0, double rotate = 0, bool sweep = false) {
    return PathOp{a, {x, y}, rx, ry, rotate, sweep};
}

// Two arcs make an ellipse only when they have the same radii and together go once round. From
// (100, 50) to (20, 50) with radii 40 and 10, the centre is (60, 50) and the box is {60 - 40, 50 -
// 10, 80, 20}. In the "half ellipse twice over" row the second arc has the other sweep, so it runs
// back over the first half instead of closing the figure.
TEST(EditableOutline, Paths) {
    struct Case {
        const char* what;
        std::vector<PathOp> ops;
        Outline kind;
        R rect;
        // The corner radius, compared for every row that is not Other, so lines, rectangles and
        // ellipses must report 0. In the rounded rectangle the top side starts at x 5 and the
        // right side at y 5, hence 5.
        float radius = 0;
    } cases[] = {
        {"move and line", {op('M', 0, 0), op('L', 30, 40)}, Outline::Line, {0, 0, 30, 40}},
        {"closed rectangle", {op('M', 0, 0), op('L', 30, 0), op('L', 30, 20), op('L', 0, 20), op('Z')}, Outline::Rect,
         {0, 0, 30, 20}},
        // libmspub's ellipse: from the right end to the left end and back.
        {"ellipse as two arcs", {op('M', 100, 50), op('A', 20, 50, 40, 10), op('A', 100, 50, 40, 10)}, Outline::Ellipse,
         {20, 40, 80, 20}},
        {"ellipse as four arcs",
         {op('M', 60, 20), op('A', 40, 30, 20, 10), op('A', 20, 20, 20, 10), op('A', 40, 10, 20, 10),
          op('A', 60, 20, 20, 10), op('Z')},
         Outline::Ellipse, {20, 10, 40, 20}},
        {"rotated circle is still a circle",
         {op('M', 30, 10), op('A', 10, 10, 10, 10, 45), op('A', 30, 10, 10, 10, 45)}, Outline::Ellipse,
         {10, 0, 20, 20}},

        {"half ellipse twice over", {op('M', 100, 50), op('A', 20, 50, 40, 10, 0, false), op('A', 100, 50, 40, 10, 0, true)},
         Outline::Other, {}},
        {"pie slice", {op('M', 50, 50), op('A', 70, 30, 20, 20), op('L', 50, 50)}, Outline::Other, {}},
        {"arcs of two sizes", {op('M', 100, 50), op('A', 20, 50, 40, 10), op('A', 100, 50, 30, 10)}, Outline::Other, {}},
        {"rounded rectangle",
         {op('M', 5, 0), op('L', 35, 0), op('C', 40, 5), op('L', 40, 15), op('C', 35, 20), op('L', 5, 20),
          op('C', 0, 15), op('L', 0, 5), op('C', 5, 0), op('Z')},
         Outline::RoundRect, {0, 0, 40, 20}, 5},
        {"curve", {op('M', 0, 0), op('C', 40, 30)}, Outline::Other, {}},
        {"two subpaths", {op('M', 0, 0), op('L', 10, 0), op('M', 20, 0), op('L', 30, 0)}, Outline::Other, {}},
        {"no move first", {op('L', 0, 0), op('L', 10, 0)}, Outline::Other, {}},
        {"empty", {}, Outline::Other, {}},
    };
    for (const auto& c : cases) {
        Classified got = classify_path(c.ops);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        if (c.kind == Outline::Other) continue;
        EXPECT_EQ(got.rect, c.rect) << c.what;
        EXPECT_FLOAT_EQ(got.radius, c.radius) << c.what;
    }
}

// Points turned clockwise on the page (y down) about the centre of r.
std::vector<Pt> turned_about(std::vector<Pt> p, const R& r, double degrees) {
    // With y pointing down, this pair of formulas turns clockwise as seen on the page: at 90° the
    // offset (1, 0) becomes (0, 1), so what lay to the right now lies below.
    const double c = std::cos(degrees * std::numbers::pi / 180), s = std::sin(degrees * std::numbers::pi / 180);
    const double cx = r.x + r.w / 2.0, cy = r.y + r.h / 2.0;
    for (Pt& q : p) {
        // Both offsets are taken before q is overwritten, because each new coordinate needs both
        // old ones.
        const double dx = q.x - cx, dy = q.y - cy;
        q = {cx + c * dx - s * dy, cy + s * dx + c * dy};
    }
    return p;
}

// Leaves every parameter but the kind at its default. Later tests depend on those defaults:
// TurnedPicturesAndShapes expects a plain star to have 5 points and an inner value of 0.5.
hm::Shape figure(hm::ShapeKind kind) {
    hm::Shape s;
    s.kind = kind;
    return s;
}

// libmspub names no kinds: each shape comes as its outline, turned. Our
// own figures' corners, turned, are found again with their parameters and
// turn; real outlines of Publisher's shapes (pub2raw's, of the corpus's
// shapes page) are found as the figure that draws them.
TEST(EditableOutline, TurnedOutlinesAndFigures) {
    using hm::ShapeKind;
    auto star = [](int points, float inner) {
        hm::Shape s = figure(ShapeKind::Star);
        s.points = points, s.inner = inner;
        return s;
    };
    auto polygon = [](int sides) {
        hm::Shape s = figure(ShapeKind::Polygon);
        s.sides = sides;
        return s;
    };
    // The apex is the tip's place along the base: 0 puts it over one end, which makes a right
    // triangle, and 0.5 over the middle.
    auto triangle = [](float apex) {
        hm::Shape s = figure(ShapeKind::Triangle);
        s.apex = apex;
        return s;
    };
    auto arrow = [](float head, float shaft) {
        hm::Shape s = figure(ShapeKind::Arrow);
        s.head = head, s.shaft = shaft;
        return s;
    };
    // The sides differ in length, so a result with width and height swapped cannot pass for the
    // right one.
    const R box{100, 200, 80, 50};
    struct Case {
        const char* what;
        hm::Shape shape;
        double turn;
        bool reversed = false;  // corners listed the other way round
        bool rotated_start = false;  // listed from another corner
    } cases[] = {
        {"five-point star", star(5, 0.38f), 0},
        {"five-point star turned 20°", star(5, 0.38f), 20, false, true},
        {"burst of 24", star(24, 0.89f), 0},
        {"burst of 100 turned", star(100, 0.9f), 33},
        {"thin three-point star, listed backwards", star(3, 0.1f), 200, true},
        {"hexagon on its side", polygon(6), 90},
        {"pentagon turned 45°", polygon(5), 45, true, true},
        {"right triangle", triangle(0), 0},
        {"triangle turned 45°", triangle(0.3f), 45, false, true},
        {"right triangle a quarter turned", triangle(0), 90},
        {"arrow pointing up", arrow(0.5f, 0.5f), 270},
        {"arrow turned 30°", arrow(0.3f, 0.8f), 30, true},
    };
    // Most rows are judged by what the found figure draws, not by its fields, since one outline
    // can have several true descriptions: a hexagon turned 60° falls on itself, so its turn may
    // differ from the one put in. The fields that the outline does settle are compared one by one
    // further down.
    for (const auto& c : cases) {
        std::vector<Pt> p = turned_about(figure_corners(c.shape, box), box, c.turn);
        // Reversing the list or starting it from the third corner describes the same outline, so
        // neither may change the figure found. The shift needs at least two corners to step over,
        // which every figure in the table has.
        if (c.reversed) std::reverse(p.begin(), p.end());
        if (c.rotated_start) std::rotate(p.begin(), p.begin() + 2, p.end());
        Classified got = classify_points(p, true);
        // A failed ASSERT leaves the whole test, so the rows after it are not tried. It is used
        // here because the figure's fields mean nothing when the kind is wrong.
        ASSERT_EQ(got.kind, Outline::Figure) << c.what;
        EXPECT_EQ(got.figure.kind, c.shape.kind) << c.what;
        // The found figure, drawn at its turn, lies on the given corners.
        std::vector<Pt> again = turned_about(figure_corners(got.figure, got.rect), got.rect, got.rotation);
        // The loop below only checks that each given corner has a found one close by. Without
        // equal counts, a figure with extra corners elsewhere would pass as well.
        ASSERT_EQ(again.size(), p.size()) << c.what;
        for (const Pt& q : p) {
            // Looks for the nearest found corner instead of comparing by index, because the found
            // figure may list its corners from another start or the other way round. The starting
            // value only has to be larger than any distance in this box.
            double nearest = 1e9;
            for (const Pt& a : again) nearest = std::min(nearest, std::hypot(a.x - q.x, a.y - q.y));
            EXPECT_LT(nearest, 0.01) << c.what;
        }
        // Turns are kept from 0 up to but not including 360, so a full turn must come out as 0.
        EXPECT_GE(got.rotation, 0.0f) << c.what;
        EXPECT_LT(got.rotation, 360.0f) << c.what;
        if (c.shape.kind == ShapeKind::Star) {
            EXPECT_EQ(got.figure.points, c.shape.points) << c.what;
            EXPECT_NEAR(got.figure.inner, c.shape.inner, 1e-3) << c.what;
        }
        if (c.shape.kind == ShapeKind::Polygon) {
            EXPECT_EQ(got.figure.sides, c.shape.sides) << c.what;
        }
        if (c.shape.kind == ShapeKind::Arrow) {
            EXPECT_NEAR(got.figure.head, c.shape.head, 1e-3) << c.what;
            EXPECT_NEAR(got.figure.shaft, c.shape.shaft, 1e-3) << c.what;
            EXPECT_NEAR(got.rotation, c.turn, 1e-3) << c.what;  // an arrow points one way only
        }
    }
    // A quarter-turned right triangle keeps its sides along the page's.
    Classified quarter = classify_points(turned_about(figure_corners(triangle(0), box), box, 90), true);
    // Each side of a right triangle can serve as the base, so the same three corners allow several
    // pairs of apex and turn. This fixes the choice: the two short sides stay the figure's own
    // upright sides and the turn is a plain 90°, rather than a slanted triangle standing on its
    // long side.
    EXPECT_FLOAT_EQ(quarter.rotation, 90.0f);
    EXPECT_FLOAT_EQ(quarter.figure.apex, 0.0f);

    // pub2raw's five-point star and 24-point seal from REG-TST2-pub2010.pub, in inches.
    auto inches = [](std::initializer_list<std::pair<double, double>> xy) {
        // The page unit is the point, 72 to the inch, so the star's top at 1.5030 in becomes
        // 108.216.
        std::vector<Pt> out;
        for (auto [x, y] : xy) out.push_back({x * 72, y * 72});
        return out;
    };
    Classified five = classify_points(inches({{1.5030, 7.8750}, {1.4185, 8.1282}, {1.1406, 8.1282}, {1.3662, 8.2861},
                                              {1.2815, 8.5375}, {1.5030, 8.3835}, {1.7247, 8.5375}, {1.6400, 8.2861},
                                              {1.8656, 8.1282}, {1.5877, 8.1282}, {1.5030, 7.8750}}),
                                      true);
    // The list has eleven entries and ends on the point it began with, which leaves ten corners:
    // five tips and five notches.
    ASSERT_EQ(five.kind, Outline::Figure);
    EXPECT_EQ(five.figure.kind, ShapeKind::Star);
    EXPECT_EQ(five.figure.points, 5);
    // The tolerance is wider than for our own figures because these coordinates were rounded to
    // four decimals of an inch before they got here.
    EXPECT_NEAR(five.figure.inner, 0.38, 0.01);
    // Compared exactly: the rounding in the coordinates must not surface as a tiny turn of an
    // upright star.
    EXPECT_EQ(five.rotation, 0.0f);
    EXPECT_NEAR(five.rect.x, 1.1406 * 72, 0.01);
    EXPECT_NEAR(five.rect.w, (1.8656 - 1.1406) * 72, 0.01);

    // Turned rectangles: the least turn that draws them, and which way the
    // first side runs (a picture's top).
    struct Rect {
        // A rectangle falls on itself after half a turn, and after a quarter turn if width and
        // height trade places. One outline therefore fits several turns, and the least one is
        // reported as the rotation. The direction of the first listed side is reported separately
        // as the turn, because a picture in the frame has to know where its top is.
        const char* what;
        double turn;
        int start;  // the corner listed first
        bool reversed;
        float rotation, first_side;
        // Set where the least turn is reached by trading the sides: 80 × 50 turned 120° is the
        // same outline as 50 × 80 turned 30°, so the width found is 50.
        bool sides_swap;
    } rects[] = {
        {"upright", 0, 0, false, 0, 0, false},
        {"turned 30°", 30, 0, false, 30, 30, false},
        {"turned 120°", 120, 0, false, 30, 120, true},
        {"upside down", 180, 0, false, 0, 180, false},
        {"listed from the second corner", 0, 1, false, 0, 90, false},
        {"mirrored (listed the other way)", 30, 0, true, 30, 30, false},
    };
    for (const auto& c : rects) {
        std::vector<Pt> p = turned_about(figure_corners(figure(ShapeKind::Rect), box), box, c.turn);
        std::rotate(p.begin(), p.begin() + c.start, p.end());
        if (c.reversed) std::reverse(p.begin(), p.end());
        Classified got = classify_points(p, true);
        ASSERT_EQ(got.kind, Outline::Rect) << c.what;
        EXPECT_NEAR(got.rotation, c.rotation, 1e-3) << c.what;
        // A reversed list begins on a different side, so its first side may point a number of
        // quarter turns away from the expected one. Only the angle within a quarter turn is
        // compared then: 120° and 30° both leave 30.
        if (!c.reversed) {
            EXPECT_NEAR(got.turn, c.first_side, 1e-3) << c.what;
        } else {
            EXPECT_NEAR(std::fmod(got.turn, 90.0f), std::fmod(c.first_side, 90.0f), 1e-3) << c.what;
        }
        // The centre is compared instead of the corner, since it is the one point a turn leaves in
        // place; the top-left corner of the box moves when the sides trade places.
        EXPECT_NEAR(got.rect.x + got.rect.w / 2, box.x + box.w / 2, 1e-3) << c.what;
        EXPECT_NEAR(got.rect.y + got.rect.h / 2, box.y + box.h / 2, 1e-3) << c.what;
        EXPECT_NEAR(got.rect.w, c.sides_swap ? box.h : box.w, 1e-3) << c.what;
    }

    // More corners than any figure of ours has, hostile or not, are no figure.
    std::vector<Pt> many;
    // A perfectly regular star with 2500 tips, its points going in turn to radius 50 and radius
    // 25. Only the number of corners speaks against it, while the 100-point burst above, with 200
    // corners, is still accepted.
    for (int k = 0; k < 5000; ++k) {
        const double a = 2 * std::numbers::pi * k / 5000;
        many.push_back({100 + 50 * std::cos(a) * (k % 2 ? 0.5 : 1), 100 + 50 * std::sin(a) * (k % 2 ? 0.5 : 1)});
    }
    EXPECT_EQ(classify_points(many, true).kind, Outline::Other);
    EXPECT_EQ(classify_points(pts({{0, 0}, {40, 0}, {20, NaN}}), true).kind, Outline::Other);
}

// Turned ellipses and rounded rectangles; speech bubbles as libmspub draws
// Publisher's callouts (pub2raw's paths of REG-TST2-pub2010.pub, in inches).
TEST(EditableOutline, TurnedPathsAndBubbles) {
    // An ellipse 40 × 10 round (60, 50), turned 30°: the arcs' ends are its
    // long axis's, turned.
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    // The cosine is about 0.866 and the sine 0.5, so the long axis runs from (94.64, 70) to
    // (25.36, 30). The expected box is the ellipse before its turn, {60 - 40, 50 - 10, 80, 20},
    // with the 30° held apart from it.
    Classified ell = classify_path({op('M', 60 + 40 * c, 50 + 40 * s), op('A', 60 - 40 * c, 50 - 40 * s, 40, 10, 30),
                                    op('A', 60 + 40 * c, 50 + 40 * s, 40, 10, 30)});
    ASSERT_EQ(ell.kind, Outline::Ellipse);
    EXPECT_NEAR(ell.rotation, 30, 1e-3);
    EXPECT_NEAR(ell.rect.x, 20, 1e-3);
    EXPECT_NEAR(ell.rect.y, 40, 1e-3);
    EXPECT_NEAR(ell.rect.w, 80, 1e-3);
    EXPECT_NEAR(ell.rect.h, 20, 1e-3);
    // Turned 120°, it is the same ellipse turned 120° (an ellipse has two ways up).
    Classified ell2 = classify_path({op('M', 60 - 40 * s, 50 + 40 * c), op('A', 60 + 40 * s, 50 - 40 * c, 40, 10, 120),
                                     op('A', 60 - 40 * s, 50 + 40 * c, 40, 10, 120)});
    ASSERT_EQ(ell2.kind, Outline::Ellipse);
    // Unlike a rectangle's, this turn is not brought down to 30° by trading width and height: the
    // radii come with their own angle, and the answer keeps them together.
    EXPECT_NEAR(ell2.rotation, 120, 1e-3);

    // A rounded rectangle (the Paths case) turned 90° about its centre (20, 10).
    std::vector<PathOp> round{op('M', 5, 0),   op('L', 35, 0),  op('C', 40, 5),  op('L', 40, 15), op('C', 35, 20),
                              op('L', 5, 20),  op('C', 0, 15),  op('L', 0, 5),   op('C', 5, 0),   op('Z')};
    // One quarter turn, where the sides lie along the page again, and one slanted turn. Only the
    // steps' end points are moved, which is all these curves carry.
    for (double turn : {90.0, 25.0}) {
        std::vector<PathOp> t = round;
        const double tc = std::cos(turn * std::numbers::pi / 180), ts = std::sin(turn * std::numbers::pi / 180);
        for (PathOp& o : t) {
            const double dx = o.to.x - 20, dy = o.to.y - 10;
            o.to = {20 + tc * dx - ts * dy, 10 + ts * dx + tc * dy};
        }
        Classified got = classify_path(t);
        ASSERT_EQ(got.kind, Outline::RoundRect) << turn;
        // The quarter-turned case may come back as an upright box with its sides traded, so 90° is
        // expected as 0 and 25° as 25. The remainder by 180 also lets the same box reported upside
        // down pass.
        EXPECT_NEAR(std::fmod(got.rotation, 180.0f), std::fmod(turn, 90.0), 1e-3) << turn;
        EXPECT_NEAR(got.radius, 5, 1e-3) << turn;
        EXPECT_NEAR(got.rect.x + got.rect.w / 2, 20, 1e-3) << turn;
        EXPECT_NEAR(got.rect.y + got.rect.h / 2, 10, 1e-3) << turn;
    }

    // Takes inches, as the callout paths are given, and scales the radii together with the places,
    // so an ellipse keeps its shape.
    auto in = [](char a, double x, double y, double rx = 0, double ry = 0) { return op(a, x * 72, y * 72, rx * 72, ry * 72); };
    // The oval callout: a move to the tip, one large arc, back to the tip.
    std::vector<PathOp> oval{in('M', 5.0000, 7.5875), in('M', 5.4440, 7.4120), in('A', 5.1878, 7.3564, 0.5, 0.2615),
                             in('L', 5.0000, 7.5875)};
    // Both ends of the arc lie close together on the oval, so the flag decides between nearly all
    // of the oval and the small piece between them. The path means a speech bubble only with the
    // large one.
    oval[2].large = true;
    Classified b = classify_path(oval);
    ASSERT_EQ(b.kind, Outline::Figure);
    EXPECT_EQ(b.figure.kind, hm::ShapeKind::Bubble);
    EXPECT_EQ(b.figure.body, hm::BubbleBody::Ellipse);
    // The body is the whole oval without its tail: twice the radius 0.5 in is 72 pt wide and twice
    // 0.2615 in is about 37.66 pt high.
    EXPECT_NEAR(b.rect.w, 72, 0.01);
    EXPECT_NEAR(b.rect.h, 0.523 * 72, 0.01);
    // The tail's tip is stored as a share of the body's box, measured from its top-left corner, so
    // multiplying back must give the tip drawn at (5.0, 7.5875) in. The share may lie outside 0 to
    // 1, because a tip normally lies outside the body.
    EXPECT_NEAR(b.rect.x + b.figure.tail[0] * b.rect.w, 5.0 * 72, 0.01);
    EXPECT_NEAR(b.rect.y + b.figure.tail[1] * b.rect.h, 7.5875 * 72, 0.01);
    oval[2].large = false;  // the small arc: an open wedge, not a bubble
    // Only the bubble is ruled out; which other kind the wedge gets is left open.
    EXPECT_NE(classify_path(oval).kind, Outline::Figure);

    // The rounded-rectangle callout, its tail on the bottom side.
    Classified r = classify_path({in('M', 3.5631, 7.0000), in('C', 3.5312, 7.0192), in('L', 3.5312, 7.6056),
                                  in('C', 3.5631, 7.6249), in('L', 3.6884, 7.6249), in('L', 3.5312, 7.7812),
                                  in('L', 3.9215, 7.6249), in('L', 4.7900, 7.6249), in('C', 4.8250, 7.6056),
                                  in('L', 4.8250, 7.0192), in('C', 4.7900, 7.0000), in('L', 3.5631, 7.0000)});
    ASSERT_EQ(r.kind, Outline::Figure);
    EXPECT_EQ(r.figure.kind, hm::ShapeKind::Bubble);
    EXPECT_EQ(r.figure.body, hm::BubbleBody::RoundRect);
    EXPECT_NEAR(r.rect.x, 3.5312 * 72, 0.01);
    // The height ends at the bottom side, 7.6249 in, and not at the tip at 7.7812 in: the tail
    // must not stretch the body.
    EXPECT_NEAR(r.rect.h, (7.6249 - 7.0) * 72, 0.01);
    // The corners are not quite round, about 2.3 pt wide and 1.4 pt high, so no single radius is
    // right and only a lower bound is checked.
    EXPECT_GT(r.figure.radius, 1.0f);
    // The tip lies exactly below the left side, so its share across is 0. Down the box it is
    // 0.7812 / 0.6249, about 1.25, a quarter of the height below the bottom side.
    EXPECT_NEAR(r.figure.tail[0], 0.0, 1e-3);
    EXPECT_NEAR(r.rect.y + r.figure.tail[1] * r.rect.h, 7.7812 * 72, 0.01);
    // The same box with its tip at a corner's place: a house, no bubble.
    EXPECT_EQ(classify_points(pts({{0, 40}, {0, 20}, {20, -10}, {40, 20}, {40, 40}}), true).kind, Outline::Other);
}

// A colour is a hash and exactly six hex digits in either case, and it comes out opaque. In the
// first row 80 in hex gives 128. The refused strings are empty, too short, without the hash, with
// a letter past f, a digit too long, and a colour name.
TEST(EditableOutline, Colours) {
    EXPECT_EQ(parse_color("#ff8000"), (hm::Rgba{255, 128, 0, 255}));
    EXPECT_EQ(parse_color("#0066FF"), (hm::Rgba{0, 102, 255, 255}));
    for (const char* bad : {"", "#fff", "ff8000", "#ff800g", "#ff80001", "red"}) EXPECT_FALSE(parse_color(bad)) << bad;
}

TEST(EditableMessage, SaysWhatWasReadAndLeftOut) {
    struct Case {
        // The values stand in the order texts, shapes, pictures, shapes left out, pictures left
        // out. The first three are named even at zero, while a left-out count appears only when it
        // is above zero, shapes before pictures.
        EditableCounts n;
        const char* text;
    } cases[] = {
        {{26, 12, 5, 0, 13}, "Publisherファイルを編集可能な形式で読み込みました（テキスト 26、図形 12、画像 5。読み込めなかった画像 13）"},
        {{1, 0, 0, 0, 0}, "Publisherファイルを編集可能な形式で読み込みました（テキスト 1、図形 0、画像 0）"},
        {{3, 4, 0, 2, 0}, "Publisherファイルを編集可能な形式で読み込みました（テキスト 3、図形 4、画像 0。読み込めなかった図形 2）"},
        {{0, 1, 2, 3, 4},
         "Publisherファイルを編集可能な形式で読み込みました（テキスト 0、図形 1、画像 2。読み込めなかった図形 3、読み込めなかった画像 4）"},
    };
    for (const auto& c : cases) EXPECT_EQ(editable_message(c.n), c.text);
}

// ---- The painter, driven as libmspub drives it --------------------------------

RVNGPropertyList list(std::initializer_list<std::pair<const char*, double>> inches) {
    RVNGPropertyList l;
    // A number inserted without a unit counts as inches in librevenge, so every length given here
    // is in inches. Row and column numbers go through the same call as plain doubles; percentages
    // do not and are inserted with their unit where they are needed.
    for (auto [k, v] : inches) l.insert(k, v);
    return l;
}

// Takes the list by value and returns the changed copy, so calls can be nested and a shared style
// list stays as it was. Values go in as strings.
RVNGPropertyList with(RVNGPropertyList l, const char* key, const char* value) {
    l.insert(key, value);
    return l;
}

RVNGPropertyList points_list(std::initializer_list<std::pair<double, double>> xy) {
    RVNGPropertyListVector v;
    for (auto [x, y] : xy) v.append(list({{"svg:x", x}, {"svg:y", y}}));
    RVNGPropertyList l;
    l.insert("svg:points", v);
    return l;
}

// The size is in inches like every other length: 10.0 / 72 is a 10-point font. Weight is named
// only when bold, so its absence has to be read as regular.
RVNGPropertyList span(const char* font, double size_in, const char* color = "#000000", bool bold = false) {
    RVNGPropertyList s;
    s.insert("style:font-name", font);
    s.insert("fo:font-size", size_in);
    s.insert("fo:color", color);
    if (bold) s.insert("fo:font-weight", "bold");
    return s;
}

RVNGPropertyList align(const char* a) {
    RVNGPropertyList p;
    p.insert("fo:text-align", a);
    return p;
}

// Each test gets a fresh fixture, so object ids, counts and the current style start over and no
// test depends on another.
class Painter : public ::testing::Test {
protected:
    EditablePainter p{hm::font_registry()};

    // Only opens the page. Tests read the objects while the page is still open, so an object must
    // be in the document as soon as it is drawn, apart from what a layer or table still holds
    // until it ends.
    void page(double w = 8.5, double h = 11) { p.startPage(list({{"svg:width", w}, {"svg:height", h}})); }

    // One text object of single-span paragraphs.
    void text(RVNGPropertyList frame, std::initializer_list<std::pair<RVNGPropertyList, const char*>> paras,
              RVNGPropertyList s = span("Times New Roman", 10.0 / 72)) {
        // The painter goes on using the last style set, so this clears any fill or line left by an
        // earlier drawing call; otherwise it could end up on the text box. A test that draws after
        // calling this must set its style again.
        p.setStyle(with(with({}, "draw:fill", "none"), "draw:stroke", "none"));
        p.startTextObject(frame);
        for (const auto& [para, t] : paras) {
            p.openParagraph(para);
            p.openSpan(s);
            p.insertText(t);
            p.closeSpan();
            p.closeParagraph();
        }
        p.endTextObject();
    }

    // Throws when the page does not exist. References to single objects have to be fetched again
    // after more drawing, since a growing vector may move its elements.
    const std::vector<Obj>& objs(std::size_t page_index = 0) { return p.document().pages.at(page_index).objs; }
};

// The same padding on all four sides, 0.04 in or 2.88 pt, unless a test replaces one: inserting a
// key again overwrites its value.
RVNGPropertyList frame(double x, double y, double w, double h, double pad = 0.04) {
    return list({{"svg:x", x},
                 {"svg:y", y},
                 {"svg:width", w},
                 {"svg:height", h},
                 {"fo:padding-left", pad},
                 {"fo:padding-top", pad},
                 {"fo:padding-right", pad},
                 {"fo:padding-bottom", pad}});
}

TEST_F(Painter, PagesInPoints) {
    page(8.5, 11);
    p.endPage();
    page(8.2677, 11.6929);
    p.endPage();
    // One bad measure makes the whole page A4, even though the height of 11 in is usable here; a
    // page is never half taken over. The five bad sizes plus the two good ones make seven pages,
    // so a bad size does not drop the page.
    for (double bad : {NaN, INF, -1.0, 0.0, 1e300}) {
        page(bad, 11);
        p.endPage();
    }
    const auto& pages = p.document().pages;
    ASSERT_EQ(pages.size(), 7u);
    EXPECT_EQ(pages[0].w, 612.0f);
    EXPECT_EQ(pages[0].h, 792.0f);
    EXPECT_NEAR(pages[1].w, 595.27, 0.01);
    EXPECT_NEAR(pages[1].h, 841.89, 0.01);
    for (std::size_t i = 2; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].w, hm::A4_W);
        EXPECT_EQ(pages[i].h, hm::A4_H);
    }
}

// The second span holds 11 characters against 2, so its font, size, colour and weight become the
// box's own, and its paragraph's alignment becomes the box's alignment. The smaller span survives
// as a run that names how it differs.
TEST_F(Painter, TextBoxTakesTheDominantSpan) {
    page();
    p.setStyle({});
    p.startTextObject(frame(1, 1, 3, 1));
    p.openParagraph(align("center"));
    p.openSpan(span("Arial", 10.0 / 72, "#ff0000"));
    p.insertText("Hi");
    p.closeSpan();
    p.closeParagraph();
    p.openParagraph(align("end"));
    p.openSpan(span("Times New Roman", 20.0 / 72, "#0000ff", true));
    p.insertText("Longer");
    // Spaces arrive as calls of their own between pieces of text and have to be joined in the
    // order they came, within the same run.
    p.insertSpace();
    p.insertText("text");
    p.closeSpan();
    p.closeParagraph();
    p.endTextObject();

    ASSERT_EQ(objs().size(), 1u);
    const Obj& o = objs()[0];
    EXPECT_EQ(o.id, 1u);
    EXPECT_EQ(o.rect, (R{72, 72, 216, 72}));
    const auto& box = std::get<hm::TextBox>(o.kind);
    EXPECT_EQ(box.text, "Hi\nLonger text");
    EXPECT_EQ(box.font, "Liberation Serif");  // metric-compatible stand-in for Times New Roman
    EXPECT_FLOAT_EQ(box.size, 20.0f);
    EXPECT_EQ(box.color, (hm::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(box.weight, hm::FontWeight::Bold);
    EXPECT_EQ(box.halign, hm::HAlign::Right);
    EXPECT_EQ(box.valign, hm::VAlign::Top);
    EXPECT_NEAR(box.padding, 2.88, 1e-4);
    // The face's own line height: ascender minus descender of Liberation Serif Bold.
    EXPECT_NEAR(box.line_gap, (1825.0 + 443.0) / 2048.0, 0.01);
    EXPECT_FALSE(box.fill);
    EXPECT_FALSE(box.stroke);
    EXPECT_EQ(p.counts().texts, 1u);
    // Every span keeps its own style as a run; the dominant one is the box's.
    ASSERT_EQ(box.runs.size(), 2u);
    // A run that differs from the box names every style value, including the regular weight, which
    // would otherwise be taken as the box's bold.
    EXPECT_EQ(box.runs[0].text, "Hi");
    EXPECT_EQ(box.runs[0].font, std::optional<std::string>("Liberation Sans"));
    EXPECT_EQ(box.runs[0].size, std::optional<float>(10.0f));
    EXPECT_EQ(box.runs[0].color, std::optional<hm::Rgba>(hm::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(box.runs[0].weight, std::optional<hm::FontWeight>(hm::FontWeight::Regular));
    // The paragraph break goes to the run that follows it, so the runs' texts put end to end are
    // the box's text, byte for byte. The style fields are empty where the run agrees with the box.
    EXPECT_EQ(box.runs[1].text, "\nLonger text");
    EXPECT_FALSE(box.runs[1].font || box.runs[1].size || box.runs[1].color || box.runs[1].weight);
    EXPECT_TRUE(hm::runs_join(box));
}

TEST_F(Painter, UnequalPaddingsMoveTheBoxNotTheText) {
    page();
    RVNGPropertyList f = frame(1, 1, 2, 1);
    f.insert("fo:padding-left", 0.1);
    f.insert("fo:padding-top", 0.2);
    f.insert("fo:padding-right", 0.15);
    f.insert("fo:padding-bottom", 0.05);
    f.insert("draw:textarea-vertical-align", "middle");
    text(f, {{align("left"), "x"}});
    ASSERT_EQ(objs().size(), 1u);
    const auto& box = std::get<hm::TextBox>(objs()[0].kind);
    // A box has one padding for all sides, so the least of the four is kept, 0.05 in or 3.6 pt,
    // and the rest moves the rectangle inwards. The left side goes to 72 + 7.2 - 3.6 = 75.6 and
    // the right one to 216 - 10.8 + 3.6 = 208.8, which leaves the width for the text unchanged.
    EXPECT_NEAR(box.padding, 3.6, 1e-4);
    EXPECT_EQ(box.valign, hm::VAlign::Middle);
    // Text starts 0.1 in from the left and 0.2 in from the top, as it was.
    const R& r = objs()[0].rect;
    EXPECT_NEAR(r.x + box.padding, 72 + 7.2, 1e-3);
    EXPECT_NEAR(r.y + box.padding, 72 + 14.4, 1e-3);
    EXPECT_NEAR(r.x + r.w - box.padding, 72 + 144 - 10.8, 1e-3);
    EXPECT_NEAR(r.y + r.h - box.padding, 72 + 72 - 3.6, 1e-3);
}

TEST_F(Painter, TextThatCannotBeShownIsDropped) {
    page();
    text(frame(1, 1, 2, 1), {});                                          // no paragraphs
    // Joined, the two paragraphs are a line break and a space, which is nothing to show.
    text(frame(1, 1, 2, 1), {{align("left"), ""}, {align("left"), " "}});  // empty and blank
    text(frame(9, 1, 2, 1), {{align("left"), "beyond the right edge"}});
    text(frame(1, -3, 2, 1), {{align("left"), "above the page"}});
    text(frame(1, 1, 0, 1), {{align("left"), "no width"}});
    text(frame(NaN, 1, 2, 1), {{align("left"), "NaN place"}});
    text(frame(1, 1, INF, 1), {{align("left"), "infinite width"}});
    text(frame(1e300, 1, 2, 1), {{align("left"), "far away"}});
    // Reaches from -1 to 1 in across and from -0.5 to 0.5 in down, so part of it is on the page
    // and it stays. A frame is dropped only when no part of it is.
    text(frame(-1, -0.5, 2, 1), {{align("left"), "partly on the page"}});
    ASSERT_EQ(objs().size(), 1u);
    EXPECT_EQ(std::get<hm::TextBox>(objs()[0].kind).text, "partly on the page");
    // Dropped frames are not counted as texts, so the result message does not promise more than
    // the document holds.
    EXPECT_EQ(p.counts().texts, 1u);
}

// libmspub paints a framed text as a layer: the fill, the line, then the
// text with the line style still set. The box takes the frame's fill and
// line, and the two rectangles go.
TEST_F(Painter, FrameFillAndLineBecomeTheTextBoxs) {
    page();
    auto framed = [&](const char* t, double top_pad) {
        p.startLayer({});
        RVNGPropertyList fill = with(with({}, "draw:fill", "solid"), "draw:stroke", "none");
        fill.insert("draw:fill-color", "#ffff00");
        p.setStyle(fill);
        p.drawPolygon(points_list({{1, 1}, {3, 1}, {3, 2}, {1, 2}, {1, 1}}));
        RVNGPropertyList line = with(with({}, "draw:fill", "none"), "draw:stroke", "solid");
        // A line of 0.0278 in is 2 pt wide. Half of that, 0.0139 in, is what the line's top at
        // 0.9861 and the text's top at 1.0139 stand away from the fill's top at 1. The three
        // rectangles are therefore never quite equal and must be matched with some tolerance.
        line.insert("svg:stroke-width", 0.0278);
        line.insert("svg:stroke-color", "#000000");
        p.setStyle(line);
        p.drawPolygon(points_list({{1, 0.9861}, {3, 0.9861}, {3, 2}, {1, 2}, {1, 0.9861}}));
        RVNGPropertyList f = frame(1, 1.0139, 2, 0.9861);
        f.insert("fo:padding-top", top_pad);
        p.startTextObject(f);
        p.openParagraph(align("left"));
        p.openSpan(span("Times New Roman", 10.0 / 72));
        p.insertText(t);
        p.closeSpan();
        p.closeParagraph();
        p.endTextObject();
        p.endLayer();
    };
    framed("framed", 0.04);
    framed("", 0.04);          // no text: the frame's shape stays, its line joined to its fill
    framed("uneven", 0.2);     // a drawn-in box would not cover the frame: the shape stays
    const auto& o = objs();
    // The first call leaves only its text box. The second leaves one shape, its fill and line
    // joined. The third leaves that joined shape and, after it, a plain text box, so the text is
    // painted on top.
    ASSERT_EQ(o.size(), 1u + 1u + 2u);
    const auto& box = std::get<hm::TextBox>(o[0].kind);
    EXPECT_EQ(box.text, "framed");
    EXPECT_EQ(box.fill, (hm::Rgba{255, 255, 0, 255}));
    ASSERT_TRUE(box.stroke);
    EXPECT_NEAR(box.stroke->width, 2.0, 0.01);
    for (std::size_t i : {1u, 2u}) {
        const auto& frame = std::get<hm::Shape>(o[i].kind);
        EXPECT_EQ(frame.fill, (hm::Rgba{255, 255, 0, 255}));
        ASSERT_TRUE(frame.stroke);
        // Where the line was drawn, a little wider than the fill.
        EXPECT_NEAR(o[i].rect.y, 0.9861 * 72, 1e-3);
    }
    const auto& uneven = std::get<hm::TextBox>(o[3].kind);
    EXPECT_FALSE(uneven.fill);
    EXPECT_FALSE(uneven.stroke);
    // The two outlines taken over by the first text box are no longer counted as shapes; they are
    // part of that text.
    EXPECT_EQ(p.counts().shapes, 2u);
    EXPECT_EQ(p.counts().texts, 2u);
}

TEST_F(Painter, ControlsAndBrokenTextAreCleaned) {
    page();
    p.setStyle({});
    p.startTextObject(frame(1, 1, 4, 2));
    p.openParagraph(align("left"));
    p.openSpan(span("Times New Roman", 10.0 / 72));
    p.insertText("a\r\x0b");
    p.insertTab();
    p.insertText("b");
    p.insertLineBreak();
    p.insertText("c\xff\xfe");
    p.closeSpan();
    p.insertText("d");  // outside any span: takes the style before it
    RVNGPropertyList field;
    field.insert("librevenge:field-type", "text:page-number");
    p.insertField(field);
    // A page-number field is written out as the number of the current page, here 1. The page-count
    // field adds nothing to the text.
    field.insert("librevenge:field-type", "text:page-count");
    p.insertField(field);
    p.closeParagraph();
    p.endTextObject();
    ASSERT_EQ(objs().size(), 1u);
    // Carriage return, vertical tab and tab together leave one space, the line break becomes a
    // newline, and each invalid byte becomes its own U+FFFD. The literal is split before "d1"
    // because a hex escape takes every hex digit that follows it, so \xBD would swallow them.
    EXPECT_EQ(std::get<hm::TextBox>(objs()[0].kind).text, "a b\nc\xEF\xBF\xBD\xEF\xBF\xBD" "d1");
}

TEST_F(Painter, FamiliesResolveToInstalledOnes) {
    page();
    text(frame(1, 1, 4, 1), {{align("left"), "日本語のテキスト"}}, span("ＭＳ 明朝", 12.0 / 72));
    text(frame(1, 3, 4, 1), {{align("left"), "Latin"}}, span("No Such Family 123", 12.0 / 72));
    text(frame(1, 5, 4, 1), {{align("left"), "Sans"}}, span("Arial", 12.0 / 72));
    ASSERT_EQ(objs().size(), 3u);
    const auto& reg = hm::font_registry();
    for (const Obj& o : objs()) {
        const auto& box = std::get<hm::TextBox>(o.kind);
        // The names asked for may not be installed, so the box must name a family the registry can
        // find and whose face has a glyph for every character of the text. Only Arial has a fixed
        // answer below; the other two may differ with the fonts installed.
        const hm::FamilyEntry* fam = reg.find_family(box.font);
        ASSERT_TRUE(fam) << box.font;
        // A family may come with a bold face only, so the regular one is checked before it is
        // used.
        auto face = reg.load_face(fam->regular ? *fam->regular : *fam->bold);
        ASSERT_TRUE(face) << box.font;
        for (char32_t c : hm::decode_utf8(box.text))
            EXPECT_TRUE(face->glyph_for(c)) << box.font << " lacks U+" << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_EQ(std::get<hm::TextBox>(objs()[2].kind).font, "Liberation Sans");
}

TEST_F(Painter, ShapesLinesAndWhatIsLeftOut) {
    page();
    RVNGPropertyList style = with(with({}, "draw:fill", "solid"), "draw:stroke", "solid");
    style.insert("draw:fill-color", "#ff0000");
    // Half opacity of 255 is 127.5, which is rounded to 128. It applies to the fill alone: the
    // line's colour is still expected with alpha 255.
    style.insert("draw:opacity", 0.5, librevenge::RVNG_PERCENT);
    style.insert("svg:stroke-color", "#00ff00");
    style.insert("svg:stroke-width", 0.02);
    p.setStyle(style);
    p.drawPolygon(points_list({{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}));
    RVNGPropertyList ellipse = list({{"svg:cx", 3}, {"svg:cy", 3}, {"svg:rx", 1}, {"svg:ry", 0.5}});
    // Centre and radii become a box: 3 - 1 = 2 in or 144 pt from the left, 3 - 0.5 = 2.5 in or 180
    // pt from the top, 144 pt wide and 72 pt high.
    p.drawEllipse(ellipse);
    p.drawRectangle(list({{"svg:x", 1}, {"svg:y", 4}, {"svg:width", 2}, {"svg:height", 1}, {"svg:rx", 0.25}}));
    p.drawPolyline(points_list({{1, 6}, {3, 7}}));
    p.drawPolygon(points_list({{1, 8}, {2, 8}, {1.5, 9}}));  // a triangle, upside down
    p.drawPolygon(points_list({{4, 9}, {4, 8.5}, {4.5, 8}, {5, 8.5}, {5, 9}}));  // a house: none of ours, left out
    // With neither fill nor line there is nothing to draw. Such a call gives no object and is not
    // counted as left out either, so the same house counts once although it is drawn twice.
    p.setStyle(with(with({}, "draw:fill", "none"), "draw:stroke", "none"));
    p.drawPolyline(points_list({{1, 6}, {3, 7}}));           // nothing to see
    p.drawPolygon(points_list({{4, 9}, {4, 8.5}, {4.5, 8}, {5, 8.5}, {5, 9}}));  // nothing to see, not counted

    ASSERT_EQ(objs().size(), 5u);
    const auto& rect = std::get<hm::Shape>(objs()[0].kind);
    EXPECT_EQ(objs()[0].rect, (R{72, 72, 72, 72}));
    EXPECT_EQ(rect.kind, hm::ShapeKind::Rect);
    EXPECT_EQ(rect.fill, (hm::Rgba{255, 0, 0, 128}));
    ASSERT_TRUE(rect.stroke);
    EXPECT_NEAR(rect.stroke->width, 1.44, 1e-4);
    EXPECT_EQ(rect.stroke->color, (hm::Rgba{0, 255, 0, 255}));
    EXPECT_EQ(std::get<hm::Shape>(objs()[1].kind).kind, hm::ShapeKind::Ellipse);
    EXPECT_EQ(objs()[1].rect, (R{144, 180, 144, 72}));
    const auto& round = std::get<hm::Shape>(objs()[2].kind);
    EXPECT_EQ(round.kind, hm::ShapeKind::RoundRect);
    EXPECT_FLOAT_EQ(round.radius, 18.0f);
    const auto& line = std::get<hm::Line>(objs()[3].kind);
    EXPECT_EQ(line.dir, LineDir::Down);
    EXPECT_EQ(objs()[3].rect, (R{72, 432, 144, 72}));
    const auto& tri = std::get<hm::Shape>(objs()[4].kind);
    EXPECT_EQ(tri.kind, hm::ShapeKind::Triangle);
    EXPECT_FLOAT_EQ(tri.apex, 0.5f);
    // The tip points down, so the triangle is stored upright with half a turn. Its box stays the
    // plain {72, 576, 72, 72}, because half a turn about the centre leaves the box where it is.
    EXPECT_FLOAT_EQ(objs()[4].rotation, 180.0f);
    EXPECT_EQ(objs()[4].rect, (R{72, 576, 72, 72}));
    EXPECT_EQ(tri.fill, rect.fill);
    EXPECT_EQ(tri.stroke, rect.stroke);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(objs()[i].rotation, 0.0f);
    // Lines count as shapes: four figures and one line make five.
    EXPECT_EQ(p.counts().shapes, 5u);
    EXPECT_EQ(p.counts().skipped_shapes, 1u);
}

// A turned frame as libmspub paints it: its fill and line as the turned
// rectangle's outline (from the frame's own top-left corner), then the text
// with the frame's upright place and the turn.
TEST_F(Painter, TurnedFramesKeepTheirTurn) {
    page();
    auto corners = [](double x, double y, double w, double h, double deg) {
        const double c = std::cos(deg * std::numbers::pi / 180), s = std::sin(deg * std::numbers::pi / 180);
        const double cx = x + w / 2, cy = y + h / 2;
        RVNGPropertyListVector v;
        // The first pair names its type so that the list's element type can be deduced for the
        // rest. The first corner is repeated at the end, as a closed outline is drawn.
        for (auto [px, py] : {std::pair{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}) {
            const double dx = px - cx, dy = py - cy;
            v.append(list({{"svg:x", cx + c * dx - s * dy}, {"svg:y", cy + s * dx + c * dy}}));
        }
        RVNGPropertyList l;
        l.insert("svg:points", v);
        return l;
    };
    struct Case {
        double turn;
        // A negative turn is brought into the range from 0 to 360, so -30 becomes 330. A turn that
        // is not finite or is absurdly large becomes 0 and the text is kept upright.
        float expect;  // as the document keeps it
    } cases[] = {{30, 30}, {-30, 330}, {120, 120}, {270, 270}, {NaN, 0}, {INF, 0}, {1e300, 0}};
    for (const auto& c : cases) {
        p.startLayer({});
        RVNGPropertyList fill = with(with({}, "draw:fill", "solid"), "draw:stroke", "none");
        fill.insert("draw:fill-color", "#ffff00");
        p.setStyle(fill);
        // With such a turn there are no sensible corners to compute, so those rows draw the text
        // without its fill rectangle.
        if (std::isfinite(c.turn) && std::fabs(c.turn) < 1000) p.drawPolygon(corners(1, 1, 2, 1, c.turn));
        RVNGPropertyList f = frame(1, 1, 2, 1);
        f.insert("librevenge:rotate", c.turn);
        p.setStyle(with(with({}, "draw:fill", "none"), "draw:stroke", "none"));
        p.startTextObject(f);
        p.openParagraph(align("left"));
        p.openSpan(span("Times New Roman", 10.0 / 72));
        p.insertText("SALE");
        p.closeSpan();
        p.closeParagraph();
        p.endTextObject();
        p.endLayer();
        ASSERT_FALSE(objs().empty());
        const Obj& o = objs().back();
        const auto* box = std::get_if<hm::TextBox>(&o.kind);
        ASSERT_TRUE(box) << c.turn;
        EXPECT_NEAR(o.rotation, c.expect, 1e-3) << c.turn;
        // The rectangle is the frame before its turn, the same in every row. Only the rotation
        // differs.
        EXPECT_EQ(o.rect, (R{72, 72, 144, 72})) << c.turn;
        // The turned fill rectangle became the box's own.
        if (std::isfinite(c.turn) && std::fabs(c.turn) < 1000) {
            EXPECT_EQ(box->fill, (hm::Rgba{255, 255, 0, 255})) << c.turn;
        }
    }
    // One object for each row: the turned rectangle went into its text box, so no shape is left or
    // counted.
    EXPECT_EQ(objs().size(), std::size(cases));
    EXPECT_EQ(p.counts().shapes, 0u);

    // Unequal paddings draw the box in along its own turned sides: the
    // text keeps its place in the turned frame.
    RVNGPropertyList f = frame(1, 3, 2, 1);
    f.insert("fo:padding-left", 0.3);
    f.insert("librevenge:rotate", 90.0);
    text(f, {{align("left"), "turned"}});
    const Obj& o = objs().back();
    EXPECT_FLOAT_EQ(o.rotation, 90.0f);
    const auto& box = std::get<hm::TextBox>(o.kind);
    const float moved = 0.26f * 72;  // 0.3 in less the 0.04 in kept as the box's padding
    // Drawing the left side in by 0.26 in, 18.72 pt, narrows the box to 125.28 pt and moves its
    // centre half that far along the frame's own x axis. After a quarter turn that axis points
    // down the page, so the centre moves from y 252 to 261.36 while x stays at 144.
    EXPECT_NEAR(o.rect.w, 144 - moved, 1e-3);
    // Turned a quarter clockwise, the frame's left side is its top on the page.
    EXPECT_NEAR(o.rect.x + o.rect.w / 2, 72 + 72, 1e-3);
    EXPECT_NEAR(o.rect.y + o.rect.h / 2, 3 * 72 + 36 + moved / 2, 1e-3);
    EXPECT_NEAR(box.padding, 0.04 * 72, 1e-4);
}

// A picture one inch square with its bytes and the type it claims to be. The claim may be false,
// which is what one of the calls below makes use of.
RVNGPropertyList picture(double x, double y, const ByteVec& bytes, const char* mime) {
    RVNGPropertyList l = list({{"svg:x", x}, {"svg:y", y}, {"svg:width", 1}, {"svg:height", 1}});
    l.insert("librevenge:mime-type", mime);
    l.insert("office:binary-data", librevenge::RVNGBinaryData(bytes.data(), bytes.size()));
    return l;
}

TEST_F(Painter, PicturesWeCanDrawAreStoredOnce) {
    const ByteVec png = make_png(8, 4);
    const ByteVec jpeg = make_jpeg(16, 16);
    const ByteVec wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Cut to its first 20 bytes, the data still begins like a PNG but holds no complete picture.
    ByteVec broken = png;
    broken.resize(20);

    page();
    p.drawGraphicObject(picture(1, 1, png, "image/png"));
    p.drawGraphicObject(picture(3, 1, png, "image/png"));   // same bytes: same key
    p.drawGraphicObject(picture(5, 1, jpeg, "image/png"));  // the bytes decide, not the label
    p.drawGraphicObject(picture(1, 3, wmf, "image/wmf"));
    p.drawGraphicObject(picture(1, 5, broken, "image/png"));
    RVNGPropertyList with_alt = picture(3, 3, wmf, "image/wmf");
    RVNGPropertyListVector alts;
    RVNGPropertyList alt;
    alt.insert("librevenge:mime-type", "image/png");
    alt.insert("office:binary-data", librevenge::RVNGBinaryData(png.data(), png.size()));
    alts.append(alt);
    with_alt.insert("librevenge:replacement-objects", alts);
    // The picture's own format cannot be drawn, so the PNG offered as its replacement is used.
    // Having the same bytes as the first picture, it gets that picture's key and nothing new is
    // stored.
    p.drawGraphicObject(with_alt);
    RVNGPropertyList no_place = picture(1, 1, png, "image/png");
    no_place.insert("svg:width", NaN);
    p.drawGraphicObject(no_place);

    // A picture libmspub paints as the bitmap fill of its frame.
    RVNGPropertyList fill = with(with({}, "draw:fill", "bitmap"), "draw:stroke", "solid");
    fill.insert("draw:fill-image", librevenge::RVNGBinaryData(jpeg.data(), jpeg.size()));
    fill.insert("librevenge:mime-type", "image/jpeg");
    fill.insert("svg:stroke-width", 0.01);
    p.setStyle(fill);
    p.drawPolygon(points_list({{5, 5}, {7, 5}, {7, 6}, {5, 6}, {5, 5}}));
    p.drawPolygon(points_list({{5, 8}, {7, 8}, {6, 9}}));  // not a frame: left out

    const auto& doc = p.document();
    // Five pictures and one frame line. The triangle filled with a picture leaves nothing behind,
    // not even its own line.
    ASSERT_EQ(objs().size(), 6u);
    std::vector<std::string> keys;
    for (const Obj& o : objs())
        if (auto* pic = std::get_if<hm::Picture>(&o.kind)) keys.push_back(pic->image);
    // Keys and object ids are drawn from one counter. The first picture takes 1 for its key and 2
    // for its object, the second reuses the key and takes 3, and the JPEG takes 4 for its key and
    // 5 for its object. Hence img4 comes next after img1, and the first object's id is 2.
    EXPECT_EQ(keys, (std::vector<std::string>{"img1", "img1", "img4", "img1", "img4"}));
    EXPECT_EQ(doc.images.size(), 2u);
    EXPECT_EQ(*hm::image_bytes(doc, "img1"), png);
    EXPECT_EQ(*hm::image_bytes(doc, "img4"), jpeg);
    EXPECT_EQ(objs()[0].id, 2u);
    EXPECT_EQ(objs()[4].rect, (R{360, 360, 144, 72}));
    // The frame's line stays as an outline over the picture.
    const auto& frame_line = std::get<hm::Shape>(objs()[5].kind);
    EXPECT_FALSE(frame_line.fill);
    EXPECT_TRUE(frame_line.stroke);
    EXPECT_EQ(p.counts().pictures, 5u);
    // Left out are the picture without a replacement, the cut PNG, the one with a NaN width and
    // the triangle.
    EXPECT_EQ(p.counts().skipped_pictures, 4u);
}

// Pictures libmspub paints as the bitmap fill of their turned frame stand
// as the frame's first side runs; shapes turned keep their turn.
TEST_F(Painter, TurnedPicturesAndShapes) {
    const ByteVec png = make_png(8, 4);
    page();
    RVNGPropertyList fill = with(with({}, "draw:fill", "bitmap"), "draw:stroke", "none");
    fill.insert("draw:fill-image", librevenge::RVNGBinaryData(png.data(), png.size()));
    fill.insert("librevenge:mime-type", "image/png");
    p.setStyle(fill);
    const R box{72, 72, 144, 72};
    struct Case {
        const char* what;
        double turn;
        bool mirrored;
        float rotation;
    } cases[] = {
        {"turned 30°", 30, false, 30},
        {"upside down", 180, false, 180},
        {"a quarter turned", 90, false, 90},
        {"turned 300°", 300, false, 300},
        {"mirrored and turned 30°: the mirror is lost", 30, true, 30},
    };
    for (const auto& c : cases) {
        std::vector<Pt> corners = turned_about(figure_corners(figure(hm::ShapeKind::Rect), box), box, c.turn);
        // Keeps the first corner and lists the others the other way round, so the first side is
        // now the short one. The picture must still come out 144 wide and turned 30°, not 72 wide
        // and turned 120°.
        if (c.mirrored) std::reverse(corners.begin() + 1, corners.end());
        RVNGPropertyListVector v;
        for (const Pt& q : corners) v.append(list({{"svg:x", q.x / 72}, {"svg:y", q.y / 72}}));
        RVNGPropertyList l;
        l.insert("svg:points", v);
        p.drawPolygon(l);
        const Obj& o = objs().back();
        ASSERT_TRUE(std::holds_alternative<hm::Picture>(o.kind)) << c.what;
        EXPECT_NEAR(o.rotation, c.rotation, 1e-3) << c.what;
        EXPECT_NEAR(o.rect.x, box.x, 1e-3) << c.what;
        EXPECT_NEAR(o.rect.y, box.y, 1e-3) << c.what;
        EXPECT_NEAR(o.rect.w, box.w, 1e-3) << c.what;
        EXPECT_NEAR(o.rect.h, box.h, 1e-3) << c.what;
    }
    // libmspub also turns the fill itself (whole degrees, as a string): that
    // turn decides which way up the picture stands.
    RVNGPropertyList turned_fill = fill;
    turned_fill.insert("librevenge:rotate", "180");
    p.setStyle(turned_fill);
    p.drawPolygon(points_list({{1, 1}, {3, 1}, {3, 2}, {1, 2}, {1, 1}}));
    EXPECT_FLOAT_EQ(objs().back().rotation, 180.0f);
    EXPECT_EQ(objs().back().rect, box);
    turned_fill.insert("librevenge:rotate", "45");  // no turn of this frame: the frame decides
    p.setStyle(turned_fill);
    p.drawPolygon(points_list({{1, 1}, {3, 1}, {3, 2}, {1, 2}, {1, 1}}));
    EXPECT_FLOAT_EQ(objs().back().rotation, 0.0f);
    // Goes back to the fill without a turn of its own, so the oval below is not affected by the
    // 45° set before.
    p.setStyle(fill);
    // A picture in an oval frame is kept whole in the frame's box.
    p.drawEllipse(list({{"svg:cx", 3}, {"svg:cy", 3}, {"svg:rx", 1}, {"svg:ry", 0.5}}));
    ASSERT_TRUE(std::holds_alternative<hm::Picture>(objs().back().kind));
    EXPECT_EQ(objs().back().rect, (R{144, 180, 144, 72}));
    // The five rows, the two frames whose fill has its own turn, and the oval.
    EXPECT_EQ(p.counts().pictures, std::size(cases) + 3);
    // A picture filling a star is none we can draw: its frame is not a rectangle.
    hm::Shape star = figure(hm::ShapeKind::Star);
    RVNGPropertyListVector v;
    for (const Pt& q : figure_corners(star, box)) v.append(list({{"svg:x", q.x / 72}, {"svg:y", q.y / 72}}));
    RVNGPropertyList l;
    l.insert("svg:points", v);
    p.drawPolygon(l);
    // The star filled with a picture adds no object and is counted as a picture left out, not as a
    // shape.
    EXPECT_EQ(p.counts().skipped_pictures, 1u);

    // The same star filled: our star, with the fill, the dashed line and the shadow.
    RVNGPropertyList style = with(with({}, "draw:fill", "solid"), "draw:stroke", "dash");
    style.insert("draw:fill-color", "#ff0000");
    // The line is 2 pt wide and its dashes 6 pt long, three times the width, which makes it dashed
    // rather than dotted.
    style.insert("svg:stroke-width", 2.0 / 72);
    style.insert("draw:dots1", 1);
    style.insert("draw:dots1-length", 6.0 / 72);
    style.insert("draw:distance", 2.0 / 72);
    style.insert("draw:shadow", "visible");
    style.insert("draw:shadow-offset-x", 3.0 / 72);
    style.insert("draw:shadow-offset-y", -1.5 / 72);
    style.insert("draw:shadow-color", "#808080");
    style.insert("draw:shadow-opacity", 0.5, librevenge::RVNG_PERCENT);
    p.setStyle(style);
    // The outline is the same one refused just before; only the style differs, and that decides
    // whether it is read as a picture's frame or as a figure.
    p.drawPolygon(l);
    const auto& s = std::get<hm::Shape>(objs().back().kind);
    EXPECT_EQ(s.kind, hm::ShapeKind::Star);
    EXPECT_EQ(s.points, 5);
    EXPECT_NEAR(s.inner, 0.5, 1e-3);
    EXPECT_EQ(objs().back().rect, box);
    EXPECT_EQ(s.fill, (hm::Rgba{255, 0, 0, 255}));
    ASSERT_TRUE(s.stroke);
    EXPECT_EQ(s.stroke->dash, hm::LineDash::Dashed);
    ASSERT_TRUE(s.shadow);
    // Offsets are converted to points with their sign, so -1.5 lifts the shadow above the shape.
    // The half opacity goes into the shadow colour's alpha as 128.
    EXPECT_NEAR(s.shadow->dx, 3, 1e-4);
    EXPECT_NEAR(s.shadow->dy, -1.5, 1e-4);
    EXPECT_EQ(s.shadow->color, (hm::Rgba{128, 128, 128, 128}));
}

// A shape with a fill and a line comes as two outlines in one layer: one
// object. Outside a layer, or of another outline, they stay apart.
TEST_F(Painter, FillAndLineOfOneShapeAreOneObject) {
    page();
    const R box{72, 72, 144, 72};
    auto outline = [&](const hm::Shape& s) {
        RVNGPropertyListVector v;
        for (const Pt& q : figure_corners(s, box)) v.append(list({{"svg:x", q.x / 72}, {"svg:y", q.y / 72}}));
        RVNGPropertyList l;
        l.insert("svg:points", v);
        return l;
    };
    RVNGPropertyList fill = with(with({}, "draw:fill", "solid"), "draw:stroke", "none");
    fill.insert("draw:fill-color", "#ff0000");
    RVNGPropertyList line = with(with({}, "draw:fill", "none"), "draw:stroke", "solid");
    line.insert("svg:stroke-width", 0.02);
    const hm::Shape star = figure(hm::ShapeKind::Star), hexagon = figure(hm::ShapeKind::Polygon);
    // Paints the fill first and the line second, as the two halves of one shape. Both the layer
    // around them and equal outlines are needed for joining, and the parameters switch each
    // condition off on its own.
    auto paint = [&](bool layer, const hm::Shape& second) {
        if (layer) p.startLayer({});
        p.setStyle(fill);
        p.drawPolygon(outline(star));
        p.setStyle(line);
        p.drawPolygon(outline(second));
        if (layer) p.endLayer();
    };
    paint(true, star);
    ASSERT_EQ(objs().size(), 1u);
    const auto& one = std::get<hm::Shape>(objs()[0].kind);
    EXPECT_EQ(one.kind, hm::ShapeKind::Star);
    EXPECT_TRUE(one.fill && one.stroke);
    paint(false, star);
    paint(true, hexagon);
    // One object from the joined pair, two from the same pair outside a layer, and two from the
    // star followed by a hexagon.
    EXPECT_EQ(objs().size(), 5u);
    EXPECT_EQ(p.counts().shapes, 5u);
}

// libmspub's dash patterns: dots with a length are dashes, without one dots.
TEST_F(Painter, DashesAndDots) {
    page();
    struct Case {
        const char* what;
        const char* stroke;
        double dot_length;  // inches, 0 for none
        hm::LineDash dash;
    } cases[] = {
        {"solid", "solid", 0, hm::LineDash::Solid},
        {"dashes three widths long", "dash", 3 * 1.0 / 72, hm::LineDash::Dashed},
        {"dots of no length", "dash", 0, hm::LineDash::Dotted},
        {"dots a width long", "dash", 1.0 / 72, hm::LineDash::Dotted},
        {"a NaN length", "dash", NaN, hm::LineDash::Dotted},
    };
    // What counts is the length of a dot against the line's width: three widths make a dash, one
    // width or no length a dot. A length that is not a number is treated like none.
    for (const auto& c : cases) {
        RVNGPropertyList style = with(with({}, "draw:fill", "none"), "draw:stroke", c.stroke);
        style.insert("svg:stroke-width", 1.0 / 72);
        // NaN differs from 0, so the last row does insert its length; only the rows with a plain 0
        // leave the property out.
        if (c.dot_length != 0) style.insert("draw:dots1-length", c.dot_length);
        p.setStyle(style);
        p.drawPolyline(points_list({{1, 1}, {2, 2}}));
        EXPECT_EQ(std::get<hm::Line>(objs().back().kind).stroke.dash, c.dash) << c.what;
    }
}

// Arrowheads come as ODF markers at the outline's first and last points;
// the line keeps them at those ends, whichever way it was drawn.
TEST_F(Painter, ArrowheadsStayAtTheirEnds) {
    page();
    struct Case {
        const char* what;
        std::pair<double, double> from, to;
        bool start_marker, end_marker;
        hm::LineDir dir;
        hm::LineEnd start, end;  // at the diagonal's first and second corner
    } cases[] = {
        {"left to right, head at the end", {1, 1}, {2, 2}, false, true, LineDir::Down, hm::LineEnd::None, hm::LineEnd::Arrow},
        {"right to left, head at the end", {2, 2}, {1, 1}, false, true, LineDir::Down, hm::LineEnd::Arrow, hm::LineEnd::None},
        {"rising, head at the start", {1, 2}, {2, 1}, true, false, LineDir::Up, hm::LineEnd::Arrow, hm::LineEnd::None},
        {"upwards, both", {1, 2}, {1, 1}, true, true, LineDir::Down, hm::LineEnd::Arrow, hm::LineEnd::Arrow},
        {"upwards, head at the end", {1, 2}, {1, 1}, false, true, LineDir::Down, hm::LineEnd::Arrow, hm::LineEnd::None},
        {"none", {1, 1}, {3, 1}, false, false, LineDir::Down, hm::LineEnd::None, hm::LineEnd::None},
    };
    // A line is stored as a box and a diagonal with a fixed first corner: top left for Down,
    // bottom left for Up. A line drawn from (2, 2) to (1, 1) ends at that first corner, so its end
    // marker is stored as the start. An upright line counts as Down, with its upper end first.
    for (const auto& c : cases) {
        RVNGPropertyList style = with(with({}, "draw:fill", "none"), "draw:stroke", "solid");
        if (c.start_marker) style.insert("draw:marker-start-path", "m10 0-10 30h20z");
        if (c.end_marker) style.insert("draw:marker-end-path", "m10 0-10 30h20z");
        p.setStyle(style);
        p.drawPolyline(points_list({c.from, c.to}));
        const auto& l = std::get<hm::Line>(objs().back().kind);
        EXPECT_EQ(l.dir, c.dir) << c.what;
        EXPECT_EQ(l.start, c.start) << c.what;
        EXPECT_EQ(l.end, c.end) << c.what;
    }
}

TEST_F(Painter, TableCellsBecomeTextBoxes) {
    page();
    // The columns are 1 and 2 in wide and the table starts 1 in from the left, so the second
    // column begins at 144 pt and the table ends at 288 pt.
    RVNGPropertyList table = list({{"svg:x", 1}, {"svg:y", 1}, {"svg:width", 3}, {"svg:height", 1}});
    RVNGPropertyListVector cols;
    cols.append(list({{"style:column-width", 1}}));
    cols.append(list({{"style:column-width", 2}}));
    table.insert("librevenge:table-columns", cols);
    p.setStyle({});
    p.startTableObject(table);
    auto cell = [&](double col, double row, const char* t, double span_cols = 1) {
        RVNGPropertyList c = list({{"librevenge:column", col}, {"librevenge:row", row}});
        // The span is a count, not a length, so it is inserted as an integer and not as inches.
        if (span_cols > 1) c.insert("table:number-columns-spanned", static_cast<int>(span_cols));
        p.openTableCell(c);
        p.openParagraph(align("left"));
        p.openSpan(span("Times New Roman", 10.0 / 72));
        p.insertText(t);
        p.closeSpan();
        p.closeParagraph();
        p.closeTableCell();
    };
    p.openTableRow(list({{"librevenge:row-height", 0.3}}));
    cell(0, 0, "A");
    cell(1, 0, "B");
    p.closeTableRow();
    p.openTableRow(list({{"librevenge:row-height", 0.3}}));
    cell(0, 1, "");  // empty cell: no box
    // Too long for one line in its column: the row grows to the text.
    cell(1, 1, "A cell whose text needs more than one line in its column, and then some more words");
    p.closeTableRow();
    p.openTableRow(list({{"librevenge:row-height", 0.4}}));
    cell(0, 2, "Across both", 2);
    p.closeTableRow();
    p.endTableObject();

    ASSERT_EQ(objs().size(), 4u);
    EXPECT_EQ(p.table_cells(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // The cell's inner margins in points: 0.25 cm at the sides is about 7.09, and 0.125 cm at the
    // top and bottom about 3.54.
    const double side = 0.25 / 2.54 * 72, end = 0.125 / 2.54 * 72;
    auto box = [&](std::size_t i) { return std::get<hm::TextBox>(objs()[i].kind); };
    // The margins differ between the sides and the ends, while a box has a single padding, so part
    // of a margin may lie in the rectangle. The text's real edge is therefore the rectangle's edge
    // plus the padding.
    auto text_left = [&](std::size_t i) { return objs()[i].rect.x + box(i).padding; };
    auto text_top = [&](std::size_t i) { return objs()[i].rect.y + box(i).padding; };
    EXPECT_NEAR(text_left(0), 72 + side, 1e-3);
    EXPECT_NEAR(text_top(0), 72 + end, 1e-3);
    EXPECT_NEAR(text_left(1), 144 + side, 1e-3);
    EXPECT_NEAR(text_left(3), 72 + side, 1e-3);
    EXPECT_NEAR(objs()[3].rect.x + objs()[3].rect.w - box(3).padding, 288 - side, 1e-3);
    // The long cell's row holds its lines; the rows with room give some of
    // theirs back, down to their own text, and the next row follows it.
    hm::TextLayout lay = hm::layout_text_box(box(2), objs()[2].rect, hm::font_registry());
    // If the text fitted on one line, the checks on the grown row below would prove nothing.
    ASSERT_GT(lay.lines.size(), 1u);
    const double pitch = box(2).line_gap * box(2).size;
    EXPECT_NEAR(objs()[2].rect.h, lay.lines.size() * pitch + 2 * end, 0.01);
    // The first row was given 0.3 in, 21.6 pt, but one 10-point line with its margins needs less,
    // so the second row starts higher than the file's heights would place it.
    EXPECT_NEAR(objs()[2].rect.y, 72 + pitch + 2 * end, 0.01);
    EXPECT_NEAR(objs()[3].rect.y, objs()[2].rect.y + objs()[2].rect.h, 0.01);
    EXPECT_EQ(p.counts().texts, 4u);
}

// A turned table turns every cell with it about the table's centre.
TEST_F(Painter, TurnedTablesTurnTheirCells) {
    page();
    RVNGPropertyList table = list({{"svg:x", 1}, {"svg:y", 1}, {"svg:width", 2}, {"svg:height", 1}});
    table.insert("librevenge:rotate", 90.0);
    RVNGPropertyListVector cols;
    cols.append(list({{"style:column-width", 1}}));
    cols.append(list({{"style:column-width", 1}}));
    table.insert("librevenge:table-columns", cols);
    p.setStyle({});
    p.startTableObject(table);
    p.openTableRow(list({{"librevenge:row-height", 1}}));
    for (double col : {0, 1}) {
        p.openTableCell(list({{"librevenge:column", col}, {"librevenge:row", 0}}));
        p.openParagraph(align("left"));
        p.openSpan(span("Times New Roman", 10.0 / 72));
        p.insertText(col == 0 ? "left" : "right");
        p.closeSpan();
        p.closeParagraph();
        p.closeTableCell();
    }
    p.closeTableRow();
    p.endTableObject();
    ASSERT_EQ(objs().size(), 2u);
    // The table's centre is (144, 108); a quarter turn clockwise puts its
    // left cell above and its right cell below.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(objs()[i].rotation, 90.0f);
    const R& left = objs()[0].rect;
    const R& right = objs()[1].rect;
    // Before the turn the left cell's centre is at (108, 108), 36 to the left of the table's
    // centre. A quarter turn clockwise takes the offset (-36, 0) to (0, -36), which is straight
    // above at (144, 72). The right cell goes the opposite way.
    EXPECT_NEAR(left.x + left.w / 2, 144, 1e-3);
    EXPECT_NEAR(left.y + left.h / 2, 108 - 36, 1e-3);
    EXPECT_NEAR(right.x + right.w / 2, 144, 1e-3);
    EXPECT_NEAR(right.y + right.h / 2, 108 + 36, 1e-3);
}

TEST_F(Painter, HostileNumbersAreRefused) {
    page();
    for (double bad : {NaN, INF, -INF, 1e300, -1e300}) {
        p.setStyle(with(with({}, "draw:fill", "solid"), "draw:stroke", "solid"));
        p.drawPolygon(points_list({{bad, 1}, {2, 1}, {2, 2}, {1, 2}}));
        p.drawPolyline(points_list({{1, bad}, {2, 2}}));
        p.drawEllipse(list({{"svg:cx", bad}, {"svg:cy", 1}, {"svg:rx", 1}, {"svg:ry", 1}}));
        p.drawRectangle(list({{"svg:x", 1}, {"svg:y", 1}, {"svg:width", bad}, {"svg:height", 1}}));
        // Has a bad height and no picture data, and is counted as a left-out picture once in each
        // round, which gives the 5 checked at the end.
        p.drawGraphicObject(list({{"svg:x", 1}, {"svg:y", 1}, {"svg:width", 1}, {"svg:height", bad}}));
        RVNGPropertyList style = with(with({}, "draw:fill", "solid"), "draw:stroke", "solid");
        style.insert("svg:stroke-width", bad);
        style.insert("draw:opacity", bad, librevenge::RVNG_PERCENT);
        p.setStyle(style);
        p.drawPolyline(points_list({{1, 1}, {2, 2}}));
        text(frame(1, 1, 2, 1, bad), {{align("left"), "ok"}}, span("Times New Roman", bad));
        RVNGPropertyList table = list({{"svg:x", 1}, {"svg:y", bad}, {"svg:width", 1}, {"svg:height", 1}});
        // The table names no columns, its row is never closed, and the cell's text comes without a
        // paragraph or span. Ending the table must cope with all of that as well as with the bad
        // numbers.
        p.startTableObject(table);
        p.openTableRow(list({{"librevenge:row-height", bad}}));
        p.openTableCell(list({{"librevenge:column", bad}, {"librevenge:row", bad}}));
        p.insertText("cell");
        p.closeTableCell();
        p.endTableObject();
    }
    // What stays is drawn with sane numbers.
    for (const Obj& o : objs()) {
        for (float v : {o.rect.x, o.rect.y, o.rect.w, o.rect.h}) EXPECT_TRUE(std::isfinite(v));
        if (auto* l = std::get_if<hm::Line>(&o.kind)) {
            EXPECT_TRUE(std::isfinite(l->stroke.width) && l->stroke.width > 0);
        }
        if (auto* t = std::get_if<hm::TextBox>(&o.kind)) {
            EXPECT_TRUE(std::isfinite(t->size) && t->size >= 1);
            EXPECT_TRUE(std::isfinite(t->padding) && t->padding >= 0);
        }
    }
    EXPECT_EQ(p.counts().skipped_pictures, 5u);
}

TEST(EditablePainterLimits, StopAtTheLimit) {
    EditableLimits limits;
    limits.max_objects = 3;
    limits.max_pages = 2;
    EditablePainter p(hm::font_registry(), limits);
    p.startPage(list({{"svg:width", 8.5}, {"svg:height", 11}}));
    p.setStyle(with({}, "draw:stroke", "solid"));
    for (int i = 0; i < 3; ++i) p.drawPolyline(points_list({{1, 1}, {2, 2}}));
    // Reaching the limit is allowed; only the object after it throws. The document then still
    // holds the three drawn before, so the refused one must not be added first.
    EXPECT_FALSE(p.exceeded());
    EXPECT_ANY_THROW(p.drawPolyline(points_list({{1, 1}, {2, 2}})));
    EXPECT_TRUE(p.exceeded());
    EXPECT_EQ(p.document().pages[0].objs.size(), 3u);

    // A second painter, because the first has already gone over its object limit. The pages are
    // opened without a size, since only their number matters here.
    EditablePainter pages(hm::font_registry(), limits);
    pages.startPage({});
    pages.startPage({});
    EXPECT_ANY_THROW(pages.startPage({}));
    EXPECT_TRUE(pages.exceeded());
}

// A frame with more text than one text box may hold keeps the first part,
// cut between characters, so the document opens again.
TEST_F(Painter, TextBeyondWhatABoxHoldsIsCut) {
    page();
    // Integer division rounds the limit down to a multiple of 3, and adding 3 then always goes
    // past it: a limit of 100 would give 99 + 3 = 102 characters.
    const std::string long_text(hm::MAX_TEXT_BYTES / 3 * 3 + 3, 'x');
    std::string japanese;
    // Each of these characters takes 3 bytes in UTF-8. With a limit of 100 there would be 34 of
    // them, 102 bytes, and the cut would have to fall after the 33rd, at 99 bytes, rather than
    // inside the next one.
    for (std::size_t i = 0; i < hm::MAX_TEXT_BYTES / 3 + 1; ++i) japanese += "あ";
    text(frame(1, 1, 3, 1), {{align("left"), long_text.c_str()}});
    text(frame(1, 3, 3, 1), {{align("left"), japanese.c_str()}});
    ASSERT_EQ(objs().size(), 2u);
    const std::string& a = std::get<hm::TextBox>(objs()[0].kind).text;
    const std::string& b = std::get<hm::TextBox>(objs()[1].kind).text;
    EXPECT_EQ(a, std::string(hm::MAX_TEXT_BYTES, 'x'));
    EXPECT_EQ(b.size(), hm::MAX_TEXT_BYTES / 3 * 3);
    EXPECT_TRUE(hm::is_valid_utf8(b));
}

TEST_F(Painter, NothingOutsideAPageOrInsideAMasterPage) {
    p.setStyle(with({}, "draw:stroke", "solid"));
    p.drawPolyline(points_list({{1, 1}, {2, 2}}));
    text(frame(1, 1, 2, 1), {{align("left"), "before any page"}});
    page();
    // Needed again because the text call above set the style to no line, and with that style the
    // lines below would draw nothing on the page either.
    p.setStyle(with({}, "draw:stroke", "solid"));
    p.startMasterPage({});
    p.drawPolyline(points_list({{1, 1}, {2, 2}}));
    p.endMasterPage();
    p.drawPolyline(points_list({{1, 1}, {2, 2}}));
    p.endPage();
    p.drawPolyline(points_list({{1, 1}, {2, 2}}));
    ASSERT_EQ(p.document().pages.size(), 1u);
    // The one object is the line drawn after the master page ended and before the page did.
    EXPECT_EQ(objs().size(), 1u);
}

// ---- The input stream -------------------------------------------------------

TEST(EditableInput, MemoryStreamReadsAndSeeksLikeLibrevenge) {
    // Made from bytes alone, without a compound file, so it has no sub-streams to offer.
    MemoryInput in(hm::share_bytes({1, 2, 3, 4, 5}));
    EXPECT_FALSE(in.isStructured());
    EXPECT_EQ(in.subStreamCount(), 0u);
    EXPECT_EQ(in.getSubStreamByName("x"), nullptr);
    unsigned long got = 0;
    const unsigned char* b = in.read(3, got);
    // Stops the test here if the read fell short, before the bytes behind the pointer are looked
    // at.
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(b[0], 1);
    // Asking for more than is left gives what there is, two bytes, and reports that number. At the
    // end a read gives a null pointer and a length of 0.
    b = in.read(10, got);
    EXPECT_EQ(got, 2u);
    EXPECT_TRUE(in.isEnd());
    EXPECT_EQ(in.read(1, got), nullptr);
    EXPECT_EQ(got, 0u);
    struct Case {
        long offset;
        librevenge::RVNG_SEEK_TYPE whence;
        int rc;
        long at;
    } cases[] = {
        {2, librevenge::RVNG_SEEK_SET, 0, 2},    {1, librevenge::RVNG_SEEK_CUR, 0, 3},
        {-1, librevenge::RVNG_SEEK_END, 0, 4},   {0, librevenge::RVNG_SEEK_END, 0, 5},
        {6, librevenge::RVNG_SEEK_SET, -1, 5},   {-1, librevenge::RVNG_SEEK_SET, -1, 0},
        {LONG_MAX, librevenge::RVNG_SEEK_CUR, -1, 5}, {LONG_MIN, librevenge::RVNG_SEEK_END, -1, 0},
        {LONG_MAX, librevenge::RVNG_SEEK_END, -1, 5},
    };
    // The rows share one stream and run in order, so a seek from the current place starts where
    // the row before stopped: 2, then 2 + 1 = 3. A seek past either end fails with -1 but still
    // moves to that end. With the offsets at the limits of long, adding them to the size could
    // overflow, so the range has to be decided without such a sum.
    for (const auto& c : cases) {
        EXPECT_EQ(in.seek(c.offset, c.whence), c.rc) << c.offset;
        EXPECT_EQ(in.tell(), c.at) << c.offset;
    }
}

TEST(EditableInput, CompoundFilesAreReadWhole) {
    TempDir tmp;
    write_cfb(tmp / "a.pub", {{"Contents", ascii("hello")},
                              {"Quill/QuillSub/CONTENTS", ascii("text")},
                              {"\x05SummaryInformation", ascii("meta")}});
    auto ole = read_ole_file(hm::share_bytes(hm::test_support::read_bytes(tmp / "a.pub")));
    ASSERT_TRUE(ole.ok()) << ole.error().text;
    auto file = std::make_shared<const OleFile>(std::move(*ole));
    // The stream gets both the bytes and the parsed file; the second argument is what makes it
    // structured and lets it find streams by their path.
    MemoryInput in(file->bytes, file);
    EXPECT_TRUE(in.isStructured());
    // Property sets are left out: libmspub reads only metadata from them.
    EXPECT_FALSE(in.existsSubStream("\x05SummaryInformation"));
    // The caller owns the stream it gets back, so it goes straight into a unique_ptr.
    std::unique_ptr<librevenge::RVNGInputStream> sub(in.getSubStreamByName("Quill/QuillSub/CONTENTS"));
    ASSERT_TRUE(sub);
    unsigned long got = 0;
    const unsigned char* b = sub->read(100, got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), got), "text");

    // One big stream, its directory entry (the second, in the sector after
    // the allocation table) then made to declare 2 GB.
    ByteVec huge = hm::test_support::cfb_bytes({{"Contents", ByteVec(5000, 'c')}});
    // The header and the allocation table take 512 bytes each, a directory entry is 128 bytes, and
    // its size field starts at 0x78. The bytes FF FF FF 7F, lowest first, make 2147483647, while
    // the stream really has 5000 bytes.
    for (int k = 0; k < 4; ++k) huge[1024 + 128 + 0x78 + k] = k == 3 ? 0x7F : 0xFF;
    struct Bad {
        const char* what;
        ByteVec bytes;
        hm::ErrorKind kind;
    } bad[] = {
        {"a stream larger than the file", huge, hm::ErrorKind::Damaged},
        {"empty", {}, hm::ErrorKind::Unsupported},
        {"a ZIP", ascii("PK\x03\x04 and more"), hm::ErrorKind::Unsupported},
        {"signature only", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, hm::ErrorKind::Damaged},
        {"first 600 bytes", ByteVec(file->bytes->begin(), file->bytes->begin() + 600), hm::ErrorKind::Damaged},
    };
    // Data that does not begin with the compound-file signature is Unsupported, and that includes
    // no data at all. Data that does begin with it but cannot be followed further is Damaged.
    for (const auto& c : bad) {
        auto r = read_ole_file(hm::share_bytes(c.bytes));
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().kind, c.kind) << c.what;
    }
}

}  // namespace
