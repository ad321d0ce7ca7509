#pragma once

#include "model/AppModel.h"

#include <QMainWindow>

namespace korvanta::gui {

// The main window: sidebar of pages, toolbar with the search field, banners, the scan and
// launch status rows, the sheets and the alert. Everything it shows comes from the model.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace korvanta::gui
