// The system clipboard behind a small interface: SDL's clipboard in the
// window, a plain string in tests. SDL 2 reaches text only (no picture
// data on X11), so only text travels to and from other programs.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace hm {

struct SystemClipboard {
    std::function<std::optional<std::string>()> get_text;
    std::function<void(const std::string&)> set_text;
};

// SDL's clipboard functions (clipboard_sdl.cpp; needs SDL's video started).
SystemClipboard sdl_clipboard();

}  // namespace hm
