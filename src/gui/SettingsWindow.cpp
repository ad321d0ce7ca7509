#include "gui/SettingsWindow.h"

namespace korvanta::gui {

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace korvanta::gui
