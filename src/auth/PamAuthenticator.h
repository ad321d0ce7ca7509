#pragma once

#include "auth/Authenticator.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::auth {

// Authenticates the user this program runs as through the system's PAM stack for the service
// "korvanta" (pam_authenticate with PAM_DISALLOW_NULL_AUTHTOK, so an account with an empty
// password is still asked and refused; then pam_acct_mgmt and pam_setcred to refresh what the
// stack keeps), as a screen locker does. PAM_RUSER names the user and PAM_TTY where the request
// comes from: the terminal on standard input, or the display for the window. Whatever the
// stack is configured with (passwords, fingerprints, one-time codes) talks to the user through
// the conversation. A failure's description is PAM's own text for the status, or
// AuthenticationError::kCancelledDescription when the user cancelled a prompt.
class PamAuthenticator final : public Authenticator {
public:
    static constexpr const char* kService = "korvanta";
    // Where the person answering sits, for PAM_TTY.
    enum class Origin { terminal, display };

    // Uses the system's PAM configuration.
    explicit PamAuthenticator(Origin origin = Origin::terminal) : origin_(origin) {}
    // Reads the service's configuration from `configurationDirectory` instead of /etc/pam.d,
    // so that tests can run their own stack against the real PAM library.
    explicit PamAuthenticator(std::string configurationDirectory, Origin origin = Origin::terminal)
        : origin_(origin), configurationDirectory_(std::move(configurationDirectory)) {}

    AuthenticationResult authenticate(std::string_view reason, Conversation& conversation) override;

private:
    Origin origin_;
    std::optional<std::string> configurationDirectory_;
};

} // namespace korvanta::auth
