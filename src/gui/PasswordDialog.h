#pragma once

#include "auth/Conversation.h"
#include "records/Secret.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QAction;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvanta::gui {

// The window of one authentication: why the user is asked, the system's information and error
// messages, and one prompt at a time with OK and Cancel.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum class Echo { visible, hidden };
    enum class Tone { info, error };
    // Receives what the user typed, or nothing when they cancelled or the dialog went away.
    using Answer = std::function<void(std::optional<Secret>)>;

    // `purpose` says what this authentication is for ("launching Atlas / Development"); empty
    // when the window did not say.
    PasswordDialog(const QString& reason, const QString& purpose, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    void addMessage(const QString& text, Tone tone);
    // Shows the prompt above an empty field. `answer` is called exactly once: with the typed
    // text on OK, with nothing on Cancel, Escape or when the dialog is destroyed. The field is
    // wiped either way.
    void ask(const QString& prompt, Echo echo, Answer answer);
    // The answer was refused: says so under the field, which takes the next try once the next
    // prompt arrives.
    void refuse(const QString& text);
    // Closes the dialog once the authentication it asked for has succeeded.
    void dismiss();

    // OK hands the typed answer over and keeps the dialog open, the field disabled, until the
    // next prompt, a refusal or dismiss(); with no prompt it closes the dialog.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setChecking(bool checking);
    void focusField();
    // Grows the dialog to the height its wrapped texts need at its width.
    void fit();

    QVBoxLayout* messages_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLineEdit* field_ = nullptr;
    // Shows or hides what was typed into a hidden answer.
    QAction* echoToggle_ = nullptr;
    QLabel* refusal_ = nullptr;
    QPushButton* ok_ = nullptr;
    Answer answer_;
    bool checking_ = false;
};

// What the next authentication is for, said by the screen that is about to ask the model for
// one ("launching Atlas / Development", "revealing LOG_LEVEL"). The next password dialog shows it
// beside the account's name. GUI thread only.
void announceAuthentication(const QString& purpose);

// The name of the account that authenticates: the current user's login name.
QString accountName();

// The password dialog of authentication. The authenticator calls it from its worker thread;
// each call is handed to the GUI thread, shown over `window`, and the worker waits for the
// answer. Information and error messages do not wait: they are shown in the dialog at once
// (opening it when no prompt is up) and stay until the user closes it or the next prompt has
// been answered. Construct, use setWindow and destroy on the GUI thread; the object must
// outlive every authentication that uses it.
class DialogConversation final : public auth::Conversation {
public:
    explicit DialogConversation(QWidget* window = nullptr);
    ~DialogConversation() override;
    DialogConversation(const DialogConversation&) = delete;
    DialogConversation& operator=(const DialogConversation&) = delete;

    // The window the dialog belongs to; may change when the main window is created.
    void setWindow(QWidget* window);

    void begin(std::string_view reason) override;
    std::optional<Secret> promptHidden(std::string_view message) override;
    std::optional<std::string> promptVisible(std::string_view message) override;
    void showInfo(std::string_view message) override;
    void showError(std::string_view message) override;
    // After a refusal of an answer typed in this authentication, keeps the dialog open for
    // another try. GUI thread only.
    bool end(Ending ending, std::string_view message) override;

    // Cancels the prompt on screen, or one still on its way to the screen, and refuses every
    // later one. Runs when the application quits: its event loop no longer shows prompts, and
    // a worker left waiting for an answer would hold up the model's shutdown. GUI thread only.
    void close();

private:
    class Reply;

    std::optional<Secret> ask(std::string_view message, PasswordDialog::Echo echo);
    bool closed();
    // These run on the GUI thread.
    void start(const std::string& reason);
    void message(const std::string& text, PasswordDialog::Tone tone);
    void prompt(const std::string& text, PasswordDialog::Echo echo,
                const std::shared_ptr<Reply>& reply);
    PasswordDialog* dialog();
    QWidget* owner() const;

    QPointer<QWidget> window_;
    // Lives on the GUI thread; every call of the worker is queued to it.
    std::unique_ptr<QObject> gui_;
    QPointer<PasswordDialog> dialog_;
    QString reason_;
    QString purpose_;
    // The user cancelled in this authentication: later prompts are answered with nothing.
    bool cancelled_ = false;
    // The user answered a prompt in this authentication.
    bool answered_ = false;
    // The open dialog waits for the next attempt of the same authentication.
    bool retrying_ = false;

    std::mutex mutex_;
    bool closed_ = false;
    // The prompt a worker is waiting for, so that close() can release it.
    std::shared_ptr<Reply> pending_;
};

} // namespace korvanta::gui
