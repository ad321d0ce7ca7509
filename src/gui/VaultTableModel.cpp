#include "gui/VaultTableModel.h"

#include "gui/Icons.h"
#include "gui/PageText.h"
#include "gui/SearchField.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

namespace korvanta::gui {

VaultTableModel::VaultTableModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model),
      secretIcon_(symbolIcon("key", SymbolTone::secondary)),
      configIcon_(symbolIcon("slider.horizontal.3", SymbolTone::secondary)) {
    connect(&model_, &AppModel::variablesChanged, this, &VaultTableModel::recompute);
    connect(&model_, &AppModel::searchChanged, this, &VaultTableModel::recompute);
    recompute();
}

void VaultTableModel::setFilter(VaultFilter filter) {
    if (filter == filter_) {
        return;
    }
    filter_ = std::move(filter);
    recompute();
}

std::optional<int> VaultTableModel::rowOf(const Uuid& id) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].id == id) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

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

void VaultTableModel::recompute() {
    beginResetModel();
    rows_.clear();
    const QString search = searchKey(displayText(model_.search()));
    for (const VariableMetadata& record : model_.variables()) {
        if (admits(record, search)) {
            rows_.push_back(record);
        }
    }
    endResetModel();
}

int VaultTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int VaultTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant VaultTableModel::data(const QModelIndex& index, int role) const {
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
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    if (role == Qt::ForegroundRole && (column == environmentColumn || column == typeColumn)) {
        return QApplication::palette().brush(QPalette::PlaceholderText);
    }
    return {};
}

QVariant VaultTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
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
