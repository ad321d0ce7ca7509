/*
 * Checks how the outcome of an authentication becomes a service result and how refusals slow down
 * later attempts. The service passes a conversation to PasswordAuthenticator, which prompts it for
 * a password; Answering replies or throws. The delay test hands the service a function that notes
 * each wait in seconds, so it checks the waiting times without sleeping.
 */
#include "services/AuthenticationService.h"

#include "auth/Authenticator.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace korvanta {
namespace {

// Real PAM is covered by the auth tests; this one asks for a password and accepts "right".
class PasswordAuthenticator final : public auth::Authenticator {
public:
    auth::AuthenticationResult authenticate(std::string_view reason,
                                            auth::Conversation& conversation) override {
        conversation.begin(reason);
        const std::optional<Secret> answer = conversation.promptHidden("Password:");
        // No answer has to stay apart from a wrong one: the service counts a refusal towards its
        // delay but not a cancelled prompt.
        if (!answer) {
            return auth::AuthenticationResult::failure(
                {auth::AuthenticationError::Kind::cancelled,
                 std::string(auth::AuthenticationError::kCancelledDescription)});
        }
        if (answer->view() != "right") {
            return auth::AuthenticationResult::failure(
                {auth::AuthenticationError::Kind::refused, "Wrong password."});
        }
        return auth::AuthenticationResult::success();
    }
};

// Gives the same answer to each hidden prompt. Built without an answer it throws from inside the
// prompt, which is how a test makes the conversation itself break down.
class Answering final : public auth::Conversation {
public:
    explicit Answering(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    void begin(std::string_view) override {}
    std::optional<Secret> promptHidden(std::string_view) override {
        if (!answer_) {
            throw std::runtime_error("The terminal went away.");
        }
        return Secret(*answer_);
    }
    std::optional<std::string> promptVisible(std::string_view) override { return std::nullopt; }
    void showInfo(std::string_view) override {}
    void showError(std::string_view) override {}

private:
    std::optional<std::string> answer_;
};

TEST(AuthenticationServiceTest, EachOutcomeBecomesOneResult) {
    PasswordAuthenticator authenticator;
    const AuthenticationService service(authenticator);
    Answering right("right");
    Answering wrong("wrong");
    Answering gone(std::nullopt);
    struct Case {
        auth::Conversation* conversation;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {&right, std::nullopt},
        {&wrong, "Wrong password."},
        // Without a conversation nobody answers: the prompt is cancelled.
        {nullptr, std::string(auth::AuthenticationError::kCancelledDescription)},
        {&gone, "The terminal went away."},
    };
    // One service with its default delay handles all four cases. After the success at most two of
    // the others can count as refusals, one short of the three that bring a wait.
    for (const Case& each : cases) {
        auto result = service.authenticate("Launch", each.conversation);
        if (!each.failure) {
            EXPECT_TRUE(result);
            continue;
        }
        ASSERT_FALSE(result) << *each.failure;
        // A missing conversation gives the cancelled kind. The wrong password and the exception
        // share the other kind and differ in their text, which for the exception is its own
        // message.
        const auto kind = each.conversation == nullptr ? Failure::Kind::authenticationCancelled
                                                       : Failure::Kind::authentication;
        EXPECT_EQ(result.error(), (Failure{kind, *each.failure}));
    }
}

TEST(AuthenticationServiceTest, AfterThreeRefusalsEachAttemptWaitsFiveSecondsMorePerRefusal) {
    PasswordAuthenticator authenticator;
    std::vector<long> waits;
    const AuthenticationService service(
        authenticator, [&waits](std::chrono::seconds delay) { waits.push_back(delay.count()); });
    Answering right("right");
    Answering wrong("wrong");
    // The first three attempts start at once. The fourth finds three refusals and waits 5 seconds,
    // the fifth finds four and waits 10, and the five refusals then leave 15 for the next: five
    // seconds for each refusal after the second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_FALSE(service.authenticate("Launch", &wrong));
    }
    EXPECT_EQ(waits, (std::vector<long>{5, 10}));
    EXPECT_EQ(service.nextDelay(), std::chrono::seconds(15));
    // A cancelled prompt neither counts nor clears the count; a success clears it.
    EXPECT_FALSE(service.authenticate("Launch", nullptr));
    EXPECT_EQ(service.nextDelay(), std::chrono::seconds(15));
    EXPECT_TRUE(service.authenticate("Launch", &right));
    // Both the cancelled and the successful attempt waited 15 seconds, because the wait is worked
    // out from the refusals so far, before the outcome can clear them.
    EXPECT_EQ(waits, (std::vector<long>{5, 10, 15, 15}));
    EXPECT_EQ(service.nextDelay(), std::chrono::seconds(0));
}

} // namespace
} // namespace korvanta
