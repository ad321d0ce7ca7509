#include "gui/PasswordDialog.h"

#include "gui/Icons.h"
#include "gui/SecretField.h"
#include "gui/SheetStyle.h"
#include "gui/TextStyle.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <condition_variable>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvanta::gui {
namespace {

QString& announcedPurpose() {
    static QString purpose;
    return purpose;
}

} // namespace

void announceAuthentication(const QString& purpose) {
    announcedPurpose() = purpose;
}

QString accountName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        return shownText(found->pw_name);
    }
    return QStringLiteral("uid %1").arg(::getuid());
}

PasswordDialog::PasswordDialog(const QString& reason, const QString& purpose, QWidget* parent)
    : QDialog(parent) {
    setObjectName("passwordDialog");
    setWindowTitle("Authenticate");
    setMinimumWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new SymbolLabel("key", 32, SymbolTone::accent, this);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    QLabel* why = plainLabel(reason, this);
    why->setObjectName("reason");
    why->setWordWrap(true);
    lines->addWidget(why);
    // Whose password is asked for, and for what, on a line of its own.
    QString account = QStringLiteral("Account: ") + accountName();
    if (!purpose.isEmpty()) {
        account += QStringLiteral(" \u00b7 for ") + purpose;
    }
    QLabel* who = sheet::caption(account, sheet::Tone::secondary, this);
    who->setObjectName("account");
    lines->addWidget(who);
    header->addLayout(lines, 1);
    layout->addLayout(header);

    messages_ = new QVBoxLayout;
    layout->addLayout(messages_);

    auto* promptRow = new QHBoxLayout;
    prompt_ = plainLabel({}, this);
    prompt_->setObjectName("prompt");
    field_ = new QLineEdit(this);
    field_->setObjectName("answer");
    prompt_->setBuddy(field_);
    promptRow->addWidget(prompt_);
    promptRow->addWidget(field_, 1);
    layout->addLayout(promptRow);
    prompt_->hide();
    field_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

PasswordDialog::~PasswordDialog() {
    wipeField(*field_);
    if (answer_) {
        std::exchange(answer_, nullptr)(std::nullopt);
    }
}

void PasswordDialog::addMessage(const QString& text, Tone tone) {
    QLabel* label = sheet::caption(
        text, tone == Tone::error ? sheet::Tone::warning : sheet::Tone::primary, this);
    label->setObjectName(tone == Tone::error ? "error" : "info");
    label->setFont(font());
    messages_->addWidget(label);
    // After a failure, what to try next, once and below the messages.
    if (tone == Tone::error && hint_ == nullptr) {
        hint_ = sheet::caption(QStringLiteral("Check the password of %1 and Caps Lock, then try "
                                              "again, or choose Cancel.")
                                   .arg(accountName()),
                               sheet::Tone::secondary, this);
        hint_->setObjectName("hint");
    }
    if (hint_ != nullptr) {
        messages_->removeWidget(hint_);
        messages_->addWidget(hint_);
    }
}

void PasswordDialog::ask(const QString& prompt, Echo echo, Answer answer) {
    if (answer_) {
        std::exchange(answer_, nullptr)(std::nullopt);
    }
    answer_ = std::move(answer);
    // A prompt label with a buddy reads "&" as a shortcut marker; PAM's texts are shown as sent.
    prompt_->setText(buttonText(prompt.trimmed()));
    prompt_->show();
    wipeField(*field_);
    field_->setEchoMode(echo == Echo::hidden ? QLineEdit::Password : QLineEdit::Normal);
    field_->setAccessibleName(prompt.trimmed());
    field_->show();
    field_->setFocus();
}

void PasswordDialog::done(int result) {
    std::optional<Secret> typed;
    if (result == Accepted && answer_) {
        typed = secretText(*field_);
    }
    wipeField(*field_);
    if (answer_) {
        std::exchange(answer_, nullptr)(std::move(typed));
    }
    QDialog::done(result);
}

// One prompt's answer, handed from the GUI thread to the waiting worker. The first answer
// counts; a later one (the dialog closing after close() released the worker) is dropped.
class DialogConversation::Reply {
public:
    void give(std::optional<Secret> answer) {
        const std::lock_guard lock(mutex_);
        if (!given_) {
            given_ = true;
            answer_ = std::move(answer);
            ready_.notify_all();
        }
    }
    bool given() {
        const std::lock_guard lock(mutex_);
        return given_;
    }
    std::optional<Secret> wait() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return given_; });
        return std::move(answer_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool given_ = false;
    std::optional<Secret> answer_;
};

