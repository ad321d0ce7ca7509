#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace korvanta {

// The core's one user-facing failure. Every case has exactly one fixed message that the
// interface shows unchanged; no message ever carries a variable's value.
class GuardError : public std::exception {
public:
    enum class Kind {
        keyring,
        invalidName,
        invalidProject,
        duplicate,
        invalidValue,
        unsafeFile,
        changedSource,
        corruptItem,
        invalidExecutable,
        // Added later: a name longer than 255 bytes, and a name or project holding a line
        // break, tab, other control or a bidirectional control.
        nameTooLong,
        controlCharacter,
    };

    explicit GuardError(Kind kind);
    static GuardError keyring(std::int32_t status);

    Kind kind() const noexcept { return kind_; }
    // The keyring status code; 0 for every other kind.
    std::int32_t status() const noexcept { return status_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const GuardError& other) const noexcept {
        return kind_ == other.kind_ && status_ == other.status_;
    }

private:
    GuardError(Kind kind, std::int32_t status);

    Kind kind_;
    std::int32_t status_;
    std::string description_;
};

} // namespace korvanta
