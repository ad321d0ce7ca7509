#include "records/LargeReserve.h"

#include <cstdint>
#include <sys/mman.h>

namespace korvanta {

void adviseHugePages(const void* data, std::size_t bytes) noexcept {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (bytes < kHugePage || last <= first) {
        return;
    }
    // Advice only: a kernel without transparent huge pages refuses it, and that is fine.
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

} // namespace korvanta
