/*
 * Drives the main window by keyboard and context menu on the inventory, vault and source pages,
 * and checks the effect on the model. A test fills the model first, opens the window on one page,
 * compares the Item menu with the expected names and shortcuts, then gives a row the focus and
 * sends keys. Focus decides where a key goes, so it is set again after each step that moves it.
 */
#include "gui/DeleteConfirmation.h"
#include "gui/MainWindow.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace korvanta::testing {
namespace {

// Each action on a selected item is in the Item menu with its shortcut and in the row's context
// menu, and the row takes Enter (open) and Delete (delete, after the confirmation).
class ItemActionsTest : public ModelTest {
protected:
    // The window must be active before keys are sent, because focus and shortcuts work only in the
    // active window.
    void open(AppModel& model, Page page) {
        window = std::make_unique<gui::MainWindow>(model);
        model.setPage(page);
        window->resize(1160, 720);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename Widget = QObject>
    Widget* part(const char* name) const {
        // A missing part is recorded as a failure and returned as null, since a fatal assertion
        // cannot be used in a function that returns a value.
        auto* found = window->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The table with its first row chosen and the keyboard focus.
    QTableView* firstRow(const char* name) const {
        auto* table = part<QTableView>(name);
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 0));
        // Lets queued events run before the caller looks at the selection or the actions.
        QCoreApplication::processEvents();
        return table;
    }

    // The shown page's action of that name, from the Item menu.
    QAction* action(const char* name) const {
        for (QAction* listed : part<QMenu>("itemMenu")->actions()) {
            if (listed->objectName() == QLatin1String(name)) {
                return listed;
            }
        }
        ADD_FAILURE() << "no " << name;
        return nullptr;
    }

    // Lists name and shortcut in menu order, such as "saveCopyCommand Ctrl+S". Comparing the whole
    // list also catches an extra, missing or moved action.
    QStringList itemMenu() const {
        QStringList shown;
        for (const QAction* action : part<QMenu>("itemMenu")->actions()) {
            shown << action->objectName() + ' ' + action->shortcut().toString();
        }
        return shown;
    }

    // The context menu a right click on the table's first row opens, as the names of its
    // enabled actions.
    QMenu* contextMenu(QTableView* table) const {
        const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
        // The event goes to the viewport, so the position is in its coordinates, with the global
        // one beside it. The menu is still open when it is returned, and the caller closes it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
        return window->findChild<QMenu*>("itemContextMenu");
    }

    static bool enabled(QMenu* menu, const char* name) {
        for (const QAction* action : menu->actions()) {
            if (action->objectName() == QLatin1String(name)) {
                return action->isEnabled();
            }
        }
        // A missing action is a failure of its own, so a false result is not mistaken for a
        // disabled one.
        ADD_FAILURE() << "no " << name;
        return false;
    }

    // Holds when a descendant of the pane has the focus. Focus on the pane itself does not count,
    // nor does no focus at all.
    bool focusIn(const char* pane) const {
        const QWidget* container = part<QWidget>(pane);
        return container && container->isAncestorOf(QApplication::focusWidget());
    }

