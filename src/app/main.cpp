// hanamori-layout: the editor window. SDL2 gives the window, input and the
// input method; Dear ImGui on OpenGL 3 draws it; the per-frame update does
// the rest.
#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl2.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "app/clipboard.h"
#include "app/font_list.h"
#include "base/paths.h"
#include "app/commands.h"
#include "app/composition.h"
#include "app/ui_probe.h"
#include "app/file_dialogs.h"
#include "app/key_taps.h"
#include "app/frame.h"
#include "app/start_failure.h"
#include "app/ui_scale.h"
#include "app/ui_fonts.h"
#include "app/thumbnails.h"
#include "app/wake.h"
#include "canvas/canvas.h"
#include "fonts/fonts.h"
#include "picture/picture.h"
#include "platform/temp_dir.h"
#include "platform/termination.h"
#include "recovery/session.h"

namespace hm {
extern const std::uint8_t APP_ICON_PNG[];
extern const std::size_t APP_ICON_PNG_SIZE;
}  // namespace hm

namespace {

using namespace hm;

// For end-to-end tests: HM_PROBE_FILE names a file that gets the items of
// the last frame, one "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1" line each.
void write_probe(const char* path) {
    std::string out;
    for (const ui_probe::Item& i : ui_probe::items()) {
        char nums[128];
        std::snprintf(nums, sizeof nums, "\t%.0f\t%.0f\t%.0f\t%.0f\t%d\n", i.min.x, i.min.y, i.max.x, i.max.y,
                      i.status_flags);
        out += i.label + nums;
    }
    const std::string tmp = std::string(path) + ".tmp";
    if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), path);
    }
}

// The embedded icon; the window simply gets none when it cannot be decoded.
void set_icon(SDL_Window* window) {
    auto icon = decode_picture(ByteSpan(APP_ICON_PNG, APP_ICON_PNG_SIZE));
    if (!icon) return;
    auto* px = const_cast<std::uint8_t*>(icon->rgba().data());
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, icon->width, icon->height, 32, icon->width * 4,
                                                            SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
}

constexpr const char* USAGE =
    "usage: hanamori-layout [FILE]\n"
    "       hanamori-layout --help | --version\n"
    "\n"
    "Hanamori Layout: a page-layout editor for flyers, POP cards and business cards.\n"
    "FILE, when given, is opened at start by its extension:\n"
    "  .hmly  a Hanamori Layout package\n"
    "  .pdf   a PDF, opened as fixed pages to write over\n"
    "  .pub   a Publisher file, imported\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             take the next argument as FILE even when it starts with '-'\n";

struct Window {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    UiFonts fonts;
    ImGuiStyle base_style;  // at 96 DPI; scaled for the display it stands on
    float scale = 1.0f;
};

// The interface scaled for the display the window stands on (again when it
// moves to another one); a larger first size where the screen has room.
void follow_display_scale(Window& w, bool first) {
    const float scale = ui_scale_for(density_facts(w.window));
    if (!first && scale == w.scale) return;
    w.scale = scale;
    apply_ui_scale(w.base_style, scale);
    if (!first || scale == 1.0f) return;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(w.window)), &usable) != 0) return;
    const int width = std::min(static_cast<int>(1280 * scale), usable.w);
    const int height = std::min(static_cast<int>(800 * scale), usable.h);
    SDL_SetWindowSize(w.window, width, height);
    SDL_SetWindowPosition(w.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// SDL, the window with its OpenGL context, and ImGui with the interface
// fonts; nothing when the window cannot be had (said on standard error).
std::optional<Window> init_window(std::future<PreparedUiFonts>& ui_fonts, MappedUiFontFiles& mapped_fonts) {
    SDL_SetHint(SDL_HINT_APP_NAME, "Hanamori Layout");
    // The window class names the desktop entry: on X11 through its
    // StartupWMClass, on Wayland as the entry's own id.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", "hanamori-layout", 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", HM_APP_ID, 0);
    // The input method draws its own preedit and candidates where it can.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // The whole composition, its cursor and segment, not pieces of 31 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // SIGTERM is ours (platform/termination.h): it must also reach a file
    // dialog's loop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        report_start_failure(std::string("ウィンドウを開けません: ") + SDL_GetError());
        return std::nullopt;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(window_title(AppState{}).c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, 1280, 800,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        report_start_failure(std::string("ウィンドウを開けません: ") + SDL_GetError());
        SDL_Quit();
        return std::nullopt;
    }
    SDL_SetWindowMinimumSize(window, 960, 600);
    set_icon(window);
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        report_start_failure(std::string("OpenGL 3.2 を使えません: ") + SDL_GetError());
        SDL_DestroyWindow(window);
        SDL_Quit();
        return std::nullopt;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);

    IMGUI_CHECKVERSION();
    use_mapped_ui_fonts(mapped_fonts);
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is kept between runs
    hold_quick_modifier_releases(ImGui::GetCurrentContext());
    apply_ui_style();
    const ImGuiStyle base_style = ImGui::GetStyle();
    const UiFonts fonts = install_ui_fonts(ui_fonts.get());
    ImGui_ImplSDL2_InitForOpenGL(window, gl);
    ImGui_ImplOpenGL3_Init("#version 150");

    Window w{window, gl, fonts, base_style, 1.0f};
    follow_display_scale(w, true);
    return w;
}

