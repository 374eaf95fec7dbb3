// When the window's loop draws a frame, and how long it may sleep otherwise.
// A frame costs a few milliseconds of the CPU (more under a software
// renderer), so nothing is drawn while nothing changes: frames follow input,
// running work, a recovery copy that is due or just written, and a blinking
// caret; an idle window sleeps in the wait for the next event.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace hm {

using WakeClock = std::chrono::steady_clock;

// What the loop knows after its last frame (or its last wake).
struct WakeFacts {
    WakeClock::time_point now;
    WakeClock::time_point last_frame;
    WakeClock::time_point last_input;  // the last event from the system
    // Frames still owed to the last events: Dear ImGui settles hover state,
    // popups and quick taps over a couple of frames.
    int frames_owed = 0;
    // A key or button held down, or input Dear ImGui still has queued: it
    // repeats and trickles out per frame.
    bool input_pending = false;
    // A background task (its cover animates) or canvas work whose results
    // come in without an event; and such work that ended since the last
    // frame (what it made is shown, the cover goes).
    bool busy = false;
    bool busy_ended = false;
    // A text field's caret blinks.
    bool caret = false;
    // The recovery copy's worker finished a job since the last frame (a
    // failure has a message to show), or one is under way.
    bool recovery_done = false;
    bool recovery_running = false;
    // When the next recovery snapshot is due (taken in a frame).
    std::optional<WakeClock::time_point> recovery_due;
};

struct WakePlan {
    bool draw = false;  // draw a frame now
    int wait_ms = 0;    // otherwise wait this long for an event, then ask again
};

// The longest sleep without a look at the facts; nothing is drawn when it ends.
constexpr int kLongestWaitMs = 1000;
// Frames while work runs or input is held; and the pace of the caret's blink
// and of the frames just after input, which let delayed tooltips appear.
constexpr int kBusyFrameMs = 16;
constexpr int kCaretFrameMs = 200;
constexpr int kAfterInputFrameMs = 250;
constexpr auto kAfterInput = std::chrono::seconds(1);
// Frames owed to events other than pointer moves, which get one.
constexpr int kSettleFrames = 3;

WakePlan plan_wake(const WakeFacts& f);

// Frames owed to an event of this SDL type: one for a pointer move, a few
// for anything else (a click, a key, the input method's text, a dropped
// file, the window shown or resized).
int frames_for_event(std::uint32_t sdl_event_type);

}  // namespace hm
