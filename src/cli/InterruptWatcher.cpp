/*
 * Receives interrupt signals as readable data on a descriptor and runs the callback on its own
 * thread. The constructor blocks the signals, opens both descriptors and then starts the thread;
 * the destructor wakes the thread, joins it and restores the mask. Since it joins, the callback
 * must not destroy the watcher.
 */
#include "cli/InterruptWatcher.h"

#include "cli/FailureText.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace korvanta::cli {

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&interrupt, number);
    }
    // Blocked before the thread starts, so the thread inherits the mask and the signals stay
    // pending for the signalfd.
    pthread_sigmask(SIG_BLOCK, &interrupt, &previousMask_);
    signals_.reset(::signalfd(-1, &interrupt, SFD_CLOEXEC));
    wake_.reset(::eventfd(0, EFD_CLOEXEC));
    if (!signals_ || !wake_) {
        // The destructor does not run when a constructor throws, so the mask is put back here.
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw CommandError("Could not watch for interrupts.");
    }
    try {
        thread_ = std::thread([this] { watch(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw;
    }
}

InterruptWatcher::~InterruptWatcher() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void InterruptWatcher::watch() {
    pollfd fds[2] = {{signals_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Checked before the signals, so shutdown wins when both are ready.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0) {
            signalfd_siginfo info{};
            if (::read(signals_.get(), &info, sizeof info) == sizeof info) {
                int none = 0;
                // Only the first signal replaces the 0; later ones still run the callback.
                signal_.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
                onInterrupt_();
            }
        }
    }
}

} // namespace korvanta::cli
