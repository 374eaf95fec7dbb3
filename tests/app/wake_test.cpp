// When the window's loop draws and how long it sleeps: nothing while idle,
// a frame for each thing that changes what the window shows.
#include <gtest/gtest.h>

#include <SDL_events.h>

#include "app/wake.h"

namespace {

using namespace hm;
using std::chrono::milliseconds;

// Long after the last input and the last frame, nothing going on.
WakeFacts idle() {
    WakeFacts f;
    // A fixed point, not a clock reading, so offsets such as 6 ms or 999 ms come out exact on each
    // run.
    f.now = WakeClock::time_point{} + std::chrono::hours(1);
    // Old enough that a row which only sets busy or caret finds its frame already due; rows that
    // expect a wait move this closer.
    f.last_frame = f.now - std::chrono::seconds(20);
    f.last_input = f.now - std::chrono::seconds(30);
    return f;
}

// Each row changes the idle facts in one way and states the plan expected from it, so a failure,
// labelled with the row's text, points to a single rule.
TEST(Wake, IdleSleepsAndEachChangeDraws) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*set)(WakeFacts&);
        bool draw;
        // Ignored in rows that draw; the 0 there only fills the field.
        int wait_ms;  // when not drawing
    };
    const Case cases[] = {
        {"idle", [](WakeFacts&) {}, false, kLongestWaitMs},
        {"frames owed to input", [](WakeFacts& f) { f.frames_owed = 1; }, true, 0},
        {"a background task ended", [](WakeFacts& f) { f.busy_ended = true; }, true, 0},
        {"a recovery write ended", [](WakeFacts& f) { f.recovery_done = true; }, true, 0},
        {"a recovery snapshot is due", [](WakeFacts& f) { f.recovery_due = f.now; }, true, 0},
        {"a recovery snapshot is due later", [](WakeFacts& f) { f.recovery_due = f.now + milliseconds(300); }, false, 300},
        {"a recovery write runs: looked for, not drawn", [](WakeFacts& f) { f.recovery_running = true; }, false, 50},
        {"work runs, frame just drawn",
         [](WakeFacts& f) {
             f.busy = true;
             // 6 ms of the interval have passed, so the rest of it is the wait.
             f.last_frame = f.now - milliseconds(6);
         },
         false, kBusyFrameMs - 6},
        {"work runs, frame due", [](WakeFacts& f) { f.busy = true; }, true, 0},
        {"a key held", [](WakeFacts& f) { f.input_pending = true; }, true, 0},
        {"caret, frame just drawn",
         [](WakeFacts& f) {
             f.caret = true;
             f.last_frame = f.now - milliseconds(50);
         },
         false, kCaretFrameMs - 50},
        {"caret, blink due", [](WakeFacts& f) { f.caret = true; }, true, 0},
        {"just after input",
         [](WakeFacts& f) {
             f.last_input = f.now - milliseconds(100);
             f.last_frame = f.now - milliseconds(100);
         },
         false, kAfterInputFrameMs - 100},
        {"the last frame after input",
         [](WakeFacts& f) {
             // The wait is cut at one second after the input: 1000 - 999 = 1.
             f.last_input = f.now - milliseconds(999);
             f.last_frame = f.now - milliseconds(200);
         },
         false, 1},
        {"input a while ago",
         [](WakeFacts& f) {
             // Exactly one second is already outside that period, so the wait is the idle one
             // again.
             f.last_input = f.now - milliseconds(1000);
             f.last_frame = f.now - milliseconds(1000);
         },
         false, kLongestWaitMs},
    };
    for (const Case& c : cases) {
        // Built anew for each row, so no change carries over into the next.
        WakeFacts f = idle();
        c.set(f);
        const WakePlan p = plan_wake(f);
        EXPECT_EQ(p.draw, c.draw) << c.what;
        if (!c.draw) {
            EXPECT_EQ(p.wait_ms, c.wait_ms) << c.what;
        }
    }
}

TEST(Wake, EventsOweFramesAPointerMoveOne) {
    for (std::uint32_t type : {SDL_DROPFILE, SDL_DROPBEGIN, SDL_TEXTEDITING, SDL_TEXTEDITING_EXT, SDL_TEXTINPUT,
                               SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL,
                               SDL_WINDOWEVENT})
        EXPECT_EQ(frames_for_event(type), kSettleFrames) << type;
    EXPECT_EQ(frames_for_event(SDL_MOUSEMOTION), 1);
    // The frames are drawn one after the other, then the window sleeps.
    WakeFacts f = idle();
    // Two seconds is past the period after input, which leaves the owed frames as the only reason
    // to draw.
    f.last_input = f.last_frame = f.now - std::chrono::seconds(2);
    f.frames_owed = frames_for_event(SDL_DROPFILE);
    int drawn = 0;
    // The cap ends the loop if the plan never stops drawing; kSettleFrames must stay at or below
    // 10 for the final check to hold.
    while (plan_wake(f).draw && drawn < 10) {
        ++drawn;
        // The test pays off the owed frame itself, standing in for the loop.
        --f.frames_owed;
    }
    EXPECT_EQ(drawn, kSettleFrames);
}

}  // namespace
