// The template picker's gallery: a picture of every template, built-in ones
// grouped ("チラシ", "POP", "名刺", "お知らせ") and the user's own under
// "マイテンプレート". The pictures are drawn once on the thumbnails' worker
// and kept for the session.
#pragma once

#include <imgui.h>

#include "app/state.h"
#include "app/thumbnails.h"
#include "app/ui_fonts.h"

namespace hm {

// The state's thumbnails, made on first use.
Thumbnails& thumbnails(AppState& state);

// A picture at the cursor, fitted and centred in a box of `size` on white
// paper with a thin border; a grey box while there is none yet.
void draw_thumbnail(GpuTexture* texture, ImVec2 size, bool greyed = false);
// The same painted at `at` over what is there, adding no item.
void paint_thumbnail(GpuTexture* texture, ImVec2 at, ImVec2 size, bool greyed = false);

// The gallery's contents in a scrolling region `width` wide and at most
// `height` high.
void template_gallery(AppState& state, const UiFonts& fonts, float width, float height);

}  // namespace hm
