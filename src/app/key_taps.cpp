#include "app/key_taps.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace hm {

namespace {

bool is_modifier(ImGuiKey key) {
    return (key & ImGuiMod_Mask_) != 0 || (key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper);
}

struct Held {
    ImVector<ImGuiInputEvent> events;
};

// Before the frame takes its events: cut the queue at the first modifier
// release that follows a key's press.
void cut_queue(ImGuiContext* ctx, ImGuiContextHook* hook) {
    auto* held = static_cast<Held*>(hook->UserData);
    ImVector<ImGuiInputEvent>& queue = ctx->InputEventsQueue;
    bool key_pressed = false;
    for (int i = 0; i < queue.Size; ++i) {
        const ImGuiInputEvent& e = queue[i];
        if (e.Type != ImGuiInputEventType_Key) continue;
        if (!is_modifier(e.Key.Key)) {
            if (e.Key.Down) key_pressed = true;
        } else if (!e.Key.Down && key_pressed) {
            for (int j = i; j < queue.Size; ++j) held->events.push_back(queue[j]);
            queue.resize(i);
            return;
        }
    }
}

// After it: what was held goes back behind what the frame left over.
void restore_queue(ImGuiContext* ctx, ImGuiContextHook* hook) {
    auto* held = static_cast<Held*>(hook->UserData);
    for (const ImGuiInputEvent& e : held->events) ctx->InputEventsQueue.push_back(e);
    held->events.clear();
}

void free_held(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<Held*>(hook->UserData); }

}  // namespace

void hold_quick_modifier_releases(ImGuiContext* ctx) {
    auto* held = new Held;
    ImGuiContextHook hook;
    hook.UserData = held;
    hook.Type = ImGuiContextHookType_NewFramePre;
    hook.Callback = cut_queue;
    ImGui::AddContextHook(ctx, &hook);
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = restore_queue;
    ImGui::AddContextHook(ctx, &hook);
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = free_held;
    ImGui::AddContextHook(ctx, &hook);
}

}  // namespace hm
