#include "gui/ActivityTableModel.h"

#include "gui/PageText.h"
#include "gui/SearchField.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <algorithm>

namespace korvanta::gui {

ActivityTableModel::ActivityTableModel(AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
    connect(&model_, &AppModel::eventsChanged, this, &ActivityTableModel::recompute);
    connect(&model_, &AppModel::searchChanged, this, &ActivityTableModel::recompute);
    recompute();
}

void ActivityTableModel::recompute() {
    beginResetModel();
    const std::vector<AuditEvent>& events = model_.events();
    const QString search = searchKey(displayText(model_.search()));
    rows_.clear();
    for (std::size_t index = 0; index < events.size(); ++index) {
        const AuditEvent& event = events[index];
        if (search.isEmpty() || matchesSearch(displayText(event.subject), search) ||
            matchesSearch(displayText(auditActions::text(event.action)), search)) {
            rows_.push_back(index);
        }
    }
    std::stable_sort(rows_.begin(), rows_.end(), [&events](std::size_t left, std::size_t right) {
        return events[left].timestamp > events[right].timestamp;
    });
    endResetModel();
}

const AuditEvent& ActivityTableModel::event(int row) const {
    return model_.events()[rows_[static_cast<std::size_t>(row)]];
}

std::optional<int> ActivityTableModel::rowOf(const Uuid& id) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (model_.events()[rows_[row]].id == id) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

int ActivityTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ActivityTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const AuditEvent& shown = event(index.row());
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case timeColumn:
            return dateWithSeconds(shown.timestamp);
        case actionColumn:
            return displayText(auditActions::text(shown.action));
        case subjectColumn:
            return shownText(shown.subject);
        default:
            return QString::number(shown.processID);
        }
    }
    if (role == Qt::ToolTipRole && column == subjectColumn) {
        return plainToolTip(shownText(shown.subject));
    }
    if (role == Qt::ForegroundRole && (column == timeColumn || column == pidColumn)) {
        return QApplication::palette().brush(QPalette::PlaceholderText);
    }
    if (role == Qt::FontRole && column == pidColumn) {
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    if (role == Qt::FontRole && column == timeColumn) {
        QFont caption = QApplication::font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        return caption;
    }
    if (role == Qt::TextAlignmentRole && column == pidColumn) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant ActivityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case timeColumn:
        return QStringLiteral("Time");
    case actionColumn:
        return QStringLiteral("Action");
    case subjectColumn:
        return QStringLiteral("Subject");
    case pidColumn:
        return QStringLiteral("PID");
    default:
        return {};
    }
}

} // namespace korvanta::gui
