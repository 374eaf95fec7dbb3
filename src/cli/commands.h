// Subcommands of hanamori-cli. Each takes the arguments after its name and
// returns the process exit code: 0 success, 1 failure, 2 usage error.
#pragma once

#include <string>
#include <vector>

#include "model/document.h"
#include "base/error.h"

namespace hm::cli {

using Args = std::vector<std::string>;

int cmd_template(const Args& args);   // template N OUT.hmly|OUT.pdf
int cmd_check(const Args& args);      // check [--print] FILE.hmly
int cmd_json(const Args& args);       // json FILE.hmly
int cmd_pictures(const Args& args);   // pictures OUT.hmly PICTURE...
int cmd_fonts(const Args& args);      // fonts
int cmd_layout(const Args& args);     // layout FILE.hmly
int cmd_export(const Args& args);     // export IN.hmly OUT.pdf [--print]
int cmd_open_pdf(const Args& args);   // open-pdf IN.pdf OUT.hmly
int cmd_render(const Args& args);     // render IN.pdf PAGE SCALE OUT.png
int cmd_import_pub(const Args& args); // import-pub [--direct|--editable] IN.pub OUT.hmly
int cmd_recover(const Args& args);    // recover --list | recover FILE OUT.hmly
int cmd_merge(const Args& args);      // merge IN.hmly DATA.csv OUT.pdf [sheet options]
int cmd_print(const Args& args);      // print IN.hmly [--printer NAME] [--copies N] [--pages A-B]
// export to PNG/JPEG or onto sheets; -1 when the arguments are a plain export.
int cmd_export_more(const Args& args);

// Prints "usage: hanamori-cli <line>" to stderr and returns 2.
int usage(const char* line);

// Prints "<what>: <text>" (just <text> when `what` is empty) to stderr, the
// way the status bar words a failure, and returns 1.
int fail(const char* what, const std::string& text);

// load_package, reporting a failure as the open command would.
Result<Document> open_package(const std::string& path);

}  // namespace hm::cli
