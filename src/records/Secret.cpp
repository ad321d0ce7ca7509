#include "records/Secret.h"

#include <algorithm>
#include <cstdint>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <unistd.h>

namespace korvanta {
namespace {

// Leaves the pages a buffer fills alone out of core files. A std::string's storage comes from
// the general heap and shares its first and last page with other objects, so only whole pages
// inside it can be marked: a value shorter than a page is covered by the process being
// non-dumpable (posix/ProcessHardening.h) alone. The mark outlives the buffer, which only
// keeps more out of a core file.
void excludeFromDumps(const void* data, std::size_t size) noexcept {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (first < last) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTDUMP);
    }
}

} // namespace

void wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void wipe(std::string& text) noexcept {
    // The whole capacity, so bytes left behind by an earlier, longer content go too.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

void appendWiping(std::string& buffer, std::string_view piece) {
    const std::size_t needed = buffer.size() + piece.size();
    if (needed > buffer.capacity()) {
        std::string bigger;
        bigger.reserve(std::max(needed, buffer.capacity() * 2));
        excludeFromDumps(bigger.data(), bigger.capacity());
        bigger.append(buffer);
        wipe(buffer);
        buffer.swap(bigger);
    }
    buffer.append(piece);
}

Secret Secret::copyOf(std::string_view value) {
    Secret secret;
    appendWiping(secret.value_, value);
    return secret;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe(value_);
        value_ = std::move(other.value_);
        wipe(other.value_);
    }
    return *this;
}

} // namespace korvanta
