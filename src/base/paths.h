// File paths to and from our UTF-8 text, and names derived from them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hm {

// Every path made from our text goes through here: on Windows a path made
// from a narrow string is read in the ANSI code page, and ours is UTF-8.
// Bytes that are no UTF-8 become U+FFFD there; on Linux the bytes are the
// name as they stand.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The path as UTF-8 text, for messages, records and JSON; never throws (a
// lone UTF-16 surrogate of a Windows name becomes U+FFFD).
std::string path_text(const std::filesystem::path& path);

// The file name without its last extension, when that is not empty and is
// valid UTF-8 ("flyer.pdf" gives "flyer"); a document's title is made of it.
std::optional<std::string> title_from_path(const std::filesystem::path& path);

}  // namespace hm
