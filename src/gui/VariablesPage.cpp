/*
 * Shows the scan's findings in a table beside a pane for the selected row, with filter buttons
 * above and notices and a summary line below. The model holds the selection as an observation id:
 * a click in the table writes the id there, and table and pane then follow the model's signal. Two
 * flags break the loops this creates: syncingSelection_ silences the table's handler while code
 * moves its selection, and widening_ keeps the selection while filter and search are being reset.
 * The constructor builds all widgets and actions before it connects or refreshes, because the
 * refresh methods use them without checking.
 */
#include "gui/VariablesPage.h"

#include "gui/ColumnLimits.h"
#include "gui/EmptyState.h"
#include "gui/FileManager.h"
#include "gui/Icons.h"
#include "gui/ItemActions.h"
#include "gui/ObservationDetail.h"
#include "gui/ScanNotices.h"
#include "gui/SegmentButton.h"
#include "gui/TableSortOrder.h"
#include "gui/TableStyle.h"
#include "gui/TextStyle.h"
#include "records/Counted.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>

namespace korvanta::gui {
namespace {

// The pane's width when it first opens. It lies within the 220 to 360 that refreshDetail allows.
constexpr int kDetailIdealWidth = 300;
// Narrower than this, the table and the pane would both be squeezed: the pane folds away.
constexpr int kCollapseWidth = 700;

// Long locations lose their middle, keeping the folder they start in and the file name.
class MiddleElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Replaces, for the column that uses this delegate, the right-hand elision that buildTable
    // sets for the whole table.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

// Returns a pointer into the report's own list, so it must not be kept past a change of the
// report. The result is null when the id is not in the report, which can happen because the
// selection is held as an id apart from it.
const Observation* findObservation(const ScanReport& report, std::string_view id) {
    for (const Observation& observation : report.observations) {
        if (hasId(observation, id)) {
            return &observation;
        }
    }
    return nullptr;
}

// There is no default case, so compilers can warn when a filter is added without a name here. The
// return after the switch covers a value outside the enumerators.
const char* filterObjectName(InventoryFilter filter) {
    switch (filter) {
    case InventoryFilter::all:
        return "filterAll";
    case InventoryFilter::needsReview:
        return "filterNeedsReview";
    case InventoryFilter::sharedValues:
        return "filterSharedValues";
    }
    return "";
}

QLabel* captionLabel(QWidget* parent) {
    QLabel* label = plainLabel({}, parent);
    useTextStyle(label, TextStyle::caption);
    useSecondaryColour(label);
    return label;
}

} // namespace

// inventory_ is created before the page connects to the model. Qt calls slots in the order they
// were connected, so the inventory's own handlers update the rows before the page's handlers look
// at them. buildHeader also reads its current filter.
VariablesPage::VariablesPage(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), inventory_(new InventoryModel(model, this)),
      files_(new FileManager(this)) {
    setObjectName("variablesPage");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider(this));
    layout->addWidget(buildMainArea(), 1);
    notices_ = new ScanNotices(this);
    layout->addWidget(notices_);
    layout->addWidget(divider(this));
    layout->addWidget(buildSummary());
    buildItemActions();

    connect(&model_, &AppModel::selectedObservationChanged, this, &VariablesPage::selectionChanged);
    connect(&model_, &AppModel::reportChanged, this, [this] {
        // The selection is settled first, so that the pane is rebuilt for what is still selected.
        dropHiddenSelection();
        refreshDetail();
        notices_->setNotices(model_.report().notices);
        refreshSummary();
    });
    connect(&model_, &AppModel::hasScannedChanged, this, [this] {
        refreshMainArea();
        refreshSummary();
    });
    connect(&model_, &AppModel::sourcesChanged, this, [this] {
        refreshMainArea();
        refreshDetail();
    });
    connect(&model_, &AppModel::scanningChanged, this, &VariablesPage::refreshMainArea);
    // Until modelReset has been handled, changes of the table's selection are not the user's and
    // must not reach the model.
    connect(inventory_, &InventoryModel::modelAboutToBeReset, this,
            [this] { syncingSelection_ = true; });
    connect(inventory_, &InventoryModel::modelReset, this, [this] {
        // Rows may have moved or gone, so the selected one is looked up again by its id. The table
        // is not scrolled, which keeps its place when the rows are rebuilt.
        showSelectionInTable(false);
        // Has to be cleared here: showSelectionInTable puts back the value it found, which is true
        // during a reset. Left on, it would make the table ignore every later click.
        syncingSelection_ = false;
        noMatches_->setVisible(inventory_->rowCount() == 0);
        refreshSummary();
    });
    connect(inventory_, &InventoryModel::filterChanged, this, [this] {
        // Keeps the buttons right when the filter changes from elsewhere, as in resetView and
        // revealSelection.
        filters_->button(static_cast<int>(inventory_->filter()))->setChecked(true);
        dropHiddenSelection();
    });
    // After the inventory's own handler, which has narrowed the rows by then.
    connect(&model_, &AppModel::searchChanged, this, &VariablesPage::dropHiddenSelection);
    // The model may already hold a selection, a search and a report when the page is made. No
    // signal will announce them, so each part is brought up to date once by hand, beginning with
    // the selection the others depend on.
    dropHiddenSelection();

