#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace korvanta::gui {

// Readable colours, measured as the contrast ratio of the web's accessibility guidelines: at
// least 4.5:1 for text and 3:1 for symbols against every background they are drawn on (the
// window, the table's rows and their alternate shade).

inline constexpr double kTextContrast = 4.5;
inline constexpr double kSymbolContrast = 3.0;

// (L1 + 0.05) / (L2 + 0.05) of the two colours' relative luminances, lighter one first.
double contrastRatio(const QColor& first, const QColor& second);
// The lowest contrast of `colour` against the palette's window, base and alternate base; a
// translucent colour counts as blended over each.
double lowestContrast(const QColor& colour, const QPalette& palette);

// Secondary text: between the text colour and the window's, as quiet as it can be while still
// reaching 4.5:1 everywhere.
QColor secondaryTextColour(const QPalette& palette);
// The quietest mark (the Review column's dash): 3:1, as a symbol.
QColor tertiaryColour(const QPalette& palette);
// `colour` made darker on a light palette or lighter on a dark one until it reaches 4.5:1: the
// orange of warnings, the red of failures.
QColor readableAccent(const QColor& colour, const QPalette& palette);

// The keyboard focus ring: the selection colour, moved toward the text colour until it reaches
// 3:1 against everything it is drawn over (the window, the table's rows and their alternate
// shade, a button's face and a selected row).
QColor focusColour(const QPalette& palette);

// The palette with readable secondary text and selection: its placeholder colour becomes the
// secondary text colour, and the highlight darkens until its text reaches 4.5:1 on it.
QPalette readablePalette(QPalette palette);

// Keeps the widget's text in `colour`, adjusted by readableAccent for whichever palette the
// widget has now and whenever it changes (an appearance switch).
void useAccentText(QWidget* widget, const QColor& colour);

} // namespace korvanta::gui
