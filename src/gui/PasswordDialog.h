#pragma once

#include "auth/Conversation.h"

#include <QPointer>
#include <QWidget>

namespace korvanta::gui {

// The password dialog of authentication. The authenticator calls it from its worker thread;
// each call is handed to the GUI thread, shown over `window`, and the worker waits for the
// answer.
class DialogConversation final : public auth::Conversation {
public:
    explicit DialogConversation(QWidget* window = nullptr);
    // The window the dialog belongs to; may change when the main window is created.
    void setWindow(QWidget* window);

    void begin(std::string_view reason) override;
    std::optional<Secret> promptHidden(std::string_view message) override;
    std::optional<std::string> promptVisible(std::string_view message) override;
    void showInfo(std::string_view message) override;
    void showError(std::string_view message) override;

private:
    QPointer<QWidget> window_;
};

} // namespace korvanta::gui
