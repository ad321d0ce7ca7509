/*
 * Presents the model's report as a sortable, filterable table. The data passes through three
 * stages: the index holds what is derived from the report, `sorted_` lists the report positions in
 * the current order, and `rows_` keeps those that pass the filter and the search. A new report or
 * new source labels rebuild all the stages, a new sort order the last two, and a new filter or
 * search just `rows_`. Cells are read from the live report through the positions in `rows_`, so
 * the rows have to be rebuilt whenever the report changes.
 */
#include "gui/InventoryModel.h"

#include "gui/Contrast.h"
#include "gui/Icons.h"
#include "gui/SearchField.h"
#include "gui/TextStyle.h"
#include "inventory/Risk.h"
#include "inventory/Severity.h"
#include "inventory/ValueShapes.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <algorithm>
#include <charconv>

namespace korvanta::gui {
namespace {

QColor secondaryColour() {
    return secondaryTextColour(QApplication::palette());
}

// Quieter than secondary text, still readable as a mark: the dash of a row that needs no review.
QColor quietColour() {
    return tertiaryColour(QApplication::palette());
}

// The risks of a row by title, one per line, then the credential format its value has.
QString riskTitles(const Observation& observation) {
    QStringList titles;
    for (const Risk risk : observation.risks) {
        titles.append(displayText(risks::title(risk)));
    }
    if (observation.format != ValueShapes::kNone) {
        titles.append(displayText(ValueShapes::formatName(observation.format)));
    }
    return titles.join(QLatin1Char('\n'));
}

// The severity as the review column shows it: a word, so that colour is never the only sign.
QString severityWord(Severity severity) {
    switch (severity) {
    case Severity::high:
        return QStringLiteral("High");
    case Severity::medium:
        return QStringLiteral("Medium");
    case Severity::low:
        return QStringLiteral("Low");
    case Severity::none:
        break;
    }
    return QStringLiteral("\u2014");
}

// Red for high, orange for medium, made readable on the palette; low is secondary text.
QColor severityColour(Severity severity) {
    // The colours are worked out from the current palette at each call, so a repaint after a
    // change of appearance picks up the new ones without any reset.
    switch (severity) {
    case Severity::high:
        return readableAccent(QColor(0xD7, 0x00, 0x15), QApplication::palette());
    case Severity::medium:
        return readableAccent(QColor(0xC9, 0x34, 0x00), QApplication::palette());
    case Severity::low:
        return secondaryColour();
    case Severity::none:
        break;
    }
    return quietColour();
}

} // namespace

QString filterTitle(InventoryFilter filter) {
    switch (filter) {
    case InventoryFilter::all:
        return QStringLiteral("All");
    case InventoryFilter::needsReview:
        return QStringLiteral("Needs review");
    case InventoryFilter::sharedValues:
        return QStringLiteral("Shared values");
    }
    return {};
}

bool hasId(const Observation& observation, std::string_view id) {
    const std::string& source = observation.source();
    const std::string& name = observation.name;
    // The 3 stands for two colons and at least one digit. Testing the length first also keeps the
    // source and the name from overlapping in a short id, and keeps the subtraction below from
    // wrapping round.
    if (id.size() < source.size() + name.size() + 3 || !id.starts_with(source) ||
        !id.ends_with(name)) {
        return false;
    }
    char middle[24] = {':'};
    // The last byte of the buffer is withheld from to_chars, so there is room for the closing
    // colon wherever the number ends.
    const auto [end, failed] =
        std::to_chars(middle + 1, middle + sizeof middle - 1, observation.line);
    if (failed != std::errc{}) {
        return false;
    }
    *end = ':';
    const std::string_view expected(middle, static_cast<std::size_t>(end + 1 - middle));
    return id.substr(source.size(), id.size() - source.size() - name.size()) == expected;
}

InventoryModel::InventoryModel(AppModel& model, QObject* parent)
    : SortedTableModel(parent), model_(model),
      sortOrder_(
          kColumnCount, {{name, Qt::AscendingOrder}},
          [](int column) { return column == review ? Qt::DescendingOrder : Qt::AscendingOrder; }),
      nameFont_(monospacedFont(QApplication::font())),
      valueFont_(textStyleFont(QApplication::font(), TextStyle::caption)),
      reviewIcon_(symbolIcon("exclamationmark.triangle", SymbolTone::secondary)) {
    // The signals do not report the state the model already has, so the constructor calls
    // reportChanged itself. That call also sets `index_`, which the row and cell methods
    // dereference.
    connect(&model_, &AppModel::reportChanged, this, &InventoryModel::reportChanged);
    connect(&model_, &AppModel::searchChanged, this, &InventoryModel::refilter);
    connect(&model_, &AppModel::sourcesChanged, this, &InventoryModel::labelsChanged);
    reportChanged();
}

int InventoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int InventoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

const Observation& InventoryModel::observation(int row) const {
    return model_.report().observations.at(rows_.at(static_cast<std::size_t>(row)));
}

int InventoryModel::sharedCount(int row) const {
    return index_->shared(rows_.at(static_cast<std::size_t>(row)));
}

// Searches the displayed rows one by one. An observation hidden by the filter or the search gives
// no row, even though the report holds it.
std::optional<int> InventoryModel::rowOf(std::string_view id) const {
    const auto& observations = model_.report().observations;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (hasId(observations[rows_[row]], id)) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

QVariant InventoryModel::data(const QModelIndex& index, int role) const {
    const auto& observations = model_.report().observations;
    // `rows_` holds positions in a report that the model can replace. A position past the end of a
    // shorter report gives an empty value instead of reading beyond the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) ||
        rows_[static_cast<std::size_t>(index.row())] >= observations.size()) {
        return {};
    }
    const std::size_t at = rows_[static_cast<std::size_t>(index.row())];
    const Observation& observation = observations[at];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return display(observation, index_->shared(at), column);
    case Qt::ToolTipRole:
        switch (column) {
        case name:
            return plainToolTip(shownText(observation.name));
        case location:
            return plainToolTip(shownText(observation.source()));
        case review:
            return observation.risks.empty() ? QVariant() : plainToolTip(riskTitles(observation));
        default:
            return {};
        }
    case Qt::AccessibleTextRole:
        // A screen reader hears the severity and every risk by name, and no bare dash.
        if (column != review) {
            return {};
        }
        return observation.risks.empty()
                   ? QStringLiteral("No risks")
                   : severityWord(severities::of(observation)) + QStringLiteral(" severity: ") +
                         riskTitles(observation).replace(QLatin1Char('\n'), QStringLiteral(", "));
    case Qt::DecorationRole:
        // The icon starts at medium, the same threshold that the needs-review filter applies in
        // `passes`.
        if (column == review && severities::of(observation) >= Severity::medium) {
            return reviewIcon_;
        }
        return {};
    case Qt::FontRole:
        if (column == name) {
            return nameFont_;
        }
        return column == value ? QVariant(valueFont_) : QVariant();
    case Qt::ForegroundRole:
        // No brush for the name, so the view paints it in its own text colour, including on a
        // selected row.
        if (column == name) {
            return {};
        }
        return QBrush(column == review ? severityColour(severities::of(observation))
                                       : secondaryColour());
    case Qt::TextAlignmentRole:
        // The Review cell starts with its severity's word, so that an elided cell keeps it.
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeading | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant InventoryModel::display(const Observation& observation, int shared, int column) const {
    switch (column) {
    case name:
        return shownText(observation.name);
    case location:
        return shownText(model_.sourceLabel(observation.source())) + QLatin1Char(':') +
               QString::number(observation.line);
    // The cell tells how often a value occurs and does not show the value itself. A count of 3
    // reads "Shared in 3 places"; below 2 there is nothing shared to report.
    case value:
        return shared >= 2 ? QStringLiteral("Shared in %1 places").arg(shared)
                           : QStringLiteral("Hidden");
    case review: {
        const QString word = severityWord(severities::of(observation));
        // The risks by name in the cell itself, not only in its tooltip.
        return observation.risks.empty()
                   ? word
                   : word + QStringLiteral(" \u00b7 ") +
                         riskTitles(observation).replace(QLatin1Char('\n'), QStringLiteral(", "));
    }
    default:
        return {};
    }
}

QVariant InventoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    // Other roles, such as those that style the header, are answered by the base class.
    if (role != Qt::DisplayRole) {
        return SortedTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case name:
        return QStringLiteral("Name");
    case location:
        return QStringLiteral("Location");
    case value:
        return QStringLiteral("Value");
    case review:
        return QStringLiteral("Review");
    default:
        return {};
    }
}

void InventoryModel::setFilter(InventoryFilter filter) {
    // Choosing the current filter again returns early, which spares the views a reset and the loss
    // of selection that comes with it.
    if (filter_ == filter) {
        return;
    }
    filter_ = filter;
    resetRows();
    emit filterChanged();
}

bool InventoryModel::toggleSort(int column) {
    if (!sortOrder_.toggle(column)) {
        return false;
    }
    // `sorted_` has to be renewed first because resetRows picks the rows from it. The signal comes
    // last, so its receivers find the rows in the new order.
    sortReport();
    resetRows();
    emit sortOrderChanged();
    return true;
}

void InventoryModel::sort(int column, Qt::SortOrder order) {
    if (sortOrder_.put(column, order)) {
        sortReport();
        resetRows();
        emit sortOrderChanged();
    }
}

void InventoryModel::resetSortOrder() {
    if (sortOrder_.reset()) {
        sortReport();
        resetRows();
        emit sortOrderChanged();
    }
}

// The index arrives with the report; labels made for other sources than today's (they changed
// while the scan ran) are made again.
void InventoryModel::reportChanged() {
    index_ = model_.inventoryIndex();
    if (index_->labelledSources() != model_.sources()) {
        // labelsChanged sorts and resets the rows itself, so returning here avoids doing both
        // twice.
        labelsChanged();
        return;
    }
    sortReport();
    resetRows();
}

// The sources' labels name the Location column's text, which sorts by them.
void InventoryModel::labelsChanged() {
    // The index came from the model, which may still hold it, so a copy is relabelled and then put
    // in its place.
    auto relabelled = std::make_shared<InventoryIndex>(*index_);
    relabelled->relabel(
        model_.report(), [this](const std::string& path) { return model_.sourceLabel(path); },
        model_.sources());
    index_ = std::move(relabelled);
    sortReport();
    resetRows();
}

void InventoryModel::sortReport() {
    // The whole report is ordered, hidden rows included, so a later change of filter or search
    // needs no new sort.
    sorted_ = index_->order(sortOrder_.keys());
}

void InventoryModel::refilter() {
    // Just a change of search may start from the current rows. Another filter, order or report
    // could call for rows that `rows_` lacks, or for a different sequence.
    resetRows(true);
}

bool InventoryModel::passes(std::size_t at, const QString& search,
                            const std::vector<char>& fileMatches,
                            const std::vector<char>& nameMatches) const {
    // A low finding (a setting in a shared file) keeps its risks in the detail pane only.
    if (filter_ == InventoryFilter::needsReview && index_->severity(at) < Severity::medium) {
        return false;
    }
    if (filter_ == InventoryFilter::sharedValues && index_->shared(at) < 2) {
        return false;
    }
    // The empty search has to be tested first: `nameMatches` has no elements then, and indexing it
    // would read out of bounds. The two tables have different keys, the file's number for one and
    // the observation's position for the other.
    return search.isEmpty() || fileMatches[index_->fileOf(at)] != 0 || nameMatches[at] != 0;
}

// The rows are made before the reset begins, so that views wait only for the swap.
void InventoryModel::resetRows(bool narrowing) {
    const QString search = searchKey(displayText(model_.search()));
    // Every row that holds the longer search holds the shorter one it grew from.
    const std::vector<std::size_t>& candidates =
        narrowing && search.contains(rowsSearch_) ? rows_ : sorted_;
    // Each file's path is tested once, however many observations the file has; `passes` then looks
    // the result up by file number.
    std::vector<char> fileMatches(index_->fileCount(), 0);
    for (std::size_t file = 0; !search.isEmpty() && file < fileMatches.size(); ++file) {
        fileMatches[file] = index_->filePathKey(file).contains(search) ? 1 : 0;
    }
    std::vector<char> nameMatches(search.isEmpty() ? 0 : index_->size(), 0);
    if (!search.isEmpty()) {
        index_->markNamesHolding(search, nameMatches);
    }
    // Collected in a separate list because `candidates` may refer to `rows_` itself, which must
    // not change while it is being read. The order of the candidates is kept, so no sort is needed
    // afterwards.
    std::vector<std::size_t> rows;
    rows.reserve(candidates.size());
    for (const std::size_t at : candidates) {
        if (passes(at, search, fileMatches, nameMatches)) {
            rows.push_back(at);
        }
    }
    beginResetModel();
    rows_.swap(rows);
    // Stored together with the rows it produced: the next narrowing relies on `rowsSearch_`
    // describing what `rows_` holds.
    rowsSearch_ = search;
    endResetModel();
}

} // namespace korvanta::gui
