#pragma once

#include "model/AppModel.h"

#include <QDialog>

namespace korvanta::gui {

// The sheet that stores a new variable, replaces a stored value or copies a scanned one.
class VariableEditor : public QDialog {
    Q_OBJECT
public:
    VariableEditor(AppModel& model, EditorRequest request, QWidget* parent = nullptr);

private:
    AppModel& model_;
    EditorRequest request_;
};

} // namespace korvanta::gui
