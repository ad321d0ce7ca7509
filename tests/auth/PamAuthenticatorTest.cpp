/*
 * Runs PamAuthenticator through real PAM stacks kept in a private configuration folder, with a
 * scripted conversation in place of a dialog. A test writes the password file and the service file
 * first, since the stack reads them during authentication, then hands over a queue of answers. PAM
 * modules turn into prompts and messages on the conversation, which logs each call and takes the
 * next answer from the queue. The checks then cover both sides: the result the caller gets and the
 * log of what the user would have seen.
 */
#include "auth/PamAuthenticator.h"

#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <ostream>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace korvanta::auth {
namespace {

using testing::TempDir;

// Handed to each authentication and expected back word for word in the begin entry of the log.
constexpr std::string_view kReason = "Launch a process with this project's environment variables.";
constexpr std::string_view kPassword = "matrix-pass-7";

// Stands in for the person at the password dialog: answers prompts from a script and records
// everything it was shown.
class ScriptedConversation final : public Conversation {
public:
    // PrintTo shows these as numbers, so begin appears as 0 and error as 4 in failure output.
    enum class Call { begin, hidden, visible, info, error };
    struct Entry {
        Call call;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    // Answers in order; nothing means the user cancels that prompt.
    explicit ScriptedConversation(std::deque<std::optional<std::string>> answers)
        : answers_(std::move(answers)) {}

    // Checked before the answer queue, so a prompt that throws is logged but uses up no answer.
    bool throwOnPrompt = false;
    std::vector<Entry> log;

    // Counts the log entries of one kind, whatever their text.
    std::size_t count(Call call) const {
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.call == call; }));
    }

    void begin(std::string_view reason) override {
        // The log keeps its own copy of the text, here and in the calls below, because a
        // string_view need not outlive the call.
        log.push_back({Call::begin, std::string(reason)});
    }
    // Logs before answering, so a prompt that is cancelled or throws still counts. An empty string
    // becomes an empty Secret; only nullopt means cancel.
    std::optional<Secret> promptHidden(std::string_view message) override {
        log.push_back({Call::hidden, std::string(message)});
        std::optional<std::string> answer = next();
        return answer ? std::optional<Secret>(Secret(std::move(*answer))) : std::nullopt;
    }
    // Draws from the same queue as promptHidden, so answers are matched to prompts by order and
    // not by kind.
    std::optional<std::string> promptVisible(std::string_view message) override {
        log.push_back({Call::visible, std::string(message)});
        return next();
    }
    void showInfo(std::string_view message) override {
        log.push_back({Call::info, std::string(message)});
    }
    void showError(std::string_view message) override {
        log.push_back({Call::error, std::string(message)});
    }

private:
    // Gives the next scripted answer, or throws if the test asked for that. An unexpected extra
    // prompt marks the test as failed and then acts as a cancel, so the authentication can still
    // come to an end.
    std::optional<std::string> next() {
        if (throwOnPrompt) {
            throw std::runtime_error("dialog went away");
        }
        if (answers_.empty()) {
            ADD_FAILURE() << "more prompts than scripted answers";
            return std::nullopt;
        }
        // Moved out first, because pop_front destroys the element.
        std::optional<std::string> answer = std::move(answers_.front());
        answers_.pop_front();
        return answer;
    }

    std::deque<std::optional<std::string>> answers_;
};

using Call = ScriptedConversation::Call;
using Entry = ScriptedConversation::Entry;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace that
// holds ScriptedConversation. A hidden prompt prints as 1 "Password: ".
void PrintTo(const Entry& entry, std::ostream* out) {
    *out << static_cast<int>(entry.call) << " \"" << entry.text << '"';
}

// Looks up the real user id, not the effective one. An id without a passwd entry gives an empty
// name, which SetUp turns into a failure.
std::string currentUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "";
}

// A private PAM configuration folder whose "korvanta" service authenticates against a
// pam_matrix password file that lets the current user in with kPassword.
class PamAuthenticatorTest : public ::testing::Test {
protected:
    // A passdb line reads user:password:service. PAM falls back on "other" for a service without a
    // file of its own, so a test that forgets to write the korvanta service is refused instead of
    // let in.
    void SetUp() override {
        ASSERT_FALSE(currentUser().empty());
        dir.write("passdb", currentUser() + ":" + std::string(kPassword) + ":korvanta\n");
        dir.write("pam.d/other", "auth required pam_deny.so\naccount required pam_deny.so\n");
    }

