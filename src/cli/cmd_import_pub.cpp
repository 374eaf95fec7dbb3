#include "cli/commands.h"

#include <cstdio>

namespace hm::cli {
int cmd_import_pub(const Args&) {
    std::fprintf(stderr, "not available yet\n");
    return 1;
}
}  // namespace hm::cli