// Keys that repeat while held (everything but the modifiers), or a button.
bool input_held() {
    if (ImGui::IsAnyMouseDown()) return true;
    for (int k = ImGuiKey_NamedKey_BEGIN; k < ImGuiKey_GamepadStart; ++k) {
        if (k >= ImGuiKey_LeftCtrl && k <= ImGuiKey_RightSuper) continue;
        if (ImGui::IsKeyDown(static_cast<ImGuiKey>(k))) return true;
    }
    return false;
}

// Jobs the recovery copy's worker has ended, and whether one is under way.
struct RecoveryProgress {
    std::uint64_t ended = 0;
    bool running = false;
};

RecoveryProgress recovery_progress(const RecoverySession& s) {
    if (!s.writer) return {};
    const RecoveryWriterStats st = s.writer->stats();
    return {st.written + st.replaced + st.removed + st.failed, st.submitted > st.written + st.replaced + st.failed};
}

// The first frame shown is the finished window: the panels have their sizes
// (auto-sized windows take a frame), the page is fitted and the canvas has
// what it draws with. A canvas still waiting after a second is shown as it is.
bool window_complete(const AppState& state, int frames, WakeClock::duration since_start) {
    if (since_start > std::chrono::seconds(1)) return true;
    return frames >= 2 && state.canvas.fit == FitRequest::None && !canvas_busy(state.canvas);
}

