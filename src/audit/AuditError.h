#pragma once

#include <exception>
#include <string>

namespace korvanta {

// The activity log's failures. Each has one fixed user-facing message, shown unchanged.
class AuditError : public std::exception {
public:
    enum class Kind {
        unsafeStorage,
        unreadable,
        writeFailed,
    };

    explicit AuditError(Kind kind) noexcept : kind_(kind) {}

    Kind kind() const noexcept { return kind_; }
    const char* description() const noexcept {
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
};

} // namespace korvanta
