#pragma once

#include "posix/FileDescriptor.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace korvanta::cli {

// Turns Ctrl-C, SIGTERM and SIGHUP into a call on a watcher thread, where it may take locks (a
// signal handler may not): each of them stops the work the same way. The three are blocked in
// the creating thread for the watcher's lifetime and delivered through a signalfd; create the
// watcher before any other thread so they inherit the mask.
class InterruptWatcher {
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt);
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;
    ~InterruptWatcher();

    // The first of the signals that arrived, or 0.
    int signalNumber() const noexcept { return signal_.load(); }

private:
    void watch();

    std::function<void()> onInterrupt_;
    sigset_t previousMask_{};
    posix::FileDescriptor signals_;
    posix::FileDescriptor wake_;
    std::atomic<int> signal_{0};
    std::thread thread_;
};

} // namespace korvanta::cli
