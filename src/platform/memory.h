// Advice to the system about how memory will be used.
#pragma once

#include <cstddef>

namespace hm {

// A large buffer about to be filled whole (a rendered page, picture samples):
// asks the system to back it with large pages where it can, so filling it
// takes a few page faults instead of one per 4 KiB page. Call before the
// first write. Only advice: it changes nothing where unsupported, and small
// buffers are left alone.
void advise_large_buffer(void* data, std::size_t size);

}  // namespace hm
