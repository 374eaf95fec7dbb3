/*
 * Backs both callbacks with SDL's text clipboard; reading copies the text into a string before
 * SDL_free, since SDL hands its buffer to the caller.
 */
#include <SDL.h>

#include "app/clipboard.h"

namespace hm {

SystemClipboard sdl_clipboard() {
    SystemClipboard c;
    c.get_text = []() -> std::optional<std::string> {
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* text = SDL_GetClipboardText();
        if (!text) return std::nullopt;
        std::string out = text;
        SDL_free(text);
        return out;
    };
    c.set_text = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
    return c;
}

}  // namespace hm
