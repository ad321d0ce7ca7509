#pragma once

#include <QFont>
#include <QString>
#include <string_view>

class QFrame;
class QLabel;
class QWidget;

// Text styles of the sheets and the password dialog. Secondary text uses the palette's
// placeholder colour; warnings (failures, input hints) are orange.
namespace korvanta::gui::sheet {

enum class Tone { primary, secondary, warning };

// A wrapping label in the caption style.
QLabel* caption(const QString& text, Tone tone, QWidget* parent = nullptr);
// The orange, wrapping text in which a sheet shows the model's failure message.
QLabel* failureLabel(QWidget* parent = nullptr);
// The sheet's heading in the second-level title style, semibold.
QLabel* title(const QString& text, QWidget* parent = nullptr);
void setTone(QWidget* widget, Tone tone);
QFont monospaced();

} // namespace korvanta::gui::sheet
