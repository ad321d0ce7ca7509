#pragma once

#include "model/AppModel.h"

#include <QWidget>

namespace korvanta::gui {

// The Sources page: the chosen folders and files.
class SourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit SourcesPage(AppModel& model, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace korvanta::gui
