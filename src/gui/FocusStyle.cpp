/*
 * Replaces the base style's focus frame with a two-pixel ring and leaves other primitives to the
 * base. A focused push button is first drawn by the base, then ringed through the same
 * drawPrimitive branch.
 */
#include "gui/FocusStyle.h"

#include "gui/Contrast.h"

#include <QPainter>
#include <QStyleOption>

namespace korvanta::gui {

FocusStyle::FocusStyle(QStyle* base) : QProxyStyle(base) {}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(focusColour(option->palette), 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // The pen straddles the outline, so the frame is drawn one pixel inside the given rectangle.
    painter->drawRect(QRectF(option->rect).adjusted(1, 1, -1, -1));
    painter->restore();
}

void FocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton && (option->state & State_HasFocus)) {
        QStyleOptionFocusRect focus;
        // Copying the base part carries over the palette, from which drawPrimitive takes the
        // ring's colour.
        focus.QStyleOption::operator=(*option);
        // Three pixels in from each edge: a 100 by 30 button gets a ring area of 94 by 24.
        focus.rect = option->rect.adjusted(3, 3, -3, -3);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

} // namespace korvanta::gui
