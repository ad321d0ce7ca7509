#include "gui/TextStyle.h"

#include "records/Utf8.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace korvanta::gui {

QFont textStyleFont(const QFont& base, TextStyle style) {
    QFont font = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::headline:
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::subheadline:
        font.setWeight(QFont::Medium);
        break;
    case TextStyle::callout:
        break;
    case TextStyle::caption:
    case TextStyle::smallCaption:
        font.setPointSizeF(size * 0.85);
        break;
    }
    return font;
}

QFont monospacedFont(const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() : font.pointSizeF());
    font.setWeight(base.weight());
    return font;
}

void useTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(textStyleFont(widget->font(), style));
}

void useMonospaced(QWidget* widget) {
    widget->setFont(monospacedFont(widget->font()));
}

void useSecondaryColour(QWidget* widget) {
    widget->setForegroundRole(QPalette::PlaceholderText);
}

QProgressBar* busyIndicator(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 10);
    return bar;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// The box's own text format does not reach its informative text, so each of its labels is set.
void usePlainText(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}

QString buttonText(const QString& text) {
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    return escaped;
}

// Text that cannot pass for markup goes out as it is: a plain tooltip keeps its lines as they
// are, where a rich one is wrapped to the tooltip's width and breaks even a short path.
QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QString shownText(std::string_view bytes) {
    return QString::fromStdString(utf8::toTerminalText(bytes));
}

QString displayText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace korvanta::gui
