#include "services/AuthenticationService.h"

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

Result<void> AuthenticationService::authenticate(std::string_view reason,
                                                 auth::Conversation* conversation) const {
    return attempt(Failure::Kind::authentication, [&] {
        NoConversation nobody;
        const auth::AuthenticationResult result =
            authenticator_.authenticate(reason, conversation ? *conversation : nobody);
        if (!result) {
            throw FailureError({Failure::Kind::authentication, result.error().description});
        }
    });
}

} // namespace korvanta
