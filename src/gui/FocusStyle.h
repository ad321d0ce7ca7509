#pragma once

#include <QProxyStyle>

namespace korvanta::gui {

// The window's style with a keyboard focus ring that can be seen in every appearance: a
// two-pixel frame in focusColour (Contrast.h) wherever the style marks the focus (a sidebar row,
// a table's current cell, a segment of a filter, a button, a check box).
class FocusStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Takes over `base`.
    explicit FocusStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // A focused push button gets the ring too; some styles only tint its edge.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

} // namespace korvanta::gui
