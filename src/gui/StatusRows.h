#pragma once

#include "model/AppModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvanta::gui {

// Under the page while a scan runs: a busy indicator, the counts so far and "Stop", which
// cancels the scan.
class ScanStatusRow : public QWidget {
    Q_OBJECT
public:
    explicit ScanStatusRow(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& model_;
    QLabel* counts_;
};

// Under the page while there is a launch status: the status, then "Stop process" while the
// launched process runs, otherwise "Dismiss".
class LaunchStatusRow : public QWidget {
    Q_OBJECT
public:
    explicit LaunchStatusRow(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& model_;
    QLabel* status_;
    QPushButton* stop_;
    QPushButton* dismiss_;
};

} // namespace korvanta::gui
