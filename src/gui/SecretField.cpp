/*
 * Moves text out of line edits while leaving as few readable copies behind as it can, and adds a
 * show/hide action to such a field.
 */
#include "gui/SecretField.h"

#include "gui/Icons.h"

#include <QAction>
#include <QByteArray>
#include <QLineEdit>
#include <QString>
#include <string_view>

namespace korvanta::gui {

Secret secretText(const QLineEdit& field) {
    QByteArray bytes = field.text().toUtf8();
    const auto size = static_cast<std::size_t>(bytes.size());
    Secret secret = Secret::copyOf(std::string_view(bytes.constData(), size));
    // The conversion's buffer goes back to the heap on return, so it is overwritten first;
    // `secret` was filled before this.
    wipe(bytes.data(), size);
    return secret;
}

void wipeField(QLineEdit& field) {
    QString text = field.text();
    // setText, unlike clear(), does not keep the removed text for undo.
    field.setText(QString());
    // The order matters: only after the field has let go can `text` be the last holder. On shared
    // storage, data() would detach and the wipe would hit a fresh copy. The length is in bytes, so
    // 10 characters wipe 20.
    if (!text.isEmpty() && text.isDetached()) {
        wipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
}

QAction* addEchoToggle(QLineEdit& field, const QString& what) {
    auto* toggle = new QAction(&field);
    toggle->setObjectName(QStringLiteral("echoToggle"));
    toggle->setCheckable(true);
    // The eye takes no focus; the keyboard reaches it from the field.
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    toggle->setShortcutContext(Qt::WidgetShortcut);
    const auto show = [toggle, &field, what](bool shown) {
        field.setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        toggle->setIcon(symbolIcon(shown ? "eye.slash" : "eye"));
        toggle->setText((shown ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + what);
        toggle->setToolTip(toggle->text() + QStringLiteral(" (Ctrl+H)"));
    };
    QObject::connect(toggle, &QAction::toggled, &field, show);
    // A new action is unchecked and emits nothing, so the hidden state, icon and name are set by a
    // direct call.
    show(false);
    field.addAction(toggle, QLineEdit::TrailingPosition);
    return toggle;
}

} // namespace korvanta::gui
