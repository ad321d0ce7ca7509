#pragma once

#include "auth/Authenticator.h"
#include "auth/Conversation.h"
#include "services/Failure.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

namespace korvanta {

// Asks the user to prove who they are before a value leaves the store. Blocks until the
// conversation ends, so the window runs it on a worker thread. After three refusals in a row
// each further attempt first waits five seconds more per refusal (on top of the stack's own
// delay); a success starts the count again, a cancelled prompt leaves it as it is.
class AuthenticationService {
public:
    using Wait = std::function<void(std::chrono::seconds)>;

    // `wait` sleeps for the back-off; tests pass one that only notes it.
    explicit AuthenticationService(auth::Authenticator& authenticator, Wait wait = {});

    // Without a conversation nobody can answer, so the authentication fails. A refusal is a
    // Failure::Kind::authentication with the stack's message, a cancelled prompt a
    // Failure::Kind::authenticationCancelled.
    Result<void> authenticate(std::string_view reason, auth::Conversation* conversation) const;

    // How long the next attempt waits before it asks: zero until three refusals in a row.
    std::chrono::seconds nextDelay() const;
    int refusalsInARow() const { return refusals_; }

private:
    auth::Authenticator& authenticator_;
    Wait wait_;
    mutable std::atomic<int> refusals_{0};
};

} // namespace korvanta
