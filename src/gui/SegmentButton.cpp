#include "gui/SegmentButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace korvanta::gui {

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAutoDefault(false);
}

void SegmentButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (isChecked()) {
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        option.palette.setColor(QPalette::Button, palette().color(group, QPalette::Highlight));
        option.palette.setColor(QPalette::ButtonText,
                                palette().color(group, QPalette::HighlightedText));
        // Styles draw a checked button pressed in, darkening the selection colour again.
        option.state &= ~(QStyle::State_Sunken | QStyle::State_On);
        option.state |= QStyle::State_Raised;
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace korvanta::gui
