// What could run when an exported PDF is opened: scripts, program launches,
// embedded files. A PDF written over is the user's page with our drawing on
// it; nothing of the base file that acts on its own goes with it.
#pragma once

#include <string>
#include <vector>

#include <qpdf/QPDF.hh>

namespace hm {

// What an export removed, for the status line. Labels in the order first met.
struct ExportNotes {
    std::vector<std::string> removed;
};

enum class StripFor {
    Plain,  // the write-over export: web links, forms and annotations stay
    Print,  // PDF/X also allows no form and no annotation
};

// Removes from the loaded file: /OpenAction and /AA actions that run
// JavaScript or open programs or files (also further down an action's
// /Next chain), the same actions of links, outline items and form fields,
// the /JavaScript and /EmbeddedFiles name trees, file attachment
// annotations and XFA forms; for print also /AcroForm and every page's
// annotations. Adds a label for each kind removed to `notes`.
void strip_active_content(QPDF& pdf, StripFor mode, ExportNotes& notes);

// "スクリプトを含むため、次の要素を取り除きました: …", or empty when nothing was.
std::string removed_message(const ExportNotes& notes);

}  // namespace hm
