#include "model/AsyncTask.h"

#include "ModelFixture.h"
#include "audit/AuditError.h"
#include "records/GuardError.h"

#include <QThread>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanta::testing {
namespace {

TEST(AsyncTaskTest, TheResultAndTheLatestProgressArriveOnTheOwnersThread) {
    AsyncTask<Result<std::string>, int> task;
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
            return Result<std::string>(std::string("finished"));
        },
        [&](Result<std::string> value) {
            deliveredOn = QThread::currentThread();
            result = std::move(value.value());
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
        auto task = std::make_unique<AsyncTask<Result<int>>>();
        task->start(
            [&](const auto&) {
                while (!stopped) {
                    QThread::msleep(1);
                }
                returned = true;
                return Result<int>(1);
            },
            [&](Result<int>) { delivered = true; }, [&] { stopped = true; });
        task.reset();
        // The job had returned by the time the task was gone.
        EXPECT_TRUE(returned);
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

// A job that throws does not end the process: its exception arrives on the owner's thread as a
// failure, our text and the system's reason apart, in whatever form the task's result takes.
TEST(AsyncTaskTest, AJobThatThrowsHandsBackItsFailure) {
    struct Case {
        std::function<void()> thrower;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {[] { throw std::runtime_error("The job could not finish."); },
         {Failure::Kind::other, "The job could not finish."}},
        {[] { throw GuardError::keyring(-25291, "Cannot autolaunch D-Bus without X11 $DISPLAY"); },
         {Failure::Kind::other, GuardError::keyring(-25291).description(),
          "Cannot autolaunch D-Bus without X11 $DISPLAY"}},
        {[] { throw AuditError(AuditError::Kind::writeFailed, ENOSPC); },
         {Failure::Kind::other, AuditError(AuditError::Kind::writeFailed).description(),
          "No space left on device"}},
        {[] { throw 42; }, {Failure::Kind::other, "an unexpected internal error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.text);
        AsyncTask<Result<int>> task;
        std::optional<Failure> failure;
        QThread* deliveredOn = nullptr;
        task.start(
            [&](const auto&) {
                c.thrower();
                return Result<int>(1);
            },
            [&](Result<int> result) {
                deliveredOn = QThread::currentThread();
                ASSERT_FALSE(result);
                failure = result.error();
            });
        ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
        EXPECT_EQ(*failure, c.expected);
        EXPECT_EQ(deliveredOn, QThread::currentThread());
    }
    // A task whose result is an optional failure, as the prompt's is, gets the failure itself.
    AsyncTask<std::optional<Failure>> prompt;
    std::optional<Failure> refused;
    prompt.start(
        [](const auto&) -> std::optional<Failure> { throw std::runtime_error("No prompt."); },
        [&](std::optional<Failure> result) { refused = std::move(result); });
    ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
    EXPECT_EQ(refused->text, "No prompt.");
}

} // namespace
} // namespace korvanta::testing
