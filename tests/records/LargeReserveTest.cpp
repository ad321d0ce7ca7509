/*
 * Checks that the reserve helpers grow a vector without changing its elements, and that huge page
 * advice leaves memory contents alone.
 */
#include "records/LargeReserve.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace korvanta {
namespace {

TEST(LargeReserveTest, ReservingKeepsTheElementsAndLeavesEnoughRoomAlone) {
    std::vector<std::uint64_t> items{1, 2, 3};
    reserveLarge(items, std::size_t{1} << 20); // 8 MiB: whole huge pages inside
    EXPECT_GE(items.capacity(), std::size_t{1} << 20);
    EXPECT_EQ(items, (std::vector<std::uint64_t>{1, 2, 3}));

    const auto* buffer = items.data();
    const std::size_t capacity = items.capacity();
    reserveLarge(items, 10);
    // Asks for exactly the spare room, the largest request that must not reallocate.
    reserveMoreLarge(items, capacity - items.size());
    EXPECT_EQ(items.data(), buffer);
    EXPECT_EQ(items.capacity(), capacity);
}

TEST(LargeReserveTest, GrowingForMoreAtLeastDoublesLikeAppending) {
    std::vector<int> items(100, 7);
    items.shrink_to_fit();
    reserveMoreLarge(items, 1);
    // One more than 100 would need only 101; doubling gives 200.
    EXPECT_GE(items.capacity(), 200U);
    reserveMoreLarge(items, 1000);
    // Here the request wins if doubling falls short: 100 elements plus 1000 more need 1100.
    EXPECT_GE(items.capacity(), 1100U);
    EXPECT_EQ(items, std::vector<int>(100, 7));
}

TEST(LargeReserveTest, AdviceOnAnyRangeIsHarmless) {
    std::vector<char> small(100, 'x');
    adviseHugePages(small.data(), small.size());
    // An empty range with a null pointer must be accepted too.
    adviseHugePages(nullptr, 0);
    EXPECT_EQ(small, std::vector<char>(100, 'x'));
}

} // namespace
} // namespace korvanta
