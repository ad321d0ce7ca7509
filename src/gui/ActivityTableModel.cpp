/*
 * Presents the AppModel's events as a table without copying them: rows_ holds indices into
 * model_.events(), filtered by the search text and ordered by sortOrder_. recompute rebuilds that
 * list whenever the events, the search or the sort order change, and resets the model so that
 * views read it anew. Everything that takes a row goes through rows_, so the indices must match
 * the current events.
 */
#include "gui/ActivityTableModel.h"

#include "gui/PageText.h"
#include "gui/SearchField.h"
#include "gui/TextStyle.h"

#include <QApplication>
#include <QPalette>

namespace korvanta::gui {

ActivityTableModel::ActivityTableModel(AppModel& model, QObject* parent)
    : SortedTableModel(parent), model_(model),
      // Time starts with the newest; every other column with its smallest.
      sortOrder_(columnTotal, {{timeColumn, Qt::DescendingOrder}}, [](int column) {
          return column == timeColumn ? Qt::DescendingOrder : Qt::AscendingOrder;
      }) {
    connect(&model_, &AppModel::eventsChanged, this, &ActivityTableModel::recompute);
    connect(&model_, &AppModel::searchChanged, this, &ActivityTableModel::recompute);
    // Fills the rows at once; the signals above report only later changes.
    recompute();
}

bool ActivityTableModel::toggleSort(int column) {
    // A false result means the sort order did not take the column, so the rows stay as they are
    // and no view is reset.
    if (!sortOrder_.toggle(column)) {
        return false;
    }
    recompute();
    return true;
}

void ActivityTableModel::sort(int column, Qt::SortOrder order) {
    if (sortOrder_.put(column, order)) {
        recompute();
    }
}

// `left` and `right` are indices into the events, not table rows. The result is negative, zero or
// positive in ascending terms, whatever direction the column is sorted in.
int ActivityTableModel::compare(int column, std::size_t left, std::size_t right) const {
    const AuditEvent& a = model_.events()[left];
    const AuditEvent& b = model_.events()[right];
    const auto sign = [](auto x, auto y) {
        // Uses only <, which avoids the overflow a subtraction could cause: 5 and 9 give -1, 9 and
        // 5 give 1, and equal values give 0.
        return x < y ? -1 : (y < x ? 1 : 0);
    };
    switch (column) {
    case timeColumn:
        return sign(a.timestamp, b.timestamp);
    case actionColumn:
        // Compares the words for the actions, so the order follows the text that the column shows.
        return QString::localeAwareCompare(displayText(auditActions::text(a.action)),
                                           displayText(auditActions::text(b.action)));
    case subjectColumn:
        return QString::localeAwareCompare(displayText(a.subject), displayText(b.subject));
    default:
        return sign(a.processID, b.processID);
    }
}

void ActivityTableModel::recompute() {
    const std::vector<AuditEvent>& events = model_.events();
    // An empty key keeps every event. Otherwise the subject or the action's text has to match;
    // time and PID are not searched.
    const QString search = searchKey(displayText(model_.search()));
    std::vector<std::size_t> rows;
    for (std::size_t index = 0; index < events.size(); ++index) {
        const AuditEvent& event = events[index];
        if (search.isEmpty() || matchesSearch(displayText(event.subject), search) ||
            matchesSearch(displayText(auditActions::text(event.action)), search)) {
            rows.push_back(index);
        }
    }
    sortOrder_.apply(rows, [this](int column, std::size_t left, std::size_t right) {
        return compare(column, left, right);
    });
    // The new list is finished before the reset starts, so only the swap happens between the two
    // calls and no view sees a half-built list.
    beginResetModel();
    rows_.swap(rows);
    endResetModel();
}

// The row is not checked, so callers must pass one from 0 to rowCount() - 1. The reference points
// into the AppModel's events and must not be kept after they change.
const AuditEvent& ActivityTableModel::event(int row) const {
    return model_.events()[rows_[static_cast<std::size_t>(row)]];
}

// Walks the shown rows only, so an event hidden by the search gives nothing, just like an unknown
// id.
std::optional<int> ActivityTableModel::rowOf(const Uuid& id) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (model_.events()[rows_[row]].id == id) {
            return static_cast<int>(row);
        }
    }
    return std::nullopt;
}

int ActivityTableModel::rowCount(const QModelIndex& parent) const {
    // Qt asks this for cells too; answering 0 for a valid parent keeps the table flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ActivityTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnTotal;
}

QVariant ActivityTableModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid, out-of-range and foreign indices, which matters because event() below
    // does not check its row.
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
    // The table may shorten a long subject, so the tooltip offers it in full.
    if (role == Qt::ToolTipRole && column == subjectColumn) {
        return plainToolTip(shownText(shown.subject));
    }
    if (role == Qt::ForegroundRole && (column == timeColumn || column == pidColumn)) {
        return QApplication::palette().brush(QPalette::PlaceholderText);
    }
    if (role == Qt::FontRole && column == pidColumn) {
        return monospacedFont(QApplication::font());
    }
    if (role == Qt::FontRole && column == timeColumn) {
        return textStyleFont(QApplication::font(), TextStyle::caption);
    }
    if (role == Qt::TextAlignmentRole && column == pidColumn) {
        // The combined flags are a QFlags type, which has no direct QVariant constructor, hence
        // fromValue.
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    // An empty value tells the view to use its default for the role.
    return {};
}

QVariant ActivityTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and roles other than the title are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return SortedTableModel::headerData(section, orientation, role);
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
