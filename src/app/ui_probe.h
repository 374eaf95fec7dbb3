// Where each labelled widget was drawn, so tests can drive the real per-frame
// update by label. Dear ImGui reports every item through its test-engine
// hooks (defined in ui_probe.cpp, built into hm_imgui); once attached to a
// context, the probe keeps the items of the frame being drawn and of the one
// before.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hm::ui_probe {

struct Item {
    std::string label;  // as passed to the widget, "##" suffix included
    ImGuiID id = 0;
    ImVec2 min;         // screen rectangle
    ImVec2 max;
    int status_flags = 0;  // ImGuiItemStatusFlags

    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Starts recording the items of `ctx`; detach before the context is destroyed.
void attach(ImGuiContext* ctx);
void detach(ImGuiContext* ctx);

// The items of the newest finished frame, in submission order (windows
// included, under their names). Empty when the probe is not attached.
std::vector<Item> items(ImGuiContext* ctx = ImGui::GetCurrentContext());

// The first item of the newest finished frame whose label is `label`, either
// whole or its visible part (before "##").
std::optional<Item> find_item(std::string_view label, ImGuiContext* ctx = ImGui::GetCurrentContext());

// Every label of the newest finished frame, in submission order.
std::vector<std::string> labels(ImGuiContext* ctx = ImGui::GetCurrentContext());

}  // namespace hm::ui_probe
