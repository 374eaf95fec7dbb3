#include "model/package.h"

namespace hm {
Status save_package(const Document&, const std::filesystem::path&) { return make_error("not available yet"); }
Result<Document> load_package(const std::filesystem::path&) { return make_error("not available yet"); }
}  // namespace hm
