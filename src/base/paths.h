// Names derived from file paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hm {

// The file name without its last extension, when that is not empty and is
// valid UTF-8 ("flyer.pdf" gives "flyer"); a document's title is made of it.
std::optional<std::string> title_from_path(const std::filesystem::path& path);

}  // namespace hm

namespace hm {

// The path as UTF-8 text, for messages.
std::string path_text(const std::filesystem::path& path);

}  // namespace hm
