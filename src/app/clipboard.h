// The system clipboard behind a small interface: GTK's clipboard on Linux,
// SDL's and a registered format on Windows, plain strings in tests. Copied
// objects travel in a format of our own beside their plain text, so another
// editor window (any process) pastes them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/document.h"

namespace hm {

// The private clipboard target (X11 / Wayland) and the registered format's
// name (Windows).
inline constexpr const char* CLIPBOARD_OBJECTS_TARGET = "application/x-hanamori-layout-objects";

struct SystemClipboard {
    std::function<std::optional<std::string>()> get_text;
    std::function<void(const std::string&)> set_text;
    // Objects in our format (clip_payload) and their plain text, in one
    // ownership of the clipboard; and the objects back, when the clipboard
    // holds our format.
    std::function<void(const std::string& payload, const std::string& text)> set_objects;
    std::function<std::optional<std::string>()> get_objects;
};

// SDL's clipboard functions (clipboard_sdl.cpp; needs SDL's video started):
// text only.
SystemClipboard sdl_clipboard();

// The window's clipboard (clipboard_system.cpp): GTK's on Linux, falling back
// to SDL's text-only one without a display GTK can open; on Windows SDL's text
// and a registered format for objects.
SystemClipboard window_clipboard();

// ImGui's own text fields copy and paste through `clip` too (else SDL would
// ask GTK, in this very thread, for what GTK owns). The route outlives the
// ImGui context; `last` keeps the pasted text alive for ImGui.
struct ClipboardRoute {
    SystemClipboard clip;
    std::string last;
};
void route_imgui_clipboard(ClipboardRoute& route);

// Copied objects as they travel between processes.
struct ClipPayload {
    std::string copy_id;  // tells a paste in the copying window its own clip
    std::vector<Obj> objs;
    std::map<std::string, SharedBytes> images;
};

// "hanamori-layout-objects 1", the copy's id, the objects as the document's
// JSON form of one page, then every picture's bytes; empty when an object
// cannot be written.
std::string clip_payload(const ClipPayload& clip);
// The reader of the above; anything else on the clipboard (another program's
// bytes under our name, a cut-off transfer) is refused with kind Damaged.
Result<ClipPayload> read_clip_payload(std::string_view bytes);

}  // namespace hm
