// The characters of a laid-out line as UTF-8, to compare lines with text.
#pragma once

#include <string>

#include "layout/layout.h"
#include "base/utf8.h"

namespace hm::test {

inline std::string line_text(const LayoutLine& line) {
    std::string s;
    for (const auto& run : line.runs)
        for (const auto& g : run.glyphs) append_utf8(s, g.ch);
    return s;
}

}  // namespace hm::test
