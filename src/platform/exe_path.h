// Where the running program lives.
#pragma once

#include <filesystem>
#include <optional>

namespace hm {

// The folder of the running executable, or nothing when it cannot be told.
std::optional<std::filesystem::path> executable_dir();

}  // namespace hm
