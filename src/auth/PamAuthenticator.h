#pragma once

#include "auth/Authenticator.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::auth {

// Authenticates the user this program runs as through the system's PAM stack for the service
// "korvanta" (pam_authenticate, then pam_acct_mgmt), as a screen locker does. Whatever the
// stack is configured with (passwords, fingerprints, one-time codes) talks to the user through
// the conversation. A failure's description is PAM's own text for the status, or
// AuthenticationError::kCancelledDescription when the user cancelled a prompt.
class PamAuthenticator final : public Authenticator {
public:
    static constexpr const char* kService = "korvanta";

    // Uses the system's PAM configuration.
    PamAuthenticator() = default;
    // Reads the service's configuration from `configurationDirectory` instead of /etc/pam.d,
    // so that tests can run their own stack against the real PAM library.
    explicit PamAuthenticator(std::string configurationDirectory)
        : configurationDirectory_(std::move(configurationDirectory)) {}

    AuthenticationResult authenticate(std::string_view reason, Conversation& conversation) override;

private:
    std::optional<std::string> configurationDirectory_;
};

} // namespace korvanta::auth
