#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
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

    // Reads what the terminal shows until `prompt` appears, then types `answer` at once, as a
    // quick typist or a paste would. Returns what was shown; without `prompt` within
    // `milliseconds`, it types nothing.
    std::string answerWhenShown(std::string_view prompt, std::string_view answer,
                                int milliseconds = 30000) const {
        std::string text;
        char chunk[256];
        pollfd ready{master_, POLLIN, 0};
        for (int waited = 0; text.find(prompt) == std::string::npos && waited < milliseconds;
             waited += 10) {
            if (::poll(&ready, 1, 10) != 1) {
                continue;
            }
            const ssize_t count = ::read(master_, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(count));
        }
        if (text.find(prompt) != std::string::npos) {
            type(answer);
        }
        return text;
    }

    // Bytes typed at the terminal open on `fd` (the device side) that nobody has read, whole
    // lines or not. Leaves the terminal in non-canonical mode.
    static int unreadInput(int fd) {
        termios raw{};
        if (::tcgetattr(fd, &raw) != 0) {
            return -1;
        }
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        int count = -1;
        if (::tcsetattr(fd, TCSANOW, &raw) != 0 || ::ioctl(fd, FIONREAD, &count) != 0) {
            return -1;
        }
        return count;
    }

private:
    int master_;
    std::string device_;
};

} // namespace korvanta::testing
