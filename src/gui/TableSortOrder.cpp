/*
 * Keeps a list of sort keys with at most one new entry per click, and ties a table's header to the
 * model that owns the list. A click goes to the model's toggleSort, and the indicator is then
 * redrawn from the first key.
 */
#include "gui/TableSortOrder.h"

#include <QHeaderView>
#include <QTableView>
#include <iterator>
#include <utility>

namespace korvanta::gui {

// keys_ copies the member starting_, not the moved-from parameter, so starting_ must stay declared
// before keys_.
TableSortOrder::TableSortOrder(int columns, std::vector<TableSortKey> starting,
                               std::function<Qt::SortOrder(int column)> initial)
    : columns_(columns), starting_(std::move(starting)), keys_(starting_),
      initial_(std::move(initial)) {}

bool TableSortOrder::put(int column, Qt::SortOrder order) {
    if (!isSortable(column)) {
        return false;
    }
    std::vector<TableSortKey> keys;
    keys.reserve(keys_.size() + 1);
    keys.push_back({column, order});
    // Dropping the column's old key keeps it from appearing twice. With keys 2, 0 and 1, putting 0
    // gives 0, 2, 1.
    std::copy_if(keys_.begin(), keys_.end(), std::back_inserter(keys),
                 [column](const TableSortKey& key) { return key.column != column; });
    keys_ = std::move(keys);
    return true;
}

bool TableSortOrder::toggle(int column) {
    // Only the first key is reversed; a column further down the list moves to the front in its
    // initial order.
    if (!keys_.empty() && keys_.front().column == column) {
        const Qt::SortOrder order = keys_.front().order;
        return put(column, order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    return put(column, initialOrder(column));
}

bool TableSortOrder::reset() {
    if (keys_ == starting_) {
        return false;
    }
    keys_ = starting_;
    return true;
}

QVariant SortedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole &&
        sortOrder().isSortable(section)) {
        return sortOrder().initialOrder(section);
    }
    return {};
}

void sortByHeader(QTableView& table, SortedTableModel& rows) {
    QHeaderView* header = table.horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    const auto showOrder = [header, &rows] {
        const std::vector<TableSortKey>& keys = rows.sortOrder().keys();
        if (keys.empty()) {
            // Section -1 means no column carries the indicator.
            header->setSortIndicator(-1, Qt::AscendingOrder);
        } else {
            header->setSortIndicator(keys.front().column, keys.front().order);
        }
    };
    showOrder();
    QObject::connect(header, &QHeaderView::sectionClicked, &rows, [&rows, showOrder](int column) {
        rows.toggleSort(column);
        // Qt flips the indicator itself on a click, so it is set again from the keys, which may
        // not have changed.
        showOrder();
    });
    QObject::connect(&rows, &QAbstractItemModel::modelReset, header, showOrder);
}

} // namespace korvanta::gui
