#pragma once

#include "gui/TableSortOrder.h"
#include "inventory/Severity.h"
#include "model/AppModel.h"
#include "model/InventoryIndex.h"

#include <QFont>
#include <QIcon>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta::gui {

// The three ways the inventory can be narrowed, in the order the header shows them.
enum class InventoryFilter { all, needsReview, sharedValues };

inline constexpr std::array<InventoryFilter, 3> kInventoryFilters{
    InventoryFilter::all, InventoryFilter::needsReview, InventoryFilter::sharedValues};

// "All", "Needs review", "Shared values": the filter's label and value.
QString filterTitle(InventoryFilter filter);

// One key of the inventory table's sort order.
using InventorySortKey = TableSortKey;

// The rows of the inventory table: the report's observations that pass the filter and the
// window's search, in the table's sort order. Recomputed (as a model reset over rows prepared
// beforehand) when the report, the search, the filter or the sort order changes, never while
// painting.
//
// The expensive parts come with the report, made on the scan's thread (InventoryIndex): the
// search keys of the names and paths, how many observations share each one's value, and the
// ranks that sort the report in any order without comparing texts. Filtering a sorted list
// keeps it sorted, so a keystroke only filters, and a keystroke that lengthens the search
// only narrows the rows shown.
class InventoryModel : public SortedTableModel {
    Q_OBJECT
public:
    enum Column {
        name = InventoryIndex::name,
        location = InventoryIndex::location,
        value = InventoryIndex::value,
        review = InventoryIndex::review
    };
    static constexpr int kColumnCount = InventoryIndex::kColumnCount;

    explicit InventoryModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Makes `column` the first sort key with `order`; the previous keys break ties.
    void sort(int column, Qt::SortOrder order) override;

    InventoryFilter filter() const { return filter_; }
    void setFilter(InventoryFilter filter);
    // Every column sorts: Name by its characters, Location by the shown text then the line,
    // Value by how many places share it, Review by severity, the most severe first. Starts as
    // ascending by name.
    const TableSortOrder& sortOrder() const override { return sortOrder_; }
    bool toggleSort(int column) override;
    // Back to the starting order, ascending by name alone.
    void resetSortOrder();

    const Observation& observation(int row) const;
    // The row that shows the observation with this id, if it passes the filter and search.
    std::optional<int> rowOf(std::string_view id) const;
    // How many observations of the report share this row's value: at least 2 when shared.
    int sharedCount(int row) const;

signals:
    void filterChanged();
    void sortOrderChanged();

private:
    void reportChanged();
    void labelsChanged();
    void sortReport();
    void refilter();
    // `fileMatches` holds, per file of the index, whether its path holds the search, and
    // `nameMatches`, per observation, whether its name does.
    bool passes(std::size_t at, const QString& search, const std::vector<char>& fileMatches,
                const std::vector<char>& nameMatches) const;
    QVariant display(const Observation& observation, int shared, int column) const;
    // Filters the sorted report anew, or, when `narrowing` and the search only grew, the rows
    // shown already.
    void resetRows(bool narrowing = false);

    AppModel& model_;
    InventoryFilter filter_ = InventoryFilter::all;
    TableSortOrder sortOrder_;
    std::shared_ptr<const InventoryIndex> index_;
    // Report indices in sort order, and those of them that pass the filter and `rowsSearch_`.
    std::vector<std::size_t> sorted_;
    std::vector<std::size_t> rows_;
    QString rowsSearch_;
    QFont nameFont_;
    QFont valueFont_;
    QIcon reviewIcon_;
};

// Whether `id` is the observation's identity (path, line and name), without building it.
bool hasId(const Observation& observation, std::string_view id);

} // namespace korvanta::gui
