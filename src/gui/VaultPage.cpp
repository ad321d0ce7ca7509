/*
 * Shows the stored records as a table next to a pane for the chosen one. The pickers set the table
 * model's filter, and the page redraws in showRows after each reset of that model, so changes to
 * records, search, filter and sort order arrive by one path. The choice is kept as a record id in
 * selection_, not as a row, because rows move and vanish with each reset. The commands of the page
 * stand for buttons inside the pane, which must therefore exist before the commands are built.
 */
#include "gui/VaultPage.h"

#include "gui/ColumnLimits.h"
#include "gui/EmptyState.h"
#include "gui/Icons.h"
#include "gui/ItemActions.h"
#include "gui/PageText.h"
#include "gui/TableSortOrder.h"
#include "gui/TableStyle.h"
#include "gui/TextStyle.h"
#include "gui/VaultDetail.h"
#include "gui/VaultTableModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace korvanta::gui {
namespace {

const QString kAllProjects = QStringLiteral("All projects");
const QString kAllEnvironments = QStringLiteral("All environments");

// The label is not shown, the picker's choices say what it filters; assistive technology still
// finds it as the picker's label.
QComboBox* picker(const char* name, const QString& label, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setAccessibleName(label);
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(box);
    caption->hide();
    box->setMaximumWidth(175);
    return box;
}

} // namespace

VaultPage::VaultPage(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), rows_(new VaultTableModel(model, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildFilterRow());
    layout->addWidget(divider(this));

    mainArea_ = new QStackedWidget(this);
    // The order of the two pages matters: showRows switches by number, 0 for this empty state and
    // 1 for the records.
    mainArea_->addWidget(new EmptyState(
        "key", QStringLiteral("No saved variables"),
        QStringLiteral("Add a variable or save a copy from your scan results."),
        QStringLiteral("New Variable…"), [this] { model_.setEditor(EditorRequest{}); }, mainArea_));
    mainArea_->addWidget(buildRecords());
    layout->addWidget(mainArea_, 1);
    layout->addWidget(divider(this));
    layout->addWidget(buildFooter());
    // Needs the table and the pane's buttons, so it comes after buildRecords. It also comes before
    // the first showRows, which sets the state of Open Details.
    buildItemActions();

    // The table model resets first (it connected earlier), so the page redraws from new rows.
    connect(rows_, &QAbstractItemModel::modelReset, this, &VaultPage::showRows);
    connect(&model_, &AppModel::variablesChanged, this, &VaultPage::fillProjects);
    // The table model filled itself in its constructor, before the page was connected, so the
    // first fill and the first redraw are called by hand.
    fillProjects();
    showRows();
}

const QList<QAction*>& VaultPage::itemActions() const {
    return itemActions_->actions();
}

// Each action stands for a button of the pane and is enabled with it; Enter moves into the pane
// and Delete asks the pane's confirmation.
void VaultPage::buildItemActions() {
    itemActions_ = new ItemActions(this);
    openDetails_ = itemActions_->addOnRows(table_, QStringLiteral("&Open Details"),
                                           "openDetailsCommand", QKeySequence(Qt::Key_Return));
    // Return is the main key and Enter the one on the number pad; Qt tells them apart, so both are
    // listed.
    openDetails_->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    connect(openDetails_, &QAction::triggered, this, [this] { focusInto(detail_); });
    // Looks the button up by its object name, which has to match the name given in VaultDetail
    // exactly; findChild returns null for a name it does not find.
    const auto follow = [this](QAction* action, const char* button) {
        followButton(action, detail_->findChild<QAbstractButton*>(button));
    };
    follow(itemActions_->add(QStringLiteral("&View for 20 Seconds"), "revealCommand",
                             QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)),
           "revealButton");
    follow(itemActions_->add(QStringLiteral("&Replace Value\u2026"), "replaceValueCommand",
                             QKeySequence(Qt::CTRL | Qt::Key_E)),
           "replaceValueButton");
    follow(itemActions_->addOnRows(table_, QStringLiteral("&Delete from Vault\u2026"),
                                   "deleteFromVaultCommand", QKeySequence(QKeySequence::Delete)),
           "deleteFromVaultButton");
    itemActions_->useAsContextMenu(table_);
}