// Frames until the close is confirmed (or the first complete one, for the
// start-up benchmark). Nothing is drawn while nothing changes (see wake.h).
// The longest sleep while signals and the clipboard are looked at.
constexpr int kOutsideWaitMs = 100;
void run_loop(AppState& state, Window& w, const char* probe_file, bool exit_after_first_frame) {
    SDL_Window* window = w.window;
    const UiFonts& fonts = w.fonts;
    ImGuiIO& io = ImGui::GetIO();
    std::string shown_title = window_title(state);
    const auto started = WakeClock::now();
    WakeFacts facts;
    facts.last_frame = facts.last_input = started;
    facts.frames_owed = 1;
    std::uint64_t recovery_ended = recovery_progress(state.recovery).ended;
    int frames = 0;
    bool presented = false;
    int signals_seen = termination_requests();
    bool running = true;
    while (running) {
        facts.now = WakeClock::now();
        facts.input_pending = input_held() || !ImGui::GetCurrentContext()->InputEventsQueue.empty();
        const bool was_busy = facts.busy;
        facts.busy = busy(state) || canvas_busy(state.canvas) || (state.thumbnails && state.thumbnails->busy()) ||
                     !presented || (state.font_previews && font_previews_pending(*state.font_previews));
        if (was_busy && !facts.busy) facts.busy_ended = true;
        facts.caret = io.WantTextInput && io.ConfigInputTextCursorBlink;
        const RecoveryProgress recovery = recovery_progress(state.recovery);
        facts.recovery_done = recovery.ended != recovery_ended;
        facts.recovery_running = recovery.running;
        facts.recovery_due = snapshot_due_at(state.recovery.schedule);
        const WakePlan plan = plan_wake(facts);
        SDL_Event event;
        // A signal and a request for our clipboard from another program come
        // outside SDL's queue: the sleep is cut short to look at them.
        const bool woken =
            plan.draw ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, std::min(plan.wait_ms, kOutsideWaitMs));
        if (woken) {
            facts.last_input = WakeClock::now();
            do {
                // A pointer move gets one frame; anything else a few.
                facts.frames_owed = std::max(facts.frames_owed, frames_for_event(event.type));
                const auto now = std::chrono::steady_clock::now();
                // The input method's own commit of a composition the window
                // already committed or cancelled is not typed again.
                if (event.type == SDL_TEXTINPUT && input_method_committed(state.ime, event.text.text, now)) continue;
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_QUIT) request_close(state);
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                    event.window.windowID == SDL_GetWindowID(window))
                    request_close(state);
                if (event.type == SDL_DROPFILE && event.drop.file) {
                    // Where the pointer is now: the drop itself says no place.
                    int gx = 0, gy = 0, wx = 0, wy = 0;
                    SDL_GetGlobalMouseState(&gx, &gy);
                    SDL_GetWindowPosition(window, &wx, &wy);
                    state.dropped_files.emplace_back(path_from_utf8(event.drop.file),
                                                     Vec2{static_cast<float>(gx - wx), static_cast<float>(gy - wy)});
                }
                if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
                if (event.type == SDL_TEXTEDITING)
                    input_method_editing(state.ime, event.edit.text, event.edit.start, event.edit.length);
                if (event.type == SDL_TEXTEDITING_EXT) {
                    input_method_editing(state.ime, event.editExt.text ? event.editExt.text : "", event.editExt.start,
                                         event.editExt.length);
                    SDL_free(event.editExt.text);
                }
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
                    follow_display_scale(w, false);
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                    commit_on_focus_lost(state.ime, now);
            } while (SDL_PollEvent(&event));
        }
        // SIGTERM is a close request, as the close button is; a second one
        // while asking ends at once, the unsaved work kept as a recovery copy.
        if (const int n = termination_requests(); n != signals_seen) {
            signals_seen = n;
            if (state.close == CloseRequest::None) request_close(state);
            else state.close = CloseRequest::Confirmed;
            facts.frames_owed = std::max(facts.frames_owed, kSettleFrames);
        }
        pump_toolkit();
        if (state.close == CloseRequest::Confirmed) break;
        if (!woken && !plan.draw && facts.frames_owed == 0) continue;  // the wait ended: look at the facts again

        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        // While the window has focus the backend takes the pointer from SDL's
        // global state, which lags behind the pointer events where the system
        // reports no raw motion (virtual and remote displays); the window's
        // own pointer state follows the events, so it has the last word.
        if (SDL_GetMouseFocus() == window) {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            io.AddMousePosEvent(static_cast<float>(mx), static_cast<float>(my));
        }
        ImGui::NewFrame();
        update_frame(state, fonts);
        if (std::exchange(state.ime.reset_wanted, false)) {
            SDL_StopTextInput();
            SDL_StartTextInput();
        }
        recovery_tick(state);
        // Text edited on the canvas draws its composition inline.
        if (!editing(state.canvas.edit)) draw_composition(state.ime.composition, state.text_field);
        ImGui::Render();
        ++frames;
        facts.last_frame = WakeClock::now();
        facts.frames_owed = std::max(0, facts.frames_owed - 1);
        // What ended work made settles like what input made.
        if (facts.busy_ended) facts.frames_owed = std::max(facts.frames_owed, kSettleFrames - 1);
        facts.busy_ended = false;
        recovery_ended = recovery.ended;
        // Frames before the window is complete are laid out, never shown.
        if (!presented && !window_complete(state, frames, facts.last_frame - started)) continue;
        presented = true;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window);
        if (probe_file) write_probe(probe_file);
        if (exit_after_first_frame) {
            glFinish();
            break;
        }

        tell_desktop_owed(state.recent);
        if (std::string title = window_title(state); title != shown_title) {
            SDL_SetWindowTitle(window, title.c_str());
            shown_title = title;
        }
        if (state.close == CloseRequest::Confirmed) running = false;
    }
}

