// The system's print dialog: the printer, copies and page range the user
// picks (GTK's on Linux, Windows's own there). The document goes to the
// printer as our own PDF, so the dialog only chooses.
#ifndef _WIN32

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "app/commands.h"

namespace hm {

std::optional<PrintChoice> ask_print_choice(const std::string& title, std::size_t pages) {
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
    GtkWidget* dialog = gtk_print_unix_dialog_new(title.empty() ? "印刷" : title.c_str(), nullptr);
    GtkPrintUnixDialog* pd = GTK_PRINT_UNIX_DIALOG(dialog);
    // We send a finished PDF: no scaling, collation or n-up of GTK's own.
    gtk_print_unix_dialog_set_manual_capabilities(pd, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_COPIES |
                                                                           GTK_PRINT_CAPABILITY_PAGE_SET));
    gtk_print_unix_dialog_set_embed_page_setup(pd, FALSE);
    std::optional<PrintChoice> choice;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        PrintChoice c;
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(pd)) c.printer = gtk_printer_get_name(printer);
        GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(pd);
        c.copies = std::max(1, gtk_print_settings_get_n_copies(settings));
        if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES) {
            gint n = 0;
            GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &n);
            // One range is printed: the first (GTK counts from 0).
            if (n > 0) {
                c.first_page = static_cast<std::uint32_t>(std::max(0, ranges[0].start) + 1);
                c.last_page = static_cast<std::uint32_t>(
                    std::min<gint>(std::max(ranges[0].end, ranges[0].start), gint(pages) - 1) + 1);
            }
            g_free(ranges);
        } else if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_CURRENT) {
            c.first_page = c.last_page = 1;
        }
        g_object_unref(settings);
        if (!c.printer.empty()) choice = c;
    }
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    return choice;
}

}  // namespace hm

#else

#include <windows.h>

#include "app/commands.h"
#include "printing/printing.h"

namespace hm {

std::optional<PrintChoice> ask_print_choice(const std::string& title, std::size_t pages) {
    auto r = ask_system_print(GetActiveWindow(), title, pages);
    if (!r) return std::nullopt;
    return PrintChoice{r->printer, r->copies, r->first_page, r->last_page, std::move(r->settings)};
}

}  // namespace hm

#endif
