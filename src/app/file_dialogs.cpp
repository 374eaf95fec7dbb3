/*
 * Fills the FileDialogs callbacks with the platform's own dialogs, Windows common dialogs or GTK's
 * native chooser, selected at compile time. Each open or save call blocks until the dialog is
 * answered, then drops the input that queued up for the main window, and returns a path or
 * nothing. On the GTK side the toolkit starts on first use through toolkit_ready; from then on
 * pump_toolkit has to run regularly, because GTK's events are not handled by SDL's loop. The
 * chooser there runs in a loop of its own that also watches for requests to end the program.
 */
#include "app/file_dialogs.h"

#include <SDL.h>

#include "app/commands.h"
#include "base/ascii.h"
#include "platform/termination.h"

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>

#include "platform/wide.h"
#else
#include <gtk/gtk.h>
#endif

namespace hm {

void drop_queued_window_input() {
    // Fetches what the system still holds first; otherwise input from the dialog's time would
    // enter the queue after it was emptied.
    SDL_PumpEvents();
    SDL_Event events[64];
    int n = 0;
    // Removes up to 64 events a round until none are left or SDL reports an error: 150 events go
    // as 64, 64 and 22. Quit and window events have type numbers below this range, clipboard and
    // drop events above it, so they stay queued.
    while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_KEYDOWN, SDL_MULTIGESTURE)) > 0) {
        // An extended text editing event carries a string that its receiver must free; dropping
        // the event alone would leak it.
        for (int i = 0; i < n; ++i)
            if (events[i].type == SDL_TEXTEDITING_EXT) SDL_free(events[i].editExt.text);
    }
}

std::vector<std::string> filter_patterns(const FileFilter& filter) {
    std::vector<std::string> out;
    for (const std::string& ext : filter.extensions) {
        std::string p = "*.";
        for (char c : ext) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            // Characters that are not ASCII letters go in unchanged, so "mp3" becomes
            // "*.[mM][pP]3".
            if (!letter) {
                p += c;
                continue;
            }
            const char lower = ascii_lower(c);
            p += '[';
            p += lower;
            p += static_cast<char>(lower - 'a' + 'A');
            p += ']';
        }
        out.push_back(p);
    }
    return out;
}

#ifdef _WIN32

namespace {

// "name\0*.png;*.jpg\0\0"
std::wstring filter_spec(const FileFilter& f) {
    // The separators are added with push_back because appending L"\0" as a string would add
    // nothing.
    std::wstring spec = widen(f.name);
    spec.push_back(L'\0');
    for (std::size_t i = 0; i < f.extensions.size(); ++i) {
        if (i) spec += L";";
        spec += L"*." + widen(f.extensions[i]);
    }
    // The first NUL ends the pattern list, the second ends the whole filter.
    spec.push_back(L'\0');
    spec.push_back(L'\0');
    return spec;
}

// A null `proposed` means the open dialog; otherwise it is the save dialog with that name filled
// in.
std::optional<std::filesystem::path> run(const FileFilter& f, const std::string* proposed,
                                         const std::filesystem::path* folder = nullptr) {
    // Like `initial`, `buf` and `def_ext`, this must live until the dialog returns, since `ofn`
    // only holds pointers to their characters.
    const std::wstring spec = filter_spec(f);
    const std::wstring initial = folder ? folder->wstring() : std::wstring();
    // Used both ways: the proposed name goes in and the full path comes out. The zero fill
    // terminates the name, and leaves it empty for an open dialog. The size leaves room for paths
    // far longer than MAX_PATH.
    std::wstring buf(32768, L'\0');
    if (proposed) {
        std::wstring name = widen(*proposed);
        std::copy(name.begin(), name.end(), buf.begin());
    }
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The owner window is disabled while the dialog is open, which makes it modal.
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = spec.c_str();
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = static_cast<DWORD>(buf.size());
    if (folder) ofn.lpstrInitialDir = initial.c_str();
    // A typed name without an extension gets the type's (and the overwrite
    // question then asks about the name that is written); no read-only box,
    // which nothing here would honour.
    const std::wstring def_ext = f.extensions.empty() ? std::wstring() : widen(f.extensions.front());
    if (!def_ext.empty()) ofn.lpstrDefExt = def_ext.c_str();
    // OFN_NOCHANGEDIR keeps browsing in the dialog from changing the process's working directory,
    // on which relative paths depend.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    BOOL ok;
    if (proposed) {
        ofn.Flags |= OFN_OVERWRITEPROMPT;
        ok = GetSaveFileNameW(&ofn);
    } else {
        ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        ok = GetOpenFileNameW(&ofn);
    }
    // Cancelling and a failed dialog both end here and look the same to the caller.
    if (!ok) return std::nullopt;
    // Built from c_str() so the path ends at the first NUL instead of taking in the whole buffer.
    return std::filesystem::path(buf.c_str());
}

}  // namespace

