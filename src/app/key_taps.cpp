#include "app/key_taps.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace hm {

namespace {

bool is_modifier(ImGuiKey key) {
    return (key & ImGuiMod_Mask_) != 0 || (key >= ImGuiKey_LeftCtrl && key <= ImGuiKey_RightSuper);
}

constexpr const char* HOOK_OWNER = "hm_held_input";

struct Held {
    ImVector<ImGuiInputEvent> events;
    std::function<std::string()> commit;
};

// The first modifier release that follows a key's press; the size when none.
int quick_release(const ImVector<ImGuiInputEvent>& queue) {
    bool key_pressed = false;
    for (int i = 0; i < queue.Size; ++i) {
        const ImGuiInputEvent& e = queue[i];
        if (e.Type != ImGuiInputEventType_Key) continue;
        if (!is_modifier(e.Key.Key)) {
            if (e.Key.Down) key_pressed = true;
        } else if (!e.Key.Down && key_pressed) {
            return i;
        }
    }
    return queue.Size;
}

// The first press before `end` that ends a composition; -1 when none.
// Escape cancels it instead (frame.cpp).
int first_press(const ImVector<ImGuiInputEvent>& queue, int end) {
    for (int i = 0; i < end; ++i) {
        const ImGuiInputEvent& e = queue[i];
        if (e.Type == ImGuiInputEventType_MouseButton && e.MouseButton.Down) return i;
        if (e.Type == ImGuiInputEventType_Key && e.Key.Down && !is_modifier(e.Key.Key) && e.Key.Key != ImGuiKey_Escape)
            return i;
    }
    return -1;
}

// Before the frame takes its events: cut the queue at the first modifier
// release that follows a key's press, or before a press that commits the
// composition, with the composition typed in front of it.
void cut_queue(ImGuiContext* ctx, ImGuiContextHook* hook) {
    auto* held = static_cast<Held*>(hook->UserData);
    ImVector<ImGuiInputEvent>& queue = ctx->InputEventsQueue;
    int cut = quick_release(queue);
    std::string committed;
    if (held->commit) {
        const int press = first_press(queue, cut);
        if (press >= 0) {
            committed = held->commit();
            if (!committed.empty()) cut = press;
        }
    }
    for (int j = cut; j < queue.Size; ++j) held->events.push_back(queue[j]);
    queue.resize(cut);
    if (!committed.empty()) ctx->IO.AddInputCharactersUTF8(committed.c_str());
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
    hook.Owner = ImHashStr(HOOK_OWNER);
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

void commit_compositions_before_presses(ImGuiContext* ctx, std::function<std::string()> commit) {
    const ImGuiID owner = ImHashStr(HOOK_OWNER);
    for (ImGuiContextHook& hook : ctx->Hooks)
        if (hook.Owner == owner && hook.Type == ImGuiContextHookType_NewFramePre)
            static_cast<Held*>(hook.UserData)->commit = std::move(commit);
}

}  // namespace hm
