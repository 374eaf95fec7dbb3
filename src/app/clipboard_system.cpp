// The window's system clipboard. On Linux GTK owns it, with our private
// target for objects beside the text targets: one owner for both, so a paste
// of text from our own copy never waits on ourselves. On Windows SDL keeps the
// text and a registered clipboard format carries the objects.
#include "app/clipboard.h"

#include <imgui.h>

#include "app/file_dialogs.h"

#ifdef _WIN32
#include <windows.h>

#include <cstring>

#include "platform/wide.h"
#else
#include <gtk/gtk.h>
#endif

namespace hm {

#ifdef _WIN32

namespace {

// Builds the set of clipboard functions the window uses, one version per platform, and routes
// ImGui's text fields through the same set. On Windows each call opens the clipboard, moves global
// memory blocks in or out and closes it again. With GTK a copy only registers an offer, and the
// bytes are handed over by callback when a program asks. Each GTK call first checks that the
// toolkit is ready and otherwise uses SDL for text, with no objects.
UINT objects_format() { return RegisterClipboardFormatW(L"application/x-hanamori-layout-objects"); }

// The clipboard takes movable global memory, so the data is copied into such a block. The caller
// owns the result until SetClipboardData accepts it; null means nothing was allocated or kept.
HGLOBAL global_copy(const void* data, std::size_t size) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!h) return nullptr;
    if (void* p = GlobalLock(h)) {
        std::memcpy(p, data, size);
        GlobalUnlock(h);
        return h;
    }
    GlobalFree(h);
    return nullptr;
}

}  // namespace

SystemClipboard window_clipboard() {
    SystemClipboard c = sdl_clipboard();
    c.set_objects = [](const std::string& payload, const std::string& text) {
        const UINT format = objects_format();
        if (!format || !OpenClipboard(nullptr)) return;
        EmptyClipboard();
        // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
        // failure.
        if (HGLOBAL h = global_copy(payload.data(), payload.size()); h && !SetClipboardData(format, h)) GlobalFree(h);
        if (!text.empty()) {
            const std::wstring w = widen(text);
            // Counted in bytes with the terminating zero, which CF_UNICODETEXT needs: "ab" takes
            // (2 + 1) * 2 = 6.
            if (HGLOBAL h = global_copy(w.c_str(), (w.size() + 1) * sizeof(wchar_t));
                h && !SetClipboardData(CF_UNICODETEXT, h))
                GlobalFree(h);
        }
        CloseClipboard();
    };
    c.get_objects = []() -> std::optional<std::string> {
        const UINT format = objects_format();
        if (!format || !IsClipboardFormatAvailable(format) || !OpenClipboard(nullptr)) return std::nullopt;
        std::optional<std::string> out;
        // The handle still belongs to the clipboard: its contents are copied while it is locked,
        // and it is not freed.
        if (HANDLE h = GetClipboardData(format)) {
            if (const void* p = GlobalLock(h)) {
                out = std::string(static_cast<const char*>(p), GlobalSize(h));
                GlobalUnlock(h);
            }
        }
        // Reached whether or not data was found; a clipboard left open would block other programs.
        CloseClipboard();
        return out;
    };
    return c;
}

#else

namespace {

// What one copy offers. It lives on the heap because GTK asks for it long after set_objects has
// returned.
struct Offer {
    std::string payload;
    std::string text;
};

// Travels as the `info` of each target entry and comes back to `give`, telling it which form is
// wanted.
enum Target : guint { TEXT_TARGET = 0, OBJECTS_TARGET = 1 };

// Runs each time a program asks for the contents. The 8 is the unit size in bits, so the payload
// goes out as plain bytes; for text GTK converts to the target asked for.
void give(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
    const auto* offer = static_cast<const Offer*>(user);
    if (info == OBJECTS_TARGET) {
        gtk_selection_data_set(data, gdk_atom_intern_static_string(CLIPBOARD_OBJECTS_TARGET), 8,
                               reinterpret_cast<const guchar*>(offer->payload.data()),
                               static_cast<gint>(offer->payload.size()));
    } else {
        gtk_selection_data_set_text(data, offer->text.c_str(), static_cast<gint>(offer->text.size()));
    }
}

// GTK calls this once the offer is replaced or cleared, which ends its ownership.
void let_go(GtkClipboard*, gpointer user) { delete static_cast<Offer*>(user); }

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

}  // namespace

