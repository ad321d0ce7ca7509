#include "gui/VaultPage.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTest>

namespace korvanta::testing {
namespace {

// Revealing a value, its time limit and its hiding are spoken from a status line (its name
// changes and it raises an alert; the alert itself reaches a screen reader only through AT-SPI,
// which the accessibility-tree test listens to), never with the value, and the keyboard focus
// stays where it was.
class AnnouncementTest : public ModelTest {
protected:
    // Every text the accessibility tree holds for the page's widgets, their names and
    // descriptions.
    static QStringList accessibleTexts(const QWidget& root) {
        QStringList texts;
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget)) {
                texts << read->text(QAccessible::Name) << read->text(QAccessible::Description);
            }
        }
        return texts;
    }
};

TEST_F(AnnouncementTest, RevealAndHideAreSpokenWithoutTheValueOrAFocusJump) {
    auto model = start();
    ASSERT_TRUE(model->save(EditorRequest{}, "LOG_LEVEL", "Atlas", EnvironmentScope::development,
                            VariableKind::config, "debug-7f3a"));
    gui::VaultPage page(*model);
    page.resize(1000, 700);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* table = page.findChild<QTableView*>("vaultTable");
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    auto* status = page.findChild<QLabel*>("revealStatus");
    ASSERT_NE(status, nullptr);

    // From the row's shortcut the focus stays in the table.
    page.findChild<QAction*>("revealCommand")->trigger();
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
              "LOG_LEVEL is shown for 20 seconds, then hidden again.");
    EXPECT_FALSE(accessibleTexts(page).join('\n').contains("debug-7f3a"));
    model->hideValues();
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(status->text(), "LOG_LEVEL is hidden again.");

    // From the button, the focus moves only to the button that takes its place, and back.
    auto* reveal = page.findChild<QAbstractButton*>("revealButton");
    reveal->setFocus();
    QTest::keyClick(reveal, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));
    auto* hide = page.findChild<QAbstractButton*>("hideValueButton");
    EXPECT_EQ(QApplication::focusWidget(), hide);
    QTest::keyClick(hide, Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), reveal);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
              "LOG_LEVEL is hidden again.");
}

} // namespace
} // namespace korvanta::testing