    hideDetails_->setVisible(model_.selectedObservation().has_value());
    noMatches_->setVisible(inventory_->rowCount() == 0);
    showSelectionInTable(true);
    refreshDetail();
    refreshMainArea();
    notices_->setNotices(model_.report().notices);
    refreshSummary();
}

// The filter buttons follow through filterChanged. The search text lives in the model and is not
// touched.
void VariablesPage::resetView() {
    inventory_->setFilter(InventoryFilter::all);
    inventory_->resetSortOrder();
}

// Takes ownership of `files`, which must be a new, non-null manager because the current one is
// deleted here. The pane was built with the old manager, so it is rebuilt with the new one before
// the old one goes.
void VariablesPage::setFileManager(FileManager* files) {
    FileManager* previous = files_;
    files->setParent(this);
    files_ = files;
    refreshDetail();
    previous->deleteLater();
}

const QList<QAction*>& VariablesPage::itemActions() const {
    return itemActions_->actions();
}

// Enter on a row moves into its pane; the pane's two buttons are in the menus too, so saving a
// copy needs no scrolling down a long pane.
void VariablesPage::buildItemActions() {
    itemActions_ = new ItemActions(this);
    openDetails_ = itemActions_->addOnRows(table_, QStringLiteral("&Open Details"),
                                           "openDetailsCommand", QKeySequence(Qt::Key_Return));
    // Qt treats the main Return key and the keypad's Enter as different keys, so both are listed.
    openDetails_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(openDetails_, &QAction::triggered, this, [this] {
        // A folded pane unfolds for the row it is asked to open.
        expanded_ = true;
        showPaneState();
        // Comes after showPaneState because a hidden widget cannot take the focus. A pane exists
        // here, since refreshDetail enables the action only when it is about to build one.
        focusInto(detail_);
    });
    // This action and the next get no handler here. refreshDetail ties them to the matching
    // buttons of the current pane.
    showInFileManager_ =
        itemActions_->add(QStringLiteral("&Show in File Manager"), "showInFileManagerCommand",
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    saveCopy_ = itemActions_->add(QStringLiteral("Save &Copy to Vault\u2026"), "saveCopyCommand",
                                  QKeySequence(Qt::CTRL | Qt::Key_S));
    itemActions_->useAsContextMenu(table_);
}

QWidget* VariablesPage::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 10, 6);
    row->addWidget(plainLabel("Show", header));

    auto* segments = new QWidget(header);
    segments->setObjectName("filter");
    segments->setAccessibleName("Show");
    segments->setMaximumWidth(340);
    auto* buttons = new QHBoxLayout(segments);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    filters_ = new QButtonGroup(this);
    for (const InventoryFilter filter : kInventoryFilters) {
        auto* button = new SegmentButton(filterTitle(filter), segments);
        button->setObjectName(filterObjectName(filter));
        button->setChecked(filter == inventory_->filter());
        filters_->addButton(button, static_cast<int>(filter));
        buttons->addWidget(button);
    }
    // idClicked reports the user's clicks and not setChecked, so the filterChanged handler can
    // check a button without setting the filter again.
    connect(filters_, &QButtonGroup::idClicked, this,
            [this](int id) { inventory_->setFilter(static_cast<InventoryFilter>(id)); });
    row->addWidget(segments);
    row->addStretch();

    hideDetails_ = new QToolButton(header);
    hideDetails_->setObjectName("hideDetails");
    hideDetails_->setIcon(symbolIcon("sidebar.right"));
    hideDetails_->setAutoRaise(true);
    hideDetails_->setAccessibleName("Hide Details");
    hideDetails_->setToolTip("Hide details");
    // Clears the selection instead of hiding the pane; the pane then goes through
    // selectionChanged.
    connect(hideDetails_, &QToolButton::clicked, this,
            [this] { model_.setSelectedObservation(std::nullopt); });

    showDetails_ = new QToolButton(header);
    showDetails_->setObjectName("showDetails");
    showDetails_->setIcon(symbolIcon("sidebar.right"));
    showDetails_->setAutoRaise(true);
    showDetails_->setAccessibleName("Show Details");
    showDetails_->setToolTip("Show details");
    showDetails_->hide();
    connect(showDetails_, &QToolButton::clicked, this, [this] {
        expanded_ = true;
        showPaneState();
    });
    row->addWidget(showDetails_);
    row->addWidget(hideDetails_);
    return header;
}

