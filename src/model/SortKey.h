#pragma once

#include <Qt>

namespace korvanta {

// One key of a table's sort order: a column and its direction.
struct TableSortKey {
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;

    bool operator==(const TableSortKey&) const = default;
};

} // namespace korvanta
