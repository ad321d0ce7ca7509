#pragma once

#include "records/Secret.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvanta::auth {

// The person's side of one authentication: the window's password dialog or the terminal.
// An authenticator calls these from its own thread, one call at a time; an implementation that
// shows widgets hands each call over to the GUI thread and blocks until it has the answer.
class Conversation {
public:
    virtual ~Conversation() = default;

    // Called once before any prompt, with the text that says why the user is asked.
    virtual void begin(std::string_view reason) = 0;
    // A prompt whose answer is not shown while typed (a password). Nothing means the user
    // cancelled.
    virtual std::optional<Secret> promptHidden(std::string_view message) = 0;
    // A prompt whose answer may be shown while typed. Nothing means the user cancelled.
    virtual std::optional<std::string> promptVisible(std::string_view message) = 0;
    virtual void showInfo(std::string_view message) = 0;
    virtual void showError(std::string_view message) = 0;

    enum class Ending { succeeded, refused, cancelled };
    // Called by whoever ran the authentication, on its own thread, once it has ended; for a
    // refusal `message` is the stack's text. Returns true when the person is offered another
    // try in place (the window keeps its dialog open with the text under the field), and the
    // caller then authenticates again. The default offers none.
    virtual bool end(Ending ending, std::string_view message) {
        static_cast<void>(ending);
        static_cast<void>(message);
        return false;
    }
};

} // namespace korvanta::auth
