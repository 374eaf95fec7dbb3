// Private working folders in the system temporary folder.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace hm {

// Creates a new folder named `prefix` + a unique suffix in the temporary
// folder ($TMPDIR or /tmp; on Windows the user's temporary folder), readable
// only by the current user. Never reuses an existing folder, so nobody else
// can have prepared its contents. Text on failure: the system's description.
Result<std::filesystem::path> make_private_temp_dir(const std::string& prefix);

// Removes a folder and everything in it without following links; failures
// are ignored.
void remove_tree(const std::filesystem::path& dir);

}  // namespace hm
