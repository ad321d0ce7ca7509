#include "gui/LaunchEditor.h"

namespace korvanta::gui {

LaunchEditor::LaunchEditor(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {}

} // namespace korvanta::gui
