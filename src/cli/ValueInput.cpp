#include "cli/ValueInput.h"

#include "cli/EchoOff.h"
#include "records/GuardError.h"
#include "records/Utf8.h"

#include <cerrno>
#include <ostream>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace korvanta::cli::ValueInput {
namespace {

constexpr const char* kFromAFile =
    " Nothing was stored. Give it from a file or pipe instead:\n"
    "  korvanta vault set NAME --project P --scope S [--kind secret|config] < FILE";

// A paste can reach the terminal in pieces; input that follows the first line this closely
// belongs to it.
constexpr int kPasteSettleMilliseconds = 50;
// Discarding a paste stops after this many quiet checks even if input keeps coming.
constexpr int kDiscardRounds = 40;

// Waits until `fd` is readable. False on an error other than an interruption.
bool awaitInput(int fd) {
    pollfd watched{fd, POLLIN, 0};
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// read(2) that retries interruptions and waits out a descriptor left non-blocking.
ssize_t readSome(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, into, size);
        if (count >= 0 || (errno != EINTR && errno != EAGAIN)) {
            return count;
        }
        if (errno == EAGAIN && !awaitInput(fd)) {
            return -1;
        }
    }
}

void dropLineEnd(std::string& value) {
    if (value.ends_with('\n')) {
        value.pop_back();
        if (value.ends_with('\r')) {
            value.pop_back();
        }
    }
}

Result checked(Secret value) {
    if (value.size() > kLargestValue) {
        return Refusal::tooLarge;
    }
    if (!utf8::isValid(value.view())) {
        return Refusal::notText;
    }
    return value;
}

// Reads one line typed at the terminal, with its line feed; a line ended by Ctrl-D has none.
// Canonical mode hands over at most one line per read.
Result readLine(int fd) {
    Secret line;
    line.buffer().resize(kTerminalLine + 1);
    const ssize_t count = readSome(fd, line.buffer().data(), line.size());
    if (count < 0) {
        return Refusal::unreadable;
    }
    line.buffer().resize(static_cast<std::size_t>(count));
    if (line.empty()) {
        return Refusal::nothingTyped;
    }
    dropLineEnd(line.buffer());
    if (line.size() >= kTerminalLine) {
        return Refusal::lineTooLong;
    }
    return line;
}

// Switches the quiet terminal out of canonical mode, so that a partial line waiting behind the
// one read becomes visible, and tells whether anything is waiting. EchoOff puts the terminal's
// settings back.
bool moreWaiting(int fd) {
    termios raw{};
    if (::tcgetattr(fd, &raw) != 0) {
        return false;
    }
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        return false;
    }
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, kPasteSettleMilliseconds) == 1;
}

// Throws away what was typed or pasted, until the terminal stays quiet for a moment.
void discardWaiting(int fd) {
    for (int round = 0; round < kDiscardRounds; ++round) {
        ::tcflush(fd, TCIFLUSH);
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, kPasteSettleMilliseconds) != 1) {
            return;
        }
    }
    ::tcflush(fd, TCIFLUSH);
}

} // namespace

std::string describe(Refusal refusal) {
    switch (refusal) {
    case Refusal::unreadable:
        return "Could not read the value from standard input. Nothing was stored.";
    case Refusal::nothingTyped:
        return "No value was entered. Nothing was stored.";
    case Refusal::tooLarge:
        return GuardError(GuardError::Kind::invalidValue).description();
    case Refusal::notText:
        return "The value is not valid UTF-8 text. Nothing was stored.";
    case Refusal::multiLine:
        return std::string("A terminal gives one line, and more than one was typed or pasted.") +
               kFromAFile;
    case Refusal::lineTooLong:
        return std::string("A line this long may have been cut short by the terminal.") +
               kFromAFile;
    }
    return {};
}

Result read(int fd, std::ostream& prompts, std::string_view prompt) {
    if (::isatty(fd) == 1) {
        return readTerminal(fd, prompts, prompt);
    }
    return readStream(fd);
}

Result readStream(int fd) {
    Secret value;
    std::string& buffer = value.buffer();
    buffer.resize(kLargestRead);
    std::size_t filled = 0;
    while (filled < kLargestRead) {
        const ssize_t count = readSome(fd, buffer.data() + filled, kLargestRead - filled);
        if (count < 0) {
            return Refusal::unreadable;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    buffer.resize(filled);
    dropLineEnd(buffer);
    return checked(std::move(value));
}

Result readTerminal(int fd, std::ostream& prompts, std::string_view prompt) {
    Result result = Refusal::unreadable;
    {
        const EchoOff quiet(fd);
        prompts << prompt << std::flush;
        result = readLine(fd);
        if (quiet.active() && std::holds_alternative<Secret>(result) && moreWaiting(fd)) {
            discardWaiting(fd);
            result = Refusal::multiLine;
        }
    }
    // The line feed that ended the value was not echoed either.
    prompts << "\n" << std::flush;
    if (Secret* value = std::get_if<Secret>(&result)) {
        return checked(std::move(*value));
    }
    return result;
}

} // namespace korvanta::cli::ValueInput
