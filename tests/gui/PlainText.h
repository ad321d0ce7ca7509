#pragma once

#include "gui/WrappingText.h"

#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTextDocument>
#include <QVariant>

namespace korvanta::testing {

// Text that a label would take for markup: a tag before an entity. Without a "/", it can also
// be a file name.
inline const QString kMarkup = QStringLiteral("<i>a&lt;b");

// Whether the label shows `text` character for character: it holds that text as plain text,
// which a label never interprets, where rich text would leave only "a<b" in italics. A bool
// rather than an assertion with a message, as some of the texts are values.
inline bool showsAsTyped(const QLabel* label, const QString& text) {
    return label != nullptr && label->textFormat() == Qt::PlainText && label->text() == text;
}

// The same for a wrapping detail text, which only ever takes plain text: it shows `text` and
// copies it unchanged.
inline bool showsAsTyped(const gui::WrappingText* shown, const QString& text) {
    return shown != nullptr && shown->text() == text && shown->exactText() == text;
}

// What a label or a wrapping detail text shows; empty for anything else.
inline QString shownTextOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* wrapping = qobject_cast<const gui::WrappingText*>(widget)) {
        return wrapping->text();
    }
    return {};
}

// A title as a menu or button shows it: "&&" is one "&", a single "&" marks the shortcut key and
// is not shown.
inline QString shownTitle(const QString& title) {
    QString shown;
    for (qsizetype at = 0; at < title.size(); ++at) {
        if (title[at] == u'&' && at + 1 < title.size()) {
            ++at;
        }
        shown += title[at];
    }
    return shown;
}

// Whether a tooltip shows `text` character for character: markup in it is rendered, so what
// a person reads is the rendered text.
inline bool tooltipShows(const QVariant& tooltip, const QString& text) {
    const QString shown = tooltip.toString();
    if (!Qt::mightBeRichText(shown)) {
        return shown == text;
    }
    QTextDocument rendered;
    rendered.setHtml(shown);
    return rendered.toPlainText() == text;
}

// Whether the box shows its text and its informative text as plain text.
inline bool showsPlainText(const QMessageBox& box) {
    bool informativeShown = box.informativeText().isEmpty();
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText) {
            return false;
        }
        informativeShown = informativeShown || label->text() == box.informativeText();
    }
    return box.textFormat() == Qt::PlainText && informativeShown;
}

} // namespace korvanta::testing
