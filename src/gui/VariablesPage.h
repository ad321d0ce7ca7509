#pragma once

#include "model/AppModel.h"

#include <QWidget>

namespace korvanta::gui {

// The Variables page: the inventory of the latest scan and the selected observation.
class VariablesPage : public QWidget {
    Q_OBJECT
public:
    explicit VariablesPage(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace korvanta::gui
