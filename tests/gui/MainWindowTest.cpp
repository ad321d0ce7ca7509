#include "gui/MainWindow.h"

#include "model/ModelFixture.h"

#include <QStackedWidget>

namespace korvanta::testing {
namespace {

class MainWindowTest : public ModelTest {};

TEST_F(MainWindowTest, HoldsOnePagePerSidebarEntry) {
    auto model = start(true);
    gui::MainWindow window(*model);
    auto* stack = window.findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->count(), static_cast<int>(pages::allCases.size()));
}

} // namespace
} // namespace korvanta::testing
