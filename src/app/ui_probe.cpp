// The four functions Dear ImGui calls when built with IMGUI_ENABLE_TEST_ENGINE.
// They live in hm_imgui itself: from a library of their own the linker would
// drop them before it saw that imgui.cpp needs them.
#include "app/ui_probe.h"

#include <imgui_internal.h>

#include <utility>

namespace hm::ui_probe {
namespace {

struct Frame {
    int number = -1;  // ImGuiContext::FrameCount while it was drawn
    std::vector<Item> items;
};

struct State {
    Frame current;
    Frame previous;
    // Windows report their rectangle through ItemAdd only, right before
    // their ItemInfo.
    ImGuiID added_id = 0;
    ImRect added_rect;
};

State* state_of(ImGuiContext* ctx) { return ctx ? static_cast<State*>(ctx->TestEngine) : nullptr; }

// Within a frame its items are still coming: the newest finished one is the
// frame before.
const std::vector<Item>* finished_items(ImGuiContext* ctx) {
    const State* s = state_of(ctx);
    if (!s) return nullptr;
    const int wanted = ctx->WithinFrameScope ? ctx->FrameCount - 1 : ctx->FrameCount;
    if (s->current.number == wanted) return &s->current.items;
    if (s->previous.number == wanted) return &s->previous.items;
    return nullptr;
}

std::string_view visible_part(std::string_view label) { return label.substr(0, label.find("##")); }

}  // namespace

void attach(ImGuiContext* ctx) {
    if (!ctx || ctx->TestEngine) return;
    ctx->TestEngine = new State;
    ctx->TestEngineHookItems = true;
}

void detach(ImGuiContext* ctx) {
    if (!ctx) return;
    delete state_of(ctx);
    ctx->TestEngine = nullptr;
    ctx->TestEngineHookItems = false;
}

std::vector<Item> items(ImGuiContext* ctx) {
    const std::vector<Item>* found = finished_items(ctx);
    return found ? *found : std::vector<Item>();
}

std::optional<Item> find_item(std::string_view label, ImGuiContext* ctx) {
    const std::vector<Item>* found = finished_items(ctx);
    if (!found) return std::nullopt;
    for (const Item& item : *found)
        if (item.label == label || visible_part(item.label) == label) return item;
    return std::nullopt;
}

std::vector<std::string> labels(ImGuiContext* ctx) {
    std::vector<std::string> out;
    if (const std::vector<Item>* found = finished_items(ctx))
        for (const Item& item : *found) out.push_back(item.label);
    return out;
}

}  // namespace hm::ui_probe

using hm::ui_probe::Item;
using hm::ui_probe::state_of;

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData*) {
    if (auto* s = state_of(ctx)) {
        s->added_id = id;
        s->added_rect = bb;
    }
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    auto* s = state_of(ctx);
    if (!s || !label) return;
    ImRect rect;
    if (ctx->LastItemData.ID == id) rect = ctx->LastItemData.Rect;
    else if (s->added_id == id) rect = s->added_rect;
    else return;
    if (s->current.number != ctx->FrameCount) {
        std::swap(s->previous, s->current);  // keeps both vectors' storage
        s->current.items.clear();
        s->current.number = ctx->FrameCount;
    }
    s->current.items.push_back(Item{label, id, rect.Min, rect.Max, flags});
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
    const auto* s = state_of(ctx);
    if (!s) return nullptr;
    for (const auto* frame : {&s->current, &s->previous})
        for (const Item& item : frame->items)
            if (item.id == id) return item.label.c_str();
    return nullptr;
}
