/*
 * Turns three ending signals into records read from a signalfd. They are blocked before the
 * descriptor opens, so none can take its default action in between.
 */
#include "cli/SignalRelay.h"

#include "cli/FailureText.h"

#include <cerrno>
#include <sys/signalfd.h>
#include <unistd.h>

namespace korvanta::cli {

SignalRelay::SignalRelay() {
    sigset_t relayed;
    sigemptyset(&relayed);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&relayed, number);
    }
    pthread_sigmask(SIG_BLOCK, &relayed, &previousMask_);
    signals_.reset(::signalfd(-1, &relayed, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signals_) {
        // The destructor does not run when a constructor throws, so the mask is restored here.
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        throw CommandError("Could not watch for signals.");
    }
}

SignalRelay::~SignalRelay() {
    take();
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

std::vector<SignalRelay::Received> SignalRelay::take() {
    std::vector<Received> received;
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t count = ::read(signals_.get(), &info, sizeof info);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // The descriptor is non-blocking: once the queue is empty, read fails with EAGAIN and the
        // loop ends here.
        if (count != static_cast<ssize_t>(sizeof info)) {
            return received;
        }
        received.push_back({static_cast<int>(info.ssi_signo), info.ssi_code == SI_KERNEL});
    }
}

} // namespace korvanta::cli
