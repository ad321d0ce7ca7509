#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace korvanta::testing {

// The master side of a pseudo-terminal; a command started by a test gets the other side
// (`device`) as its terminal.
class PseudoTerminal {
public:
    PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            if (const char* name = ::ptsname(master_)) {
                device_ = name;
            }
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    const std::string& device() const { return device_; }
    bool echoing() const {
        termios settings{};
        return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
    void type(std::string_view text) const {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Whatever the terminal has shown so far (its echo included).
    std::string shown() const {
        std::string text;
        char chunk[256];
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
            const ssize_t count = ::read(master_, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(count));
        }
        return text;
    }

private:
    int master_;
    std::string device_;
};

} // namespace korvanta::testing
