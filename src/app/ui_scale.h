// The interface's scale for the display's pixel density: fonts, paddings and
// panel widths grow together on a high-DPI monitor. The page itself follows
// its own zoom.
#pragma once

#include <imgui.h>

#include <optional>
#include <string_view>

struct SDL_Window;

namespace hm {

// What the system says of the density, as each system says it.
struct DensityFacts {
    float windows_dpi = 0;                // the monitor's DPI on Windows (96 is 100 %), 0 when unknown
    std::optional<std::string_view> gdk_scale;  // GDK_SCALE on Linux, as set
    std::optional<float> xft_dpi;         // the X resource Xft.dpi on Linux
};

// 1 at 96 DPI; in quarter steps from 1 to 4. On Linux GDK_SCALE wins over
// Xft.dpi, as in GTK programs; nothing set means 1.
float ui_scale_for(const DensityFacts& facts);

// Xft.dpi in an X resource string ("Xft.dpi:\t192\n..."), when set.
std::optional<float> xft_dpi_in(std::string_view resources);

// This display's facts for the window (on the monitor it stands on).
DensityFacts density_facts(SDL_Window* window);

// The style `base` (made for 96 DPI) scaled, fonts included.
void apply_ui_scale(const ImGuiStyle& base, float scale);

}  // namespace hm
