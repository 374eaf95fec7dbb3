// The Publisher readers that parse the file itself (librevenge, libmspub). They
// run in a process of their own, hanamori-pub-reader, so that a file that
// trips a parser cannot take the editor down with it, and so that the
// programs do not load these libraries for every other job.
#pragma once

#include <filesystem>

#include "pub_import/pub_import.h"

namespace hm {

// In this process: what extract_publisher and import_publisher_editable give.
Result<ImportResult> read_publisher_direct(const std::filesystem::path& pub);
Result<ImportResult> read_publisher_editable(const std::filesystem::path& pub);

}  // namespace hm
