#pragma once

#include "model/AppModel.h"

#include <QWidget>

namespace korvanta::gui {

// The settings window: retention, file coverage and storage facts.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace korvanta::gui
