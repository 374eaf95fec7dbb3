#include "platform/memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace hm {

void advise_huge_pages(void* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t HUGE = std::uintptr_t{2} << 20;
    if (!data || size < 2 * HUGE) return;
    // Only whole huge pages inside the buffer: the advice applies to pages,
    // and the memory around the buffer belongs to others.
    auto begin = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t end = begin + size;
    std::uintptr_t first = (begin + HUGE - 1) & ~(HUGE - 1);
    std::uintptr_t last = end & ~(HUGE - 1);
    if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace hm
