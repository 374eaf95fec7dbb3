#include "cli/commands.h"

#include <cstdio>

namespace hm::cli {
int cmd_open_pdf(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
int cmd_render(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
}  // namespace hm::cli
