#pragma once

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
