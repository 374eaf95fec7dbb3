/*
 * Turns a filter into a blocking native dialog and hands back the chosen path, or nothing. The
 * preprocessor picks one of two builds, each with its own run() and native_file_dialogs(), so a
 * change to the behaviour usually belongs in both. The two callbacks share run(), which saves when
 * given a proposed name and opens when given null. The GTK branch feeds filter_patterns() to its
 * chooser; the Windows branch builds one spec string from the plain extensions.
 */
#include "app/file_dialogs.h"

#include "base/ascii.h"

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>

#include "platform/wide.h"
#else
#include <gtk/gtk.h>
#endif

namespace hm {

std::vector<std::string> filter_patterns(const FileFilter& filter) {
    std::vector<std::string> out;
    for (const std::string& ext : filter.extensions) {
        std::string p = "*.";
        for (char c : ext) {
            // Digits and other bytes stay outside brackets: "mp3" becomes "*.[mM][pP]3".
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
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
    std::wstring spec = widen(f.name);
    spec.push_back(L'\0');
    for (std::size_t i = 0; i < f.extensions.size(); ++i) {
        if (i) spec += L";";
        spec += L"*." + widen(f.extensions[i]);
    }
    // The first null ends the pattern list, the second ends the whole filter; without it the
    // dialog would read on past the string.
    spec.push_back(L'\0');
    spec.push_back(L'\0');
    return spec;
}

std::optional<std::filesystem::path> run(const FileFilter& f, const std::string* proposed) {
    const std::wstring spec = filter_spec(f);
    // Zero-filled, so without a proposed name the dialog starts with an empty file field.
    std::wstring buf(32768, L'\0');
    if (proposed) {
        std::wstring name = widen(*proposed);
        std::copy(name.begin(), name.end(), buf.begin());
    }
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
    ofn.lpstrFilter = spec.c_str();
    ofn.lpstrFile = buf.data();
    ofn.nMaxFile = static_cast<DWORD>(buf.size());
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    BOOL ok;
    if (proposed) {
        ofn.Flags |= OFN_OVERWRITEPROMPT;
        ok = GetSaveFileNameW(&ofn);
    } else {
        ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        ok = GetOpenFileNameW(&ofn);
    }
    // Cancelling and a dialog error both come back as no path.
    if (!ok) return std::nullopt;
    // Taken through c_str() to stop at the first null; the string itself is still 32768 characters
    // long.
    return std::filesystem::path(buf.c_str());
}

}  // namespace

FileDialogs native_file_dialogs() {
    FileDialogs d;
    d.open = [](const FileFilter& f) { return run(f, nullptr); };
    d.save = [](const FileFilter& f, const std::string& proposed) { return run(f, &proposed); };
    return d;
}

#else

namespace {

bool gtk_ready() {
    // Initialised on the first dialog only; a failure is remembered, and later calls return no
    // path without trying again.
    static const bool ok = gtk_init_check(nullptr, nullptr);
    return ok;
}

// Lets GTK finish closing the dialog before the frame goes on.
void drain_events() {
    while (gtk_events_pending()) gtk_main_iteration();
}

std::optional<std::filesystem::path> run(const FileFilter& f, const std::string* proposed) {
    if (!gtk_ready()) return std::nullopt;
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
        gtk_file_chooser_set_current_name(fc, proposed->c_str());
    }
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // An accepted choice without a local file name gives null and counts as no path. The
        // string is ours to free.
        if (char* name = gtk_file_chooser_get_filename(fc)) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    // Released before the events are drained, on accept and cancel alike.
    g_object_unref(chooser);
    drain_events();
    return chosen;
}

}  // namespace

FileDialogs native_file_dialogs() {
    FileDialogs d;
    d.open = [](const FileFilter& f) { return run(f, nullptr); };
    // The pointer to `proposed` is used only during the modal call, so the reference outlives it.
    d.save = [](const FileFilter& f, const std::string& proposed) { return run(f, &proposed); };
    return d;
}

#endif

}  // namespace hm
