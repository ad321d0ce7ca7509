#include "gui/WrappingText.h"

#include "gui/TextStyle.h"
#include "records/Utf8.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <memory>

namespace korvanta::gui {

WrappingText::WrappingText(QWidget* parent, Interaction interaction) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    document()->setDocumentMargin(0);
    // Read-only text needs no caret; selecting with the keyboard works without one.
    setCursorWidth(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum));
    if (interaction == Interaction::selectable) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setCursor(Qt::ArrowCursor);
    }
    applyColour();
}

void WrappingText::setExactText(const QString& text) {
    escaped_ = false;
    source_.clear();
    pieces_.clear();
    setPlainText(text);
    updateGeometry();
}

void WrappingText::setSource(std::string_view bytes) {
    escaped_ = true;
    source_.assign(bytes);
    pieces_.clear();
    QString shown;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t start = offset;
        utf8::decode(bytes, offset);
        pieces_.push_back({static_cast<int>(shown.size()), start});
        shown += shownText(bytes.substr(start, offset - start));
    }
    setPlainText(shown);
    updateGeometry();
}

QString WrappingText::exactText() const {
    if (!escaped_) {
        return toPlainText();
    }
    return QString::fromUtf8(source_.data(), static_cast<qsizetype>(source_.size()));
}

// The selection's shown characters map back to the source's code points they came from: a
// selection that touches any part of an escape copies the one character it stands for.
QMimeData* WrappingText::createMimeDataFromSelection() const {
    if (!escaped_) {
        return QTextEdit::createMimeDataFromSelection();
    }
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    auto* copied = new QMimeData;
    if (from >= to || pieces_.empty()) {
        return copied;
    }
    const auto pieceAt = [this](int shown) {
        const auto after = std::upper_bound(
            pieces_.begin(), pieces_.end(), shown,
            [](int position, const Piece& piece) { return position < piece.shownStart; });
        return static_cast<std::size_t>(after - pieces_.begin()) - 1;
    };
    const std::size_t first = pieceAt(from);
    const std::size_t last = pieceAt(to - 1);
    const std::size_t begin = pieces_[first].byteStart;
    const std::size_t end =
        last + 1 < pieces_.size() ? pieces_[last + 1].byteStart : source_.size();
    copied->setText(QString::fromUtf8(source_.data() + begin, static_cast<qsizetype>(end - begin)));
    return copied;
}

int WrappingText::heightForWidth(int width) const {
    const std::unique_ptr<QTextDocument> laidOut(document()->clone());
    const QMargins margins = contentsMargins() + viewportMargins();
    laidOut->setTextWidth(std::max(1, width - margins.left() - margins.right()));
    return static_cast<int>(std::ceil(laidOut->size().height())) + margins.top() + margins.bottom();
}

QSize WrappingText::sizeHint() const {
    const std::unique_ptr<QTextDocument> laidOut(document()->clone());
    const int ideal = static_cast<int>(std::ceil(laidOut->idealWidth()));
    const int width = std::min(ideal, 280) + 1;
    return {width, heightForWidth(width)};
}

// As narrow as a few characters: the pane decides the width, the text wraps to fit it.
QSize WrappingText::minimumSizeHint() const {
    const int width = fontMetrics().averageCharWidth() * 4;
    return {width, fontMetrics().height()};
}

void WrappingText::useSecondaryColour() {
    colourRole_ = QPalette::PlaceholderText;
    applyColour();
}

// The text edit draws in the Text role; it takes the label colour (or the secondary one) of
// whichever palette is current, so an appearance switch recolours it.
void WrappingText::applyColour() {
    const QColor wanted = palette().color(colourRole_);
    if (palette().color(QPalette::Text) != wanted) {
        QPalette changed = palette();
        changed.setColor(QPalette::Text, wanted);
        setPalette(changed);
    }
}

void WrappingText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColour();
    } else if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void WrappingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Never scrolled: the whole text is laid out at the height the layout gave it.
    verticalScrollBar()->setValue(0);
}

// The pane around it scrolls; this text never does.
void WrappingText::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

} // namespace korvanta::gui
