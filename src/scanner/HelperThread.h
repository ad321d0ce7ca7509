#pragma once

#include "scanner/WorkerThreads.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace korvanta {

// One extra thread that runs jobs in the order they were posted, for work on one large file
// that can be split between two cores. When the system will not start a thread, every job runs
// in the caller instead, so nothing depends on having the second thread.
class HelperThread {
public:
    using Job = std::function<void()>;

    // At most `queued` jobs wait at a time; posting another waits for one of them to start.
    explicit HelperThread(std::size_t queued);
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    bool started() const noexcept { return started_; }
    // Whether posting now would wait: as many jobs wait as may.
    bool saturated();
    // Rethrows, in the caller, the failure of an earlier job; jobs after a failed one are
    // dropped.
    void post(Job job);
    // Until every job posted so far has run; then rethrows the first failure, if any.
    void wait();
    // Drops the jobs not yet started and waits for the running one. The thread stays for
    // later jobs.
    void cancel() noexcept;

private:
    void work();
    void rethrowFailure();

    std::mutex lock_;
    std::condition_variable jobReady_;
    std::condition_variable jobTaken_;
    std::deque<Job> jobs_;
    std::size_t limit_;
    bool running_ = false;
    bool closing_ = false;
    std::exception_ptr failure_;
    bool started_ = false;
    // Last, so that the thread is joined before anything it uses goes.
    WorkerThreads thread_;
};

// Calls work(begin, end) over [0, count) in two halves, the second on `helper` when there is
// one and the range holds at least `worthSplitting` items. Rethrows the failure of either half.
void inHalves(HelperThread* helper, std::size_t count,
              const std::function<void(std::size_t begin, std::size_t end)>& work,
              std::size_t worthSplitting = 4096);

} // namespace korvanta
