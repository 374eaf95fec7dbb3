/*
 * Turns what the system reports about pixel density into one interface scale and applies it to the
 * Dear ImGui style. density_facts gathers the raw values per platform, ui_scale_for picks one by
 * precedence, and apply_ui_scale rebuilds the style from an unscaled base. Text values pass
 * through number_in, so an unreadable one counts as unset.
 */
#include "app/ui_scale.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

namespace hm {

namespace {

// NaN would pass through clamp unchanged, so non-finite input gives 1 first. 110 DPI is about
// 1.146, rounds to 5 quarters and gives 1.25.
float quarter_steps(float s) {
    if (!std::isfinite(s)) return 1.0f;
    return std::clamp(std::round(s * 4.0f) / 4.0f, 1.0f, 4.0f);
}

std::optional<float> number_in(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Text after the number is ignored; the negated comparison also rejects NaN.
    if (ec != std::errc() || end == s.data() || !(v > 0)) return std::nullopt;
    return v;
}

}  // namespace

float ui_scale_for(const DensityFacts& f) {
    if (f.windows_dpi > 0) return quarter_steps(f.windows_dpi / 96.0f);
    if (f.gdk_scale) {
        if (auto v = number_in(*f.gdk_scale)) return quarter_steps(*v);
    }
    if (f.xft_dpi) return quarter_steps(*f.xft_dpi / 96.0f);
    return 1.0f;
}

std::optional<float> xft_dpi_in(std::string_view resources) {
    constexpr std::string_view KEY = "Xft.dpi:";
    for (std::size_t at = 0; at < resources.size();) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(at, end - at);
        // The first matching line decides, even when its number is unreadable.
        if (line.substr(0, KEY.size()) == KEY) return number_in(line.substr(KEY.size()));
        at = end + 1;
    }
    return std::nullopt;
}

DensityFacts density_facts(SDL_Window* window) {
    DensityFacts f;
#ifdef _WIN32
    float ddpi = 0, hdpi = 0, vdpi = 0;
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &ddpi, &hdpi, &vdpi) == 0) f.windows_dpi = hdpi;
#else
    if (const char* g = std::getenv("GDK_SCALE"); g && *g) f.gdk_scale = std::string_view(g);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
        if (const char* res = XResourceManagerString(info.info.x11.display)) f.xft_dpi = xft_dpi_in(res);
    }
#endif
    return f;
}

void apply_ui_scale(const ImGuiStyle& base, float scale) {
    ImGuiStyle& st = ImGui::GetStyle();
    // ScaleAllSizes multiplies in place, so without this reset repeated calls would compound.
    st = base;
    st.ScaleAllSizes(scale);
    st.FontScaleDpi = scale;
}

}  // namespace hm
