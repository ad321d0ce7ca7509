#include "gui/ActivityPage.h"

namespace korvanta::gui {

ActivityPage::ActivityPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

void ActivityPage::resetView() {}

} // namespace korvanta::gui
