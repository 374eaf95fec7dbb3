#include "app/start_failure.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide.h"
#else
#include <gtk/gtk.h>
#endif

namespace hm {

namespace {
constexpr const char* TITLE = "Hanamori Layout";
}

void report_start_failure(const std::string& message) {
    std::fprintf(stderr, "hanamori-layout: %s\n", message.c_str());
    // Tests and scripts that start the window without anyone to answer.
    if (std::getenv("HM_NO_START_DIALOG")) return;
#ifdef _WIN32
    MessageBoxW(nullptr, widen(message).c_str(), widen(TITLE).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#else
    if (!gtk_init_check(nullptr, nullptr)) return;  // no display: the log line is all there is
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          message.c_str());
    gtk_window_set_title(GTK_WINDOW(d), TITLE);
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    while (gtk_events_pending()) gtk_main_iteration();
#endif
}

}  // namespace hm