    std::unique_ptr<gui::MainWindow> window;
};

TEST_F(ItemActionsTest, AnInventoryRowOpensWithEnterAndSavesACopyWithoutTheMouse) {
    temp.write("one/.env", "API_TOKEN=fake-token-19\n");
    auto model = start();
    // Stands in for the folders a user would pick, so it is set before chooseSources asks for
    // them.
    panel.answer = std::vector<std::string>{temp / "one"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    open(*model, Page::discovery);
    EXPECT_EQ(itemMenu(),
              (QStringList{"openDetailsCommand Return", "showInFileManagerCommand Ctrl+Shift+O",
                           "saveCopyCommand Ctrl+S"}));
    // Nothing chosen, nothing to act on.
    EXPECT_FALSE(action("saveCopyCommand")->isEnabled());
    // The window has just opened and no row is selected yet, so both actions have to be off.
    EXPECT_FALSE(action("openDetailsCommand")->isEnabled());

    QTableView* table = firstRow("inventoryTable");
    ASSERT_TRUE(model->selectedObservation());
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(focusIn("observationDetail"));

    // Enter moved the focus into the detail pane, so it is brought back to the table before the
    // shortcut.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(model->editor());
    ASSERT_TRUE(model->editor()->observation);
    EXPECT_EQ(model->editor()->observation->name, "API_TOKEN");
    // Closes the editor so that the context menu is tried on the plain window.
    model->setEditor(std::nullopt);

    QMenu* menu = contextMenu(table);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(enabled(menu, "saveCopyCommand"));
    EXPECT_TRUE(enabled(menu, "showInFileManagerCommand"));
    menu->close();
}

TEST_F(ItemActionsTest, InDemoModeTheActionsFollowTheirDisabledButtons) {
    auto model = start(true);
    open(*model, Page::discovery);
    QTableView* table = firstRow("inventoryTable");
    ASSERT_TRUE(model->selectedObservation());
    EXPECT_TRUE(action("openDetailsCommand")->isEnabled());
    EXPECT_FALSE(action("saveCopyCommand")->isEnabled());
    EXPECT_FALSE(action("showInFileManagerCommand")->isEnabled());
    // The shortcut belongs to the disabled action, so pressing it must not open an editor.
    QTest::keyClick(table, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(model->editor());
}

TEST_F(ItemActionsTest, DeleteOnAVaultRowAsksFirstAndEnterOpensItsPane) {
    auto model = start();
    ASSERT_TRUE(model->save(EditorRequest{}, "LOG_LEVEL", "Atlas", EnvironmentScope::development,
                            VariableKind::config, "debug"));
    open(*model, Page::vault);
    EXPECT_EQ(itemMenu(),
              (QStringList{"openDetailsCommand Return", "revealCommand Ctrl+Shift+V",
                           "replaceValueCommand Ctrl+E", "deleteFromVaultCommand Del"}));
    QTableView* table = firstRow("vaultTable");
    // A finished dialog is deleted at the next turn of the event loop.
    const auto confirmation = [&] {
        // No event loop is running here that would carry out deferred deletions, so they are sent
        // by hand. Without this a finished dialog could still be found and taken for an open one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<gui::DeleteConfirmation*>();
    };

    // Delete in the search field is the field's own key.
    auto* search = part<QLineEdit>("searchField");
    search->setFocus();
    QTest::keyClicks(search, "LOG");
    // With the cursor before "LOG", Delete removes the "L" and leaves "OG". Had the page's action
    // taken the key, the text would be unchanged and a confirmation would be open.
    search->setCursorPosition(0);
    QTest::keyClick(search, Qt::Key_Delete);
    EXPECT_EQ(search->text(), "OG");
    EXPECT_EQ(confirmation(), nullptr);
    model->setSearch({});
    // The search field has the focus by now, so the table gets it back along with its first row.
    table = firstRow("vaultTable");

    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_NE(confirmation(), nullptr);
    QTest::mouseClick(confirmation()->button(QMessageBox::Cancel), Qt::LeftButton);
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_EQ(model->variables().size(), 1u);
    // The closed dialog gives activation back to the window with some delay, and the next keys
    // need it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_TRUE(focusIn("vaultDetail"));

    table->setFocus();
    QTest::keyClick(table, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(model->editor());
    // Replacing a value opens the editor on the stored record instead of on a new one.
    EXPECT_TRUE(model->editor()->existing);
    model->setEditor(std::nullopt);

    QMenu* menu = contextMenu(table);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(enabled(menu, "revealCommand"));
    menu->close();

    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    ASSERT_NE(confirmation(), nullptr);
    // This time the deletion is confirmed, and the events it queues run before the vault is
    // checked.
    confirmation()->deleteButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->variables().empty());
}

TEST_F(ItemActionsTest, DeleteOnASourceRowRemovesThatSource) {
    temp.mkdir("one");
    temp.mkdir("two");
    auto model = start();
    panel.answer = std::vector<std::string>{temp / "one", temp / "two"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    open(*model, Page::sources);
    EXPECT_EQ(itemMenu(), QStringList{"removeSourceCommand Del"});
    QAction* remove = action("removeSourceCommand");
    EXPECT_FALSE(remove->isEnabled());

    // This page has a widget for each source instead of a table, and the action becomes available
    // once one of them has the focus.
    const QList<QWidget*> rows = window->findChildren<QWidget*>("sourceRow");
    ASSERT_EQ(rows.size(), 2);
    rows.back()->setFocus();
    EXPECT_TRUE(remove->isEnabled());
    // Sent to whichever widget holds the focus, as a real key press would be. The last row is the
    // folder "two", so only "one" remains.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->sources(), std::vector<std::string>{temp / "one"});
}

} // namespace
} // namespace korvanta::testing