// Stacks three screens, of which refreshMainArea shows one: no sources chosen, sources not yet
// scanned, and results.
QWidget* VariablesPage::buildMainArea() {
    mainArea_ = new QStackedWidget(this);
    mainArea_->setObjectName("inventoryArea");
    addSourceState_ = new EmptyState(
        "doc.text.magnifyingglass", "No scan results",
        "Choose a folder or file to scan for environment variables.",
        QStringLiteral("Add Source\u2026"), [this] { model_.chooseSources(); }, mainArea_);
    addSourceState_->setObjectName("addSourceState");
    scanState_ = new EmptyState(
        "doc.text.magnifyingglass", "No scan results",
        "Scan your selected sources to inspect their variables.", QStringLiteral("Scan Sources"),
        [this] { model_.scan(); }, mainArea_);
    scanState_->setObjectName("scanSourcesState");
    if (model_.demo()) {
        // The button stays as the page describes it; the reason it does nothing is told here.
        scanState_->findChild<QPushButton*>()->setToolTip(
            "Demo mode does not scan files. Its inventory is sample data.");
    }

    results_ = new QWidget(mainArea_);
    results_->setObjectName("inventoryResults");
    auto* column = new QVBoxLayout(results_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    split_ = new QSplitter(Qt::Horizontal, results_);
    // Stops the user from dragging the table or the pane down to nothing. Folding the pane is left
    // to showPaneState.
    split_->setChildrenCollapsible(false);
    split_->addWidget(buildTable());
    // Extra width goes to the table; refreshDetail gives the pane a stretch of 0, so it keeps its
    // own width.
    split_->setStretchFactor(0, 1);
    column->addWidget(split_, 1);
    noMatches_ = plainLabel("No matching variables.", results_);
    noMatches_->setObjectName("noMatches");
    noMatches_->setContentsMargins(12, 12, 12, 12);
    useTextStyle(noMatches_, TextStyle::callout);
    useSecondaryColour(noMatches_);
    column->addWidget(noMatches_);

    mainArea_->addWidget(addSourceState_);
    mainArea_->addWidget(scanState_);
    mainArea_->addWidget(results_);
    return mainArea_;
}

QWidget* VariablesPage::buildTable() {
    table_ = new QTableView(this);
    table_->setObjectName("inventoryTable");
    table_->setAccessibleName(QStringLiteral("Variables found"));
    table_->setModel(inventory_);
    table_->setMinimumWidth(360);
    useTableStyle(table_);
    table_->setTextElideMode(Qt::ElideRight);
    // A view does not take ownership of its delegates, so the table is made the parent to have it
    // deleted along with the table.
    table_->setItemDelegateForColumn(InventoryModel::location, new MiddleElidingDelegate(table_));

    sortByHeader(*table_, *inventory_);
    QHeaderView* header = table_->horizontalHeader();
    header->setMinimumSectionSize(60);
    header->setSectionResizeMode(InventoryModel::name, QHeaderView::Interactive);
    header->setSectionResizeMode(InventoryModel::value, QHeaderView::Interactive);
    header->setSectionResizeMode(InventoryModel::review, QHeaderView::Interactive);
    header->resizeSection(InventoryModel::name, 200);
    header->resizeSection(InventoryModel::value, 110);
    header->resizeSection(InventoryModel::review, 160);
    // At the window's minimum width the columns share the table without scrolling sideways.
    auto* limits = new ColumnLimits(header);
    // The four limits below add up to 100 + 80 + 60 + 90 = 330, which fits the table's minimum
    // width of 360.
    limits->fillWith(InventoryModel::location);
    limits->limit(InventoryModel::name, 100);
    limits->limit(InventoryModel::location, 80);
    limits->limit(InventoryModel::value, 60);
    limits->limit(InventoryModel::review, 90);
    // The selection model exists only once setModel has run. Setting another model later would
    // replace it and lose this connection.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VariablesPage::tableSelectionChanged);
    return table_;
}

QWidget* VariablesPage::buildSummary() {
    auto* summary = new QWidget(this);
    auto* row = new QHBoxLayout(summary);
    row->setContentsMargins(12, 6, 12, 6);
    summaryCount_ = captionLabel(summary);
    summaryCount_->setObjectName("summaryCount");
    summaryDetail_ = captionLabel(summary);
    summaryDetail_->setObjectName("summaryDetail");
    row->addWidget(summaryCount_);
    row->addStretch();
    row->addWidget(summaryDetail_);
    return summary;
}

// The order counts: the row has to be visible before the table can select it. refreshDetail comes
// last and also settles which of the two detail buttons shows.
void VariablesPage::selectionChanged() {
    hideDetails_->setVisible(model_.selectedObservation().has_value());
    revealSelection();
    showSelectionInTable(true);
    refreshDetail();
}

// A selection made outside the table (the same-value list, for one) may name a row that the
// filter or the search hides; both are widened so the row shows.
void VariablesPage::revealSelection() {
    const std::optional<std::string> id = model_.selectedObservation();
    // Leaves filter and search alone when nothing is selected, when the report lacks the id, so
    // that widening could not help, or when the row already shows.
    if (!id || !findObservation(model_.report(), *id) || inventory_->rowOf(*id)) {
        return;
    }
    // A row can be hidden by both filter and search. After setFilter the search may still hide it,
    // and dropHiddenSelection, which runs on filterChanged, would end the selection before
    // setSearch is reached.
    const QScopedValueRollback guard(widening_, true);
    inventory_->setFilter(InventoryFilter::all);
    model_.setSearch({});
}

// The pane only describes a row the table shows: a filter or search that hides the selected
// row ends the selection. One that is not in the report at all is left for the user to clear.
void VariablesPage::dropHiddenSelection() {
    const std::optional<std::string> id = model_.selectedObservation();
    if (widening_ || !id || !findObservation(model_.report(), *id) || inventory_->rowOf(*id)) {
        return;
    }
    model_.setSelectedObservation(std::nullopt);
}

void VariablesPage::showSelectionInTable(bool scroll) {
    // Puts back the previous value and not simply false, so a call made during a model reset
    // leaves the flag on.
    const QScopedValueRollback guard(syncingSelection_, true);
    QItemSelectionModel* selection = table_->selectionModel();
    const std::optional<std::string>& id = model_.selectedObservation();
    const std::optional<int> row = id ? inventory_->rowOf(*id) : std::nullopt;
    // An id without a visible row clears the table's selection but not the model's, because the
    // guard keeps tableSelectionChanged from passing it on.
    if (!row) {
        selection->clearSelection();
        return;
    }
    const QModelIndex index = inventory_->index(*row, 0);
    // Makes the row current as well as selected, so that the arrow keys continue from it.
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll) {
        table_->scrollTo(index);
    }
}

