#include "gui/MainWindow.h"

#include "gui/ActivityPage.h"
#include "gui/SourcesPage.h"
#include "gui/VariablesPage.h"
#include "gui/VaultPage.h"

#include <QStackedWidget>

namespace korvanta::gui {

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    setObjectName("main");
    setWindowTitle("Korvanta");
    auto* stack = new QStackedWidget(this);
    stack->addWidget(new VariablesPage(model_, stack));
    stack->addWidget(new VaultPage(model_, stack));
    stack->addWidget(new ActivityPage(model_, stack));
    stack->addWidget(new SourcesPage(model_, stack));
    setCentralWidget(stack);
}

} // namespace korvanta::gui
