// Build options of our Dear ImGui, seen by the library and by every file that
// includes imgui.h (hm_imgui passes it as IMGUI_USER_CONFIG).
#pragma once

// Characters above U+FFFF (𠮷, pictographs) need 32-bit ImWchar.
#define IMGUI_USE_WCHAR32
// FreeType hinting matches the rest of the program's text.
#define IMGUI_ENABLE_FREETYPE
// Item hooks for the headless UI tests (src/app/ui_probe.h); they cost nothing
// until a context turns them on.
#define IMGUI_ENABLE_TEST_ENGINE
