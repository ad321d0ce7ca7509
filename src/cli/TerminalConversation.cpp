#include "cli/TerminalConversation.h"

#include "cli/EchoOff.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korvanta::cli {
namespace {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads one line from the terminal into a wiped buffer, without its line feed. Nothing when
// the input ends (Ctrl-D, a hang-up) or `cancel` becomes readable first.
std::optional<Secret> readLine(int terminal, int cancel) {
    Secret line;
    char chunk[256];
    pollfd watched[2] = {{terminal, POLLIN, 0}, {cancel, POLLIN, 0}};
    std::optional<Secret> result;
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (watched[1].revents != 0) {
            break;
        }
        const ssize_t count = ::read(terminal, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        appendWiping(line.buffer(), std::string_view(chunk, static_cast<std::size_t>(count)));
        if (line.view().ends_with('\n')) {
            line.buffer().pop_back();
            result = std::move(line);
            break;
        }
    }
    wipe(chunk, sizeof chunk);
    return result;
}

} // namespace

TerminalConversation::TerminalConversation(std::ostream& err)
    : err_(err), cancelled_(::eventfd(0, EFD_CLOEXEC)) {
    if (!cancelled_) {
        throw std::runtime_error("Could not prepare the authentication prompt.");
    }
}

void TerminalConversation::begin(std::string_view reason) {
    err_ << reason << "\n" << std::flush;
}

std::optional<Secret> TerminalConversation::promptHidden(std::string_view message) {
    return prompt(message, Echo::off);
}

std::optional<std::string> TerminalConversation::promptVisible(std::string_view message) {
    std::optional<Secret> answer = prompt(message, Echo::on);
    if (!answer) {
        return std::nullopt;
    }
    return std::string(answer->view());
}

void TerminalConversation::showInfo(std::string_view message) {
    err_ << message << "\n" << std::flush;
}

void TerminalConversation::showError(std::string_view message) {
    err_ << message << "\n" << std::flush;
}

void TerminalConversation::cancel() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(cancelled_.get(), &one, sizeof one);
}

bool TerminalConversation::cancelled() const {
    pollfd watched{cancelled_.get(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1;
}

std::optional<Secret> TerminalConversation::prompt(std::string_view message, Echo echo) {
    if (cancelled()) {
        return std::nullopt;
    }
    const posix::FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal) {
        throw std::runtime_error("No terminal to ask for authentication on.");
    }
    if (echo == Echo::on) {
        writeAll(terminal.get(), message);
        return readLine(terminal.get(), cancelled_.get());
    }
    std::optional<Secret> answer;
    {
        // Echo goes off before the prompt shows: an answer typed or pasted the moment it
        // appears is neither echoed nor discarded.
        EchoOff quiet(terminal.get());
        writeAll(terminal.get(), message);
        answer = readLine(terminal.get(), cancelled_.get());
        if (answer) {
            quiet.keepInput();
        }
    }
    // The line feed typed after a hidden answer was not echoed either.
    writeAll(terminal.get(), "\n");
    return answer;
}

} // namespace korvanta::cli