QWidget* VaultPage::buildFilterRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    projectPicker_ = picker("projectFilter", QStringLiteral("Project"), row);
    scopePicker_ = picker("scopeFilter", QStringLiteral("Environment"), row);
    // Entry 0 has no data and means no filter, which applyFilters relies on. The other entries
    // carry their scope as a number, so the filter does not depend on the wording shown.
    scopePicker_->addItem(kAllEnvironments);
    for (EnvironmentScope scope : scopes::all) {
        scopePicker_->addItem(displayText(scopes::text(scope)), static_cast<int>(scope));
    }
    layout->addWidget(projectPicker_);
    layout->addWidget(scopePicker_);
    layout->addStretch();
    // Connected only after the environments are in: adding the first entry moves the current index
    // from -1 to 0 and would already call applyFilters.
    connect(projectPicker_, &QComboBox::currentIndexChanged, this, &VaultPage::applyFilters);
    connect(scopePicker_, &QComboBox::currentIndexChanged, this, &VaultPage::applyFilters);
    return row;
}

QWidget* VaultPage::buildRecords() {
    auto* records = new QWidget(mainArea_);
    auto* layout = new QVBoxLayout(records);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, records);
    split->setChildrenCollapsible(false);

    table_ = new QTableView(split);
    table_->setObjectName("vaultTable");
    table_->setAccessibleName(QStringLiteral("Saved variables"));
    table_->setModel(rows_);
    table_->setMinimumWidth(340);
    useTableStyle(table_);
    // Qt's own header sorting stays off, as sortByHeader is given the table and the model to
    // handle the order.
    table_->setSortingEnabled(false);
    sortByHeader(*table_, *rows_);
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(65);
    table_->setColumnWidth(VaultTableModel::projectColumn, 100);
    table_->setColumnWidth(VaultTableModel::environmentColumn, 110);
    table_->setColumnWidth(VaultTableModel::typeColumn, 65);
    header->setSectionResizeMode(VaultTableModel::typeColumn, QHeaderView::Fixed);
    // The name column takes the room the others leave; the rest keep their ideal widths.
    auto* limits = new ColumnLimits(header);
    limits->fillWith(VaultTableModel::variableColumn);
    limits->limit(VaultTableModel::variableColumn, 80);
    limits->limit(VaultTableModel::environmentColumn, 90);
    // The selection model comes with setModel, so this has to follow it. Setting another model
    // later would leave the connection on the old selection model.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &VaultPage::selectionChanged);

    detail_ = new VaultDetail(model_, split);
    split->addWidget(table_);
    split->addWidget(detail_);
    // Extra width goes to the table. The pane's starting width of 285 lies within its own limits
    // of 220 and 325.
    split->setStretchFactor(0, 1);
    split->setSizes({600, 285});
    layout->addWidget(split, 1);

    // Stands below the empty table instead of replacing it. It also appears when the search, not a
    // picker, leaves no row.
    noMatch_ = plainLabel(QStringLiteral("No variables match these filters."), records);
    noMatch_->setObjectName("noMatchLabel");
    useSecondaryColour(noMatch_);
    layout->addWidget(noMatch_);
    return records;
}

QWidget* VaultPage::buildFooter() {
    auto* footer = new QWidget(this);
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(12, 6, 12, 6);
    auto* icon = new SymbolLabel("lock.shield", 14, SymbolTone::secondary, footer);
    auto* storage = secondaryCaption(
        model_.demo() ? QStringLiteral("Demo storage") : QStringLiteral("Login keyring"), footer);
    storage->setObjectName("storageLabel");
    storage->setWordWrap(false);
    count_ = secondaryCaption({}, footer);
    count_->setObjectName("vaultCount");
    count_->setWordWrap(false);
    layout->addWidget(icon);
    layout->addWidget(storage);
    layout->addStretch();
    layout->addWidget(count_);
    return footer;
}

// The project choices follow the stored records. A chosen project that has no record left
// stays chosen, so no row matches; the picker then shows no choice until the project has a
// record again or the user picks another.
void VaultPage::fillProjects() {
    const std::optional<std::string>& chosen = rows_->filter().project;
    // Without the blocker, clearing and refilling would run applyFilters: the first entry becomes
    // current at index 0, which would drop the chosen project. It also keeps the filter behind the
    // reference above from being replaced during the loop.
    const QSignalBlocker blocker(projectPicker_);
    projectPicker_->clear();
    projectPicker_->addItem(kAllProjects);
    int index = chosen ? -1 : 0;
    for (const std::string& project : model_.projects()) {
        // The exact bytes of the name go along as data, because the filter compares stored names
        // and the displayed text may differ from them.
        projectPicker_->addItem(displayText(project), QByteArray::fromStdString(project));
        if (chosen == project) {
            // With "web" and "api" stored and "api" chosen, the picker holds three entries when
            // "api" is found, so the index is 2. If "api" is gone, the index stays -1.
            index = projectPicker_->count() - 1;
        }
    }
    projectPicker_->setCurrentIndex(index);
}

