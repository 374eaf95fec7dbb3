// Where the running program lives.
#pragma once

#include <filesystem>
#include <optional>

namespace hm {

// The folder of the running executable, or nothing when it cannot be told.
std::optional<std::filesystem::path> executable_dir();

// The installed programs' private folder (the PDF library, the Publisher
// reader): lib/hanamori-layout beside the folder of the running executable.
// Nothing on Windows, where they all sit beside the executable.
std::optional<std::filesystem::path> private_lib_dir();

}  // namespace hm
