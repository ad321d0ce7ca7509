#pragma once

#include "gui/InventoryModel.h"
#include "model/AppModel.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QButtonGroup;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace korvanta::gui {

class EmptyState;
class FileManager;
class ItemActions;
class ObservationDetail;
class ScanNotices;

// The Variables page: the inventory of the latest scan as a filtered, searchable, sortable
// table, the selected observation in a side pane, the scan's notices and a summary line.
// Before the first scan it offers to add or scan sources. On a narrow page the side pane
// folds away and a button in the header brings it back. The filter and the sort order are
// the page's own and start afresh with every page; selection and search are the model's.
class VariablesPage : public QWidget {
    Q_OBJECT
public:
    explicit VariablesPage(AppModel& model, QWidget* parent = nullptr);

    InventoryModel& inventory() { return *inventory_; }
    // Back to the filter "All" and the order ascending by name, as when the page opens.
    void resetView();
    // Replaces the file manager behind "Show in File Manager" (the session's by default); the
    // page takes it over.
    void setFileManager(FileManager* files);
    // Open Details, Show in File Manager and Save Copy to Vault for the selected row.
    const QList<QAction*>& itemActions() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildMainArea();
    QWidget* buildTable();
    QWidget* buildSummary();
    void buildItemActions();

    void selectionChanged();
    void revealSelection();
    void dropHiddenSelection();
    void showSelectionInTable(bool scroll);
    void tableSelectionChanged();
    void refreshDetail();
    void showPaneState();
    void refreshMainArea();
    void refreshSummary();

    AppModel& model_;
    InventoryModel* inventory_;
    FileManager* files_;
    ItemActions* itemActions_ = nullptr;
    QAction* openDetails_ = nullptr;
    QAction* showInFileManager_ = nullptr;
    QAction* saveCopy_ = nullptr;
    QButtonGroup* filters_ = nullptr;
    QToolButton* hideDetails_ = nullptr;
    QToolButton* showDetails_ = nullptr;
    QStackedWidget* mainArea_ = nullptr;
    EmptyState* addSourceState_ = nullptr;
    EmptyState* scanState_ = nullptr;
    QWidget* results_ = nullptr;
    QSplitter* split_ = nullptr;
    QTableView* table_ = nullptr;
    QPointer<ObservationDetail> detail_;
    QLabel* noMatches_ = nullptr;
    ScanNotices* notices_ = nullptr;
    QLabel* summaryCount_ = nullptr;
    QLabel* summaryDetail_ = nullptr;
    // Set while the page itself moves the table's selection, so that move is not taken as
    // the user's choice.
    bool syncingSelection_ = false;
    // Set while revealSelection widens the filter and the search.
    bool widening_ = false;
    // Below kCollapseWidth the pane is folded away, until the Show Details button brings it
    // back for as long as the page stays narrow.
    bool narrow_ = false;
    bool expanded_ = false;
};

} // namespace korvanta::gui
