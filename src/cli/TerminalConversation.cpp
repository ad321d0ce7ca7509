#include "cli/TerminalConversation.h"

#include "cli/EchoOff.h"
#include "cli/FailureText.h"
#include "records/Utf8.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <ostream>
#include <poll.h>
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

// Messages come from whatever modules the system's PAM stack names: shown, never obeyed. A
// module's own line breaks stay; every other control is escaped.
std::string messageLines(std::string_view message) {
    std::string text;
    for (;;) {
        const std::size_t end = message.find('\n');
        text += utf8::toTerminalText(message.substr(0, end)) + "\n";
        if (end == std::string_view::npos) {
            return text;
        }
        message.remove_prefix(end + 1);
    }
}

} // namespace

TerminalConversation::TerminalConversation(std::ostream& err)
    : err_(err), cancelled_(::eventfd(0, EFD_CLOEXEC)) {
    if (!cancelled_) {
        throw CommandError("Could not prepare the authentication prompt.");
    }
}

void TerminalConversation::begin(std::string_view reason) {
    err_ << utf8::toTerminalText(reason) << "\n" << std::flush;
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
    err_ << messageLines(message) << std::flush;
}

void TerminalConversation::showError(std::string_view message) {
    err_ << messageLines(message) << std::flush;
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
        throw CommandError("No terminal to ask for authentication on.");
    }
    const std::string shown = utf8::toTerminalText(message);
    if (echo == Echo::on) {
        writeAll(terminal.get(), shown);
        return readLine(terminal.get(), cancelled_.get());
    }
    std::optional<Secret> answer;
    {
        // Echo goes off before the prompt shows: an answer typed or pasted the moment it
        // appears is neither echoed nor discarded.
        EchoOff quiet(terminal.get());
        writeAll(terminal.get(), shown);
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