FileDialogs native_file_dialogs() {
    FileDialogs d;
    d.open = [](const FileFilter& f) {
        auto chosen = run(f, nullptr);
        drop_queued_window_input();
        return chosen;
    };
    d.save = [](const FileFilter& f, const std::string& proposed) {
        auto chosen = run(f, &proposed);
        drop_queued_window_input();
        return chosen;
    };
    d.save_in = [](const FileFilter& f, const std::string& proposed, const std::filesystem::path& folder) {
        auto chosen = run(f, &proposed, &folder);
        drop_queued_window_input();
        return chosen;
    };
    d.print = [](const std::string& title, std::size_t pages) {
        auto chosen = ask_print_choice(title, pages);
        drop_queued_window_input();
        return chosen;
    };
    return d;
}

bool toolkit_ready() { return true; }
void pump_toolkit() {}
// The list lives in this program's own state folder only.
void add_to_desktop_recent(const std::filesystem::path&) {}

#else

namespace {

// GTK is process-wide by nature; started at the first dialog or clipboard use,
// not at start, which it would slow down.
bool& toolkit_started() {
    // Shared by toolkit_ready, which sets it, and pump_toolkit, which only reads it and so never
    // starts GTK itself.
    static bool started = false;
    return started;
}

}  // namespace

bool toolkit_ready() {
    // The static initialiser runs once and sets the shared flag along with the result. A failed
    // start is remembered and not tried again.
    static const bool ok = toolkit_started() = gtk_init_check(nullptr, nullptr);
    return ok;
}

void pump_toolkit() {
    if (!toolkit_started()) return;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void add_to_desktop_recent(const std::filesystem::path& path) {
    if (!toolkit_ready()) return;
    // Gives null for a path that is not absolute or cannot be converted; nothing is added then.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return;
    // The manager writes its list from GTK's loop, which pump_toolkit runs.
    gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
    g_free(uri);
}

namespace {

// Lets GTK finish closing the dialog before the frame goes on.
void drain_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// SIGTERM, SDL's quit, or the main window's close button: the event stays
// queued for the main loop, which ends the program.
bool asked_to_end(int signals_before) {
    // Compared with the count taken when the dialog opened, so only a request made since then
    // closes it.
    if (termination_requests() != signals_before) return true;
    // The main loop stands still during the dialog, so SDL's events have to be gathered here for
    // the peeks below to see them.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    SDL_Event events[64];
    const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
}

// Filled by on_response while run_modal iterates GTK's loop. `given` tells a real answer from the
// default, which reads as cancelled.
struct Answer {
    bool given = false;
    gint response = GTK_RESPONSE_CANCEL;
};

void on_response(GtkNativeDialog*, gint response, gpointer user) {
    auto* a = static_cast<Answer*>(user);
    a->given = true;
    a->response = response;
}

// gtk_native_dialog_run's own loop, but one that looks up every 10 ms
// whether the program should end.
gint run_modal(GtkFileChooserNative* chooser) {
    Answer answer;
    const int signals = termination_requests();
    // The handler writes to the local `answer`, so it must be disconnected before this function
    // returns.
    const gulong handler = g_signal_connect(chooser, "response", G_CALLBACK(on_response), &answer);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    while (!answer.given) {
        if (asked_to_end(signals)) {
            gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser));
            break;
        }
        // Does not block, so the check above gets its turn. It sleeps only when GTK had nothing to
        // do, so a burst of events is handled without delay.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10'000);
    }
    g_signal_handler_disconnect(chooser, handler);
    return answer.given ? answer.response : GTK_RESPONSE_CANCEL;
}

// As on Windows, a null `proposed` means open. `folder` only has an effect when saving. Without a
// display there is no dialog and the answer is the same as for a cancelled one.
std::optional<std::filesystem::path> run(const FileFilter& f, const std::string* proposed,
                                         const std::filesystem::path* folder = nullptr) {
    if (!toolkit_ready()) return std::nullopt;
    const bool save = proposed != nullptr;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        save ? "名前を付けて保存" : "開く", nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        save ? "保存(_S)" : "開く(_O)", "キャンセル(_C)");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& p : filter_patterns(f)) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(fc, filter);  // the chooser takes the reference
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
        if (folder) gtk_file_chooser_set_current_folder(fc, folder->c_str());
        gtk_file_chooser_set_current_name(fc, proposed->c_str());
    }
    std::optional<std::filesystem::path> chosen;
    if (run_modal(chooser) == GTK_RESPONSE_ACCEPT) {
        // The name is null when the choice has no local path; the result then stays empty.
        if (char* name = gtk_file_chooser_get_filename(fc)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    // Releases the reference from gtk_file_chooser_native_new. The order after it matters: GTK
    // first finishes closing the dialog, then the input that reached the main window up to that
    // moment is dropped.
    g_object_unref(chooser);
    drain_events();
    drop_queued_window_input();
    return chosen;
}

}  // namespace

FileDialogs native_file_dialogs() {
    FileDialogs d;
    // No separate dropping of queued input is needed in these callbacks, since run does it before
    // returning.
    d.open = [](const FileFilter& f) { return run(f, nullptr); };
    d.save = [](const FileFilter& f, const std::string& proposed) { return run(f, &proposed); };
    d.save_in = [](const FileFilter& f, const std::string& proposed, const std::filesystem::path& folder) {
        return run(f, &proposed, &folder);
    };
    d.print = ask_print_choice;
    return d;
}

#endif

}  // namespace hm
