#include "cli/commands.h"

#include <cstdio>

namespace hm::cli {
int cmd_check(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
int cmd_json(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
}  // namespace hm::cli
