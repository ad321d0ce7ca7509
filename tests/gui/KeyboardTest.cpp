/*
 * Drives the windows with synthetic key events and triggered actions, then checks where focus
 * lands, what closes, what the edit commands do to a text field and how titles carry their "&"
 * marks. A test starts a model, builds a window on it and, where focus or visibility matters,
 * shows and activates that window before sending keys. Widgets and actions are found by object
 * name, so renaming one in the GUI breaks the tests that look it up. Expectations are read from
 * the widgets and, for the search, from the model too.
 */
#include "PlainText.h"
#include "gui/LaunchEditor.h"
#include "gui/MainWindow.h"
#include "gui/SettingsWindow.h"
#include "gui/VariableEditor.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace korvanta::testing {
namespace {

class KeyboardTest : public ModelTest {
protected:
    // An ASSERT returns from this helper alone: a window that does not become active fails the
    // test, but the test body carries on.
    static void activate(QWidget& window) {
        // The detail pane has to be open at this size, because a test tabs into it; a narrow
        // window folds it away.
        window.resize(1160, 720);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    template <typename Widget = QObject>
    static Widget* part(const QObject& root, const char* name) {
        // The search goes through all descendants, not just direct children. A missing name is
        // recorded as a failure and null is still returned, since EXPECT does not stop the test.
        auto* found = root.findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    static QMenu* menu(const QMainWindow& window, const QString& title) {
        for (QAction* action : window.menuBar()->actions()) {
            // Titles are compared as shown, so callers pass "File" whatever mnemonic marker the
            // action's text holds.
            if (shownTitle(action->text()) == title) {
                return action->menu();
            }
        }
        // A function that returns a value cannot use ASSERT, so the failure is added by hand and
        // the caller checks for null.
        ADD_FAILURE() << "no menu " << title.toStdString();
        return nullptr;
    }

    // Every title a person reads on buttons, menus, group boxes and tabs under `root`.
    static QStringList titles(const QWidget& root) {
        // Texts are collected raw, with their "&" marks, and from hidden widgets as well as
        // visible ones.
        QStringList found;
        for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
            found << button->text();
        }
        for (const QAction* action : root.findChildren<QAction*>()) {
            found << action->text();
        }
        for (const QGroupBox* box : root.findChildren<QGroupBox*>()) {
            found << box->title();
        }
        for (const QTabWidget* tabs : root.findChildren<QTabWidget*>()) {
            // A tab's title belongs to the tab widget and not to a child object, so it is read by
            // index.
            for (int index = 0; index < tabs->count(); ++index) {
                found << tabs->tabText(index);
            }
        }
        return found;
    }
};

TEST_F(KeyboardTest, TabMovesBetweenSidebarTableAndDetailWhileArrowsMoveInTheTable) {
    auto model = start(true);
    gui::MainWindow window(*model);
    activate(window);
    auto* sidebar = part<QListWidget>(window, "sidebar");
    auto* table = part<QTableView>(window, "inventoryTable");
    sidebar->setFocus();

    // From the sidebar, Tab reaches the table in a few steps.
    for (int step = 0; step < 12 && QApplication::focusWidget() != table; ++step) {
        // The key goes to whichever widget has focus at that step. The limit of 12 ends the loop
        // when the tab order does not lead to the table, and the assertion below then reports it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), table);
    // Inside the table the arrows move from row to row.
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    // Tab leaves the table at once instead of walking its cells, and comes into the detail
    // pane of the selected row.
    QTest::keyClick(table, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    EXPECT_NE(next, table);
    const QWidget* detail = window.findChild<QWidget*>("observationDetail");
    ASSERT_NE(detail, nullptr);
    // A widget is not its own ancestor, so focus has to be on something inside the pane, not on
    // the pane itself.
    EXPECT_TRUE(detail->isAncestorOf(next)) << next->objectName().toStdString();
}

// In the search, Down moves into the results on their first row; Escape clears the search,
// and a second Escape leaves the field for the results.
TEST_F(KeyboardTest, DownEntersTheResultsAndEscapeClearsThenLeavesTheSearch) {
    auto model = start(true);
    gui::MainWindow window(*model);
    activate(window);
    auto* search = part<QLineEdit>(window, "searchField");
    auto* table = part<QTableView>(window, "inventoryTable");
    search->setFocus();
    QTest::keyClicks(search, "atlas");
    // Down needs a first row to land on, so an empty result would make the focus check below
    // meaningless.
    ASSERT_GT(table->model()->rowCount(), 0);
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentIndex().row(), 0);

    // Down moved the focus to the table while "atlas" stayed in the field, so the first Escape has
    // text to clear.
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(model->search(), "");
    EXPECT_EQ(QApplication::focusWidget(), search);
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), table);
}

TEST_F(KeyboardTest, EscapeAndCtrlWCloseTheSettingsWindow) {
    auto model = start();
    for (const QKeyCombination keys :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
        // The previous key closed its window, so the next one gets a new window on the same model.
        gui::SettingsWindow settings(*model);
        activate(settings);
        // A real key press arrives at the focused child, so this also fails when a child swallows
        // the key. The window itself is the fallback when nothing has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &settings,
                        keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(settings.isVisible()) << QKeySequence(keys).toString().toStdString();
    }
}

TEST_F(KeyboardTest, MenusHaveMnemonicsAndTheEditMenuActsOnTextFields) {
    auto model = start(true);
    gui::MainWindow window(*model);
    activate(window);
    for (const QString& title : {QStringLiteral("File"), QStringLiteral("Edit"),
                                 QStringLiteral("Vault"), QStringLiteral("Help")}) {
        QMenu* shown = menu(window, title);
        ASSERT_NE(shown, nullptr);
        QStringList keys;
        for (const QAction* action : shown->actions()) {
            if (!action->isSeparator()) {
                // For a text such as "&File" this gives Alt+F; without a marker it is empty.
                const QKeySequence mnemonic = QKeySequence::mnemonic(action->text());
                EXPECT_FALSE(mnemonic.isEmpty()) << action->text().toStdString();
                keys << mnemonic.toString();
            }
        }
        // removeDuplicates returns how many entries it took out. Two entries sharing Alt+C would
        // give 1, so 0 means the mnemonics within this menu are distinct.
        EXPECT_EQ(keys.removeDuplicates(), 0) << title.toStdString();
    }
    // No shortcut where none is given.
    EXPECT_TRUE(part<QAction>(window, "runWithEnvironmentCommand")->shortcut().isEmpty());

    auto* copy = part<QAction>(window, "copyCommand");
    auto* selectAll = part<QAction>(window, "selectAllCommand");
    auto* paste = part<QAction>(window, "pasteCommand");
    EXPECT_EQ(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(part<QAction>(window, "cutCommand")->shortcut(), QKeySequence(QKeySequence::Cut));
    EXPECT_EQ(paste->shortcut(), QKeySequence(QKeySequence::Paste));
    EXPECT_EQ(selectAll->shortcut(), QKeySequence(QKeySequence::SelectAll));

    auto* search = part<QLineEdit>(window, "searchField");
    search->setFocus();
    QTest::keyClicks(search, "STRIPE");
    ASSERT_TRUE(copy->isEnabled());
    // Copy takes just the selected text, so selecting has to come first. The selection also
    // outlives the copy, which matters for the paste below.
    selectAll->trigger();
    copy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "STRIPE");
    QGuiApplication::clipboard()->setText("DATABASE");
    // The paste replaces the text still selected: the field ends as "DATABASE", not
    // "STRIPEDATABASE".
    paste->trigger();
    EXPECT_EQ(search->text(), "DATABASE");

    // Over a table they do nothing, so the table keeps its own keys.
    part<QTableView>(window, "inventoryTable")->setFocus();
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(paste->isEnabled());
}

TEST_F(KeyboardTest, AboutShowsTheVersionAndTheLicence) {
    auto model = start(true);
    gui::MainWindow window(*model);
    activate(window);
    // The box has to open without blocking, because the lines below look at it while it is still
    // visible.
    part<QAction>(window, "aboutCommand")->trigger();
    auto* about = part<QMessageBox>(window, "aboutBox");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // The anchors make this the whole text: "Korvanta 1.2.3" matches, "Korvanta 1.2" does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Korvanta \\d+\\.\\d+\\.\\d+$"))
                    .match(about->text())
                    .hasMatch())
        << about->text().toStdString();
    EXPECT_TRUE(about->informativeText().contains("Apache-2.0"));
    EXPECT_TRUE(showsPlainText(*about));
}

