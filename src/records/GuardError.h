#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace korvanta {

// The core's one user-facing failure. Every case has one fixed message that the interface
// shows unchanged; a keyring failure may add what the Secret Service or the session bus said
// (made displayable and bounded). No message ever carries a variable's value.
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
        // An item under the store's name that the store did not write (or whose tag no longer
        // matches): listed, never delivered until the user adopts it.
        notCreatedByKorvanta,
    };

    explicit GuardError(Kind kind);
    // `said` is the service's or bus's own message, empty when there is none.
    static GuardError keyring(std::int32_t status, std::string_view said = {});

    Kind kind() const noexcept { return kind_; }
    // The keyring status code; 0 for every other kind.
    std::int32_t status() const noexcept { return status_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const GuardError& other) const noexcept {
        return kind_ == other.kind_ && status_ == other.status_;
    }

private:
    GuardError(Kind kind, std::int32_t status, std::string_view said);

    Kind kind_;
    std::int32_t status_;
    std::string description_;
};

} // namespace korvanta
