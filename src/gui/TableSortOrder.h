#pragma once

#include "model/SortKey.h"

#include <QAbstractTableModel>
#include <algorithm>
#include <functional>
#include <vector>

class QTableView;

namespace korvanta::gui {

// A table's sort order as a list of keys, the first key first. A click on a column header
// makes that column the first key (or reverses it when it is first already); the keys before
// it stay on as tie-breakers. The table's model keeps the order and applies it to every new
// set of rows, so the order survives a refresh.
class TableSortOrder {
public:
    // `initial` names the order each column sorts in on its first click.
    TableSortOrder(int columns, std::vector<TableSortKey> starting,
                   std::function<Qt::SortOrder(int column)> initial);

    const std::vector<TableSortKey>& keys() const { return keys_; }
    bool isSortable(int column) const { return column >= 0 && column < columns_; }
    Qt::SortOrder initialOrder(int column) const { return initial_(column); }
    // Makes `column` the first key with `order`. False for a column that does not sort.
    bool put(int column, Qt::SortOrder order);
    // A click on a column's header. False for a column that does not sort.
    bool toggle(int column);
    // Back to the starting order; false when it was in it already.
    bool reset();

    // Sorts `rows` by the keys, stably: rows equal in every key keep their order.
    // `compare(column, left, right)` answers below, at or above zero.
    template <typename Row, typename Compare>
    void apply(std::vector<Row>& rows, const Compare& compare) const {
        std::stable_sort(rows.begin(), rows.end(), [&](const Row& left, const Row& right) {
            for (const TableSortKey& key : keys_) {
                if (const int order = compare(key.column, left, right); order != 0) {
                    return key.order == Qt::AscendingOrder ? order < 0 : order > 0;
                }
            }
            return false;
        });
    }

private:
    int columns_;
    std::vector<TableSortKey> starting_;
    std::vector<TableSortKey> keys_;
    std::function<Qt::SortOrder(int)> initial_;
};

// A table model whose rows follow a TableSortOrder.
class SortedTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    virtual const TableSortOrder& sortOrder() const = 0;
    // A click on a column's header; false for a column that does not sort.
    virtual bool toggleSort(int column) = 0;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
};

// Lets the table's header sort its model: sections are clickable, a click toggles the order,
// and the indicator shows the first key whenever the rows are made anew.
void sortByHeader(QTableView& table, SortedTableModel& rows);

} // namespace korvanta::gui
