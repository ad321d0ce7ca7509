#pragma once

#include "model/AppModel.h"

#include <QAbstractTableModel>
#include <QIcon>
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

// The rows of the vault table: the model's records in the store's order, kept when they pass
// the project filter, the scope filter and the window's search (name first, then project,
// compared as search keys). Recomputed whenever the records, the search or the filter change.
class VaultTableModel : public QAbstractTableModel {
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

private:
    void recompute();
    // `search` is the search key of the window's search text.
    bool admits(const VariableMetadata& record, const QString& search) const;

    AppModel& model_;
    VaultFilter filter_;
    std::vector<VariableMetadata> rows_;
    QIcon secretIcon_;
    QIcon configIcon_;
};

} // namespace korvanta::gui
