#include "auth/PamAuthenticator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvanta::auth {
namespace {

// What the C conversation function shares with the authentication that started it.
struct ConversationState {
    Conversation& conversation;
    // Once the user has cancelled, no further prompt is shown for this authentication.
    bool cancelled = false;
    // An empty answer to a hidden prompt ends the authentication as refused.
    bool emptyPassword = false;
    // An exception thrown by the conversation must not unwind through the PAM library; it is
    // kept here and rethrown once the PAM handle has been released.
    std::exception_ptr failure;
};

// The response array of one conversation call. PAM takes it over on success and frees each
// answer itself; until then, and on every error path, the answers are wiped and freed here.
class Responses {
public:
    explicit Responses(int count)
        : count_(count), responses_(static_cast<pam_response*>(
                             std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)))) {
        if (responses_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    Responses(const Responses&) = delete;
    Responses& operator=(const Responses&) = delete;
    ~Responses() {
        if (responses_ == nullptr) {
            return;
        }
        for (int i = 0; i < count_; ++i) {
            if (char* answer = responses_[i].resp) {
                wipe(answer, std::strlen(answer));
                std::free(answer);
            }
        }
        std::free(responses_);
    }

    // Stores a malloc'ed, NUL-terminated copy of the answer.
    void set(int index, std::string_view answer) {
        auto* copy = static_cast<char*>(std::malloc(answer.size() + 1));
        if (copy == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(copy, answer.data(), answer.size());
        copy[answer.size()] = '\0';
        responses_[index].resp = copy;
    }

    pam_response* release() noexcept { return std::exchange(responses_, nullptr); }

private:
    int count_;
    pam_response* responses_;
};

// Handles one message of a known style; returns false when the user cancelled its prompt.
bool answer(ConversationState& state, const pam_message& message, int index, Responses* responses) {
    const std::string_view text = message.msg != nullptr ? message.msg : "";
    switch (message.msg_style) {
    case PAM_PROMPT_ECHO_OFF: {
        std::optional<Secret> reply = state.conversation.promptHidden(text);
        if (!reply) {
            return false;
        }
        // A module that ignores PAM_DISALLOW_NULL_AUTHTOK would take an empty password.
        if (reply->view().empty()) {
            state.emptyPassword = true;
            return false;
        }
        responses->set(index, reply->view());
        return true;
    }
    case PAM_PROMPT_ECHO_ON: {
        std::optional<std::string> reply = state.conversation.promptVisible(text);
        if (!reply) {
            return false;
        }
        const Secret held(std::move(*reply));
        wipe(*reply);
        responses->set(index, held.view());
        return true;
    }
    case PAM_ERROR_MSG:
        state.conversation.showError(text);
        return true;
    case PAM_TEXT_INFO:
        state.conversation.showInfo(text);
        return true;
    default:
        return true;
    }
}

bool isPrompt(int style) {
    return style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON;
}

bool isKnownStyle(int style) {
    return isPrompt(style) || style == PAM_ERROR_MSG || style == PAM_TEXT_INFO;
}

// Linux-PAM passes `messages` as an array of pointers. `responses` is null when the caller
// expects no answers, which is allowed for error and information messages only.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    auto& state = *static_cast<ConversationState*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || state.cancelled ||
        state.failure || state.emptyPassword) {
        return PAM_CONV_ERR;
    }
    for (int i = 0; i < count; ++i) {
        if (messages[i] == nullptr || !isKnownStyle(messages[i]->msg_style) ||
            (responses == nullptr && isPrompt(messages[i]->msg_style))) {
            return PAM_CONV_ERR;
        }
    }
    try {
        // Messages that need no answer get no response array: some modules never free one.
        const bool anyPrompt = std::any_of(messages, messages + count, [](const pam_message* m) {
            return isPrompt(m->msg_style);
        });
        std::optional<Responses> answers;
        if (anyPrompt) {
            answers.emplace(count);
        }
        for (int i = 0; i < count; ++i) {
            if (!answer(state, *messages[i], i, answers ? &*answers : nullptr)) {
                state.cancelled = !state.emptyPassword;
                return PAM_CONV_ERR;
            }
        }
        if (responses != nullptr) {
            *responses = answers ? answers->release() : nullptr;
        }
        return PAM_SUCCESS;
    } catch (...) {
        state.failure = std::current_exception();
        return PAM_CONV_ERR;
    }
}

