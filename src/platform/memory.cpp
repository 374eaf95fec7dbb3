#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hm {

void advise_large_buffer(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    // Transparent huge pages come in 2 MiB blocks; only whole blocks inside
    // the buffer can be advised.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    if (!data || size < 2 * kHuge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace hm
