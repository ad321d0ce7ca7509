#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace korvanta {

// The activity log's failures. Each kind has one fixed user-facing message, shown unchanged;
// an unreadable log found line by line says instead which line and why. A failure of a system
// call also carries the system's words for it (the reason), shown beside the message.
class AuditError : public std::exception {
public:
    enum class Kind {
        unsafeStorage,
        unreadable,
        writeFailed,
    };

    explicit AuditError(Kind kind) noexcept : kind_(kind) {}
    // `error` is the errno of the system call that failed; 0 gives no reason.
    AuditError(Kind kind, int error);
    // An unreadable log, naming its first bad line (counted from 1) and what is wrong with it.
    static AuditError unreadableLine(std::size_t line, std::string_view reason);

    Kind kind() const noexcept { return kind_; }
    // The line that made the log unreadable; 0 when no single line is to blame.
    std::size_t line() const noexcept { return line_; }
    // errno's text for the system call that failed; empty when none did.
    const std::string& reason() const noexcept { return reason_; }
    const char* description() const noexcept {
        if (!message_.empty()) {
            return message_.c_str();
        }
        switch (kind_) {
        case Kind::unsafeStorage:
            return "Audit storage is unavailable or has unsafe ownership, links, or permissions.";
        case Kind::unreadable:
            return "The audit log contains unreadable records. Preserve the file before "
                   "repairing it.";
        case Kind::writeFailed:
            return "The audit record could not be saved. The operation may have completed; "
                   "inspect its current state.";
        }
        return "The audit log failed.";
    }
    const char* what() const noexcept override { return description(); }

    bool operator==(const AuditError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
    std::size_t line_ = 0;
    std::string message_;
    std::string reason_;
};

// 1234567 as "1,234,567", for line numbers a person reads.
std::string groupedNumber(std::size_t number);

} // namespace korvanta
