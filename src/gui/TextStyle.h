#pragma once

#include <QFrame>
#include <QProgressBar>
#include <QString>
#include <QWidget>
#include <string_view>

class QLabel;
class QMessageBox;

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

// A label that shows its text as it is: markup and entities in a name, path or message are
// never interpreted, so they appear character for character.
QLabel* plainLabel(const QString& text, QWidget* parent);
// The same for every text of a message box. Call it after the informative text is set: the
// box makes that label only then.
void usePlainText(QMessageBox& box);

// Text for a button: an "&" in a name or path shows as itself instead of marking a shortcut key.
QString buttonText(const QString& text);

// A tooltip that shows `text` as typed, each of its lines on one line: tooltips otherwise guess
// whether text is markup, and a path or name holding "<b>" would be rendered as such.
QString plainToolTip(const QString& text);

// Model text (UTF-8 bytes, possibly ill-formed for a path) as text for a person: ill-formed
// sequences become U+FFFD. For fixed texts, search keys and anything copied or edited.
QString displayText(std::string_view bytes);
// A name, path, project, subject or message that holds them, as shown in a label, a cell or a
// tooltip: ill-formed UTF-8 becomes U+FFFD and every character that could make it read
// differently from what it is (controls, bidirectional controls, invisible characters) becomes a
// visible escape such as "\u202e". For display only.
QString shownText(std::string_view bytes);

} // namespace korvanta::gui