    // A full path makes PAM load the module from the wrapper's folder. Names without a path, such
    // as pam_deny.so, are looked up in PAM's own module folder.
    static std::string module(std::string_view name) {
        return std::string(KORVANTA_PAM_WRAPPER_MODULES) + "/" + std::string(name);
    }
    // Builds the module path and its arguments for one stack line; options such as "echo verbose"
    // follow the passdb argument, separated by spaces.
    std::string matrix(std::string_view options = "") const {
        return module("pam_matrix.so") + " passdb=" + (dir / "passdb") + " " + std::string(options);
    }
    // Writes the whole stack, so a later call in the same test takes the place of the earlier one.
    void service(const std::string& lines) const { dir.write("pam.d/korvanta", lines); }
    // The usual stack: a password check, then the account check.
    void standardService() const {
        service("auth required " + matrix() + "\naccount required " + matrix() + "\n");
    }

    // Builds a new authenticator for each call, so a test can rewrite passdb or the service file
    // between two calls.
    AuthenticationResult authenticate(ScriptedConversation& conversation) const {
        PamAuthenticator authenticator(dir / "pam.d");
        return authenticator.authenticate(kReason, conversation);
    }

    TempDir dir;
};

TEST_F(PamAuthenticatorTest, TheRightPasswordSucceedsAfterShowingTheReason) {
    standardService();
    ScriptedConversation conversation({std::string(kPassword)});
    const AuthenticationResult result = authenticate(conversation);

    EXPECT_TRUE(result.succeeded());
    // Exactly the reason and one prompt: a success adds no message of its own. It is an ASSERT
    // because the lines below index the log.
    ASSERT_EQ(conversation.log.size(), 2u);
    EXPECT_EQ(conversation.log[0].call, Call::begin);
    EXPECT_EQ(conversation.log[0].text, kReason);
    EXPECT_EQ(conversation.log[1].call, Call::hidden);
    EXPECT_FALSE(conversation.log[1].text.empty());
}

