#pragma once

#include <csignal>
#include <vector>

namespace korvanta::cli {

// Turns off the echo of the terminal open on `fd` for its lifetime; every way out restores it,
// a signal that ends the process included (its handler puts the settings back and lets the
// signal go on). Echo goes off with TCSAFLUSH, so whatever was typed before the prompt is
// discarded rather than taken as the answer. On anything but a terminal it does nothing. One
// at a time per process; `fd` must stay open while it lives.
class EchoOff {
public:
    explicit EchoOff(int fd);
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff();

private:
    int fd_;
    bool active_ = false;
    std::vector<struct sigaction> previous_;
};

} // namespace korvanta::cli