SystemClipboard window_clipboard() {
    // GTK starts at the first use; without it, SDL's text-only clipboard.
    const SystemClipboard sdl = sdl_clipboard();
    SystemClipboard c;
    // Holds its own copy of the SDL functions, as the lambda outlives this call.
    c.get_text = [sdl]() -> std::optional<std::string> {
        if (!toolkit_ready()) return sdl.get_text();
        gchar* text = gtk_clipboard_wait_for_text(clipboard());
        // Null when the clipboard holds no text; otherwise the string is ours to release with
        // g_free.
        if (!text) return std::nullopt;
        std::string out = text;
        g_free(text);
        return out;
    };
    c.set_text = [sdl](const std::string& text) {
        if (!toolkit_ready()) return sdl.set_text(text);
        gtk_clipboard_set_text(clipboard(), text.c_str(), static_cast<gint>(text.size()));
    };
    c.set_objects = [sdl](const std::string& payload, const std::string& text) {
        if (!toolkit_ready()) {
            if (!text.empty()) sdl.set_text(text);
            return;
        }
        std::vector<GtkTargetEntry> targets{{const_cast<gchar*>(CLIPBOARD_OBJECTS_TARGET), 0, OBJECTS_TARGET}};
        // Text targets are offered only when there is text, so a copy of pictures alone does not
        // paste as an empty string elsewhere. The several names cover what different programs ask
        // for.
        if (!text.empty()) {
            for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"})
                targets.push_back({const_cast<gchar*>(t), 0, TEXT_TARGET});
        }
        auto* offer = new Offer{payload, text};
        // On success GTK frees the offer through let_go; on failure it ignores the callbacks, so
        // the offer is deleted here.
        if (!gtk_clipboard_set_with_data(clipboard(), targets.data(), static_cast<guint>(targets.size()), give, let_go,
                                         offer))
            delete offer;
    };
    c.get_objects = []() -> std::optional<std::string> {
        if (!toolkit_ready()) return std::nullopt;
        GtkSelectionData* data =
            gtk_clipboard_wait_for_contents(clipboard(), gdk_atom_intern_static_string(CLIPBOARD_OBJECTS_TARGET));
        if (!data) return std::nullopt;
        gint size = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data, &size);
        std::optional<std::string> out;
        // The length can be negative on failure, hence the test before the cast to an unsigned
        // size.
        if (bytes && size > 0) out = std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
        gtk_selection_data_free(data);
        return out;
    };
    return c;
}

#endif

// ImGui keeps only the address of `route`, and both callbacks find their way back through it.
void route_imgui_clipboard(ClipboardRoute& route) {
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    io.Platform_ClipboardUserData = &route;
    io.Platform_GetClipboardTextFn = [](ImGuiContext* ctx) -> const char* {
        auto* r = static_cast<ClipboardRoute*>(ImGui::GetPlatformIO().Platform_ClipboardUserData);
        (void)ctx;
        std::optional<std::string> text = r->clip.get_text ? r->clip.get_text() : std::nullopt;
        // ImGui gets a bare pointer, so the text is stored in the route, where it stays valid
        // until the next read. No text reads as an empty string.
        r->last = text.value_or("");
        return r->last.c_str();
    };
    io.Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) {
        auto* r = static_cast<ClipboardRoute*>(ImGui::GetPlatformIO().Platform_ClipboardUserData);
        if (r->clip.set_text) r->clip.set_text(text ? text : "");
    };
}

}  // namespace hm
