#pragma once

#include "auth/Conversation.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvanta::auth {

// Why an authentication did not succeed. The description is what the interface shows.
struct AuthenticationError {
    enum class Kind {
        // The user cancelled a prompt.
        cancelled,
        // The system refused: a wrong password, a refused account, or no way to ask.
        refused,
    };

    static constexpr std::string_view kCancelledDescription = "Authentication was cancelled.";

    Kind kind;
    std::string description;
};

// Success, or the error that ended the authentication.
class AuthenticationResult {
public:
    static AuthenticationResult success() { return AuthenticationResult(std::nullopt); }
    static AuthenticationResult failure(AuthenticationError error) {
        return AuthenticationResult(std::move(error));
    }

    bool succeeded() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return succeeded(); }
    // Only for a failed result.
    const AuthenticationError& error() const { return error_.value(); }

private:
    explicit AuthenticationResult(std::optional<AuthenticationError> error)
        : error_(std::move(error)) {}

    std::optional<AuthenticationError> error_;
};

// Asks the user to prove they own the account this program runs as. Blocks until the
// conversation has ended, so callers run it off the GUI thread.
class Authenticator {
public:
    virtual ~Authenticator() = default;

    // Exceptions thrown by the conversation end the authentication and reach the caller.
    virtual AuthenticationResult authenticate(std::string_view reason,
                                              Conversation& conversation) = 0;
};

} // namespace korvanta::auth
