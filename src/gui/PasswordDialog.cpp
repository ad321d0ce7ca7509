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
#include <algorithm>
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
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("passwordDialog");
    setWindowTitle("Authenticate");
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
    echoToggle_ = addEchoToggle(*field_, QStringLiteral("password"));
    prompt_->setBuddy(field_);
    promptRow->addWidget(prompt_);
    promptRow->addWidget(field_, 1);
    layout->addLayout(promptRow);
    prompt_->hide();
    field_->hide();
    // Why the last answer was refused, right under the field it was typed into.
    refusal_ = sheet::caption({}, sheet::Tone::warning, this);
    refusal_->setObjectName("refusal");
    refusal_->setFont(font());
    layout->addWidget(refusal_);
    refusal_->hide();
    connect(field_, &QLineEdit::textEdited, refusal_, &QWidget::hide);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Wide enough for the reason on one line at the font in use, within a sensible measure;
    // a longer reason wraps and fit() gives it the lines it needs.
    const int reasonWidth = why->fontMetrics().horizontalAdvance(reason) + 32 + 12 + 40 + 8;
    const int measure = fontMetrics().averageCharWidth() * 70;
    setMinimumWidth(std::max(400, std::min(reasonWidth, measure)));
    fit();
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
        hint_->show();
    }
    // Children added to a shown dialog appear only later unless shown here, and fit() only
    // counts what is shown.
    label->show();
    fit();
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
    // An answer that is not echoed can be shown on request; one shown already needs no eye.
    echoToggle_->setChecked(false);
    echoToggle_->setVisible(echo == Echo::hidden);
    field_->setEchoMode(echo == Echo::hidden ? QLineEdit::Password : QLineEdit::Normal);
    field_->setAccessibleName(prompt.trimmed());
    field_->show();
    setChecking(false);
    fit();
    focusField();
}

void PasswordDialog::refuse(const QString& text) {
    refusal_->setText(text);
    refusal_->show();
    if (hint_ == nullptr) {
        hint_ = sheet::caption(QStringLiteral("Check the password of %1 and Caps Lock, then try "
                                              "again, or choose Cancel.")
                                   .arg(accountName()),
                               sheet::Tone::secondary, this);
        hint_->setObjectName("hint");
        messages_->addWidget(hint_);
        hint_->show();
    }
    fit();
}

void PasswordDialog::dismiss() {
    QDialog::done(Accepted);
}

void PasswordDialog::done(int result) {
    if (result == Accepted && answer_) {
        std::optional<Secret> typed = secretText(*field_);
        wipeField(*field_);
        setChecking(true);
        std::exchange(answer_, nullptr)(std::move(typed));
        return;
    }
    if (result == Accepted && checking_) {
        return;
    }
    wipeField(*field_);
    if (answer_) {
        std::exchange(answer_, nullptr)(std::nullopt);
    }
    QDialog::done(result);
}

void PasswordDialog::setChecking(bool checking) {
    checking_ = checking;
    field_->setEnabled(!checking);
    ok_->setEnabled(!checking);
    ok_->setToolTip(checking ? QStringLiteral("Checking the answer…") : QString());
}

void PasswordDialog::focusField() {
    if (field_->isVisible() && field_->isEnabled()) {
        field_->setFocus(Qt::OtherFocusReason);
        field_->selectAll();
    }
}

// The window manager may activate the dialog after the prompt arrived; the field keeps the
// keyboard either way, so nothing typed goes elsewhere.
void PasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fit();
    focusField();
}

bool PasswordDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate && focusWidget() != field_) {
        focusField();
    }
    return handled;
}

void PasswordDialog::fit() {
    QLayout* box = layout();
    box->activate();
    // A hidden dialog would otherwise take its size hint when shown, which knows nothing of
    // wrapped lines; it is given its width and the height the texts need at that width.
    const int width = isVisible() ? this->width() : minimumWidth();
    const int height =
        box->hasHeightForWidth() ? box->totalHeightForWidth(width) : box->totalSizeHint().height();
    setMinimumHeight(height);
    if (!isVisible() || this->height() < height) {
        resize(width, isVisible() ? height : std::max(height, box->totalSizeHint().height()));
    }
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

bool DialogConversation::end(Ending ending, std::string_view message) {
    const bool again =
        ending == Ending::refused && answered_ && !cancelled_ && !closed() && dialog_ != nullptr;
    answered_ = false;
    if (again) {
        retrying_ = true;
        dialog_->refuse(shownText(message));
        return true;
    }
    if (ending == Ending::succeeded && dialog_ != nullptr) {
        dialog_->dismiss();
    }
    return false;
}

void DialogConversation::start(const std::string& reason) {
    if (std::exchange(retrying_, false) && dialog_ != nullptr) {
        cancelled_ = false;
        answered_ = false;
        return;
    }
    if (PasswordDialog* open = dialog_.data()) {
        open->reject();
    }
    reason_ = displayText(reason);
    purpose_ = std::exchange(announcedPurpose(), QString());
    cancelled_ = false;
    answered_ = false;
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
    dialog()->ask(shownText(text), echo, [this, reply](std::optional<Secret> answer) {
        answered_ = answered_ || answer.has_value();
        reply->give(std::move(answer));
    });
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
