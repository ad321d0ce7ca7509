#include "gui/SegmentButton.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace korvanta::gui {
namespace {

// "Needs &Review" as read: the marker of the shortcut letter dropped, "&&" kept as "&".
QString withoutMnemonic(const QString& title) {
    QString read;
    for (qsizetype at = 0; at < title.size(); ++at) {
        if (title[at] == QLatin1Char('&') && at + 1 < title.size()) {
            ++at;
        }
        read.append(title[at]);
    }
    return read;
}

// One segment as assistive technology sees it: a radio button named by its title, checked
// while chosen, pressed by its press or toggle action.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(SegmentButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty()) {
            return withoutMnemonic(button()->text());
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    SegmentButton* button() const { return static_cast<SegmentButton*>(widget()); }
};

QAccessibleInterface* segmentAccessible(const QString&, QObject* object) {
    auto* button = qobject_cast<SegmentButton*>(object);
    return button ? new SegmentAccessible(button) : nullptr;
}

} // namespace

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setCheckable(true);
    setAutoDefault(false);
    static const bool installed = [] {
        QAccessible::installFactory(segmentAccessible);
        return true;
    }();
    static_cast<void>(installed);
}

// The chosen segment is drawn flat in the selection colours: styles draw a checked button as a
// pressed one, a shade darker than the others, which a dark palette all but hides.
void SegmentButton::paintEvent(QPaintEvent* event) {
    if (!isChecked()) {
        QPushButton::paintEvent(event);
        return;
    }
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor fill = palette().color(group, QPalette::Highlight);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(fill.darker(125));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5), 3, 3);
    painter.setPen(palette().color(group, QPalette::HighlightedText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace korvanta::gui
