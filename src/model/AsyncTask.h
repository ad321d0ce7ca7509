#pragma once

#include "posix/FileDescriptor.h"
#include "services/Failure.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace korvanta {

// What a job that threw hands back instead of its result: the failure its exception stands
// for, in the form the task's result takes (a Result's error, an optional Failure, or the
// result type's own `failed(Failure)`).
template <typename Result>
Result failedResult(Failure failure) {
    if constexpr (std::is_constructible_v<Result, Unexpected<Failure>>) {
        return Result(Unexpected<Failure>{std::move(failure)});
    } else if constexpr (std::is_constructible_v<Result, Failure>) {
        return Result(std::move(failure));
    } else {
        return Result::failed(std::move(failure));
    }
}

// Runs one job at a time on a thread of its own and hands its progress and result to the
// thread that owns the task (the GUI thread).
//
// Nothing crosses threads through Qt's event queue, whose locks are invisible to
// ThreadSanitizer: the worker leaves a value in a slot under a mutex and wakes the owner's
// event loop through an eventfd that the task owns and a QSocketNotifier watches; the owner
// then takes the value. Progress keeps only the latest value, so a fast job never floods the
// loop. A job that throws ends as a failure handed back like any result (failedResult), never
// by ending the process. Destruction first stops the running job (`stop`: cancel a scan, end a
// waiting prompt) and then joins the thread, so no job outlives what it reports to; a value not yet
// taken goes with the task.
template <typename Result, typename Progress = std::monostate>
class AsyncTask {
public:
    using Report = std::function<void(const Progress&)>;
    using Done = std::function<void(Result)>;
    using Advanced = std::function<void(Progress)>;

    // Throws std::system_error when no eventfd can be made (the process is out of descriptors).
    AsyncTask() {
        if (wake_.get() < 0) {
            throw std::system_error(errno, std::generic_category(), "eventfd");
        }
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] {
            std::uint64_t count = 0;
            (void)!::read(wake_.get(), &count, sizeof count);
            take();
        });
    }
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;
    ~AsyncTask() { finish(); }

    // Starts `job(report)` once the previous job's thread has ended. `done` runs on this task's
    // thread with the result and `advanced` with the latest progress; `stop` is called on this
    // thread when the task must end early and must make the job return soon.
    template <typename Job>
    void start(Job job, Done done, std::function<void()> stop = {}, Advanced advanced = {}) {
        join();
        {
            const std::lock_guard lock(mutex_);
            // Values of an earlier job that were never taken are not this job's.
            result_.reset();
            progress_.reset();
            done_ = std::move(done);
            advanced_ = std::move(advanced);
            stop_ = std::move(stop);
        }
        worker_ = std::thread([this, job = std::move(job)]() mutable { post(result_, run(job)); });
    }

    // Stops the running job and waits for its thread. Values not yet taken are dropped when the
    // task goes away.
    void finish() {
        std::function<void()> stop;
        {
            const std::lock_guard lock(mutex_);
            stop = stop_;
        }
        if (stop && worker_.joinable()) {
            stop();
        }
        join();
    }

private:
    template <typename Job>
    Result run(Job& job) {
        try {
            return job(Report([this](const Progress& value) { post(progress_, value); }));
        } catch (const std::exception& problem) {
            return failedResult<Result>(failureOf(problem, Failure::Kind::other));
        } catch (...) {
            return failedResult<Result>(
                Failure{Failure::Kind::other, "an unexpected internal error"});
        }
    }

    template <typename Value, typename Given>
    void post(std::optional<Value>& slot, Given&& value) {
        bool waiting = false;
        {
            const std::lock_guard lock(mutex_);
            // A value still waiting has its event on the way already.
            waiting = slot.has_value();
            slot = std::forward<Given>(value);
        }
        if (!waiting) {
            const std::uint64_t one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
        }
    }

    // Hands over what the worker left: progress first, then the result.
    void take() {
        std::optional<Progress> progress;
        std::optional<Result> result;
        Advanced advanced;
        Done done;
        {
            const std::lock_guard lock(mutex_);
            progress.swap(progress_);
            result.swap(result_);
            advanced = advanced_;
            if (result) {
                done = std::move(done_);
                stop_ = nullptr;
            }
        }
        if (progress && advanced) {
            advanced(std::move(*progress));
        }
        if (result && done) {
            done(std::move(*result));
        }
    }

    void join() {
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    posix::FileDescriptor wake_{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    QSocketNotifier notifier_{wake_.get(), QSocketNotifier::Read};
    std::mutex mutex_;
    std::optional<Progress> progress_;
    std::optional<Result> result_;
    Done done_;
    Advanced advanced_;
    std::function<void()> stop_;
    std::thread worker_;
};

} // namespace korvanta
