#pragma once

#include "model/AppModel.h"

#include <QWidget>
#include <optional>

class QLabel;
class QTableView;

namespace korvanta::gui {

class ActivityTableModel;
class WrappingText;

// The Activity page: recorded events, newest first.
class ActivityPage : public QWidget {
    Q_OBJECT
public:
    explicit ActivityPage(AppModel& model, QWidget* parent = nullptr);
    // Back to no selection, as when the page opens.
    void resetView();

private:
    QWidget* buildHeader();
    QWidget* buildDetail();
    QWidget* buildFooter();
    void showRows();
    void showDetail();
    void selectionChanged();
    void showRetention();

    AppModel& model_;
    ActivityTableModel* rows_;
    std::optional<Uuid> selection_;
    // Set while the page itself restores the table's selection after the rows changed.
    bool restoring_ = false;

    QLabel* retentionError_ = nullptr;
    QTableView* table_ = nullptr;
    QWidget* detail_ = nullptr;
    WrappingText* detailSubject_ = nullptr;
    WrappingText* detailText_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* retention_ = nullptr;
};

} // namespace korvanta::gui
