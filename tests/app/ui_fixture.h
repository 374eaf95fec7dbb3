// The real per-frame update, headless, on a scripted shell state: clicks on
// the labels a user sees, typed text, key chords and pointer drags.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/frame.h"
#include "app/key_taps.h"
#include "app_fixture.h"
#include "support/ui_harness.h"

namespace hm::test_app {

using hm::test_support::UiHarness;

class Ui : public ::testing::Test {
protected:
    DialogScript script;
    AppState state = scripted_state(script);
    UiFonts fonts;
    UiHarness h{[this] { update_frame(state, fonts); }};

    void SetUp() override {
        ASSERT_NE(h.font(), nullptr) << "interface fonts missing (scripts/setup.sh installs them)";
        fonts = UiFonts{h.font(), h.font(), 16, 21};
        apply_ui_style();
        hold_quick_modifier_releases(h.context());
        commit_compositions_before_presses(h.context(), state);
        h.frames(2);
    }
    // Windows that just appeared settle their size and place first.
    void click(const char* label) {
        h.frames(2);
        ASSERT_TRUE(h.click(label)) << "no item labelled " << label;
    }
    bool shown(const char* label) const { return h.find(label).has_value(); }
    // Whether the item stands inside the properties panel's visible part (an
    // item scrolled out of view is still reported, clipped).
    bool in_view(const char* label) const {
        auto item = h.find(label);
        auto panel = h.find("##properties");
        return item && panel && item->min.y >= panel->min.y && item->max.y <= panel->max.y;
    }
    // The properties panel scrolls to what is below its edge.
    void scroll_to(const char* label) {
        h.frames(2);
        for (int i = 0; i < 40 && !in_view(label); ++i) {
            const ImVec2 at = centre_of("##properties");
            h.io().AddMousePosEvent(at.x, at.y);
            h.io().AddMouseWheelEvent(0, -3);
            h.frames(2);
        }
    }
    void click_in_panel(const char* label) {
        scroll_to(label);
        click(label);
    }
    ImVec2 centre_of(const char* label) const {
        auto item = h.find(label);
        EXPECT_TRUE(item) << "no item labelled " << label;
        return item ? item->center() : ImVec2();
    }
    // Press at `from`, move to `to` in `steps` frames, release.
    void drag_at(ImVec2 from, ImVec2 to, int steps = 8);
    // Keys held around a press (Shift for a step of ten, Alt against snapping).
    void hold(ImGuiKey key, bool down) {
        h.io().AddKeyEvent(key, down);
        h.frame();
    }
};

inline void Ui::drag_at(ImVec2 from, ImVec2 to, int steps) {
    ImGuiIO& io = h.io();
    io.AddMousePosEvent(from.x, from.y);
    h.frame();
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    h.frame();
    for (int i = 1; i <= steps; ++i) {
        io.AddMousePosEvent(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        h.frame();
    }
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    h.frames(2);
}

}  // namespace hm::test_app
