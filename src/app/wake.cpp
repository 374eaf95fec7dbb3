#include "app/wake.h"

#include <SDL_events.h>

#include <algorithm>

namespace hm {

namespace {

int ms_until(WakeClock::time_point now, WakeClock::time_point t) {
    if (t <= now) return 0;
    // Rounded up: waking a little early would only mean another wait.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(t - now).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, kLongestWaitMs));
}

}  // namespace

WakePlan plan_wake(const WakeFacts& f) {
    if (f.frames_owed > 0 || f.recovery_done || f.busy_ended) return {true, 0};
    if (f.recovery_due && *f.recovery_due <= f.now) return {true, 0};
    // The next time a frame is wanted at a pace, if any.
    std::optional<WakeClock::time_point> next;
    auto want = [&](WakeClock::time_point t) { next = next ? std::min(*next, t) : t; };
    using std::chrono::milliseconds;
    if (f.input_pending || f.busy) want(f.last_frame + milliseconds(kBusyFrameMs));
    if (f.caret) want(f.last_frame + milliseconds(kCaretFrameMs));
    if (f.now - f.last_input < kAfterInput)
        want(std::min(f.last_frame + milliseconds(kAfterInputFrameMs), f.last_input + kAfterInput));
    if (next && *next <= f.now) return {true, 0};
    int wait = kLongestWaitMs;
    if (next) wait = std::min(wait, ms_until(f.now, *next));
    if (f.recovery_due) wait = std::min(wait, ms_until(f.now, *f.recovery_due));
    // The worker's end comes without an event: looked for now and then.
    if (f.recovery_running) wait = std::min(wait, 50);
    return {false, std::max(wait, 1)};
}

int frames_for_event(std::uint32_t sdl_event_type) { return sdl_event_type == SDL_MOUSEMOTION ? 1 : kSettleFrames; }

}  // namespace hm