void VariablesPage::tableSelectionChanged() {
    // Goes on only for changes made by the user; those made by showSelectionInTable or a reset
    // came from the model's side.
    if (syncingSelection_) {
        return;
    }
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        model_.setSelectedObservation(std::nullopt);
    } else {
        // The model's signal leads back to showSelectionInTable, which selects the same row under
        // the guard, so the round ends there.
        model_.setSelectedObservation(inventory_->observation(rows.front().row()).id());
    }
}

// The pane is rebuilt for every change of the selection, the report or the sources.
void VariablesPage::refreshDetail() {
    // Read before the old pane leaves the splitter, so that a divider the user has moved keeps its
    // place for the next pane.
    const QList<int> sizes = split_->sizes();
    const bool hadPane = detail_ != nullptr;
    if (detail_) {
        // The old pane may be the sender of the click that led here.
        detail_->hide();
        // Takes the old pane out of the splitter at once, so the new one becomes its second
        // widget, while the deletion itself waits for the event loop.
        detail_->setParent(nullptr);
        detail_->deleteLater();
        detail_ = nullptr;
    }
    const std::optional<std::string>& id = model_.selectedObservation();
    const Observation* shown = id ? findObservation(model_.report(), *id) : nullptr;
    // Without a pane there is nothing for Enter to open.
    openDetails_->setEnabled(shown != nullptr);
    if (!shown) {
        // The old pane's buttons are going away, so both actions are released from them.
        followButton(showInFileManager_, nullptr);
        followButton(saveCopy_, nullptr);
        showPaneState();
        return;
    }
    detail_ = new ObservationDetail(model_, *files_, *shown, split_);
    // Tab goes from the table into the pane, whenever the pane was made: its texts and buttons
    // follow the table, top to bottom.
    QWidget* previous = table_;
    for (QWidget* part : detail_->findChildren<QWidget*>()) {
        // Tests the bit and not equality, because policies such as StrongFocus include TabFocus
        // among others.
        if (part->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, part);
            previous = part;
        }
    }
    detail_->setMinimumWidth(220);
    detail_->setMaximumWidth(360);
    split_->addWidget(detail_);
    split_->setStretchFactor(1, 0);
    if (hadPane && sizes.size() == 2) {
        split_->setSizes(sizes);
    } else {
        // For a first pane 1000 pixels split into 700 and 300. A splitter that is narrower, or not
        // laid out yet, is treated as 760 wide, giving 460 and 300, and QSplitter scales those to
        // the space it has.
        const int total = std::max(split_->width(), 460 + kDetailIdealWidth);
        split_->setSizes({total - kDetailIdealWidth, kDetailIdealWidth});
    }
    // The new pane has new buttons, so both actions are tied again after each rebuild.
    followButton(showInFileManager_, detail_->findChild<QAbstractButton*>("showInFileManager"));
    followButton(saveCopy_, detail_->findChild<QAbstractButton*>("saveCopy"));
    showPaneState();
}

void VariablesPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() < kCollapseWidth;
    // Acts only when the width crosses 700. Going from 720 to 690 folds the pane; going on to 680
    // leaves it open if the user has unfolded it meanwhile. Crossing in either direction forgets
    // that choice.
    if (narrow != narrow_) {
        narrow_ = narrow;
        expanded_ = false;
        showPaneState();
    }
}

// The pane shows on a wide page, or on a narrow one once asked for; the button that asks for it
// shows only while there is a folded pane to bring back.
void VariablesPage::showPaneState() {
    const bool folded = narrow_ && !expanded_;
    ObservationDetail* const pane = detail_.data();
    if (pane != nullptr) {
        pane->setVisible(!folded);
    }
    // A selected id that is not in the report has no pane to bring back, so this button stays
    // hidden and Hide Details shows, which lets the user clear the selection.
    showDetails_->setVisible(pane != nullptr && folded);
    // One of the two at a time: the button that clears the selection (and so closes the pane)
    // shows with a selection, unless its pane is folded away.
    hideDetails_->setVisible(model_.selectedObservation().has_value() &&
                             !(pane != nullptr && folded));
}

void VariablesPage::refreshMainArea() {
    if (model_.hasScanned()) {
        mainArea_->setCurrentWidget(results_);
    } else {
        // After a scan the results stay up even if the list of sources becomes empty, because
        // hasScanned is tested first.
        mainArea_->setCurrentWidget(model_.sources().empty() ? addSourceState_ : scanState_);
    }
    // The button belongs to the empty state, so it is looked up by type. It is disabled during a
    // scan to keep a second one from being started here.
    if (auto* scan = scanState_->findChild<QPushButton*>()) {
        scan->setEnabled(!model_.scanning());
    }
}

void VariablesPage::refreshSummary() {
    if (!model_.hasScanned()) {
        summaryCount_->setText("Values are hidden. Source files are not modified.");
        summaryDetail_->clear();
        return;
    }
    const ScanReport& report = model_.report();
    // The first number counts the rows on show and the second comes from the whole scan. If a
    // search leaves 3 of 40 assignments, the line says 3 while the number of files stays the same.
    summaryCount_->setText(
        QString::fromStdString(counted(inventory_->rowCount(), "assignment", "assignments") +
                               " \u00b7 " + counted(report.filesScanned, "file", "files")));
    // A stopped scan says that its results are partial in place of the excluded and skipped
    // counts.
    if (report.cancelled) {
        summaryDetail_->setText(QStringLiteral("Stopped \u00b7 partial results"));
    } else {
        summaryDetail_->setText(QString::fromStdString(
            counted(report.excludedFiles, "file", "files") + " / " +
            counted(report.excludedDirectories, "folder", "folders") + " excluded \u00b7 " +
            counted(report.symbolicLinksSkipped, "symlink", "symlinks") + " skipped"));
    }
}

} // namespace korvanta::gui
