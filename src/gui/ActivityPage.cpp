/*
 * Shows the recorded events in a table, with the chosen event's details below it and the retention
 * period in the footer. ActivityTableModel filters and sorts the rows; each time it resets,
 * showRows puts the selection back, refreshes the detail area and updates the count. The choice is
 * remembered as an event id, because row numbers change with every sort or search. The slots use
 * widgets made by the build functions, so the constructor connects and calls them last.
 */
#include "gui/ActivityPage.h"

#include "gui/ActivityTableModel.h"
#include "gui/ColumnLimits.h"
#include "gui/PageText.h"
#include "gui/TableSortOrder.h"
#include "gui/TableStyle.h"
#include "gui/WrappingText.h"
#include "records/Counted.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace korvanta::gui {

ActivityPage::ActivityPage(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new ActivityTableModel(model, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());

    retentionError_ = captionLabel({}, this);
    retentionError_->setObjectName("activityRetentionError");
    retentionError_->setContentsMargins(8, 8, 8, 8);
    useAlarmingColour(retentionError_);
    layout->addWidget(retentionError_);
    layout->addWidget(divider(this));

    table_ = new QTableView(this);
    table_->setObjectName("activityTable");
    table_->setAccessibleName(QStringLiteral("Activity events"));
    // The model must be set before the column settings and the selection connection below: the
    // header has no sections until then, and setModel gives the table a new selection model.
    table_->setModel(rows_);
    useTableStyle(table_);
    // With Qt's own sorting on, the view would call the model's sort() itself on header clicks;
    // sortByHeader is given the table and the model instead.
    table_->setSortingEnabled(false);
    sortByHeader(*table_, *rows_);
    table_->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = table_->horizontalHeader();
    table_->setColumnWidth(ActivityTableModel::timeColumn, 165);
    table_->setColumnWidth(ActivityTableModel::actionColumn, 165);
    table_->setColumnWidth(ActivityTableModel::pidColumn, 60);
    header->setSectionResizeMode(ActivityTableModel::subjectColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ActivityTableModel::pidColumn, QHeaderView::Fixed);
    header->setStretchLastSection(false);
    auto* limits = new ColumnLimits(header);
    limits->limit(ActivityTableModel::timeColumn, 145, 190);
    limits->limit(ActivityTableModel::actionColumn, 130, 180);
    layout->addWidget(table_, 1);
    layout->addWidget(buildDetail());
    layout->addWidget(divider(this));
    layout->addWidget(buildFooter());

    // Qt runs slots in the order they were connected. The table connected to the model in setModel
    // above, so it has handled the reset before showRows selects a row.
    connect(rows_, &QAbstractItemModel::modelReset, this, &ActivityPage::showRows);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ActivityPage::selectionChanged);
    connect(&model_, &AppModel::retentionDaysChanged, this, &ActivityPage::showRetention);
    connect(&model_, &AppModel::retentionErrorChanged, this, &ActivityPage::showRetention);
    // The model filled its rows in its own constructor, before these connections existed, so the
    // first display has to be requested here.
    showRows();
    showRetention();
}

QWidget* ActivityPage::buildHeader() {
    auto* header = new QWidget(this);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 12, 12, 12);
    // The note takes the header's width and wraps only when the window is narrow.
    layout->addWidget(
        secondaryCaption(
            QStringLiteral("Records this app’s actions. Access by other apps is not monitored."),
            header),
        1);
    return header;
}

// The divider sits inside detail_, so hiding that widget removes the line together with the texts.
QWidget* ActivityPage::buildDetail() {
    detail_ = new QWidget(this);
    detail_->setObjectName("activityDetail");
    auto* outer = new QVBoxLayout(detail_);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(divider(detail_));
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    detailSubject_ = new WrappingText(detail_, WrappingText::Interaction::selectable);
    detailSubject_->setObjectName("activityDetailSubject");
    useMonospaced(detailSubject_);
    useTextStyle(detailSubject_, TextStyle::callout);
    detailText_ = new WrappingText(detail_, WrappingText::Interaction::selectable);
    detailText_->setObjectName("activityDetailText");
    useTextStyle(detailText_, TextStyle::caption);
    detailText_->useSecondaryColour();
    layout->addWidget(detailSubject_);
    layout->addWidget(detailText_);
    outer->addLayout(layout);
    return detail_;
}

QWidget* ActivityPage::buildFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(10, 10, 10, 10);
    count_ = captionLabel({}, footer);
    count_->setObjectName("activityCount");
    retention_ = captionLabel({}, footer);
    retention_->setObjectName("activityRetention");
    retention_->setWordWrap(false);
    layout->addWidget(count_);
    layout->addStretch();
    layout->addWidget(retention_);
    return footer;
}

// The reset took the table's selection; the chosen event is selected again while it is among
// the rows.
void ActivityPage::showRows() {
    // Clearing a selected row emits selectionChanged. Without this flag, that slot would empty
    // selection_ before the lookup below could use it.
    restoring_ = true;
    table_->clearSelection();
    // If a search hides the chosen event, no row is selected but selection_ keeps the id, so the
    // event is selected again once it is back among the rows.
    if (const std::optional<int> row = selection_ ? rows_->rowOf(*selection_) : std::nullopt) {
        table_->selectRow(*row);
    }
    restoring_ = false;
    showDetail();
    count_->setText(QString::fromStdString(counted(rows_->rowCount(), "event", "events")));
}

void ActivityPage::showDetail() {
    // Looks the row up afresh from the id. Without a choice, or with the chosen event filtered
    // out, the whole detail area is hidden.
    const std::optional<int> row = selection_ ? rows_->rowOf(*selection_) : std::nullopt;
    if (row) {
        const AuditEvent& event = rows_->event(*row);
        detailSubject_->setSource(event.subject);
        detailText_->setSource(event.detail);
    }
    detail_->setVisible(row.has_value());
}

void ActivityPage::selectionChanged() {
    if (restoring_) {
        return;
    }
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        selection_.reset();
    } else {
        // Stores the id, not the row, so the choice survives a reordering.
        selection_ = rows_->event(selected.first().row()).id;
    }
    showDetail();
}

// Serves both retention signals and refreshes both labels each time. One day reads "Kept for 1
// day", thirty read "Kept for 30 days". The error label takes up space only while there is a
// failure.
void ActivityPage::showRetention() {
    const std::int64_t days = model_.retentionDays();
    retention_->setText(QStringLiteral("Kept for ") + QString::number(days) +
                        (days == 1 ? QStringLiteral(" day") : QStringLiteral(" days")) +
                        QStringLiteral(" · local history"));
    const std::optional<std::string>& failure = model_.retentionError();
    retentionError_->setText(
        failure ? QStringLiteral("Activity cleanup failed: ") + shownText(*failure) : QString());
    retentionError_->setVisible(failure.has_value());
}

void ActivityPage::resetView() {
    // Must come before showRows, which would otherwise select the old event again. The sort order
    // is left alone.
    selection_.reset();
    showRows();
}

} // namespace korvanta::gui
