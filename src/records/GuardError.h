#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>

namespace korvanta {

// The core's one user-facing failure. Every case has exactly one fixed message that the
// interface shows unchanged; beside it, a failure of the system carries the system's own words
// for it (the reason). Neither ever carries a variable's value.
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

    static constexpr std::array<Kind, 12> kinds = {
        Kind::keyring,       Kind::invalidName,      Kind::invalidProject,
        Kind::duplicate,     Kind::invalidValue,     Kind::unsafeFile,
        Kind::changedSource, Kind::corruptItem,      Kind::invalidExecutable,
        Kind::nameTooLong,   Kind::controlCharacter, Kind::notCreatedByKorvanta,
    };

    explicit GuardError(Kind kind, std::string reason = {});
    // `reason` is the keyring's own message (a D-Bus or libsecret error), when it gave one;
    // kept to a bounded size, since a hostile service could send any amount. The status
    // (records/KeyringStatus.h) chooses the description and is never shown.
    static GuardError keyring(std::int32_t status, std::string reason = {});

    Kind kind() const noexcept { return kind_; }
    // The keyring status code; 0 for every other kind.
    std::int32_t status() const noexcept { return status_; }
    const std::string& description() const noexcept { return description_; }
    // The system's words for what went wrong (errno's text, the keyring's message); empty when
    // the failure is ours alone. Shown beside the description, never instead of it.
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const GuardError& other) const noexcept {
        return kind_ == other.kind_ && status_ == other.status_;
    }

private:
    GuardError(Kind kind, std::int32_t status, std::string reason);

    Kind kind_;
    std::int32_t status_;
    std::string description_;
    std::string reason_;
};

} // namespace korvanta
