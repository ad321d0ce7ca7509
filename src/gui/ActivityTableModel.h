#pragma once

#include "model/AppModel.h"

#include <QAbstractTableModel>
#include <cstddef>
#include <optional>
#include <vector>

namespace korvanta::gui {

// The rows of the activity table: the model's events newest first (events of the same moment
// keep the order they were recorded in), narrowed by the window's search, which matches the
// subject or the action's title compared as search keys. Recomputed whenever the events or the
// search change.
class ActivityTableModel : public QAbstractTableModel {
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

private:
    void recompute();

    AppModel& model_;
    // Positions in the model's `events`, which the model announces every change of.
    std::vector<std::size_t> rows_;
};

} // namespace korvanta::gui
