#include "cli/commands.h"

#include <cstdio>

namespace hm::cli {
int cmd_fonts(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
int cmd_layout(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
}  // namespace hm::cli
