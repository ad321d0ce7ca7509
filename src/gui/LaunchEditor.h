#pragma once

#include "model/AppModel.h"

#include <QDialog>

namespace korvanta::gui {

// The sheet that runs a program with one project's variables.
class LaunchEditor : public QDialog {
    Q_OBJECT
public:
    explicit LaunchEditor(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace korvanta::gui