TEST_F(PamAuthenticatorTest, RefusalsCarryPamsDescription) {
    struct Case {
        const char* what;
        std::string passdb;
        std::string accountModule;
        const char* description;
    };
    const std::string user = currentUser();
    const std::string right = user + ":" + std::string(kPassword) + ":korvanta\n";
    // The typed password is kPassword in all rows, so only the files decide. The first two rows
    // fail in the password check; the last two pass it and fail in the account check. An empty
    // accountModule means the usual pam_matrix line.
    const Case cases[] = {
        {"wrong password", user + ":another-pass:korvanta\n", "", "Authentication failure"},
        {"user missing from the password file",
         "somebody-else:" + std::string(kPassword) + ":korvanta\n", "", "Authentication failure"},
        // pam_matrix's account check refuses a user whose entry names another service.
        {"account for another service", user + ":" + std::string(kPassword) + ":sshd\n", "",
         "Permission denied"},
        {"account refused by the stack", right, "pam_deny.so", "Authentication failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("passdb", c.passdb);
        const std::string account = c.accountModule.empty() ? matrix() : c.accountModule;
        service("auth required " + matrix() + "\naccount required " + account + "\n");
        ScriptedConversation conversation({std::string(kPassword)});
        const AuthenticationResult result = authenticate(conversation);
        ASSERT_FALSE(result.succeeded());
        EXPECT_EQ(result.error().kind, AuthenticationError::Kind::refused);
        // The text follows the code the module returned and not the phase: the account denied by
        // pam_deny.so reads the same as a wrong password.
        EXPECT_EQ(result.error().description, c.description);
    }
}

TEST_F(PamAuthenticatorTest, CancellingAPromptEndsTheConversation) {
    // Two modules that each ask: after the user cancels the first, nobody asks again.
    service("auth required " + matrix() + "\nauth required " + matrix() + "\naccount required " +
            matrix() + "\n");
    // "required" lets a stack run on after a failure, so the second module does get its turn. If
    // that led to another prompt, the empty queue would fail the test as well as the count below.
    ScriptedConversation conversation({std::nullopt});
    const AuthenticationResult result = authenticate(conversation);

    ASSERT_FALSE(result.succeeded());
    EXPECT_EQ(result.error().kind, AuthenticationError::Kind::cancelled);
    EXPECT_EQ(result.error().description, "Authentication was cancelled.");
    EXPECT_EQ(conversation.count(Call::hidden), 1u);
}

TEST_F(PamAuthenticatorTest, CancellingAVisiblePromptIsACancellationToo) {
    // "echo" makes pam_matrix ask through promptVisible, the other path by which a cancel can
    // arrive.
    service("auth required " + matrix("echo") + "\naccount required " + matrix() + "\n");
    ScriptedConversation conversation({std::nullopt});
    const AuthenticationResult result = authenticate(conversation);

    ASSERT_FALSE(result.succeeded());
    EXPECT_EQ(result.error().description, "Authentication was cancelled.");
    EXPECT_EQ(conversation.count(Call::visible), 1u);
}

TEST_F(PamAuthenticatorTest, InformationAndErrorMessagesReachTheConversation) {
    // pam_chatty sends info and error lines and succeeds; pam_matrix "echo" asks with a
    // visible prompt and "verbose" reports its outcome as a message.
    service("auth required " + module("pam_chatty.so") + " num_lines=2 info error\n" +
            "auth required " + matrix("echo verbose") + "\naccount required " + matrix() + "\n");
    // One answer is enough, because pam_chatty only sends messages and asks nothing.
    ScriptedConversation conversation({std::string(kPassword)});
    const AuthenticationResult result = authenticate(conversation);

    EXPECT_TRUE(result.succeeded());
    // pam_chatty's lines come before the prompt, pam_matrix's notice after it.
    const std::vector<Entry> expected = {
        {Call::info, "Authentication succeeded"},
        {Call::error, "Authentication generated an error"},
        {Call::visible, "Password: "},
        {Call::info, "Authentication succeeded"},
    };
    // Drops begin and folds equal neighbours into one, so the number of repeated lines does not
    // matter. Only neighbours fold: info, info, prompt, info becomes info, prompt, info, which
    // keeps the notice after the prompt.
    std::vector<Entry> seen;
    for (const Entry& entry : conversation.log) {
        if (entry.call != Call::begin && (seen.empty() || !(seen.back() == entry))) {
            seen.push_back(entry);
        }
    }
    EXPECT_EQ(seen, expected);

    // A failure is reported as an error message as well as in the result.
    ScriptedConversation wrong({std::string("not-the-pass")});
    // Replaces the stack above: pam_chatty is gone, so the messages counted below come from
    // pam_matrix alone.
    service("auth required " + matrix("verbose") + "\naccount required " + matrix() + "\n");
    const AuthenticationResult refused = authenticate(wrong);
    ASSERT_FALSE(refused.succeeded());
    EXPECT_EQ(refused.error().description, "Authentication failure");
    EXPECT_EQ(wrong.count(Call::error), 1u);
    EXPECT_EQ(wrong.count(Call::info), 0u);
}

// An account whose stored password is empty: a stack that lets such an account in without a
// password (pam_matrix, like pam_unix with "nullok") must still refuse it, because the request
// forbids an empty password.
TEST_F(PamAuthenticatorTest, AnEmptyPasswordNeverAuthenticates) {
    // The middle field is empty, so an empty answer would match the stored password.
    dir.write("passdb", currentUser() + "::korvanta\n");
    standardService();
    // An empty string is an answer, unlike nullopt, so the outcome must be a refusal and not a
    // cancellation.
    ScriptedConversation conversation({std::string()});
    const AuthenticationResult result = authenticate(conversation);
    ASSERT_FALSE(result.succeeded());
    EXPECT_EQ(result.error().kind, AuthenticationError::Kind::refused);
    // This text differs from the "Authentication failure" of a wrong password, which shows that
    // the rule against empty passwords decided.
    EXPECT_EQ(result.error().description, "An empty password is not accepted.");
    EXPECT_EQ(conversation.count(Call::hidden), 1u);
}

// pam_exec runs a script with the request's items in its environment; the script writes them
// down, so the test sees what the stack saw.
TEST_F(PamAuthenticatorTest, TheStackSeesTheRequestingUserAndDisplay) {
    // The script appends to this file, so a second run would leave a second record and break the
    // exact comparison at the end.
    const std::string seen = dir / "seen";
    dir.write("items.sh",
              "#!/bin/sh\nprintf '%s|%s|%s' \"$PAM_TTY\" \"$PAM_RUSER\" "
              "\"$PAM_TYPE\" >> " +
                  seen + "\n",
              0700);
    // pam_exec stands on an account line, so it runs after the password check and sees PAM_TYPE as
    // "account".
    service("auth required " + matrix() + "\naccount required " + matrix() +
            "\naccount required pam_exec.so " + (dir / "items.sh") + "\n");
    const char* old = std::getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the old
    // pointer serves only to tell whether the variable existed.
    const std::string saved = old != nullptr ? old : "";
    ::setenv("DISPLAY", ":42", 1);
    ScriptedConversation conversation({std::string(kPassword)});
    PamAuthenticator authenticator(dir / "pam.d", PamAuthenticator::Origin::display);
    const AuthenticationResult result = authenticator.authenticate(kReason, conversation);
    // The environment belongs to the whole process, so it is restored before the checks. A
    // variable that was not set is removed again, since an empty DISPLAY is not the same as none.
    old != nullptr ? ::setenv("DISPLAY", saved.c_str(), 1) : ::unsetenv("DISPLAY");
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(testing::slurp(seen), ":42|" + currentUser() + "|account");
}

TEST_F(PamAuthenticatorTest, AnExceptionFromTheConversationReachesTheCaller) {
    standardService();
    ScriptedConversation conversation({std::string(kPassword)});
    // The scripted answer stays unused. The exception starts in a callback made during the PAM
    // conversation and must leave authenticate with its type intact.
    conversation.throwOnPrompt = true;
    EXPECT_THROW(authenticate(conversation), std::runtime_error);
}

} // namespace
} // namespace korvanta::auth
