#pragma once

#include "gui/TextStyle.h"
#include "records/Dates.h"

#include <QLabel>
#include <QString>

namespace korvanta::gui {

// Labels of the vault, activity, sources and settings screens, on top of the shared text
// styles.

// A wrapping caption-sized label; the secondary one in the quieter colour of explanations.
QLabel* captionLabel(const QString& text, QWidget* parent);
QLabel* secondaryCaption(const QString& text, QWidget* parent);
// Red text for a failure line.
void useAlarmingColour(QWidget* widget);
// Lets the user select and copy the label's text with mouse and keyboard.
void useSelectableText(QLabel* label);

// "Abbreviated date with a shortened time" in the user's locale.
QString shortDateTime(Timestamp time);
// An abbreviated date with the time down to the second, without the time zone.
QString dateWithSeconds(Timestamp time);

} // namespace korvanta::gui