// Owns a PAM handle; pam_end receives the status of the last PAM call.
class PamHandle {
public:
    PamHandle() = default;
    PamHandle(const PamHandle&) = delete;
    PamHandle& operator=(const PamHandle&) = delete;
    ~PamHandle() {
        if (handle_ != nullptr) {
            ::pam_end(handle_, status_);
        }
    }

    pam_handle_t** out() noexcept { return &handle_; }
    pam_handle_t* get() const noexcept { return handle_; }
    int record(int status) noexcept { return status_ = status; }

private:
    pam_handle_t* handle_ = nullptr;
    int status_ = PAM_SUCCESS;
};

// The login name of the real user; getpwuid_r because authentication runs off the main thread.
std::optional<std::string> currentUserName() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_name == nullptr) {
            return std::nullopt;
        }
        return std::string(found->pw_name);
    }
}

// PAM_TTY: the terminal's device for a command, the X or Wayland display for the window;
// nothing when there is neither.
std::optional<std::string> originName(PamAuthenticator::Origin origin) {
    if (origin == PamAuthenticator::Origin::terminal) {
        char name[256];
        if (::isatty(STDIN_FILENO) == 1 && ::ttyname_r(STDIN_FILENO, name, sizeof name) == 0) {
            return std::string(name);
        }
        return std::nullopt;
    }
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return std::string(value);
        }
    }
    return std::nullopt;
}

int setItems(pam_handle_t* handle, const std::string& user,
             const std::optional<std::string>& origin) {
    int status = ::pam_set_item(handle, PAM_RUSER, user.c_str());
    if (status == PAM_SUCCESS && origin) {
        status = ::pam_set_item(handle, PAM_TTY, origin->c_str());
    }
    return status;
}

AuthenticationResult refused(int status) {
    return AuthenticationResult::failure(
        {AuthenticationError::Kind::refused, ::pam_strerror(nullptr, status)});
}

} // namespace

AuthenticationResult PamAuthenticator::authenticate(std::string_view reason,
                                                    Conversation& conversation) {
    conversation.begin(reason);
    const std::optional<std::string> user = currentUserName();
    if (!user) {
        return refused(PAM_USER_UNKNOWN);
    }

    ConversationState state{conversation, false, false, nullptr};
    const pam_conv callbacks{&converse, &state};
    int status = PAM_SUCCESS;
    {
        PamHandle handle;
        status = configurationDirectory_
                     ? ::pam_start_confdir(kService, user->c_str(), &callbacks,
                                           configurationDirectory_->c_str(), handle.out())
                     : ::pam_start(kService, user->c_str(), &callbacks, handle.out());
        if (status == PAM_SUCCESS) {
            status = handle.record(setItems(handle.get(), *user, originName(origin_)));
        }
        if (status == PAM_SUCCESS) {
            status = handle.record(::pam_authenticate(handle.get(), PAM_DISALLOW_NULL_AUTHTOK));
        }
        if (status == PAM_SUCCESS) {
            status = handle.record(::pam_acct_mgmt(handle.get(), PAM_DISALLOW_NULL_AUTHTOK));
        }
        // Renews what the stack keeps for the user (a Kerberos ticket, say), as a screen
        // locker does after unlocking. The user has already proved who they are; a stack
        // without credentials to refresh may refuse this, which changes nothing.
        if (status == PAM_SUCCESS) {
            (void)::pam_setcred(handle.get(), PAM_REFRESH_CRED);
        }
    }

    if (state.failure) {
        std::rethrow_exception(state.failure);
    }
    if (state.cancelled) {
        return AuthenticationResult::failure(
            {AuthenticationError::Kind::cancelled,
             std::string(AuthenticationError::kCancelledDescription)});
    }
    if (state.emptyPassword) {
        return AuthenticationResult::failure(
            {AuthenticationError::Kind::refused, "An empty password is not accepted."});
    }
    if (status != PAM_SUCCESS) {
        return refused(status);
    }
    return AuthenticationResult::success();
}

} // namespace korvanta::auth
