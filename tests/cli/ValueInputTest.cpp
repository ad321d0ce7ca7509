// Reads values the way `korvanta vault set` does, from real files, pipes, /dev/zero and a real
// pseudo-terminal. Values are compared without ever being printed.
#include "cli/ValueInput.h"

#include "posix/FileDescriptor.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <streambuf>
#include <sys/ioctl.h>
#include <unistd.h>

namespace korvanta {
namespace {

namespace ValueInput = cli::ValueInput;
using posix::FileDescriptor;
using testing::PseudoTerminal;
using testing::TempDir;
using ValueInput::Refusal;

// What a read gave: the value, or the refusal.
bool gave(const ValueInput::Result& result, std::string_view value) {
    const Secret* secret = std::get_if<Secret>(&result);
    return secret != nullptr && secret->view() == value;
}

bool refused(const ValueInput::Result& result, Refusal refusal) {
    const Refusal* given = std::get_if<Refusal>(&result);
    return given != nullptr && *given == refusal;
}

ValueInput::Result readFile(const TempDir& folder, const std::string& content) {
    const FileDescriptor file(::open(folder.write("value", content).c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(file.valid());
    return ValueInput::readStream(file.get());
}

TEST(ValueInputStream, DropsOneFinalLineEndAndKeepsInnerLines) {
    const std::string largest(ValueInput::kLargestValue, 'a');
    struct Case {
        const char* what;
        std::string input;
        std::string value;
    };
    const Case cases[] = {
        {"line feed", "v\n", "v"},
        {"carriage return and line feed", "v\r\n", "v"},
        {"no line end", "v", "v"},
        {"only one of two line feeds", "v\n\n", "v\n"},
        {"a lone carriage return", "v\r", "v\r"},
        {"a certificate", "-----BEGIN-----\nAAAA\r\nBBBB\n-----END-----\n",
         "-----BEGIN-----\nAAAA\r\nBBBB\n-----END-----"},
        {"empty", "", ""},
        {"UTF-8", "gr\xc3\xbc\xc3\x9f\n", "gr\xc3\xbc\xc3\x9f"},
        {"the largest value with CR LF", largest + "\r\n", largest},
    };
    TempDir folder;
    for (const Case& c : cases) {
        EXPECT_TRUE(gave(readFile(folder, c.input), c.value)) << c.what;
    }
}

TEST(ValueInputStream, RefusesTooLargeAndMalformedValues) {
    const std::string largest(ValueInput::kLargestValue, 'a');
    struct Case {
        const char* what;
        std::string input;
        Refusal refusal;
    };
    const Case cases[] = {
        {"one byte too many", largest + "b", Refusal::tooLarge},
        {"a second line feed past the limit", largest + "\n\n", Refusal::tooLarge},
        {"CR CR LF past the limit", largest + "\r\r\n", Refusal::tooLarge},
        {"a byte that is never UTF-8", "\xff\n", Refusal::notText},
        {"a cut sequence", "caf\xc3", Refusal::notText},
        {"an encoded surrogate", "\xed\xa0\x80", Refusal::notText},
        {"an overlong slash", "\xc0\xaf", Refusal::notText},
    };
    TempDir folder;
    for (const Case& c : cases) {
        EXPECT_TRUE(refused(readFile(folder, c.input), c.refusal)) << c.what;
    }
}

// An endless or huge input is read no further than the limit: the refusal comes without
// waiting for an end that never comes, and the rest stays unread.
TEST(ValueInputStream, StopsReadingJustPastTheLimit) {
    const FileDescriptor zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zero.valid());
    EXPECT_TRUE(refused(ValueInput::readStream(zero.get()), Refusal::tooLarge));

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const FileDescriptor reader(ends[0]);
    const FileDescriptor writer(ends[1]);
    constexpr int kWritten = 100000;
    ASSERT_GE(::fcntl(writer.get(), F_SETPIPE_SZ, 2 * kWritten), 2 * kWritten);
    const std::string input(kWritten, 'a');
    ASSERT_EQ(::write(writer.get(), input.data(), input.size()), kWritten);
    EXPECT_TRUE(refused(ValueInput::readStream(reader.get()), Refusal::tooLarge));
    int unread = 0;
    ASSERT_EQ(::ioctl(reader.get(), FIONREAD, &unread), 0);
    EXPECT_EQ(unread, kWritten - static_cast<int>(ValueInput::kLargestRead));
}

// An output stream that writes straight to a descriptor, as standard error does.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override {
        const char byte = traits_type::to_char_type(c);
        return c == traits_type::eof() || ::write(fd_, &byte, 1) == 1 ? traits_type::not_eof(c)
                                                                      : traits_type::eof();
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        return ::write(fd_, text, static_cast<std::size_t>(size));
    }

private:
    int fd_;
};

// A reader at the device side of a pseudo-terminal, on a thread of its own; the test plays the
// person at the other side.
class ValueInputTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(terminal.device().empty());
        device.reset(::open(terminal.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(device.valid());
    }

    std::future<ValueInput::Result> startReading() {
        return std::async(std::launch::async, [this] {
            DescriptorBuffer buffer(device.get());
            std::ostream prompts(&buffer);
            return ValueInput::readTerminal(device.get(), prompts, "Value for API_KEY: ");
        });
    }

    // Answers the prompt the instant it shows and returns what the reader gave; `shown` gets
    // everything the terminal showed.
    ValueInput::Result answer(std::string_view typed, std::string& shown) {
        auto reading = startReading();
        shown = terminal.answerWhenShown("Value for API_KEY: ", typed);
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the reader did not finish";
            // An answer thrown away leaves the reader waiting for a line; this one ends it.
            terminal.type("\n");
        }
        ValueInput::Result result = reading.get();
        shown += terminal.shown();
        return result;
    }

