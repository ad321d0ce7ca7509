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
#include <iterator>
#include <numeric>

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
    if (id.size() < source.size() + name.size() + 3 || !id.starts_with(source) ||
        !id.ends_with(name)) {
        return false;
    }
    char middle[24] = {':'};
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
    : QAbstractTableModel(parent), model_(model), nameFont_(monospacedFont(QApplication::font())),
      valueFont_(textStyleFont(QApplication::font(), TextStyle::caption)),
      reviewIcon_(symbolIcon("exclamationmark.triangle", SymbolTone::secondary)) {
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
    return entries_.at(rows_.at(static_cast<std::size_t>(row))).shared;
}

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
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) ||
        rows_[static_cast<std::size_t>(index.row())] >= observations.size()) {
        return {};
    }
    const std::size_t at = rows_[static_cast<std::size_t>(index.row())];
    const Observation& observation = observations[at];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return display(observation, entries_[at].shared, column);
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
    if (role == Qt::InitialSortOrderRole) {
        return initialOrder(section);
    }
    if (role != Qt::DisplayRole) {
        return {};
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
    if (filter_ == filter) {
        return;
    }
    filter_ = filter;
    resetRows();
    emit filterChanged();
}

bool InventoryModel::toggleSort(int column) {
    if (!isSortable(column)) {
        return false;
    }
    const InventorySortKey& first = sortOrder_.front();
    if (first.column == column) {
        sort(column, first.order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    } else {
        sort(column, initialOrder(column));
    }
    return true;
}

void InventoryModel::sort(int column, Qt::SortOrder order) {
    if (!isSortable(column)) {
        return;
    }
    std::vector<InventorySortKey> keys;
    keys.reserve(sortOrder_.size() + 1);
    keys.push_back({column, order});
    std::copy_if(sortOrder_.begin(), sortOrder_.end(), std::back_inserter(keys),
                 [column](const InventorySortKey& key) { return key.column != column; });
    sortOrder_ = std::move(keys);
    sortReport();
    resetRows();
    emit sortOrderChanged();
}

void InventoryModel::resetSortOrder() {
    if (sortOrder_ == kStartingOrder) {
        return;
    }
    sortOrder_ = kStartingOrder;
    sortReport();
    resetRows();
    emit sortOrderChanged();
}

void InventoryModel::reportChanged() {
    const auto& observations = model_.report().observations;
    const auto& groups = model_.reuseGroups();
    entries_.clear();
    entries_.reserve(observations.size());
    for (std::size_t at = 0; at < observations.size(); ++at) {
        const Observation& observation = observations[at];
        Entry entry;
        entry.nameKey = searchKey(displayText(observation.name));
        // Observations of one file follow each other; they share one path key.
        if (at > 0 && observations[at - 1].source() == observation.source()) {
            entry.pathKey = entries_.back().pathKey;
        } else {
            entry.pathKey = searchKey(displayText(observation.source()));
        }
        if (observation.valueGroup) {
            const auto group = groups.find(*observation.valueGroup);
            entry.shared = group == groups.end() ? 0 : static_cast<int>(group->second.size());
        }
        entry.severity = severities::of(observation);
        entries_.push_back(std::move(entry));
    }
    labelsChanged();
}

// The sources' labels name the Location column's text, which sorts by them.
void InventoryModel::labelsChanged() {
    const auto& observations = model_.report().observations;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
        if (at > 0 && observations[at - 1].source() == observations[at].source()) {
            entries_[at].label = entries_[at - 1].label;
        } else {
            entries_[at].label = shownText(model_.sourceLabel(observations[at].source()));
        }
    }
    sortReport();
    resetRows();
}

void InventoryModel::sortReport() {
    sorted_.resize(entries_.size());
    std::iota(sorted_.begin(), sorted_.end(), std::size_t{0});
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [this](std::size_t left, std::size_t right) { return less(left, right); });
}

// Plain code-point order: UTF-8 bytes compared as unsigned values sort like their characters.
// Rows equal in every sort key follow their place, path then line, ascending, so equal names
// appear in the same order whatever order the folders were read in.
bool InventoryModel::less(std::size_t left, std::size_t right) const {
    const auto& observations = model_.report().observations;
    const Observation& a = observations[left];
    const Observation& b = observations[right];
    for (const InventorySortKey& key : sortOrder_) {
        const int order = compare(left, right, key.column);
        if (order != 0) {
            return key.order == Qt::AscendingOrder ? order < 0 : order > 0;
        }
    }
    if (const int order = a.source().compare(b.source()); order != 0) {
        return order < 0;
    }
    return a.line < b.line;
}

int InventoryModel::compare(std::size_t left, std::size_t right, int column) const {
    const auto& observations = model_.report().observations;
    const Observation& a = observations[left];
    const Observation& b = observations[right];
    const auto sign = [](auto x, auto y) {
        return x < y ? -1 : (y < x ? 1 : 0);
    };
    switch (column) {
    case name:
        return a.name.compare(b.name);
    case location:
        // Two sources can show files alike (".env"): their paths keep each file together.
        if (const int order = entries_[left].label.compare(entries_[right].label); order != 0) {
            return order;
        }
        if (const int order = a.source().compare(b.source()); order != 0) {
            return order;
        }
        return sign(a.line, b.line);
    case value:
        return sign(entries_[left].shared, entries_[right].shared);
    case review:
        return sign(entries_[left].severity, entries_[right].severity);
    default:
        return 0;
    }
}

void InventoryModel::refilter() {
    resetRows();
}

bool InventoryModel::passes(std::size_t at, const QString& search) const {
    const Entry& entry = entries_[at];
    // A low finding (a setting in a shared file) keeps its risks in the detail pane only.
    if (filter_ == InventoryFilter::needsReview && entry.severity < Severity::medium) {
        return false;
    }
    if (filter_ == InventoryFilter::sharedValues && entry.shared < 2) {
        return false;
    }
    return search.isEmpty() || entry.nameKey.contains(search) || entry.pathKey.contains(search);
}

void InventoryModel::resetRows() {
    beginResetModel();
    const QString search = searchKey(displayText(model_.search()));
    rows_.clear();
    for (const std::size_t at : sorted_) {
        if (passes(at, search)) {
            rows_.push_back(at);
        }
    }
    endResetModel();
}

} // namespace korvanta::gui
