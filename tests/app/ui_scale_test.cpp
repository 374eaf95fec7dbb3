/*
 * Checks, without a window or a display, how density facts become one interface scale, and how a
 * DPI value is read out of X resource text.
 */
#include <gtest/gtest.h>

#include "app/ui_scale.h"

using hm::DensityFacts;

// The scale each system's way of telling the density gives.
TEST(UiScale, FromWhatEachSystemSays) {
    // Facts are listed as Windows dpi (0 when there is none), GDK_SCALE text, Xft.dpi. A dpi is
    // divided by 96, so 144 gives 1.5, while 72 gives 0.75 and is raised to 1.
    struct Case {
        const char* what;
        DensityFacts facts;
        float scale;
    } cases[] = {
        {"nothing known", {}, 1.0f},
        {"Windows 96 dpi", {96, {}, {}}, 1.0f},
        {"Windows 144 dpi", {144, {}, {}}, 1.5f},
        {"Windows 192 dpi", {192, {}, {}}, 2.0f},
        {"Windows 120 dpi rounds to a quarter", {120, {}, {}}, 1.25f},
        {"Windows 72 dpi is never below 1", {72, {}, {}}, 1.0f},
        {"Windows 960 dpi is at most 4", {960, {}, {}}, 4.0f},
        {"GDK_SCALE 2", {0, "2", {}}, 2.0f},
        {"GDK_SCALE wins over Xft.dpi", {0, "1", 192.0f}, 1.0f},
        {"GDK_SCALE unreadable: Xft.dpi", {0, "x", 144.0f}, 1.5f},
        {"Xft.dpi 192", {0, {}, 192.0f}, 2.0f},
        {"Xft.dpi 96", {0, {}, 96.0f}, 1.0f},
    };
    // Exact float comparison holds because quarter steps are represented exactly in binary.
    for (const Case& c : cases) EXPECT_EQ(hm::ui_scale_for(c.facts), c.scale) << c.what;
}

TEST(UiScale, XftDpiInTheResourceString) {
    EXPECT_EQ(hm::xft_dpi_in("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0f);
    EXPECT_EQ(hm::xft_dpi_in("Xft.dpi: 120.5"), 120.5f);
    EXPECT_EQ(hm::xft_dpi_in("Xft.antialias:\t1\n"), std::nullopt);
    // A value that is not a positive number counts as absent, just like a missing entry.
    EXPECT_EQ(hm::xft_dpi_in("Xft.dpi:\tlarge\n"), std::nullopt);
    EXPECT_EQ(hm::xft_dpi_in("Xft.dpi:\t-3\n"), std::nullopt);
    EXPECT_EQ(hm::xft_dpi_in(""), std::nullopt);
}
