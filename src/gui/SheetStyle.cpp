/*
 * Styles the labels of the sheets by scaling the font a widget already has and choosing a palette
 * role for its colour. The label makers start from plainLabel, so their text is shown as typed and
 * not read as markup.
 */
#include "gui/SheetStyle.h"

#include "gui/Contrast.h"
#include "gui/TextStyle.h"

#include <QApplication>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>

namespace korvanta::gui::sheet {
namespace {

const QColor kOrange(0xd4, 0x6b, 0x08);

// The factor applies to the widget's present size, so calls add up: 10 pt at 0.85 gives 8.5 pt,
// and a second call would give about 7.2 pt.
void scaleFont(QWidget* widget, double factor, bool semibold = false) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    if (semibold) {
        font.setWeight(QFont::DemiBold);
    }
    widget->setFont(font);
}

} // namespace

void setTone(QWidget* widget, Tone tone) {
    switch (tone) {
    case Tone::primary:
        widget->setForegroundRole(QPalette::WindowText);
        break;
    case Tone::secondary:
        widget->setForegroundRole(QPalette::PlaceholderText);
        break;
    case Tone::warning:
        useAccentText(widget, kOrange);
        // An earlier secondary tone may have left the placeholder role on the widget, so the role
        // is set here too.
        widget->setForegroundRole(QPalette::WindowText);
        break;
    }
}

QLabel* caption(const QString& text, Tone tone, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    scaleFont(label, 0.85);
    setTone(label, tone);
    return label;
}

QLabel* failureLabel(QWidget* parent) {
    QLabel* label = plainLabel({}, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTone(label, Tone::warning);
    return label;
}

QLabel* title(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    scaleFont(label, 1.25, true);
    return label;
}

QFont monospaced() {
    return monospacedFont(QApplication::font());
}

} // namespace korvanta::gui::sheet
