#pragma once

#include "auth/Authenticator.h"
#include "auth/Conversation.h"
#include "services/Failure.h"

#include <string_view>

namespace korvanta {

// Asks the user to prove who they are before a value leaves the store. Blocks until the
// conversation ends, so the window runs it on a worker thread.
class AuthenticationService {
public:
    explicit AuthenticationService(auth::Authenticator& authenticator)
        : authenticator_(authenticator) {}

    // Without a conversation nobody can answer, so the authentication fails.
    Result<void> authenticate(std::string_view reason, auth::Conversation* conversation) const;

private:
    auth::Authenticator& authenticator_;
};

} // namespace korvanta
