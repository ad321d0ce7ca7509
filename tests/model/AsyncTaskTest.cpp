#include "model/AsyncTask.h"

#include "ModelFixture.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

namespace korvanta::testing {
namespace {

TEST(AsyncTaskTest, TheResultAndTheLatestProgressArriveOnTheOwnersThread) {
    AsyncTask<std::string, int> task;
    std::binary_semaphore reported(0);
    std::vector<int> seen;
    std::optional<std::string> result;
    QThread* deliveredOn = nullptr;
    task.start(
        [&](const auto& report) {
            for (int step = 1; step <= 3; ++step) {
                report(step);
            }
            reported.release();
            return std::string("finished");
        },
        [&](std::string value) {
            deliveredOn = QThread::currentThread();
            result = std::move(value);
        },
        {}, [&](int step) { seen.push_back(step); });
    // Nothing arrives while the owner's thread does not run its event loop.
    reported.acquire();
    EXPECT_FALSE(result);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, "finished");
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    // Progress keeps only its latest value until the owner takes it.
    EXPECT_EQ(seen, std::vector<int>{3});
}

TEST(AsyncTaskTest, DestructionStopsTheJobJoinsItAndDropsItsResult) {
    std::atomic<bool> stopped = false;
    std::atomic<bool> returned = false;
    bool delivered = false;
    {
        auto task = std::make_unique<AsyncTask<int>>();
        task->start(
            [&](const auto&) {
                while (!stopped) {
                    QThread::msleep(1);
                }
                returned = true;
                return 1;
            },
            [&](int) { delivered = true; }, [&] { stopped = true; });
        task.reset();
        // The job had returned by the time the task was gone.
        EXPECT_TRUE(returned);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace korvanta::testing
