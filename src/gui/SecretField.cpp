#include "gui/SecretField.h"

#include <QByteArray>
#include <QLineEdit>
#include <QString>
#include <string_view>

namespace korvanta::gui {

Secret secretText(const QLineEdit& field) {
    QByteArray bytes = field.text().toUtf8();
    const auto size = static_cast<std::size_t>(bytes.size());
    Secret secret = Secret::copyOf(std::string_view(bytes.constData(), size));
    wipe(bytes.data(), size);
    return secret;
}

void wipeField(QLineEdit& field) {
    QString text = field.text();
    // setText, unlike clear(), does not keep the removed text for undo.
    field.setText(QString());
    if (!text.isEmpty() && text.isDetached()) {
        wipe(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
}

} // namespace korvanta::gui
