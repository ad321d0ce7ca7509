/*
 * Builds a section that a toggle button opens and closes, and refills it from a list of strings.
 * The constructor lays out the widgets once and ties the arrow and the list's visibility to the
 * button's checked state. setNotices replaces the title and the texts and hides the whole widget
 * for an empty list. It leaves the button alone, so a section the user has opened stays open
 * across refills.
 */
#include "gui/ScanNotices.h"

#include "gui/TextStyle.h"
#include "records/Counted.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvanta::gui {

ScanNotices::ScanNotices(QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton(this)), list_(new QTextEdit(this)) {
    setObjectName("notices");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(this));

    auto* section = new QVBoxLayout;
    section->setContentsMargins(12, 4, 12, 4);
    section->setSpacing(8);
    toggle_->setObjectName("noticesToggle");
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setArrowType(Qt::RightArrow);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    useTextStyle(toggle_, TextStyle::caption);
    useSecondaryColour(toggle_);
    section->addWidget(toggle_, 0, Qt::AlignLeft);

    list_->setObjectName("noticesList");
    list_->setReadOnly(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMaximumHeight(110);
    list_->setLineWrapMode(QTextEdit::WidgetWidth);
    useTextStyle(list_, TextStyle::caption);
    QPalette secondary = list_->palette();
    secondary.setColor(QPalette::Text, secondary.color(QPalette::PlaceholderText));
    list_->setPalette(secondary);
    // An unfilled viewport lets the background behind the list show through, so the texts sit on
    // the section rather than in a box of their own.
    list_->viewport()->setAutoFillBackground(false);
    list_->hide();
    section->addWidget(list_);
    column->addLayout(section);

    connect(toggle_, &QToolButton::toggled, this, [this](bool expanded) {
        toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        list_->setVisible(expanded);
    });
    // An empty list puts the new widget in its hidden state until notices arrive.
    setNotices({});
}

void ScanNotices::setNotices(const std::vector<std::string>& notices) {
    setVisible(!notices.empty());
    toggle_->setText(QStringLiteral("%1 scan %2")
                         .arg(notices.size())
                         .arg(QString::fromUtf8(nounFor(notices.size(), "notice", "notices"))));
    list_->clear();
    QTextCursor cursor(list_->document());
    QTextBlockFormat spaced;
    spaced.setBottomMargin(8);
    for (std::size_t at = 0; at < notices.size(); ++at) {
        // After clear() the document still holds one empty block, and the first notice goes into
        // it. Three notices thus need two new blocks; inserting one before the first as well would
        // leave a blank paragraph at the top.
        if (at > 0) {
            cursor.insertBlock();
        }
        cursor.setBlockFormat(spaced);
        cursor.insertText(shownText(notices[at]));
    }
}

} // namespace korvanta::gui
