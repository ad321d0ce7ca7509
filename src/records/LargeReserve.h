#pragma once

#include <cstddef>
#include <vector>

namespace korvanta {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages.
// Only advice: nothing changes where the kernel declines. A scan's records of a large file take
// hundreds of megabytes, and under a hypervisor each 4 KiB page's first touch costs a trap of
// its own; a huge page takes one for 512 of them.
void adviseHugePages(const void* data, std::size_t bytes) noexcept;

// Reserves room for `count` elements, and advises huge pages for the new buffer when it is
// large, before anything is written into it.
template <typename T>
void reserveLarge(std::vector<T>& items, std::size_t count) {
    if (count <= items.capacity()) {
        return;
    }
    const auto* before = items.data();
    items.reserve(count);
    if (items.data() != before) {
        adviseHugePages(items.data() + items.size(), (items.capacity() - items.size()) * sizeof(T));
    }
}

// Makes room for `more` elements after those held, growing the buffer at least twofold when it
// must grow, as appending one at a time would.
template <typename T>
void reserveMoreLarge(std::vector<T>& items, std::size_t more) {
    const std::size_t needed = items.size() + more;
    if (needed > items.capacity()) {
        reserveLarge(items, needed > 2 * items.capacity() ? needed : 2 * items.capacity());
    }
}

} // namespace korvanta