// A single "&" in a title becomes a shortcut marker and disappears from what is shown.
TEST_F(KeyboardTest, EveryTitleShowsItsAmpersands) {
    auto model = start();
    ASSERT_TRUE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                            VariableKind::secret, "value"));
    gui::MainWindow window(*model);
    gui::LaunchEditor launch(*model, &window);
    gui::VariableEditor editor(*model, EditorRequest{}, &window);
    gui::SettingsWindow settings(*model);
    // Matches an odd run of "&" before a space or the end. "A & B" matches, since its single "&"
    // would vanish; "A && B" and "&File" do not.
    const QRegularExpression lostAmpersand(QStringLiteral("(^|[^&])&(&&)*(\\s|$)"));
    for (const QWidget* root :
         {static_cast<const QWidget*>(&window), static_cast<const QWidget*>(&launch),
          static_cast<const QWidget*>(&editor), static_cast<const QWidget*>(&settings)}) {
        for (const QString& title : titles(*root)) {
            EXPECT_FALSE(lostAmpersand.match(title).hasMatch()) << title.toStdString();
        }
    }
    // A title that had lost its "&" altogether would pass the pattern, so this one is compared in
    // full.
    EXPECT_EQ(shownTitle(part<QAbstractButton>(launch, "run")->text()), "Authenticate & Run");
}

} // namespace
} // namespace korvanta::testing
