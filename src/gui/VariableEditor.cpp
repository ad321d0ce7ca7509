#include "gui/VariableEditor.h"

namespace korvanta::gui {

VariableEditor::VariableEditor(AppModel& model, EditorRequest request, QWidget* parent)
    : QDialog(parent), model_(model), request_(std::move(request)) {}

} // namespace korvanta::gui
