#include "gui/SegmentButton.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

namespace korvanta::gui {

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAutoDefault(false);
}

// The chosen segment is drawn flat in the selection colours: styles draw a checked button as a
// pressed one, a shade darker than the others, which a dark palette all but hides.
void SegmentButton::paintEvent(QPaintEvent* event) {
    if (!isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor fill = palette().color(group, QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fill.darker(125));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5), 3, 3);
    painter.setPen(palette().color(group, QPalette::HighlightedText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace korvanta::gui
