// The threads under the scan's pools: each runs the owner's loop on a thread of its own, and
// join() returns only once every loop has returned.
#include "scanner/WorkerThreads.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace korvanta {
namespace {

TEST(WorkerThreads, RunsTheLoopOncePerThreadAndJoinsThemAll) {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<bool> release{false};
    std::atomic<int> finished{0};
    WorkerThreads workers([&] {
        {
            const std::lock_guard guard(lock);
            threads.insert(std::this_thread::get_id());
        }
        while (!release) {
            std::this_thread::yield();
        }
        ++finished;
    });
    ASSERT_EQ(workers.start(3), 3u);
    EXPECT_EQ(workers.start(1), 4u);
    release = true;
    workers.join();
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(workers.running(), 0u);
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(WorkerThreads, DestructionWaitsForTheLoops) {
    std::atomic<bool> finished{false};
    {
        WorkerThreads workers([&finished] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        ASSERT_EQ(workers.start(1), 1u);
    }
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace korvanta
