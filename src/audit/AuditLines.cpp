/*
 * Turns the bytes of an open log into numbered lines, and each line into an event or an error that
 * names the line. AuditLineReader::next() serves lines from its buffer and calls fill(), which
 * reads through readLogChunk(), only when no line feed is left there. Callers pass each non-blank
 * line with the reader's number to decodeLogLine(), and only a refused line pays for the second,
 * slower parse in unreadableReason().
 */
#include "audit/AuditLines.h"

#include "audit/AuditError.h"
#include "records/Utf8.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace korvanta {

std::string unreadableReason(std::string_view line) {
    if (!utf8::isValid(line)) {
        return "it is not UTF-8 text";
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return "it is not a complete JSON object (perhaps a write cut short)";
    }
    const auto action = parsed.find("action");
    if (action != parsed.end() && action->is_string() &&
        !auditActions::parse(action->get_ref<const std::string&>())) {
        return "its action is not one this version of Korvanta knows";
    }
    // The remaining cases end here, among them an id that is no UUID and a process identifier
    // outside 32 bits.
    return "a field is missing or has the wrong type";
}

AuditEvent decodeLogLine(std::string_view line, std::size_t number) {
    if (!utf8::isValid(line)) {
        throw AuditError::unreadableLine(number, unreadableReason(line));
    }
    auto event = decodeLine(line);
    if (!event) {
        throw AuditError::unreadableLine(number, unreadableReason(line));
    }
    return std::move(*event);
}

std::size_t readLogChunk(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd, buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        // A signal that arrives before any byte was read is no failure, so the read is tried
        // again.
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(),
                                    "Could not read the activity log");
        }
    }
}

bool AuditLineReader::fill() {
    // Dropping the lines already handed out keeps the buffer small, but it moves the rest to the
    // front, which is why an earlier view ends with the next call.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[65536];
    const std::size_t count = readLogChunk(fd_, chunk, sizeof chunk);
    if (count == 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, count);
    return true;
}

std::optional<std::string_view> AuditLineReader::next() {
    std::size_t searched = start_;
    for (;;) {
        const std::size_t end = buffer_.find('\n', searched);
        if (end != std::string::npos) {
            const std::string_view line(buffer_.data() + start_, end - start_);
            consumed_ += line.size() + 1;
            start_ = end + 1;
            ++number_;
            return line;
        }
        // Without this limit a file with no line feeds would be gathered whole in memory. The
        // number is one ahead because number_ counts only lines already returned.
        if (buffer_.size() - start_ > kLongestAuditLine) {
            throw AuditError::unreadableLine(number_ + 1, "it is longer than 1 MiB");
        }
        // fill() moves the unfinished line to index 0, so the search resumes after its known
        // bytes: with 100 bytes held and start_ at 60, it goes on at 40.
        searched = buffer_.size() - start_;
        if (ended_ || !fill()) {
            break;
        }
    }
    if (start_ == buffer_.size()) {
        return std::nullopt;
    }
    // The last line lacks its line feed.
    const std::string_view line(buffer_.data() + start_, buffer_.size() - start_);
    // Unlike above, no line feed is added to the count, so consumed() ends at the number of bytes
    // read.
    consumed_ += line.size();
    start_ = buffer_.size();
    ++number_;
    return line;
}

} // namespace korvanta
