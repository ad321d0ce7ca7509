#pragma once

#include <QFrame>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <string_view>

namespace korvanta::gui {

// The named text styles of the window, scaled from the platform's body font.
enum class TextStyle { body, headline, subheadline, callout, caption, smallCaption };

void useTextStyle(QWidget* widget, TextStyle style);
void useMonospaced(QWidget* widget);
// Secondary text: the palette's placeholder colour, as the shared empty state uses.
void useSecondaryColour(QWidget* widget);

QFont textStyleFont(const QFont& base, TextStyle style);
QFont monospacedFont(const QFont& base);

// A thin horizontal rule between two parts of a screen.
QFrame* divider(QWidget* parent);
// The small indeterminate progress bar shown beside a "… in progress" text.
QProgressBar* busyIndicator(QWidget* parent);

// Model text (UTF-8 bytes, possibly ill-formed for a path) as text for a person: ill-formed
// sequences become U+FFFD.
QString displayText(std::string_view bytes);

} // namespace korvanta::gui
