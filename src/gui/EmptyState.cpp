#include "gui/EmptyState.h"

#include "gui/Icons.h"
#include "gui/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

EmptyState::EmptyState(std::string_view symbol, const QString& title, const QString& message,
                       std::optional<QString> action, std::function<void()> perform,
                       QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 36, 36, 36);
    layout->setSpacing(14);
    layout->addStretch();

    auto* icon = secondaryLabel({}, this);
    icon->setPixmap(symbolIcon(symbol).pixmap(32, 32));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel* heading = plainLabel(title, this);
    heading->setObjectName("emptyStateTitle");
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading, 0, Qt::AlignHCenter);

    auto* text = secondaryLabel(message, this);
    text->setObjectName("emptyStateMessage");
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(350);
    layout->addWidget(text, 0, Qt::AlignHCenter);

    if (action && perform) {
        layout->addSpacing(4);
        auto* button = new QPushButton(*action, this);
        button->setDefault(true);
        button->setMinimumHeight(32);
        connect(button, &QPushButton::clicked, this, [perform = std::move(perform)] { perform(); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

} // namespace korvanta::gui
