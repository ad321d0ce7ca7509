#pragma once

#include "model/AppModel.h"

#include <QWidget>

namespace korvanta::gui {

// The Activity page: recorded events, newest first.
class ActivityPage : public QWidget {
    Q_OBJECT
public:
    explicit ActivityPage(AppModel& model, QWidget* parent = nullptr);
    // Back to no selection, as when the page opens.
    void resetView();

private:
    AppModel& model_;
};

} // namespace korvanta::gui
