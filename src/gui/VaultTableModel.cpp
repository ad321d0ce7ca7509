/*
 * Holds the filtered, searched and sorted copy of the vault records that the table shows. Changes
 * to the records, the search, the filter or the order end in recompute, which collects the
 * positions of the admitted records, sorts them and copies the records into rows_ within a model
 * reset. A row number is therefore good only until the next reset; rowOf finds a record again by
 * its id.
 */
#include "gui/VaultTableModel.h"

#include "gui/Icons.h"
#include "gui/PageText.h"
#include "gui/SearchField.h"
#include "gui/TextStyle.h"

#include <QApplication>
#include <QPalette>

namespace korvanta::gui {

VaultTableModel::VaultTableModel(AppModel& model, QObject* parent)
    : SortedTableModel(parent), model_(model),
      sortOrder_(columnTotal, {}, [](int) { return Qt::AscendingOrder; }),
      secretIcon_(symbolIcon("key", SymbolTone::secondary)),
      configIcon_(symbolIcon("slider.horizontal.3", SymbolTone::secondary)) {
    connect(&model_, &AppModel::variablesChanged, this, &VaultTableModel::recompute);
    connect(&model_, &AppModel::searchChanged, this, &VaultTableModel::recompute);
    // The signals report later changes only, so the records already there are loaded here.
    recompute();
}

void VaultTableModel::setFilter(VaultFilter filter) {
    // An equal filter causes no reset, so the view keeps its selection. A caller that needs a
    // redraw anyway has to do it itself.
    if (filter == filter_) {
        return;
    }
    filter_ = std::move(filter);
    recompute();
}

// Empty when the record is gone or when the filter or search hides it.
std::optional<int> VaultTableModel::rowOf(const Uuid& id) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].id == id) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

// Project, environment and search must all agree, while the search is content with either the name
// or the project. The pickers compare stored values and the search compares displayed text; the
// search passed in has already been through searchKey.
bool VaultTableModel::admits(const VariableMetadata& record, const QString& search) const {
    if (filter_.project && record.project != *filter_.project) {
        return false;
    }
    if (filter_.scope && record.scope != *filter_.scope) {
        return false;
    }
    return search.isEmpty() || matchesSearch(displayText(record.name), search) ||
           matchesSearch(displayText(record.project), search);
}

bool VaultTableModel::toggleSort(int column) {
    if (!sortOrder_.toggle(column)) {
        return false;
    }
    recompute();
    return true;
}

void VaultTableModel::sort(int column, Qt::SortOrder order) {
    if (sortOrder_.put(column, order)) {
        recompute();
    }
}

// Left and right are positions in the model's records, which are in the store's order.
int VaultTableModel::compare(int column, std::size_t left, std::size_t right) const {
    const VariableMetadata& a = model_.variables()[left];
    const VariableMetadata& b = model_.variables()[right];
    const auto sign = [](auto x, auto y) {
        return x < y ? -1 : (y < x ? 1 : 0);
    };
    switch (column) {
    case variableColumn:
        // Compares positions, not names: 2 against 5 gives -1, so ascending is the order in which
        // the model lists its records. Two different records never tie here.
        return sign(left, right);
    case projectColumn:
        return QString::localeAwareCompare(displayText(a.project), displayText(b.project));
    case environmentColumn:
        return sign(a.scope, b.scope);
    default:
        return sign(a.kind, b.kind);
    }
}

void VaultTableModel::recompute() {
    const std::vector<VariableMetadata>& records = model_.variables();
    const QString search = searchKey(displayText(model_.search()));
    // Positions are sorted instead of records, because compare needs them for the variable column
    // and looks the records up by them.
    std::vector<std::size_t> kept;
    for (std::size_t at = 0; at < records.size(); ++at) {
        if (admits(records[at], search)) {
            kept.push_back(at);
        }
    }
    sortOrder_.apply(kept, [this](int column, std::size_t left, std::size_t right) {
        return compare(column, left, right);
    });
    // Filtering and sorting are finished by now, so rows_ changes only between the two reset
    // calls, as views require.
    beginResetModel();
    rows_.clear();
    for (const std::size_t at : kept) {
        rows_.push_back(records[at]);
    }
    endResetModel();
}

int VaultTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int VaultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant VaultTableModel::data(const QModelIndex& index, int role) const {
    // Also turns away a row or column outside the current size, which keeps the access to rows_
    // below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const VariableMetadata& record = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case variableColumn:
            return shownText(record.name);
        case projectColumn:
            return shownText(record.project);
        case environmentColumn:
            return displayText(scopes::text(record.scope));
        default:
            return displayText(kinds::text(record.kind));
        }
    }
    if (role == Qt::ToolTipRole && column == variableColumn) {
        return plainToolTip(shownText(record.name));
    }
    if (role == Qt::ToolTipRole && column == projectColumn) {
        return plainToolTip(shownText(record.project));
    }
    if (role == Qt::DecorationRole && column == variableColumn) {
        return record.kind == VariableKind::secret ? secretIcon_ : configIcon_;
    }
    if (role == Qt::FontRole && column == variableColumn) {
        return monospacedFont(QApplication::font());
    }
    if (role == Qt::ForegroundRole && (column == environmentColumn || column == typeColumn)) {
        // Read from the palette at each call, so the colour follows a change of theme.
        return QApplication::palette().brush(QPalette::PlaceholderText);
    }
    return {};
}

QVariant VaultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return SortedTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case variableColumn:
        return QStringLiteral("Variable");
    case projectColumn:
        return QStringLiteral("Project");
    case environmentColumn:
        return QStringLiteral("Environment");
    case typeColumn:
        return QStringLiteral("Type");
    default:
        return {};
    }
}

} // namespace korvanta::gui
