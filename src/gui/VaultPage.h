#pragma once

#include "model/AppModel.h"

#include <QWidget>
#include <optional>

class QAction;
class QComboBox;
class QItemSelection;
class QLabel;
class QStackedWidget;
class QTableView;

namespace korvanta::gui {

class ItemActions;
class VaultDetail;
class VaultTableModel;

// The Vault page: the stored variables with their project and environment filters.
class VaultPage : public QWidget {
    Q_OBJECT
public:
    explicit VaultPage(AppModel& model, QWidget* parent = nullptr);
    // Back to no selection and "All projects" / "All environments", as when the page opens.
    void resetView();
    // Open Details, View for 20 Seconds, Replace Value and Delete from Vault for the chosen
    // record.
    const QList<QAction*>& itemActions() const;

private:
    QWidget* buildFilterRow();
    QWidget* buildRecords();
    QWidget* buildFooter();
    void buildItemActions();
    void fillProjects();
    void applyFilters();
    void showRows();
    void showDetail();
    void selectionChanged();

    AppModel& model_;
    VaultTableModel* rows_;
    std::optional<Uuid> selection_;
    // Set while the page itself restores the table's selection, which is no choice of the user.
    bool restoring_ = false;

    QComboBox* projectPicker_ = nullptr;
    QComboBox* scopePicker_ = nullptr;
    QStackedWidget* mainArea_ = nullptr;
    QTableView* table_ = nullptr;
    VaultDetail* detail_ = nullptr;
    QLabel* noMatch_ = nullptr;
    QLabel* count_ = nullptr;
    ItemActions* itemActions_ = nullptr;
    QAction* openDetails_ = nullptr;
};

} // namespace korvanta::gui
