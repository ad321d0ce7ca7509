#include "gui/SourcesPage.h"

namespace korvanta::gui {

SourcesPage::SourcesPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

} // namespace korvanta::gui
