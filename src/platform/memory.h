// Hints to the system about how memory will be used.
#pragma once

#include <cstddef>

namespace hm {

// Asks for a large buffer that is about to be filled to be backed by huge
// pages where the system offers them: one page fault per 2 MiB instead of one
// per 4 KiB, which is much of the cost of filling fresh memory (more so in a
// virtual machine). The buffer must be allocated but need not be touched yet.
// Buffers under a few MiB and systems without the facility are left alone.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace hm
