#pragma once

#include <csignal>
#include <vector>

namespace korvanta::cli {

// Turns off the echo of the terminal open on `fd` for its lifetime; every way out restores it,
// a signal that ends the process included (its handler puts the settings back, discards what
// was typed unseen and lets the signal go on). Echo goes off with TCSAFLUSH, so whatever was
// typed before is discarded rather than taken as the answer: construct it before the prompt is
// printed, so that an answer typed the moment the prompt shows is kept and never echoed.
// When echo comes back, input still waiting is discarded (a half-typed answer must not reach
// the next reader) unless keepInput() was called. On anything but a terminal it does nothing.
// One at a time per process; `fd` must stay open while it lives.
class EchoOff {
public:
    explicit EchoOff(int fd);
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff();

    // True when echo is off.
    bool active() const noexcept { return active_; }
    // The answer was read whole: what was typed after it is left for the next reader.
    void keepInput() noexcept { keepInput_ = true; }

private:
    int fd_;
    bool active_ = false;
    bool keepInput_ = false;
    std::vector<struct sigaction> previous_;
};

} // namespace korvanta::cli
