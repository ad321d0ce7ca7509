#include "gui/VaultPage.h"

namespace korvanta::gui {

VaultPage::VaultPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

void VaultPage::resetView() {}

} // namespace korvanta::gui
