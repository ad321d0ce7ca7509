#include "scanner/FileRecords.h"

#include <cstring>
#include <functional>

namespace korvanta {
namespace {

// A multiply-and-fold hash over 8-byte words, independent of std::hash.
std::uint64_t checkHash(std::string_view name) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = name.size() * kMultiplier;
    for (std::size_t at = 0; at < name.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, name.size() - at));
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    return hash;
}

// Ordered in two steps for a large file: spread by the hash's top bits into buckets of a few
// dozen keys each (one pass), then each bucket sorted while it sits in the cache.
void sortNameKeys(std::vector<NameKey>& keys) {
    constexpr std::size_t kSmall = 4096;
    if (keys.size() <= kSmall) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    unsigned bits = 1;
    while (bits < 24 && (std::size_t{1} << bits) * 32 < keys.size()) {
        ++bits;
    }
    const unsigned shift = 64 - bits;
    std::vector<std::uint32_t> starts((std::size_t{1} << bits) + 1, 0);
    for (const NameKey& key : keys) {
        ++starts[(key.hash >> shift) + 1];
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    std::vector<NameKey> sorted(keys.size());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const NameKey& key : keys) {
        sorted[next[key.hash >> shift]++] = key;
    }
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        std::sort(sorted.begin() + starts[i], sorted.begin() + starts[i + 1]);
    }
    keys.swap(sorted);
}

} // namespace

NameKey nameKey(std::string_view name, std::size_t index) noexcept {
    return {std::hash<std::string_view>{}(name), checkHash(name),
            static_cast<std::uint32_t>(index)};
}

std::vector<std::uint32_t> countNames(std::vector<NameKey>& keys) {
    sortNameKeys(keys);
    std::vector<std::uint32_t> counts(keys.size());
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        count = i > 0 && keys[i].sameName(keys[i - 1]) ? count + 1 : 1;
        counts[keys[i].index] = count;
    }
    return counts;
}

} // namespace korvanta
