/*
 * Asks an authenticator to confirm the user and slows down repeated refusals. Each authenticate()
 * call waits for nextDelay(), runs the authenticator, then updates refusals_, which sets the next
 * call's delay. Success resets the count, a cancelled prompt leaves it alone and another returned
 * error raises it.
 */
#include "services/AuthenticationService.h"

#include <thread>
#include <utility>

namespace korvanta {
namespace {

// Stands in for the prompt when nobody can answer one.
class NoConversation final : public auth::Conversation {
public:
    void begin(std::string_view) override {}
    std::optional<Secret> promptHidden(std::string_view) override { return std::nullopt; }
    std::optional<std::string> promptVisible(std::string_view) override { return std::nullopt; }
    void showInfo(std::string_view) override {}
    void showError(std::string_view) override {}
};

} // namespace

AuthenticationService::AuthenticationService(auth::Authenticator& authenticator, Wait wait)
    : authenticator_(authenticator), wait_(std::move(wait)) {
    // Calling an empty std::function throws, so a missing Wait becomes a real sleep that blocks
    // the calling thread.
    if (!wait_) {
        wait_ = [](std::chrono::seconds delay) {
            std::this_thread::sleep_for(delay);
        };
    }
}

std::chrono::seconds AuthenticationService::nextDelay() const {
    constexpr int kFreeAttempts = 3;
    // Read once, so the test and the product use the same count. After 2 refusals the delay is 0
    // s, after 3 it is 5 s (5 * 1), after 5 it is 15 s (5 * 3).
    const int refusals = refusals_;
    return refusals < kFreeAttempts ? std::chrono::seconds(0)
                                    : std::chrono::seconds(5) * (refusals - kFreeAttempts + 1);
}

Result<void> AuthenticationService::authenticate(std::string_view reason,
                                                 auth::Conversation* conversation) const {
    if (const auto delay = nextDelay(); delay.count() > 0) {
        wait_(delay);
    }
    return attempt(Failure::Kind::authentication, [&] {
        NoConversation nobody;
        const auth::AuthenticationResult result =
            authenticator_.authenticate(reason, conversation ? *conversation : nobody);
        if (result) {
            refusals_ = 0;
            return;
        }
        // Tested before the count goes up, so cancelling adds no delay; its own Kind lets callers
        // tell it from a refusal.
        if (result.error().kind == auth::AuthenticationError::Kind::cancelled) {
            throw FailureError(
                {Failure::Kind::authenticationCancelled, result.error().description});
        }
        ++refusals_;
        throw FailureError({Failure::Kind::authentication, result.error().description});
    });
}

} // namespace korvanta
