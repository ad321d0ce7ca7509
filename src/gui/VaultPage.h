#pragma once

#include "model/AppModel.h"

#include <QWidget>
#include <optional>

class QComboBox;
class QItemSelection;
class QLabel;
class QStackedWidget;
class QTableView;

namespace korvanta::gui {

class VaultDetail;
class VaultTableModel;

// The Vault page: the stored variables with their project and environment filters.
class VaultPage : public QWidget {
    Q_OBJECT
public:
    explicit VaultPage(AppModel& model, QWidget* parent = nullptr);
    // Back to no selection and "All projects" / "All environments", as when the page opens.
    void resetView();

private:
    QWidget* buildFilterRow();
    QWidget* buildRecords();
    QWidget* buildFooter();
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
};

} // namespace korvanta::gui
