#pragma once

#include "gui/TableSortOrder.h"
#include "model/AppModel.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace korvanta::gui {

// The rows of the activity table: the model's events narrowed by the window's search, which
// matches the subject or the action's title compared as search keys, in the table's sort order:
// newest first to begin with, events of the same moment in the order they were recorded in.
// Time sorts by the moment, Action and Subject by their text, PID by its number. Recomputed
// whenever the events, the search or the order change.
class ActivityTableModel : public SortedTableModel {
    Q_OBJECT
public:
    enum Column { timeColumn, actionColumn, subjectColumn, pidColumn, columnTotal };

    explicit ActivityTableModel(AppModel& model, QObject* parent = nullptr);

    const AuditEvent& event(int row) const;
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

    AppModel& model_;
    TableSortOrder sortOrder_;
    // Positions in the model's `events`, which the model announces every change of.
    std::vector<std::size_t> rows_;
};

} // namespace korvanta::gui
