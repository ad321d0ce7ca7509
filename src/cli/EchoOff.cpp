#include "cli/EchoOff.h"

#include <atomic>
#include <termios.h>
#include <unistd.h>

namespace korvanta::cli {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal and its settings to put back if a signal ends the process while echo is off.
// The settings are written before the descriptor is published and cleared once echo is back.
std::atomic<int> quietTerminal{-1};
termios savedTerminal{};

extern "C" void restoreEchoAndReraise(int signal) {
    const int fd = quietTerminal.load();
    if (fd >= 0) {
        ::tcsetattr(fd, TCSAFLUSH, &savedTerminal);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

EchoOff::EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &savedTerminal) != 0) {
        return;
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quietTerminal = fd_;
    for (const int signal : kEndingSignals) {
        struct sigaction action {};
        action.sa_handler = restoreEchoAndReraise;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, &previous_.emplace_back());
    }
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
}

EchoOff::~EchoOff() {
    if (active_) {
        ::tcsetattr(fd_, keepInput_ ? TCSANOW : TCSAFLUSH, &savedTerminal);
    }
    quietTerminal = -1;
    std::size_t index = 0;
    for (const int signal : kEndingSignals) {
        if (index < previous_.size()) {
            ::sigaction(signal, &previous_[index++], nullptr);
        }
    }
}

} // namespace korvanta::cli
