// The second thread of a large file's reading: jobs in order, failures carried back to the
// caller, a cancel that leaves nothing running, and halves that cover a range exactly once.
#include "scanner/HelperThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

TEST(HelperThread, RunsJobsInTheOrderPostedOnAnotherThread) {
    HelperThread helper(2);
    ASSERT_TRUE(helper.started());
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        helper.post([&order, &threads, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    helper.wait();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
        EXPECT_NE(threads[static_cast<std::size_t>(i)], std::this_thread::get_id());
    }
}

TEST(HelperThread, AFailedJobReachesTheCallerAndDropsTheJobsAfterIt) {
    HelperThread helper(8);
    std::atomic<bool> release{false};
    std::atomic<int> ranAfter{0};
    helper.post([&release] {
        while (!release) {
            std::this_thread::yield();
        }
        throw std::runtime_error("job failed");
    });
    helper.post([&ranAfter] { ++ranAfter; });
    release = true;
    EXPECT_THROW(helper.wait(), std::runtime_error);
    EXPECT_EQ(ranAfter, 0);
    EXPECT_THROW(helper.post([&ranAfter] { ++ranAfter; }), std::runtime_error);
    EXPECT_EQ(ranAfter, 0);
}

TEST(HelperThread, CancelDropsWaitingJobsAndWaitsForTheRunningOne) {
    HelperThread helper(8);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    std::atomic<int> ranAfter{0};
    helper.post([&] {
        started = true;
        while (!release) {
            std::this_thread::yield();
        }
        finished = true;
    });
    for (int i = 0; i < 5; ++i) {
        helper.post([&ranAfter] { ++ranAfter; });
    }
    while (!started) {
        std::this_thread::yield();
    }
    // Released well after cancel has dropped the waiting jobs under the lock.
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        release = true;
    });
    helper.cancel();
    EXPECT_TRUE(finished);
    releaser.join();
    helper.wait();
    EXPECT_EQ(ranAfter, 0);
    // Still usable afterwards.
    helper.post([&ranAfter] { ++ranAfter; });
    helper.wait();
    EXPECT_EQ(ranAfter, 1);
}

TEST(HelperThread, HalvesCoverTheRangeOnceWithOrWithoutAHelper) {
    HelperThread helper(1);
    for (HelperThread* second : {&helper, static_cast<HelperThread*>(nullptr)}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                        std::size_t{4096}, std::size_t{100001}}) {
            std::vector<int> seen(count, 0);
            std::mutex lock;
            std::vector<std::size_t> calls;
            inHalves(second, count, [&](std::size_t begin, std::size_t end) {
                {
                    const std::lock_guard guard(lock);
                    calls.push_back(end - begin);
                }
                for (std::size_t i = begin; i < end; ++i) {
                    ++seen[i];
                }
            });
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(count));
            EXPECT_EQ(calls.size(), second != nullptr && count >= 4096 ? 2u : 1u) << count;
        }
    }
}

TEST(HelperThread, AFailedHalfReachesTheCaller) {
    for (const bool secondFails : {true, false}) {
        HelperThread helper(1);
        EXPECT_THROW(inHalves(&helper, 10000,
                              [secondFails](std::size_t begin, std::size_t) {
                                  if ((begin > 0) == secondFails) {
                                      throw std::runtime_error("half failed");
                                  }
                              }),
                     std::runtime_error);
    }
}

} // namespace
} // namespace korvanta