// A project picker without a choice leaves the chosen project as it is.
void VaultPage::applyFilters() {
    // Starts from the filter in force, so a project index of -1 changes nothing about the project.
    // The environment has no such state and is set afresh from its picker.
    VaultFilter filter = rows_->filter();
    const int project = projectPicker_->currentIndex();
    if (project == 0) {
        filter.project.reset();
    } else if (project > 0) {
        filter.project = projectPicker_->currentData().toByteArray().toStdString();
    }
    filter.scope.reset();
    if (scopePicker_->currentIndex() > 0) {
        filter.scope = static_cast<EnvironmentScope>(scopePicker_->currentData().toInt());
    }
    // An equal filter is ignored by the model; a new one resets it, and that reset brings the page
    // to showRows.
    rows_->setFilter(std::move(filter));
}

// Redraws everything that depends on the rows. The table lost its selection in the reset; the
// chosen record is selected again when it is still among the rows.
void VaultPage::showRows() {
    const std::vector<VariableMetadata>& rows = rows_->rows();
    // Covers both the clearing and the selecting. Otherwise selectionChanged would take the
    // clearing for the user's choice, forget selection_ and hide a revealed value.
    restoring_ = true;
    // Needed although a reset empties the selection itself, because resetView can call this
    // without a reset.
    table_->clearSelection();
    if (const std::optional<int> row = selection_ ? rows_->rowOf(*selection_) : std::nullopt) {
        table_->selectRow(*row);
    }
    restoring_ = false;
    // selectionChanged was muted above, so the pane is updated here. It also picks up new data for
    // a record that stayed chosen.
    showDetail();

    // Asks the stored records, not the rows: when filters hide all of them, the table page stays
    // and shows the line about no matches.
    mainArea_->setCurrentIndex(model_.variables().empty() ? 0 : 1);
    noMatch_->setVisible(rows.empty());
    // Counts the rows that pass the filters and the search, not the stored records.
    count_->setText(QString::number(rows.size()) + (rows.size() == 1
                                                        ? QStringLiteral(" variable")
                                                        : QStringLiteral(" variables")));
}

// A chosen record that the filters hide has no pane, though it stays chosen.
void VaultPage::showDetail() {
    const std::optional<int> row = selection_ ? rows_->rowOf(*selection_) : std::nullopt;
    if (row) {
        detail_->showRecord(rows_->rows()[static_cast<std::size_t>(*row)]);
    }
    detail_->setVisible(row.has_value());
    // The other commands follow a button of the pane. This one has none, so it is switched here.
    if (openDetails_) {
        openDetails_->setEnabled(row.has_value());
    }
}

void VaultPage::selectionChanged() {
    if (restoring_) {
        return;
    }
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    std::optional<Uuid> chosen;
    if (!selected.isEmpty()) {
        chosen = rows_->rows()[static_cast<std::size_t>(selected.first().row())].id;
    }
    // Choosing the same record again must not hide its revealed value.
    if (chosen == selection_) {
        return;
    }
    selection_ = chosen;
    // A value shown for one record must not stay on screen while another one is chosen.
    model_.hideValues();
    showDetail();
}

void VaultPage::resetView() {
    selection_.reset();
    {
        // Unblocked, each picker would apply its change alone, and the rows would be rebuilt with
        // one filter reset and the other still in force.
        const QSignalBlocker projects(projectPicker_);
        const QSignalBlocker environments(scopePicker_);
        projectPicker_->setCurrentIndex(0);
        scopePicker_->setCurrentIndex(0);
    }
    // setFilter does nothing when the filter is already empty, so no reset would follow and the
    // old selection would stay on screen. In the other case the reset calls showRows.
    if (rows_->filter() == VaultFilter{}) {
        showRows();
    } else {
        rows_->setFilter({});
    }
}

} // namespace korvanta::gui