    PseudoTerminal terminal;
    FileDescriptor device;
};

// Echo goes off before the prompt shows, so an answer typed the instant it appears is neither
// echoed nor thrown away, however the two race.
TEST_F(ValueInputTerminal, AnAnswerTypedTheInstantThePromptShowsIsKeptUnseen) {
    for (int round = 0; round < 50; ++round) {
        std::string shown;
        const auto result = answer("quick-typist-value\n", shown);
        ASSERT_TRUE(gave(result, "quick-typist-value")) << "round " << round;
        ASSERT_EQ(shown.find("quick-typist"), std::string::npos) << "echoed in round " << round;
        ASSERT_TRUE(terminal.echoing()) << "round " << round;
    }
}

// A multi-line paste stores nothing; its rest, a last line without a line feed included, is
// discarded while echo is still off, so it neither shows nor reaches the next reader.
TEST_F(ValueInputTerminal, AMultiLinePasteIsRefusedAndDiscarded) {
    const char* pastes[] = {"first\nsecond\nthird\n", "first\nsecond-without-end"};
    for (const char* paste : pastes) {
        std::string shown;
        const auto result = answer(paste, shown);
        EXPECT_TRUE(refused(result, Refusal::multiLine)) << shown;
        EXPECT_EQ(shown.find("second"), std::string::npos) << "the paste was echoed";
        EXPECT_TRUE(terminal.echoing());
        EXPECT_EQ(PseudoTerminal::unreadInput(device.get()), 0) << "the paste's rest was kept";
        termios settings{};
        ASSERT_EQ(::tcgetattr(device.get(), &settings), 0);
        settings.c_lflag |= ICANON;
        ASSERT_EQ(::tcsetattr(device.get(), TCSANOW, &settings), 0);
    }
    EXPECT_NE(ValueInput::describe(Refusal::multiLine)
                  .find("korvanta vault set NAME --project P --scope S"),
              std::string::npos);
}

TEST_F(ValueInputTerminal, LinesTheTerminalMayHaveCutAndEmptyInput) {
    struct Case {
        const char* what;
        std::string typed;
        std::optional<Refusal> refusal;
    };
    const Case cases[] = {
        {"the longest line a terminal keeps whole",
         std::string(ValueInput::kTerminalLine - 1, 'a') + "\n", std::nullopt},
        {"a line that reaches the terminal's limit",
         std::string(ValueInput::kTerminalLine, 'a') + "\n", Refusal::lineTooLong},
        {"a line longer than the terminal keeps", std::string(5000, 'a') + "\n",
         Refusal::lineTooLong},
        {"Ctrl-D before anything", "\x04", Refusal::nothingTyped},
        {"an empty line", "\n", std::nullopt},
        {"bytes that are not UTF-8", "\xfe\xff\n", Refusal::notText},
    };
    for (const Case& c : cases) {
        std::string shown;
        const auto result = answer(c.typed, shown);
        if (c.refusal) {
            EXPECT_TRUE(refused(result, *c.refusal)) << c.what;
        } else {
            const std::string_view typed(c.typed);
            EXPECT_TRUE(gave(result, typed.substr(0, typed.size() - 1))) << c.what;
        }
        EXPECT_TRUE(terminal.echoing()) << c.what;
    }
}

} // namespace
} // namespace korvanta
