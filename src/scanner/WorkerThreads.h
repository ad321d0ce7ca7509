#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>
#include <vector>

namespace korvanta {

// The threads of the scan's pools (WalkPool's walkers, a large file's HelperThread): each runs
// the owner's loop until the loop returns, and all are joined by join() or on destruction. The
// owner keeps its queue and tells its loop to return before joining. A system that starts
// fewer threads than asked, or none, is answered with the number started, so the owner can do
// the work in the caller instead.
class WorkerThreads {
public:
    using Loop = std::function<void()>;

    explicit WorkerThreads(Loop loop) : loop_(std::move(loop)) {}
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads() { join(); }

    // Starts up to `count` more threads; answers how many run now.
    std::size_t start(std::size_t count);
    // Waits for every thread's loop to return. The owner must have told them to.
    void join() noexcept;
    std::size_t running() const noexcept { return threads_.size(); }

private:
    static void* run(void* self);

    const Loop loop_;
    std::vector<pthread_t> threads_;
};

} // namespace korvanta
