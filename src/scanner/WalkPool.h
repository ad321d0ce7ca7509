#pragma once

#include "scanner/WalkTask.h"
#include "scanner/WorkerThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace korvanta {

// Worker threads that walk folders handed over as tasks, while one consumer (the scan's
// thread) takes each task's results in order. A worker that meets a folder while another
// worker waits hands it over as a task of its own and leaves a place for it among its own
// results; the consumer follows those places, so the order of the results is the walk's
// whichever thread found what and when.
class WalkPool {
public:
    // Walks one task; ends it with finish() or abandon().
    using Walker = std::function<void(WalkTask&)>;

    WalkPool(unsigned threads, Walker walker)
        : threads_(threads), walker_(std::move(walker)), workers_([this] { work(); }) {}
    WalkPool(const WalkPool&) = delete;
    WalkPool& operator=(const WalkPool&) = delete;
    ~WalkPool() { stop(); }

    // False when not even one worker could be started: the caller then walks alone.
    bool start();
    // Waits for the workers to end; tasks still queued are not walked.
    void stop();

    // Whether a worker waits for a task that nobody has handed over yet.
    bool hungry() const {
        return idle_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
    }

    void submit(WalkTask& task);
    // `child` takes its place among `parent`'s results and is queued for a worker.
    void handOver(WalkTask& parent, std::unique_ptr<WalkTask> child);
    void deliver(WalkTask& task, WalkEvent event);

    // Ends a task: `lastly` runs under the pool's lock first, so that what it shares with other
    // finishing tasks needs no lock of its own.
    template <typename Lastly>
    void finish(WalkTask& task, Lastly&& lastly) {
        const std::lock_guard guard(lock_);
        lastly();
        end(task);
    }
    // Ends a task whose walk failed, with `notice` as its last result.
    void abandon(WalkTask& task, std::string notice);

    // The task's next result in order, waiting for it; nothing once the task is done.
    std::optional<WalkEvent> next(WalkTask& task);
    // Waits until no worker holds a task, so that none outlives the results it writes to.
    void awaitTasks();

private:
    void work();
    // Called with lock_ held.
    void queue(WalkTask& task);
    void end(WalkTask& task);

    const unsigned threads_;
    const Walker walker_;
    // Guards the queue and every task's results and done flag.
    std::mutex lock_;
    std::condition_variable workReady_;
    std::condition_variable resultReady_;
    std::deque<WalkTask*> queue_;
    std::size_t outstanding_ = 0;
    bool closing_ = false;
    std::atomic<int> idle_ = 0;
    std::atomic<int> queued_ = 0;
    // Last, so that its threads are joined before anything they use goes.
    WorkerThreads workers_;
};

} // namespace korvanta
