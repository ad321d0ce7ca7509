#pragma once

#include "gui/TableSortOrder.h"
#include "model/AppModel.h"

#include <QIcon>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::gui {

// The vault page's narrowing of the stored records: an absent filter admits everything.
struct VaultFilter {
    std::optional<std::string> project;
    std::optional<EnvironmentScope> scope;

    bool operator==(const VaultFilter&) const = default;
};

// The rows of the vault table: the model's records that pass the project filter, the scope
// filter and the window's search (name first, then project, compared as search keys), in the
// table's sort order. Recomputed whenever the records, the search, the filter or the order
// change. Variable sorts in the store's order (like file names), Project by its text in the
// user's locale, Environment from development to production, Type secrets first; the order
// starts as the store's.
class VaultTableModel : public SortedTableModel {
    Q_OBJECT
public:
    enum Column { variableColumn, projectColumn, environmentColumn, typeColumn, columnTotal };

    explicit VaultTableModel(AppModel& model, QObject* parent = nullptr);

    void setFilter(VaultFilter filter);
    const VaultFilter& filter() const { return filter_; }
    const std::vector<VariableMetadata>& rows() const { return rows_; }
    std::optional<int> rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    const TableSortOrder& sortOrder() const override { return sortOrder_; }
    bool toggleSort(int column) override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void recompute();
    int compare(int column, std::size_t left, std::size_t right) const;
    // `search` is the search key of the window's search text.
    bool admits(const VariableMetadata& record, const QString& search) const;

    AppModel& model_;
    VaultFilter filter_;
    TableSortOrder sortOrder_;
    std::vector<VariableMetadata> rows_;
    QIcon secretIcon_;
    QIcon configIcon_;
};

} // namespace korvanta::gui
