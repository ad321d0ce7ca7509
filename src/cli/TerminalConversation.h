#pragma once

#include "auth/Conversation.h"
#include "posix/FileDescriptor.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta::cli {

// The person's side of an authentication at a terminal. The reason, information and errors go
// to `err`; a prompt is shown on the controlling terminal (/dev/tty) and its answer read from
// there, a hidden one without echo. End of input (Ctrl-D) or cancel() cancels the prompt.
// Without a controlling terminal a prompt fails with an error that says so.
class TerminalConversation final : public auth::Conversation {
public:
    explicit TerminalConversation(std::ostream& err);

    void begin(std::string_view reason) override;
    std::optional<Secret> promptHidden(std::string_view message) override;
    std::optional<std::string> promptVisible(std::string_view message) override;
    void showInfo(std::string_view message) override;
    void showError(std::string_view message) override;

    // Cancels the prompt being read and every later one. Safe from any thread; the front end
    // calls it when Ctrl-C (SIGINT) or another ending signal arrives.
    void cancel() noexcept;

private:
    enum class Echo { on, off };

    std::optional<Secret> prompt(std::string_view message, Echo echo);
    bool cancelled() const;

    std::ostream& err_;
    // An eventfd that becomes readable, and stays so, once the conversation is cancelled.
    posix::FileDescriptor cancelled_;
};

} // namespace korvanta::cli
