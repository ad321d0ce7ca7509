#pragma once

#include "audit/AuditEvent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// No line of the log is longer than this; a longer one is unreadable rather than held whole.
inline constexpr std::size_t kLongestAuditLine = std::size_t{1} << 20;

// Why a line that decodeLine() refused is unreadable, in words for the reader: not UTF-8, not a
// complete JSON object (a write cut short), an action this version does not know, or a field
// missing or of the wrong type. Names nothing the line holds.
std::string unreadableReason(std::string_view line);

// Decodes one line of the log, raising AuditError::unreadableLine for line `number` when it is
// not a valid event.
AuditEvent decodeLogLine(std::string_view line, std::size_t number);

// Reads up to `size` bytes of the log open as `fd`, again after an interrupted call; 0 at its
// end. Throws std::system_error when the read fails.
std::size_t readLogChunk(int fd, char* buffer, std::size_t size);

// Reads a log file's lines from its start, holding at most one line and one read's worth of
// bytes in memory. Line numbers count every line feed, blank lines too, from 1.
class AuditLineReader {
public:
    explicit AuditLineReader(int fd) : fd_(fd) {}

    // The next line without its line feed, valid until the next call; nullopt at the end of
    // the file. Raises std::system_error when a read fails and AuditError::unreadableLine for a
    // line longer than kLongestAuditLine.
    std::optional<std::string_view> next();
    std::size_t number() const noexcept { return number_; }
    // Bytes of the file consumed so far, for progress.
    std::uint64_t consumed() const noexcept { return consumed_; }

private:
    bool fill();

    int fd_;
    std::string buffer_;
    std::size_t start_ = 0;
    bool ended_ = false;
    std::size_t number_ = 0;
    std::uint64_t consumed_ = 0;
};

} // namespace korvanta
