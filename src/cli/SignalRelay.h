#pragma once

#include "posix/FileDescriptor.h"

#include <csignal>
#include <vector>

namespace korvanta::cli {

// Takes SIGINT, SIGTERM and SIGHUP away from their default action for its lifetime, so the
// terminal front end can pass them on to the program it runs: they are blocked in the creating
// thread, and in every thread it starts afterwards, and read from a descriptor that an event
// loop watches. Create it before any other thread exists.
class SignalRelay {
public:
    struct Received {
        int number;
        // Sent by the kernel, as the terminal does for Ctrl-C or a hang-up to its whole
        // foreground process group; otherwise sent by a process (kill).
        bool fromKernel;
    };

    SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;
    // Drops the signals not taken, then unblocks them: a signal that arrived while the relay
    // lived never acts later.
    ~SignalRelay();

    // Readable while a signal waits to be taken.
    int descriptor() const noexcept { return signals_.get(); }
    // The signals that arrived since the last call, in order; empty when none.
    std::vector<Received> take();

private:
    sigset_t previousMask_{};
    posix::FileDescriptor signals_;
};

} // namespace korvanta::cli
