#pragma once

#include "records/Secret.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>

// Reading the value that `korvanta vault set` stores, from standard input. Every buffer that
// held a part of the value is wiped, and no refusal or message carries any of it.
namespace korvanta::cli::ValueInput {

// The most a variable's value may hold, in bytes (the store refuses more).
inline constexpr std::size_t kLargestValue = 64 * 1024;
// A file or pipe is read no further than this: room for a final CR LF after the largest value,
// and one byte more, which proves the value too large without waiting for the end.
inline constexpr std::size_t kLargestRead = kLargestValue + 3;
// Linux keeps at most this many characters of a line typed at a terminal and silently drops
// the rest, so a line this long may have been cut short.
inline constexpr std::size_t kTerminalLine = 4095;

enum class Refusal {
    // Standard input could not be read.
    unreadable,
    // The input ended at the terminal before anything was typed.
    nothingTyped,
    // More than kLargestValue bytes.
    tooLarge,
    // Not well-formed UTF-8.
    notText,
    // More than one line was typed or pasted at the terminal.
    multiLine,
    // A line at the terminal as long as the terminal keeps.
    lineTooLong,
};

using Result = std::variant<Secret, Refusal>;

// What the person is told; every text ends with what to do and says that nothing was stored.
std::string describe(Refusal refusal);

// At a terminal: readTerminal, otherwise readStream.
Result read(int fd, std::ostream& prompts, std::string_view prompt);

// Reads a file or pipe to its end (at most kLargestRead bytes) and removes one final line
// feed, or carriage return and line feed; inner line feeds stay.
Result readStream(int fd);

// Turns echo off, then writes `prompt` to `prompts` and reads one line. If more input is
// waiting after that line (a multi-line paste), it is discarded while echo is still off and
// nothing is returned but the refusal.
Result readTerminal(int fd, std::ostream& prompts, std::string_view prompt);

} // namespace korvanta::cli::ValueInput
