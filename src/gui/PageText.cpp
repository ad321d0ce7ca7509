/*
 * Builds wrapping caption labels and formats timestamps in the system locale; both date functions
 * go through one conversion to local time, so they agree on the zone.
 */
#include "gui/PageText.h"

#include "gui/Contrast.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <chrono>

namespace korvanta::gui {
namespace {

// Counts from the clock's epoch as if it were the Unix epoch; the cast drops anything finer than a
// millisecond, which neither text below shows.
QDateTime localDateTime(Timestamp time) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count()).toLocalTime();
}

} // namespace

QLabel* captionLabel(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    useTextStyle(label, TextStyle::caption);
    return label;
}

QLabel* secondaryCaption(const QString& text, QWidget* parent) {
    QLabel* label = captionLabel(text, parent);
    useSecondaryColour(label);
    return label;
}

void useAlarmingColour(QWidget* widget) {
    useAccentText(widget, QColor(0xd7, 0x00, 0x15));
}

void useSelectableText(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QString shortDateTime(Timestamp time) {
    return QLocale::system().toString(localDateTime(time), QLocale::ShortFormat);
}

QString dateWithSeconds(Timestamp time) {
    const QLocale locale = QLocale::system();
    const QDateTime local = localDateTime(time);
    // The long time format ends in the zone name ("t"), which a table row does not need.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Takes out a standalone run of "t" with the spaces before it, so "HH:mm:ss t" becomes
    // "HH:mm:ss"; a zone at the front leaves a space behind, which trimmed() removes below.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(" ") +
           locale.toString(local.time(), timeFormat.trimmed());
}

} // namespace korvanta::gui
