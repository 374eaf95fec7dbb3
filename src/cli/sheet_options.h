// The sheet options shared by export, merge and print:
//   --sheet [LAYOUT|PRESET]  --no-sheet  --start N  --marks
//   --offset X,Y (mm)      --scale PERCENT        --calibration
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"

namespace hm::cli {

struct SheetChoice {
    std::optional<SheetLayout> sheet;  // none: plain pages
    bool calibration = false;
};

// Takes the sheet options out of `args` (the rest stay, in order), starting
// from the document's stored sheet. Fails with the message to print.
Result<SheetChoice> take_sheet_options(Args& args, const std::optional<SheetLayout>& stored);

// True when `args` hold any sheet option.
bool has_sheet_option(const Args& args);

// Reads a whole decimal number; false on anything else.
bool parse_int_arg(const std::string& s, int& v);

}  // namespace hm::cli
