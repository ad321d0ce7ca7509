#include "gui/VariablesPage.h"

namespace korvanta::gui {

VariablesPage::VariablesPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace korvanta::gui
