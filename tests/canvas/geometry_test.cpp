// The canvas's pure decisions: mapping, zoom steps, handles, hit tests,
// snapping, moves and resizes, grid lines and the small drawing rules.
#include "canvas/geometry.h"
#include "canvas/rulers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace hm {
namespace {

TEST(PageMapping, CentresThePageAndScalesByZoom) {
    const PageMapping m{{640, 400}, {0, 0}, {A4_W, A4_H}, 1.0f};
    const ScreenRect r = m.page_rect();
    EXPECT_FLOAT_EQ(r.width(), A4_W);
    EXPECT_FLOAT_EQ(r.center().x, 640);
    EXPECT_FLOAT_EQ(r.center().y, 400);
    EXPECT_FLOAT_EQ(r.min.x, 640 - A4_W / 2);

    const PageMapping z{{100, 100}, {10, -20}, {200, 100}, 2.0f};
    const Vec2 s = z.to_screen(Vec2{50, 25});
    EXPECT_FLOAT_EQ(s.x, 100 + 10 + (50 - 100) * 2);
    EXPECT_FLOAT_EQ(s.y, 100 - 20 + (25 - 50) * 2);
    const Vec2 back = z.to_page(s);
    EXPECT_FLOAT_EQ(back.x, 50);
    EXPECT_FLOAT_EQ(back.y, 25);
}

TEST(PageMapping, OrdersTheCornersOfRectanglesWithNegativeSize) {
    const PageMapping m{{0, 0}, {0, 0}, {0, 0}, 1.0f};
    const ScreenRect r = m.to_screen(R{50, 60, -20, -30});
    EXPECT_FLOAT_EQ(r.min.x, 30);
    EXPECT_FLOAT_EQ(r.min.y, 30);
    EXPECT_FLOAT_EQ(r.max.x, 50);
    EXPECT_FLOAT_EQ(r.max.y, 60);
}

TEST(ZoomStep, NineteenStepsInReachSixAndTwentyOutReachTheFloor) {
    float zoom = 1.0f;
    for (int i = 0; i < 18; ++i) zoom = zoom_step(zoom, {}, {}, {}, 1.0f).zoom;
    EXPECT_LT(zoom, 6.0f);
    zoom = zoom_step(zoom, {}, {}, {}, 1.0f).zoom;
    EXPECT_FLOAT_EQ(zoom, 6.0f);

    zoom = 1.0f;
    for (int i = 0; i < 19; ++i) zoom = zoom_step(zoom, {}, {}, {}, -1.0f).zoom;
    EXPECT_GT(zoom, 0.15f);
    zoom = zoom_step(zoom, {}, {}, {}, -0.25f).zoom;  // any negative delta is one step
    EXPECT_FLOAT_EQ(zoom, 0.15f);
}

TEST(ZoomStep, KeepsThePagePointUnderTheAnchor) {
    const Vec2 centre{500, 300}, anchor{720, 140};
    PageMapping m{centre, {15, -40}, {600, 400}, 1.0f};
    const Vec2 under = m.to_page(anchor);
    for (float delta : {1.0f, 1.0f, -1.0f, 1.0f}) {
        const ZoomResult z = zoom_step(m.zoom, m.pan, centre, anchor, delta);
        m.zoom = z.zoom;
        m.pan = z.pan;
        const Vec2 s = m.to_screen(under);
        EXPECT_NEAR(s.x, anchor.x, 1e-3);
        EXPECT_NEAR(s.y, anchor.y, 1e-3);
    }
    // At the limit further steps move nothing.
    const ZoomResult at_max = zoom_step(6.0f, m.pan, centre, anchor, 1.0f);
    EXPECT_FLOAT_EQ(at_max.zoom, 6.0f);
    EXPECT_EQ(at_max.pan, m.pan);
    const ZoomResult none = zoom_step(2.0f, m.pan, centre, anchor, 0.0f);
    EXPECT_FLOAT_EQ(none.zoom, 2.0f);
}

TEST(Handles, AreNumberedClockwiseFromTopLeft) {
    const ScreenRect r{{10, 20}, {110, 70}};
    const auto h = handle_points(r);
    const Vec2 expected[8] = {{10, 20}, {60, 20}, {110, 20}, {110, 45}, {110, 70}, {60, 70}, {10, 70}, {10, 45}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(h[static_cast<std::size_t>(i)], expected[i]) << i;
}

TEST(Handles, PickWithinSixPointsInHandleOrder) {
    struct Case {
        ScreenRect r;
        Vec2 p;
        std::optional<std::uint8_t> handle;
    };
    const Case cases[] = {
        {{{10, 20}, {110, 70}}, {10, 20}, 0},
        {{{10, 20}, {110, 70}}, {116, 45}, 3},      // exactly 6 away
        {{{10, 20}, {110, 70}}, {116.1f, 45}, {}},  // just beyond
        {{{10, 20}, {110, 70}}, {60, 45}, {}},      // the body
        {{{10, 20}, {110, 70}}, {64, 74}, 5},
        // A tiny object: all handles lie within reach; the first in order wins.
        {{{10, 20}, {14, 24}}, {14, 24}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_handle(c.r, c.p), c.handle) << c.p.x << "," << c.p.y;
}

TEST(HitTest, TopmostFirstEdgesIncluded) {
    Page page{600, 400, BgWhite{}, {}};
    page.objs.push_back(Obj{1, R{0, 0, 100, 100}, Shape{}});
    page.objs.push_back(Obj{2, R{50, 50, 100, 100}, Shape{}});
    const PageMapping m{{300, 200}, {0, 0}, {600, 400}, 1.0f};  // page = screen here
    EXPECT_EQ(hit_test(page, m, Vec2{75, 75}), 1u);    // overlap: the later one
    EXPECT_EQ(hit_test(page, m, Vec2{10, 10}), 0u);
    EXPECT_EQ(hit_test(page, m, Vec2{150, 150}), 1u);  // edge
    EXPECT_EQ(hit_test(page, m, Vec2{151, 150}), std::nullopt);
}

TEST(Snap, RoundsToThePitchWithHalvesAwayFromZero) {
    const Snap on{true, 10};
    struct Case {
        float v, expected;
    };
    for (const Case c : {Case{15.4f, 20}, Case{25, 30}, Case{-25, -30}, Case{24.9f, 20}, Case{0, 0}, Case{-4, -0.0f}})
        EXPECT_FLOAT_EQ(snap(c.v, on), c.expected) << c.v;
    // From the negative side zero comes out without a sign.
    EXPECT_FALSE(std::signbit(snap(-4, on)));
    EXPECT_FLOAT_EQ(snap(15.4f, Snap{false, 10}), 15.4f);
    EXPECT_FLOAT_EQ(snap(15.4f, Snap{true, 0}), 15.4f);
    EXPECT_FLOAT_EQ(snap(15.4f, Snap{true, -5}), 15.4f);
}

TEST(Move, SnapsThePositionAndKeepsTheSize) {
    const R r = move_rect(R{12, 7, 40, 30}, Vec2{3.4f, 0}, Snap{});
    EXPECT_EQ(r, (R{20, 10, 40, 30}));
    EXPECT_EQ(move_rect(R{12, 7, 40, 30}, Vec2{3.4f, 1}, Snap{false, 10}), (R{15.4f, 8, 40, 30}));
}

TEST(Resize, EachHandleFollowsItsRule) {
    const R s{30, 40, 100, 60};  // right edge 130, bottom 100
    const Vec2 d{14, 23};
    struct Case {
        std::uint8_t handle;
        R expected;
    };
    const Case cases[] = {
        {0, {40, 60, 90, 40}},   // left/top edges move and snap
        {1, {30, 60, 100, 40}},
        {2, {30, 60, 110, 40}},  // width 114 snaps to 110
        {3, {30, 40, 110, 60}},
        {4, {30, 40, 110, 80}},
        {5, {30, 40, 100, 80}},
        {6, {40, 40, 90, 80}},
        {7, {40, 40, 90, 60}},
    };
    for (const Case& c : cases) EXPECT_EQ(resize_rect(s, c.handle, d, Snap{}), c.expected) << int(c.handle);
    EXPECT_EQ(resize_rect(s, 8, d, Snap{}), std::nullopt);
}

TEST(Resize, RightEdgeSnapsTheWidth) {
    EXPECT_EQ(resize_rect(R{3, 0, 40, 20}, 3, Vec2{14, 0}, Snap{}), (R{3, 0, 50, 20}));
}

TEST(Resize, RefusesSizesBelowTenPoints) {
    const R s{0, 0, 100, 100};
    // Top-left handle dragged past the opposite corner.
    EXPECT_EQ(resize_rect(s, 0, Vec2{150, 150}, Snap{}), std::nullopt);
    EXPECT_EQ(resize_rect(s, 0, Vec2{91, 0}, Snap{false, 10}), std::nullopt);
    EXPECT_EQ(resize_rect(s, 0, Vec2{90, 90}, Snap{false, 10}), (R{90, 90, 10, 10}));
    // A width of 5 snaps up to 10 and is kept; 4 snaps down to 0.
    EXPECT_EQ(resize_rect(s, 4, Vec2{-95, 0}, Snap{}), (R{0, 0, 10, 100}));
    EXPECT_EQ(resize_rect(s, 4, Vec2{-96, 0}, Snap{}), std::nullopt);
}

TEST(Grid, AllMultiplesUpToTheEdgeWhenTheWholePageShows) {
    const auto xs = grid_lines(600, 10, 1.0, -1, 601);
    ASSERT_EQ(xs.size(), 61u);
    EXPECT_EQ(xs.front(), 0.0);
    EXPECT_EQ(xs.back(), 600.0);
}

TEST(Grid, OnlyVisibleLinesAndNeverCloserThanTwoScreenPoints) {
    // Only the visible stretch.
    const auto part = grid_lines(600, 10, 1.0, 95, 205);
    ASSERT_EQ(part.size(), 11u);
    EXPECT_EQ(part.front(), 100.0);
    // Pitch 1 at zoom 0.5 would be half a point apart: every 4th line.
    const auto thin = grid_lines(100, 1, 0.5, 0, 100);
    ASSERT_EQ(thin.size(), 26u);
    EXPECT_EQ(thin[1] - thin[0], 4.0);
    // A page of 1e30 points with a pitch of 1e-6: bounded by the view.
    const auto huge = grid_lines(1e30, 1e-6, 1.0, 5e29, 5e29 + 1000);
    EXPECT_LE(huge.size(), 501u);
    EXPECT_GE(huge.size(), 1u);
    // Nothing for a pitch or extent that is not a number.
    EXPECT_TRUE(grid_lines(600, 0, 1, 0, 600).empty());
    EXPECT_TRUE(grid_lines(600, NAN, 1, 0, 600).empty());
    EXPECT_TRUE(grid_lines(INFINITY, 10, 1, 0, 600).empty());
    EXPECT_TRUE(grid_lines(600, 10, 1, 700, 800).empty());
}

TEST(DrawingRules, StrokeWidthTintAndEllipse) {
    EXPECT_FLOAT_EQ(drawn_width(0.1f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(drawn_width(2.0f, 1.5f), 3.0f);
    EXPECT_FLOAT_EQ(drawn_width(NAN, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(drawn_width(-3.0f, 1.0f), 0.5f);

    struct Tint {
        float opacity;
        std::uint8_t alpha;
    };
    for (const Tint t : {Tint{0.5f, 127}, Tint{1.7f, 255}, Tint{-1.0f, 0}, Tint{1.0f, 255}, Tint{NAN, 0}})
        EXPECT_EQ(picture_tint_alpha(t.opacity), t.alpha) << t.opacity;

    EXPECT_TRUE(ellipse_is_circle(50, 50.25f));
    EXPECT_FALSE(ellipse_is_circle(50, 51));
    const auto pts = ellipse_polygon(Vec2{100, 100}, 50, 20);
    EXPECT_FLOAT_EQ(pts[0].x, 150);
    EXPECT_NEAR(pts[8].y, 120, 1e-4);  // a quarter turn down

    const ScreenRect r{{10, 10}, {110, 60}};
    const auto up = line_segment(r, LineDir::Up);
    EXPECT_EQ(up[0], (Vec2{10, 60}));
    EXPECT_EQ(up[1], (Vec2{110, 10}));
    const auto down = line_segment(r, LineDir::Down);
    EXPECT_EQ(down[0], (Vec2{10, 10}));
    EXPECT_EQ(down[1], (Vec2{110, 60}));
}

TEST(PageTextures, RenderScaleAndWhenATextureStillServes) {
    EXPECT_FLOAT_EQ(page_render_scale(0.3f), 1.0f);
    EXPECT_FLOAT_EQ(page_render_scale(1.0f), 2.0f);
    EXPECT_FLOAT_EQ(page_render_scale(4.0f), 3.0f);
    EXPECT_FLOAT_EQ(page_render_scale(1.2f), 2.4f);
    EXPECT_TRUE(page_texture_serves(2.0f, 2.2f));   // one wheel step: keep it
    EXPECT_FALSE(page_texture_serves(2.0f, 3.0f));  // much coarser: render anew
    EXPECT_FALSE(page_texture_serves(3.0f, 1.0f));  // much finer: shimmers
    EXPECT_TRUE(page_texture_serves(1.0f, 1.0f));
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

TEST(Fit, TheWholePageWithItsMarginWithinTheZoomLimits) {
    struct Case {
        Vec2 area, page;
        float zoom;
    };
    const Case cases[] = {
        {{840, 640}, {A4_W, A4_H}, (640 - 2 * FIT_MARGIN) / A4_H},  // taller than the area
        {{840, 640}, {400, 200}, (840 - 2 * FIT_MARGIN) / 400},      // wide area: grows
        {{100, 100}, {20000, 20000}, ZOOM_MIN},                     // the lower limit
        {{3000, 3000}, {10, 10}, ZOOM_MAX},                         // the upper limit
        {{840, 640}, {0, 0}, 1.0f},                                 // no page size
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(fit_zoom(c.area, c.page), c.zoom) << c.page.x;
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

TEST(TypedZoom, PercentagesAsTypedWithinTheLimits) {
    struct Case {
        const char* text;
        std::optional<float> zoom;
    };
    const Case cases[] = {
        {"150", 1.5f},          {"150%", 1.5f},     {" 75 % ", 0.75f},  {"87.5", 0.875f},
        {"１５０％", 1.5f},     {"\u3000200", 2.0f}, {"5", ZOOM_MIN},   {"9000", ZOOM_MAX},
        {"", std::nullopt},     {"%", std::nullopt}, {"-50", std::nullopt}, {"0", std::nullopt},
        {"abc", std::nullopt},  {"1e3", ZOOM_MAX},  {"12x", std::nullopt}, {"nan", std::nullopt},
        {"ｘ", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<float> z = parse_zoom_percent(c.text);
        ASSERT_EQ(z.has_value(), c.zoom.has_value()) << c.text;
        if (z) EXPECT_FLOAT_EQ(*z, *c.zoom) << c.text;
    }
    // About the centre: the pan grows with the zoom.
    const ZoomResult r = zoom_about_centre(2.0f, Vec2{10, -4}, 3.0f);
    EXPECT_FLOAT_EQ(r.zoom, 3.0f);
    EXPECT_EQ(r.pan, (Vec2{15, -6}));
}

TEST(ScrollBars, ThePageAndHalfAViewPastItsEdges) {
    // A page far larger than the view, its left part showing.
    ScrollBar b = scroll_bar(0, 100, -50, 950);
    EXPECT_FLOAT_EQ(b.content, 1100);  // -100 .. 1000
    EXPECT_FLOAT_EQ(b.thumb_from, 100.0f / 1100);
    EXPECT_FLOAT_EQ(b.thumb_to, 200.0f / 1100);
    // A page inside the view: the whole track, nothing to scroll.
    b = scroll_bar(0, 1000, 300, 700);
    EXPECT_FLOAT_EQ(b.content, 1000);
    EXPECT_FLOAT_EQ(b.thumb_from, 0);
    EXPECT_FLOAT_EQ(b.thumb_to, 1);
    // Panned far away: the view itself widens what can be scrolled over.
    b = scroll_bar(5000, 5100, 0, 100);
    EXPECT_FLOAT_EQ(b.thumb_to, 1);
    // No view, no numbers: a whole track.
    b = scroll_bar(10, 10, 0, 100);
    EXPECT_FLOAT_EQ(b.thumb_to - b.thumb_from, 1);
    b = scroll_bar(0, 100, std::nanf(""), 100);
    EXPECT_FLOAT_EQ(b.thumb_to - b.thumb_from, 1);
}

TEST(Rulers, LabelsAtRoundMillimetresThatStandApart) {
    struct Case {
        float zoom;
        int step_mm;  // between labels
    };
    for (const Case& c : {Case{1.0f, 20}, Case{0.15f, 200}, Case{6.0f, 5}, Case{3.0f, 10}}) {
        const auto ticks = ruler_ticks(c.zoom, -30 * MM_PT, 300 * MM_PT);
        std::vector<int> labels;
        for (const RulerTick& t : ticks)
            if (t.major) labels.push_back(t.mm);
        ASSERT_GE(labels.size(), 2u) << c.zoom;
        EXPECT_EQ(labels[1] - labels[0], c.step_mm) << c.zoom;
        EXPECT_GE(c.step_mm * MM_PT * c.zoom, RULER_LABEL_SPACING);
        for (int mm : labels) EXPECT_EQ(mm % c.step_mm, 0) << c.zoom;
        // Small ticks between, never too close.
        for (std::size_t i = 1; i < ticks.size(); ++i)
            EXPECT_GE((ticks[i].at - ticks[i - 1].at) * c.zoom, RULER_TICK_SPACING - 0.01f);
    }
    const auto at_one = ruler_ticks(1.0f, 0, 100 * MM_PT);
    ASSERT_FALSE(at_one.empty());
    EXPECT_TRUE(at_one.front().major);
    EXPECT_EQ(at_one.front().mm, 0);
    EXPECT_NEAR(at_one.back().at, 100 * MM_PT, 1e-3);
    // Nothing for what is not a range, and nothing endless far away.
    EXPECT_TRUE(ruler_ticks(1.0f, 10, 0).empty());
    EXPECT_TRUE(ruler_ticks(0.0f, 0, 10).empty());
    EXPECT_TRUE(ruler_ticks(1.0f, 0, std::numeric_limits<float>::infinity()).empty());
    EXPECT_TRUE(ruler_ticks(6.0f, 1e20f, 1e20f + 1e15f).empty());
}

TEST(Rulers, LayoutLeavesThePageAreaBetweenThem) {
    const ScreenRect whole{{0, 0}, {800, 600}};
    CanvasLayout l = canvas_layout(whole, true, true, 20, 14);
    EXPECT_EQ(l.canvas.min, (Vec2{20, 20}));
    EXPECT_EQ(l.canvas.max, (Vec2{786, 586}));
    EXPECT_EQ(l.top_ruler.max, (Vec2{786, 20}));
    EXPECT_EQ(l.vbar.min, (Vec2{786, 20}));
    EXPECT_EQ(l.hbar.max, (Vec2{786, 600}));
    l = canvas_layout(whole, false, false, 20, 14);
    EXPECT_EQ(l.canvas.min, whole.min);
    EXPECT_EQ(l.canvas.max, whole.max);
    EXPECT_EQ(l.corner.width(), 0);
    // A region smaller than its edges keeps a point of page area.
    l = canvas_layout(ScreenRect{{0, 0}, {10, 10}}, true, true, 20, 14);
    EXPECT_GE(l.canvas.width(), 1);
    EXPECT_GE(l.canvas.height(), 1);
}

}  // namespace
}  // namespace hm
