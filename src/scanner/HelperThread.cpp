/*
 * Runs queued jobs on one extra thread, with the queue and its flags guarded by one lock. post()
 * feeds work(), which signals jobTaken_ both when a job leaves the queue and when it ends, so that
 * post(), wait() and cancel() can share that condition. A job's exception is stored and rethrown
 * in the caller.
 */
#include "scanner/HelperThread.h"

#include <algorithm>
#include <utility>

namespace korvanta {

// A limit of 0 becomes 1, because post() waits for fewer queued jobs than the limit and could
// otherwise never go on.
HelperThread::HelperThread(std::size_t queued)
    : limit_(queued == 0 ? 1 : queued), thread_([this] { work(); }) {
    started_ = thread_.start(1) == 1;
}

HelperThread::~HelperThread() {
    if (!started_) {
        return;
    }
    {
        const std::lock_guard guard(lock_);
        closing_ = true;
        jobs_.clear();
    }
    jobReady_.notify_all();
    thread_.join();
}

void HelperThread::work() {
    std::unique_lock lock(lock_);
    for (;;) {
        jobReady_.wait(lock, [this] { return !jobs_.empty() || closing_; });
        if (jobs_.empty()) {
            return;
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock as the pop, so wait() cannot find the queue empty and nothing
        // running while this job is still to run.
        running_ = true;
        jobTaken_.notify_all();
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // Destroys what the job captured before running_ is cleared, so nothing of it outlives a
        // wait() or cancel() in the caller.
        job = nullptr;
        lock.lock();
        running_ = false;
        if (failure && !failure_) {
            failure_ = failure;
            jobs_.clear();
        }
        jobTaken_.notify_all();
    }
}

void HelperThread::rethrowFailure() {
    // The failure stays stored, so later calls to post() and wait() throw it again.
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void HelperThread::post(Job job) {
    if (!started_) {
        job();
        return;
    }
    {
        std::unique_lock lock(lock_);
        jobTaken_.wait(lock, [this] { return jobs_.size() < limit_ || failure_; });
        rethrowFailure();
        jobs_.push_back(std::move(job));
    }
    jobReady_.notify_one();
}

bool HelperThread::saturated() {
    const std::lock_guard guard(lock_);
    return started_ && jobs_.size() >= limit_;
}

void HelperThread::wait() {
    if (!started_) {
        return;
    }
    std::unique_lock lock(lock_);
    jobTaken_.wait(lock, [this] { return jobs_.empty() && !running_; });
    rethrowFailure();
}

void HelperThread::cancel() noexcept {
    if (!started_) {
        return;
    }
    std::unique_lock lock(lock_);
    jobs_.clear();
    jobTaken_.wait(lock, [this] { return !running_; });
}

void inHalves(HelperThread* helper, std::size_t count,
              const std::function<void(std::size_t begin, std::size_t end)>& work,
              std::size_t worthSplitting) {
    if (helper == nullptr || !helper->started() ||
        count < std::max<std::size_t>(2, worthSplitting)) {
        work(0, count);
        return;
    }
    // A count of 5 gives the caller [0, 2) and the helper [2, 5).
    const std::size_t half = count / 2;
    helper->post([&work, half, count] { work(half, count); });
    try {
        work(0, half);
    } catch (...) {
        // The posted job refers to the caller's `work`, so it must be dropped or finished before
        // the exception leaves this function.
        helper->cancel();
        throw;
    }
    helper->wait();
}

} // namespace korvanta