DialogConversation::DialogConversation(QWidget* window)
    : window_(window), gui_(std::make_unique<QObject>()) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, gui_.get(),
                         [this] { close(); });
    }
}

DialogConversation::~DialogConversation() {
    const QPointer<PasswordDialog> dialog = dialog_;
    close();
    delete dialog.data();
}

void DialogConversation::setWindow(QWidget* window) {
    window_ = window;
}

void DialogConversation::begin(std::string_view reason) {
    QMetaObject::invokeMethod(
        gui_.get(), [this, text = std::string(reason)] { start(text); }, Qt::QueuedConnection);
}

std::optional<Secret> DialogConversation::promptHidden(std::string_view message) {
    return ask(message, PasswordDialog::Echo::hidden);
}

std::optional<std::string> DialogConversation::promptVisible(std::string_view message) {
    std::optional<Secret> answer = ask(message, PasswordDialog::Echo::visible);
    if (!answer) {
        return std::nullopt;
    }
    return std::string(answer->view());
}

void DialogConversation::showInfo(std::string_view message) {
    QMetaObject::invokeMethod(
        gui_.get(),
        [this, text = std::string(message)] { this->message(text, PasswordDialog::Tone::info); },
        Qt::QueuedConnection);
}

void DialogConversation::showError(std::string_view message) {
    QMetaObject::invokeMethod(
        gui_.get(),
        [this, text = std::string(message)] { this->message(text, PasswordDialog::Tone::error); },
        Qt::QueuedConnection);
}

std::optional<Secret> DialogConversation::ask(std::string_view message, PasswordDialog::Echo echo) {
    // Waiting on the GUI thread would stop the very event loop that shows the dialog.
    if (QThread::currentThread() == gui_->thread()) {
        return std::nullopt;
    }
    auto reply = std::make_shared<Reply>();
    {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return std::nullopt;
        }
        pending_ = reply;
    }
    QMetaObject::invokeMethod(
        gui_.get(), [this, reply, text = std::string(message), echo] { prompt(text, echo, reply); },
        Qt::QueuedConnection);
    // Only the reply is touched from here on, so close() may release a worker even while this
    // object is being destroyed.
    return reply->wait();
}

void DialogConversation::close() {
    std::shared_ptr<Reply> pending;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        pending = std::move(pending_);
    }
    if (pending) {
        pending->give(std::nullopt);
    }
    if (dialog_) {
        dialog_->reject();
    }
}

bool DialogConversation::closed() {
    const std::lock_guard lock(mutex_);
    return closed_;
}

void DialogConversation::start(const std::string& reason) {
    if (PasswordDialog* open = dialog_.data()) {
        open->reject();
    }
    reason_ = displayText(reason);
    purpose_ = std::exchange(announcedPurpose(), QString());
    cancelled_ = false;
}

void DialogConversation::message(const std::string& text, PasswordDialog::Tone tone) {
    if (!closed()) {
        dialog()->addMessage(shownText(text), tone);
    }
}

void DialogConversation::prompt(const std::string& text, PasswordDialog::Echo echo,
                                const std::shared_ptr<Reply>& reply) {
    if (reply->given()) {
        return;
    }
    if (cancelled_ || closed()) {
        reply->give(std::nullopt);
        return;
    }
    dialog()->ask(shownText(text), echo,
                  [reply](std::optional<Secret> answer) { reply->give(std::move(answer)); });
}

PasswordDialog* DialogConversation::dialog() {
    if (dialog_) {
        return dialog_;
    }
    auto* created = new PasswordDialog(reason_, purpose_, owner());
    QObject::connect(created, &QDialog::finished, gui_.get(), [this, created](int result) {
        if (result == QDialog::Rejected) {
            cancelled_ = true;
        }
        if (dialog_ == created) {
            dialog_ = nullptr;
        }
        created->deleteLater();
    });
    dialog_ = created;
    created->open();
    return created;
}

// Over the sheet that asked for the authentication when there is one, else over the window.
QWidget* DialogConversation::owner() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && window_ && (modal == window_ || window_->isAncestorOf(modal))) {
        return modal;
    }
    return window_;
}

} // namespace korvanta::gui
