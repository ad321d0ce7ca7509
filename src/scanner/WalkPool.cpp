/*
 * Runs walk tasks on worker threads and gives their results to a consumer in order. A task enters
 * through submit() or handOver(), work() passes it to walker_, and its events fill until end()
 * marks it done. One mutex covers the queue, events and done flags; workers wait on workReady_,
 * the consumer on resultReady_.
 */
#include "scanner/WalkPool.h"

namespace korvanta {

bool WalkPool::start() {
    return workers_.start(threads_ - workers_.running()) > 0;
}

void WalkPool::stop() {
    {
        // Set under the lock, so that a worker between testing its condition and going to sleep
        // cannot miss the notification.
        const std::lock_guard guard(lock_);
        closing_ = true;
    }
    workReady_.notify_all();
    workers_.join();
}

void WalkPool::submit(WalkTask& task) {
    const std::lock_guard guard(lock_);
    queue(task);
}

void WalkPool::handOver(WalkTask& parent, std::unique_ptr<WalkTask> child) {
    // Taken before the move below, which leaves `child` null.
    WalkTask& handed = *child;
    const std::lock_guard guard(lock_);
    parent.events.push_back(std::move(child));
    queue(handed);
    resultReady_.notify_all();
}

void WalkPool::deliver(WalkTask& task, WalkEvent event) {
    const std::lock_guard guard(lock_);
    task.events.push_back(std::move(event));
    resultReady_.notify_all();
}

void WalkPool::abandon(WalkTask& task, std::string notice) {
    const std::lock_guard guard(lock_);
    task.events.emplace_back(std::move(notice));
    end(task);
}

std::optional<WalkEvent> WalkPool::next(WalkTask& task) {
    std::unique_lock lock(lock_);
    resultReady_.wait(lock, [&task] { return !task.events.empty() || task.done; });
    // Events are tested before the done flag: a task that ended with two results left still yields
    // both, then nothing.
    if (task.events.empty()) {
        return std::nullopt;
    }
    WalkEvent event = std::move(task.events.front());
    task.events.pop_front();
    return event;
}

void WalkPool::awaitTasks() {
    std::unique_lock lock(lock_);
    resultReady_.wait(lock, [this] { return outstanding_ == 0; });
}

void WalkPool::work() {
    std::unique_lock lock(lock_);
    for (;;) {
        ++idle_;
        workReady_.wait(lock, [this] { return !queue_.empty() || closing_; });
        --idle_;
        if (queue_.empty()) {
            return;
        }
        WalkTask* task = queue_.front();
        queue_.pop_front();
        --queued_;
        // The walk runs unlocked, because deliver(), handOver() and finish() take this same
        // non-recursive mutex.
        lock.unlock();
        walker_(*task);
        lock.lock();
    }
}

void WalkPool::queue(WalkTask& task) {
    queue_.push_back(&task);
    ++queued_;
    ++outstanding_;
    workReady_.notify_one();
}

void WalkPool::end(WalkTask& task) {
    task.done = true;
    --outstanding_;
    resultReady_.notify_all();
}

} // namespace korvanta