// Windows takes a process's windows down with it. Destroying the window
// first makes Wine wait 2 s for a window manager to withdraw it, when there
// is none (a virtual display), so there it is left to the process's end.
void close_window(SDL_Window* window) {
#ifdef _WIN32
    (void)window;
#else
    SDL_DestroyWindow(window);
    SDL_Quit();
#endif
}

// Background work that is left to the exit, the recovery copy, then the
// window and the toolkits.
void shut_down(AppState& state, const Window& w, const char* probe_file) {
    SDL_Window* window = w.window;
    SDL_GLContext gl = w.gl;
    // Reading or converting a file, page renders and picture decodes are
    // dropped: they may take minutes and nothing of them is kept. A save or
    // export finishes.
    bool abandoned = canvas_busy(state.canvas);
    if (state.task && state.task->cancel_at_close) {
        // Its future would wait in its destructor: it is left to the exit.
        new BackgroundTask(std::move(*state.task));
        state.task.reset();
        abandoned = true;
    }
    finish_task(state);
    recovery_end(state.recovery, state.changed, state.document, state.current_path);
    if (abandoned) {
        // The worker threads are not joined: the process ends under them.
        SDL_GL_DeleteContext(gl);
        close_window(window);
        remove_live_temp_folders();  // an import's working folder goes too
        std::fflush(nullptr);
        std::_Exit(0);
    }

    if (probe_file) ui_probe::detach(ImGui::GetCurrentContext());
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_GL_DeleteContext(gl);
    close_window(window);
#ifdef _WIN32
    // Everything of the user's is written. The runtime's own exit would now
    // destroy statics that worker threads may still be leaving (under Wine a
    // crash dialog, now and then, after a quick close).
    std::fflush(nullptr);
    std::_Exit(0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // These answer before any window or display is needed.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (first == "--version") {
        std::printf("hanamori-layout %s\n", HM_VERSION);
        return 0;
    }
    // At most one meaningful argument: the file to open; further ones are ignored.
    std::optional<std::filesystem::path> startup;
    if (first == "--") {
        if (argc > 2) startup = path_from_utf8(argv[2]);
    } else if (argc > 1) {
        startup = path_from_utf8(argv[1]);
    }

    // The font registry's first scan, and reading the interface fonts, run
    // beside the window's start.
    start_font_registry_scan();
    std::future<PreparedUiFonts> ui_fonts = std::async(std::launch::async, [] { return prepare_ui_fonts(ui_font_files()); });

    // The interface faces' mappings, which the atlas reads until it is gone.
    MappedUiFontFiles mapped_fonts;
    std::optional<Window> w = init_window(ui_fonts, mapped_fonts);
    if (!w) return 1;

    const char* probe_file = std::getenv("HM_PROBE_FILE");
    // For the start-up benchmark: end once the first frame is on screen.
    const bool exit_after_first_frame = std::getenv("HM_EXIT_AFTER_FIRST_FRAME") != nullptr;
    if (probe_file) ui_probe::attach(ImGui::GetCurrentContext());

    watch_termination_signals();
    AppState state;
    state.font_scan_started = true;
    state.dialogs = native_file_dialogs();
    if (Result<std::filesystem::path> recent = recent_list_file()) state.recent.file = *recent;
    if (Result<std::filesystem::path> mine = user_templates_folder()) state.user_templates.folder = *mine;
    state.recent.tell_desktop = add_to_desktop_recent;
    load_recent(state.recent);
    ClipboardRoute clipboard{window_clipboard(), {}};
    state.system_clipboard = clipboard.clip;
    route_imgui_clipboard(clipboard);
    state.recovery = start_recovery_session();
    commit_compositions_before_presses(ImGui::GetCurrentContext(), state);
    offer_recovery_copies(state);
    // The file opens first; copies on offer stand over it as a modal window.
    if (startup) open_startup_file(state, *startup);

    run_loop(state, *w, probe_file, exit_after_first_frame);
    shut_down(state, *w, probe_file);
    return 0;
}
