/*
 * Lays out the whole placeholder once in the constructor, as a column between two equal stretches
 * that keep it vertically centred. Nothing is updated later: a page with other text needs a new
 * object.
 */
#include "gui/EmptyState.h"

#include "gui/Icons.h"
#include "gui/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    // A palette role rather than a fixed colour, so the label follows an appearance switch.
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

    auto* icon = new SymbolLabel(symbol, 32, SymbolTone::secondary, this);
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
    // Centred by stretches on both sides rather than by an alignment flag: a wrapping label
    // placed by alignment gets its preferred width but the height of the full width, and loses
    // its last lines.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The large factor gives the text nearly all the width until it reaches its maximum of 350; in
    // a row 600 wide the side stretches then share the other 250.
    centred->addWidget(text, 100);
    centred->addStretch(1);
    layout->addLayout(centred);

    // An empty function tests as false, so a label without an operation makes no button.
    if (action && perform) {
        layout->addSpacing(4);
        auto* button = new QPushButton(*action, this);
        button->setObjectName("emptyStateButton");
        button->setDefault(true);
        button->setMinimumHeight(32);
        // The operation is moved into the connection and may run on every click, so whatever it
        // refers to has to outlive this widget.
        connect(button, &QPushButton::clicked, this, [perform = std::move(perform)] { perform(); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
}

} // namespace korvanta::gui
