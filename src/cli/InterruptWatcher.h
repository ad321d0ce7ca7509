#pragma once

#include "posix/FileDescriptor.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace korvanta::cli {

// Turns Ctrl-C into a call on a watcher thread, where it may take locks (a signal handler
// may not). SIGINT is blocked in the creating thread for the watcher's lifetime and delivered
// through a signalfd; create the watcher before any other thread so they inherit the mask.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;
    ~InterruptWatcher();

    bool interrupted() const noexcept { return interrupted_.load(); }

private:
    void watch();

    std::function<void()> onInterrupt_;
    sigset_t previousMask_{};
    posix::FileDescriptor signals_;
    posix::FileDescriptor wake_;
    std::atomic<bool> interrupted_{false};
    std::thread thread_;
};

} // namespace korvanta::cli
