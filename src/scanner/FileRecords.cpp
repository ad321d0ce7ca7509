/*
 * Numbers the repeated assignments of each name in a file. Names are reduced to keys as they
 * arrive, held in one vector at first and in 256 buckets once there are more than 4096. Counting
 * sorts each bucket in place and writes every result back at the key's index, which restores file
 * order.
 */
#include "scanner/FileRecords.h"

#include "records/LargeReserve.h"
#include "scanner/HelperThread.h"

#include <cstring>
#include <functional>

namespace korvanta {
namespace {

// A multiply-and-fold hash over 8-byte words, independent of std::hash.
std::uint64_t checkHash(std::string_view name) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    // Starting from the length separates names that differ only in trailing NUL bytes, since the
    // last word is padded with zeros. A 10-byte name gives two words, the second holding 2 bytes.
    std::uint64_t hash = name.size() * kMultiplier;
    for (std::size_t at = 0; at < name.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, std::min<std::size_t>(8, name.size() - at));
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    return hash;
}

// Counts the names of one bucket, which holds every key of each name it holds.
void countSorted(std::vector<NameKey>& bucket, std::vector<std::uint32_t>& counts) {
    std::sort(bucket.begin(), bucket.end());
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < bucket.size(); ++i) {
        // Sorting puts equal names side by side in file order: a name at places 0 and 5 gets
        // counts 1 and 2. Indexes are unique, so threads working on different buckets write
        // different elements.
        count = i > 0 && bucket[i].sameName(bucket[i - 1]) ? count + 1 : 1;
        counts[bucket[i].index] = count;
    }
}

} // namespace

NameKey nameKey(std::string_view name, std::size_t index) noexcept {
    return {std::hash<std::string_view>{}(name), static_cast<std::uint32_t>(checkHash(name) >> 32),
            static_cast<std::uint32_t>(index)};
}

void NameKeys::add(std::string_view name) {
    const NameKey key = nameKey(name, size_);
    if (buckets_.size() == 1) {
        buckets_.front().push_back(key);
        if (++size_ > kOneBucket) {
            spread();
        }
        return;
    }
    // The top 8 bits give a bucket from 0 to 255. spread must use the same bits, or equal names
    // would be counted apart.
    buckets_[key.hash >> (64 - kBucketBits)].push_back(key);
    ++size_;
}

void NameKeys::reserve(std::size_t count) {
    reserved_ = std::max(reserved_, count);
    if (buckets_.size() == 1) {
        // A larger count is only remembered in reserved_, because spread will soon replace this
        // bucket and reserve then.
        if (count <= kOneBucket) {
            buckets_.front().reserve(count);
        }
        return;
    }
    // A little over the even share, as hashes spread names unevenly.
    const std::size_t share = (count >> kBucketBits) + (count >> (kBucketBits + 3)) + 1;
    // For 1,024,000 names the share is 4000 + 500 + 1 = 4501 keys.
    for (auto& bucket : buckets_) {
        bucket.reserve(share);
    }
}

void NameKeys::spread() {
    std::vector<NameKey> one = std::move(buckets_.front());
    buckets_.assign(std::size_t{1} << kBucketBits, {});
    // Must follow assign, as reserve chooses its path by the number of buckets.
    reserve(std::max(reserved_, 2 * one.size()));
    for (const NameKey& key : one) {
        buckets_[key.hash >> (64 - kBucketBits)].push_back(key);
    }
}

std::vector<std::uint32_t> NameKeys::counts(HelperThread* helper) {
    std::vector<std::uint32_t> counts;
    reserveLarge(counts, size_);
    counts.resize(size_);
    // Spread buckets are worth splitting between threads; the one bucket of a small file not.
    inHalves(
        helper, buckets_.size(),
        [this, &counts](std::size_t first, std::size_t last) {
            for (std::size_t bucket = first; bucket < last; ++bucket) {
                countSorted(buckets_[bucket], counts);
            }
        },
        2);
    return counts;
}

} // namespace korvanta
