/*
 * Both entry points return an error at once without looking at the path.
 */
#include "pub_import/pub_import.h"

namespace hm {
Result<ImportResult> import_publisher(const std::filesystem::path&) { return make_error("not available yet"); }
Result<ImportResult> extract_publisher(const std::filesystem::path&) { return make_error("not available yet"); }
}  // namespace hm
