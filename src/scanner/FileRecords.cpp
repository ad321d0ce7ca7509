#include "scanner/FileRecords.h"

#include "scanner/HelperThread.h"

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

// Counts the names of keys[begin, end), which holds every key of each name it holds.
void countSorted(std::vector<NameKey>& keys, std::size_t begin, std::size_t end,
                 std::vector<std::uint32_t>& counts) {
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(begin),
              keys.begin() + static_cast<std::ptrdiff_t>(end));
    std::uint32_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        count = i > begin && keys[i].sameName(keys[i - 1]) ? count + 1 : 1;
        counts[keys[i].index] = count;
    }
}

} // namespace

NameKey nameKey(std::string_view name, std::size_t index) noexcept {
    return {std::hash<std::string_view>{}(name), checkHash(name),
            static_cast<std::uint32_t>(index)};
}

// A large file's keys are spread by the hash's top bits into buckets of a few dozen keys each
// (one pass), then each bucket is sorted and counted while it sits in the cache. Equal names
// share a bucket, so buckets are independent of each other.
std::vector<std::uint32_t> countNames(std::vector<NameKey>& keys, HelperThread* helper) {
    std::vector<std::uint32_t> counts(keys.size());
    constexpr std::size_t kSmall = 4096;
    if (keys.size() <= kSmall) {
        countSorted(keys, 0, keys.size(), counts);
        return counts;
    }
    constexpr unsigned kMostBits = 24;
    unsigned bits = 1;
    while (bits < kMostBits && (std::size_t{1} << bits) * 32 < keys.size()) {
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
    std::vector<NameKey> spread(keys.size());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const NameKey& key : keys) {
        spread[next[key.hash >> shift]++] = key;
    }
    inHalves(helper, starts.size() - 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t bucket = first; bucket < last; ++bucket) {
            countSorted(spread, starts[bucket], starts[bucket + 1], counts);
        }
    });
    keys.swap(spread);
    return counts;
}

} // namespace korvanta
