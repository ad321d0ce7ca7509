/*
 * Builds a gui::MainWindow on an AppModel and checks that the two stay in step: a change in the
 * model must show in the widgets, and a trigger, click or key press in the window must reach the
 * model. Tests take their model from the fixture's start(), with true for the sample data, and
 * look up actions and most widgets by object name. The model is declared before the window, so it
 * outlives the window that refers to it. Scans, launches and reveals may finish later, so tests
 * wait with waitUntil before checking the result.
 */
#include "gui/MainWindow.h"

#include "HeldScan.h"
#include "PlainText.h"
#include "gui/ActivityTableModel.h"
#include "gui/InventoryModel.h"
#include "gui/LaunchEditor.h"
#include "gui/Panels.h"
#include "gui/SearchField.h"
#include "gui/SettingsWindow.h"
#include "gui/VariableEditor.h"
#include "gui/VariablesPage.h"
#include "gui/VaultTableModel.h"
#include "model/ModelFixture.h"
#include "records/Counted.h"
#include "vault/KeyringVault.h"

#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

namespace korvanta::testing {
namespace {

// The model's error for a program path such as "relative/tool". It is compared with both the
// model's error and the alert's text, so a change of wording has to be made here too.
constexpr const char* kNotAbsolute = "Choose an executable file using an absolute path.";

// Makes `locale` the default for the life of the object.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    // A copy would put the old default back when it is destroyed, while the first object still
    // relies on the new one.
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;
    ~DefaultLocale() { QLocale::setDefault(previous_); }

private:
    // A default-constructed QLocale takes the current default. Members are initialised before the
    // constructor's body runs, so this holds the locale from before setDefault().
    QLocale previous_;
};

class MainWindowTest : public ModelTest {
protected:
    // Runs after the test body has returned, also when a failed ASSERT cut it short, so the test's
    // own window and model are already gone.
    void TearDown() override {
        // A launched child the test could not stop is killed here, and only while it is still
        // ours and unreaped.
        for (const pid_t pid : children) {
            int status = 0;
            // With WNOHANG, 0 means a child of ours that is still running. A positive result has
            // just reaped it and -1 means it is no longer ours; in both cases the number may
            // belong to another process, so no signal is sent. The second waitpid blocks until the
            // killed child is reaped, which leaves no zombie behind.
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
    }

    // Finds a descendant by type and object name together; a right name with a wrong type fails as
    // well. Without a template argument it looks for a QAction, so widgets need their type spelled
    // out. A failed lookup is recorded but does not end the test, and the caller gets null.
    template <typename Widget = QAction>
    static Widget* part(const gui::MainWindow& window, const char* name) {
        auto* found = window.findChild<Widget*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A name that is not found counts as disabled, but part() has already failed the test by then,
    // so a misspelt name cannot slip through an EXPECT_FALSE.
    static bool enabled(const gui::MainWindow& window, const char* name) {
        const QAction* action = part(window, name);
        return action != nullptr && action->isEnabled();
    }
    // isVisibleTo() tells whether the widget would be visible if the window were, so this also
    // works in tests that never show the window. isVisible() would be false for all widgets there.
    static bool shown(const gui::MainWindow& window, const char* name) {
        const QWidget* widget = part<QWidget>(window, name);
        return widget != nullptr && widget->isVisibleTo(&window);
    }
    // Shows the first configuration value of the (demo) vault.
    static void revealFirstConfiguration(AppModel& model) {
        // Picks a config variable rather than a secret. The ASSERTs here return from this helper
        // alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const auto config = std::find_if(
            model.variables().begin(), model.variables().end(),
            [](const VariableMetadata& variable) { return variable.kind == VariableKind::config; });
        ASSERT_NE(config, model.variables().end());
        model.reveal(*config);
        // The value may arrive after reveal() has returned.
        ASSERT_TRUE(waitUntil([&] { return model.revealed().has_value(); }));
    }
    // QApplication::focusWidget() and keyboard shortcuts depend on the active window, so tests
    // that check either call this first.
    static void showActive(gui::MainWindow& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Returns the alert on screen, or null without failing, since several tests expect none. A
    // closed box can remain a child of the window until it is deleted, so finding one by name is
    // not enough; it must be visible.
    static QMessageBox* alert(const gui::MainWindow& window) {
        for (auto* box : window.findChildren<QMessageBox*>(QStringLiteral("alert"))) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    // Saves one secret under the same project and environment that the launch tests pass to
    // launch(). The result is handed back so that a test can stop if its setup did not work.
    static bool saveVariable(AppModel& model) {
        return model.save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                          VariableKind::secret, "sample-value");
    }

    // Processes for TearDown to end. A test adds the id as soon as the process runs, so that an
    // ASSERT failing later does not leave it behind.
    std::vector<pid_t> children;
};

TEST_F(MainWindowTest, SidebarListsThePagesInOrderAndSelectsThePage) {
    auto model = start(true);
    gui::MainWindow window(*model);
    auto* sidebar = part<QListWidget>(window, "sidebar");
    auto* stack = window.findChild<QStackedWidget*>();
    // part() only records a failed lookup, so this stops the test before a null pointer is used.
    ASSERT_TRUE(sidebar && stack);
    ASSERT_EQ(sidebar->count(), 4);
    const QStringList titles{"Variables", "Vault", "Activity", "Sources"};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(sidebar->item(row)->text(), titles[row]);
    }
    EXPECT_EQ(window.windowTitle(), "Variables");
    EXPECT_EQ(sidebar->currentRow(), 0);

    // From model to window. Sidebar rows and stack pages share their numbering: Activity is the
    // third title, so both must report 2.
    model->setPage(Page::activity);
    EXPECT_EQ(window.windowTitle(), "Activity");
    EXPECT_EQ(sidebar->currentRow(), 2);
    EXPECT_EQ(stack->currentIndex(), 2);

    // The other direction: selecting a row must set the model's page.
    sidebar->setCurrentRow(3);
    EXPECT_EQ(model->page(), Page::sources);
    EXPECT_EQ(window.windowTitle(), "Sources");

    // No page: the inventory shows, the title says so and the page's buttons are gone.
    model->setPage(std::nullopt);
    EXPECT_TRUE(sidebar->selectedItems().isEmpty());
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(window.windowTitle(), "Variables");
    // QAction::isVisible() is the action's own flag and does not depend on the window being shown,
    // which it is not in this test.
    for (const char* name :
         {"scanAction", "addSourceAction", "runAction", "newVariableAction", "exportAction"}) {
        EXPECT_FALSE(part(window, name)->isVisible()) << name;
    }
    EXPECT_EQ(window.size(), QSize(1160, 720));
}

TEST_F(MainWindowTest, ToolbarShowsTheButtonsOfThePage) {
    struct Case {
        Page page;
        // The actions expected on the page. The others in the list of five below must be hidden,
        // so a button left over from the previous page is caught as well.
        std::vector<const char*> visible;
    };
    const std::vector<Case> cases{
        {Page::discovery, {"scanAction", "addSourceAction"}},
        {Page::vault, {"runAction", "newVariableAction"}},
        {Page::activity, {"exportAction"}},
        {Page::sources, {"scanAction", "addSourceAction"}},
    };
    auto model = start(true);
    gui::MainWindow window(*model);
    for (const Case& test : cases) {
        model->setPage(test.page);
        for (const char* name :
             {"scanAction", "addSourceAction", "runAction", "newVariableAction", "exportAction"}) {
            // The string_view makes the search compare characters instead of pointers. On the
            // vault page "runAction" is found, so it must be visible; "scanAction" is not, so it
            // must be hidden.
            const bool expected = std::find(test.visible.begin(), test.visible.end(),
                                            std::string_view(name)) != test.visible.end();
            EXPECT_EQ(part(window, name)->isVisible(), expected)
                << name << " on " << pages::title(test.page);
        }
    }
    EXPECT_EQ(part(window, "scanAction")->toolTip(), "Scan sources (Ctrl+R)");
}

TEST_F(MainWindowTest, DemoShowsItsCaptionAndDisablesAddingSourcesFromTheToolbarAndTheMenu) {
    auto model = start(true);
    gui::MainWindow window(*model);
    ASSERT_TRUE(shown(window, "demoCaption"));
    EXPECT_EQ(part<QLabel>(window, "demoCaption")->text(), "Sample data · changes are temporary");
    EXPECT_FALSE(enabled(window, "addSourceAction"));
    // Ctrl+O belongs to the menu's command: it is off too.
    EXPECT_FALSE(enabled(window, "addSourceCommand"));
    // Triggers the disabled command from code as well. The count of panel calls stays at 0 only if
    // no folder was asked for.
    window.findChild<QAction*>("addSourceCommand")->trigger();
    EXPECT_EQ(panel.calls, 0);
    EXPECT_TRUE(enabled(window, "scanAction"));
    EXPECT_TRUE(enabled(window, "runWithEnvironmentCommand"));
    model->setPage(Page::vault);
    EXPECT_TRUE(enabled(window, "runAction"));
}

TEST_F(MainWindowTest, NormalStartWithoutSourcesOrVariablesDisablesScanningAndRunning) {
    auto model = start();
    gui::MainWindow window(*model);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("demoCaption")), nullptr);
    EXPECT_FALSE(shown(window, "auditBanner"));
    // Scanning needs a source and running needs a variable, and this model has neither. The
    // commands in the next list depend on neither.
    for (const char* name : {"scanSourcesCommand", "runWithEnvironmentCommand"}) {
        EXPECT_FALSE(enabled(window, name)) << name;
    }
    for (const char* name : {"addSourceCommand", "newVariableCommand", "hideValuesCommand",
                             "findCommand", "settingsCommand"}) {
        EXPECT_TRUE(enabled(window, name)) << name;
    }
    EXPECT_FALSE(enabled(window, "scanAction"));
    EXPECT_TRUE(enabled(window, "addSourceAction"));
    model->setPage(Page::vault);
    EXPECT_FALSE(enabled(window, "runAction"));
    EXPECT_TRUE(enabled(window, "newVariableAction"));
    model->setPage(Page::activity);
    EXPECT_TRUE(enabled(window, "exportAction"));

    model->setPage(Page::sources);
    // The answer the panel gives when the action asks for folders. It has to be set before the
    // trigger.
    panel.answer = std::vector<std::string>{temp.mkdir("project")};
    part(window, "addSourceAction")->trigger();
    // Adding a source starts a scan, and the scan action is disabled while one runs, so its state
    // is checked after the scan has ended.
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_TRUE(enabled(window, "scanAction"));
    EXPECT_TRUE(enabled(window, "scanSourcesCommand"));

    // One saved variable is enough to enable running, and the window that is already open must
    // pick this up.
    ASSERT_TRUE(saveVariable(*model));
    EXPECT_TRUE(enabled(window, "runWithEnvironmentCommand"));
    model->setPage(Page::vault);
    EXPECT_TRUE(enabled(window, "runAction"));
}

TEST_F(MainWindowTest, MenuCommandsHaveTheirShortcuts) {
    auto model = start(true);
    gui::MainWindow window(*model);
    // An empty string means that the command has no shortcut.
    const std::vector<std::pair<const char*, QString>> commands{
        {"newVariableCommand", "Ctrl+N"}, {"addSourceCommand", "Ctrl+O"},
        {"scanSourcesCommand", "Ctrl+R"}, {"settingsCommand", "Ctrl+,"},
        {"hideValuesCommand", "Ctrl+L"},  {"runWithEnvironmentCommand", ""},
        {"findCommand", "Ctrl+F"},
    };
    for (const auto& [name, keys] : commands) {
        // PortableText gives the same spelling on all platforms and in all languages, so the keys
        // can be compared as plain strings.
        EXPECT_EQ(part(window, name)->shortcut().toString(QKeySequence::PortableText), keys)
            << name;
    }
    EXPECT_EQ(shownTitle(part(window, "newVariableCommand")->text()), "New Variable…");
    EXPECT_EQ(shownTitle(part(window, "runWithEnvironmentCommand")->text()),
              "Run with Environment…");

    part(window, "settingsCommand")->trigger();
    auto* settings = window.findChild<gui::SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isWindow());
    EXPECT_TRUE(settings->isVisible());
    // A second trigger must reuse the window. findChildren also counts hidden ones, so a duplicate
    // would be noticed even if it were not visible.
    part(window, "settingsCommand")->trigger();
    EXPECT_EQ(window.findChildren<gui::SettingsWindow*>().size(), 1);
}

TEST_F(MainWindowTest, ScanRowCountsWhileScanningAndStopEndsTheScan) {
    temp.write("project/.env", "API_KEY=one\nOTHER=two\n");
    temp.write("project/nested/.env", "TOKEN=three\n");
    HeldScan gate;
    AppEnvironment env = environment();
    // The gate has to be attached before env is moved into the model. The scan then cannot finish
    // until gate.release(), which leaves time to look at the window while it runs.
    gate.attach(env);
    auto model = start(std::move(env));
    gui::MainWindow window(*model);
    EXPECT_FALSE(shown(window, "scanStatusRow"));

    panel.answer = std::vector<std::string>{temp / "project"};
    model->chooseSources();
    ASSERT_TRUE(model->scanning());
    // scanning() is true from the start, but the row's counts mean something only once progress
    // has been reported.
    ASSERT_TRUE(waitUntil([&] { return model->scanProgress().entries > 0; }));
    EXPECT_TRUE(shown(window, "scanStatusRow"));
    // The expected text is built from the model's own progress, because how far the scan has come
    // when it is held is not fixed. Each count comes with a singular and a plural form.
    const ScanProgress& progress = model->scanProgress();
    EXPECT_EQ(part<QLabel>(window, "scanCounts")->text(),
              QString::fromStdString(counted(progress.entries, "entry", "entries") + " · " +
                                     counted(progress.files, "file", "files") + " · " +
                                     counted(progress.assignments, "assignment", "assignments")));
    for (const char* name : {"scanAction", "scanSourcesCommand", "addSourceAction"}) {
        EXPECT_FALSE(enabled(window, name)) << name;
    }

    // The click comes before the release, so the scan finds the request to stop when it goes on.
    // In the other order it could finish these two small files first and would not count as
    // cancelled.
    QTest::mouseClick(part<QPushButton>(window, "stopScanButton"), Qt::LeftButton);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_TRUE(model->report().cancelled);
    EXPECT_EQ(model->events().back().action, AuditAction::scanCancelled);
    EXPECT_FALSE(shown(window, "scanStatusRow"));
    EXPECT_TRUE(enabled(window, "scanAction"));
}

TEST_F(MainWindowTest, LaunchRowStopsTheProcessThenDismisses) {
    auto model = start();
    // Without a variable the run action would be disabled for that reason alone, and the checks on
    // it below would prove nothing about the process.
    ASSERT_TRUE(saveVariable(*model));
    gui::MainWindow window(*model);
    model->setPage(Page::vault);
    EXPECT_FALSE(shown(window, "launchStatusRow"));

    // Sixty seconds is far longer than the test takes, so the process ends because it is stopped
    // and not because its time is up.
    model->launch("/bin/sleep", temp.path(), {"60"}, "Atlas", EnvironmentScope::development);
    // Waits for either outcome, so a launch that fails is reported at once with the model's error
    // instead of running into the time limit.
    ASSERT_TRUE(waitUntil([&] { return model->processRunning() || model->error(); }));
    ASSERT_TRUE(model->processRunning()) << model->error().value_or("");
    children.push_back(*model->processId());
    EXPECT_TRUE(shown(window, "launchStatusRow"));
    EXPECT_EQ(part<QLabel>(window, "launchStatus")->text().toStdString(),
              "Running sleep · PID " + std::to_string(*model->processId()));
    EXPECT_TRUE(shown(window, "stopProcessButton"));
    EXPECT_FALSE(shown(window, "dismissButton"));
    EXPECT_FALSE(enabled(window, "runAction"));

    QTest::mouseClick(part<QPushButton>(window, "stopProcessButton"), Qt::LeftButton);
    // The row stays after the process has ended. It now shows the exit status, and Dismiss takes
    // the place of Stop.
    ASSERT_TRUE(waitUntil([&] { return !model->processRunning(); }));
    EXPECT_EQ(part<QLabel>(window, "launchStatus")->text(), "Process exited with status 15.");
    EXPECT_FALSE(shown(window, "stopProcessButton"));
    ASSERT_TRUE(shown(window, "dismissButton"));
    EXPECT_TRUE(enabled(window, "runAction"));

    // Dismissing must clear the model's launch status too, not just hide the row.
    QTest::mouseClick(part<QPushButton>(window, "dismissButton"), Qt::LeftButton);
    EXPECT_FALSE(model->launchStatus());
    EXPECT_FALSE(shown(window, "launchStatusRow"));
}

TEST_F(MainWindowTest, AuditFailureShowsTheBannerAndDisablesNewVariable) {
    AppEnvironment env = environment();
    // An ordinary file where the audit log expects a directory, so logging fails when the model
    // starts.
    env.auditDirectory = temp.write("not-a-folder", "");
    auto model = start(std::move(env));
    ASSERT_TRUE(model->auditFailure());
    gui::MainWindow window(*model);
    model->setPage(Page::vault);
    ASSERT_TRUE(shown(window, "auditBanner"));
    EXPECT_EQ(part<QLabel>(window, "auditBannerText")->text().toStdString(),
              "Activity logging unavailable: " + *model->auditFailure());
    EXPECT_TRUE(showsAsTyped(
        part<QLabel>(window, "auditBannerText"),
        QString::fromStdString("Activity logging unavailable: " + *model->auditFailure())));
    // The toolbar button and the menu command are separate actions with separate states: the
    // failed log disables the button, while the command stays enabled.
    EXPECT_FALSE(enabled(window, "newVariableAction"));
    EXPECT_TRUE(enabled(window, "newVariableCommand"));
}

TEST_F(MainWindowTest, SheetsFollowTheModelAndClearItWhenClosed) {
    auto model = start();
    ASSERT_TRUE(saveVariable(*model));
    gui::MainWindow window(*model);
    part(window, "newVariableCommand")->trigger();
    ASSERT_TRUE(model->editor());
    auto* editor = window.findChild<gui::VariableEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // Window modal means that the sheet blocks its parent window but not the application's other
    // windows.
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    // Closing from the dialog's side must clear the request in the model. Otherwise the model
    // would still hold an editor that is not on screen.
    editor->reject();
    EXPECT_FALSE(model->editor());

    part(window, "runWithEnvironmentCommand")->trigger();
    ASSERT_TRUE(model->showingLaunch());
    auto* launch = window.findChild<gui::LaunchEditor*>();
    ASSERT_NE(launch, nullptr);
    EXPECT_TRUE(launch->isVisible());
    // The model closing the sheet (as a started launch does) closes and discards the dialog.
    const QPointer<gui::LaunchEditor> closed = launch;
    model->setShowingLaunch(false);
    EXPECT_FALSE(launch->isVisible());
    // deleteLater() takes effect when the DeferredDelete event is delivered, and no event loop
    // runs here, so the event is sent by hand. The QPointer then becomes null by itself, while the
    // raw pointer would dangle.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed);

    part(window, "runAction")->trigger();
    // The first launch dialog has been deleted by now, so this can only find the new one.
    auto* reopened = window.findChild<gui::LaunchEditor*>();
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->isVisible());
    reopened->reject();
    EXPECT_FALSE(model->showingLaunch());
    // Asked again at once, before the closed dialog is gone, a new one opens.
    part(window, "runAction")->trigger();
    // The rejected dialog may still be a child waiting for deletion, so findChild could return the
    // wrong one. Counting the visible ones shows that exactly one sheet is open.
    const auto sheets = window.findChildren<gui::LaunchEditor*>();
    EXPECT_EQ(std::count_if(sheets.begin(), sheets.end(),
                            [](const gui::LaunchEditor* sheet) { return sheet->isVisible(); }),
              1);
}

TEST_F(MainWindowTest, AlertWaitsForTheSheetAndClosingItClearsTheError) {
    auto model = start();
    gui::MainWindow window(*model);
    model->setEditor(EditorRequest{});
    auto* editor = window.findChild<gui::VariableEditor*>();
    ASSERT_NE(editor, nullptr);

    // The relative path is refused within the call, so the error can be checked without waiting.
    model->launch("relative/tool", temp.path(), {}, "Atlas", EnvironmentScope::development);
    ASSERT_EQ(model->error(), kNotAbsolute);
    // The error is already in the model, but the open editor holds the alert back until it is
    // closed.
    EXPECT_EQ(alert(window), nullptr);

    editor->reject();
    QMessageBox* box = alert(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Unable to complete operation");
    EXPECT_EQ(box->informativeText(), kNotAbsolute);
    EXPECT_TRUE(showsPlainText(*box));
    // OK must clear the error in the model as well as close the box.
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(model->error());
    EXPECT_EQ(alert(window), nullptr);

    // Without a sheet the alert comes at once, and goes when the model clears the error.
    model->launch("relative/tool", temp.path(), {}, "Atlas", EnvironmentScope::development);
    ASSERT_NE(alert(window), nullptr);
    model->clearError();
    EXPECT_EQ(alert(window), nullptr);
}

// A failure of the system shows our sentence, with the system's words for the cause as the
// alert's details: here a keyring store with no session bus to reach.
TEST_F(MainWindowTest, TheAlertShowsTheSystemsReasonAsItsDetails) {
    const char* savedBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer from getenv. After this, savedBus is used
    // only to tell whether the variable was set.
    const std::string bus = savedBus ? savedBus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp / "no-bus")).c_str(), 1);
    AppEnvironment env = environment();
    env.vault = std::make_unique<KeyringVault>("local.korvanta.test.window");
    auto model = start(std::move(env));
    gui::MainWindow window(*model);
    // Drops any error left over from starting, so the one checked below comes from the save.
    model->clearError();
    saveVariable(*model);
    // Restored before the first ASSERT, which would return early and leave the changed address to
    // later tests. A variable that was unset is removed again instead of being set to an empty
    // string.
    savedBus ? ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1)
             : ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(model->error());
    ASSERT_FALSE(model->errorReason().empty());
    QMessageBox* box = alert(window);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText().toStdString(), *model->error());
    EXPECT_EQ(box->detailedText().toStdString(), model->errorReason());
    // The message and the system's reason stay apart: the reason appears in the details and is not
    // repeated in the sentence.
    EXPECT_FALSE(box->informativeText().contains(box->detailedText()));
}

TEST_F(MainWindowTest, ControlFFocusesAndSelectsTheSearchButShiftControlFDoesNot) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    auto* search = part<gui::SearchField>(window, "searchField");
    auto* sidebar = part<QListWidget>(window, "sidebar");
    // Gives the field some text, so that the selection can be checked and not just the focus.
    model->setSearch("STRIPE");
    sidebar->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), sidebar);

    // Shift or Alt in addition makes it a different key combination, so the focus must stay on the
    // sidebar.
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), sidebar);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), sidebar);

    // Sent to the sidebar, which has the focus: the shortcut must work from another widget of the
    // window. The whole text ends up selected, so typing would replace it.
    QTest::keyClick(sidebar, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_EQ(search->selectedText(), "STRIPE");
    EXPECT_EQ(search->text(), "STRIPE");
}

TEST_F(MainWindowTest, ControlFInAnotherWindowBringsBackTheMainWindowsSearch) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    auto* search = part<gui::SearchField>(window, "searchField");
    model->setSearch("LOG");
    part<QListWidget>(window, "sidebar")->setFocus();
    part(window, "settingsCommand")->trigger();
    auto* settings = window.findChild<gui::SettingsWindow*>();
    ASSERT_NE(settings, nullptr);
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));

    QTest::keyClick(settings, Qt::Key_F, Qt::ControlModifier);
    // QApplication::focusWidget() refers to the active window, so the focus is checked only after
    // the main window has become active again.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_EQ(search->selectedText(), "LOG");
}

TEST_F(MainWindowTest, ControlFIsLeftToAnOpenEditor) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    auto* search = part<gui::SearchField>(window, "searchField");
    // The two sheets are opened through the model, and the same checks run with each of them.
    const std::vector<std::function<void()>> openers{
        [&] { model->setEditor(EditorRequest{}); },
        [&] { model->setShowingLaunch(true); },
    };
    for (const auto& openSheet : openers) {
        model->setSearch("STRIPE");
        part<QListWidget>(window, "sidebar")->setFocus();
        // Starts without a selection, so that selected text afterwards could only come from the
        // shortcut.
        search->deselect();
        openSheet();
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        // Asks the main window for its own focus widget. The application's focus may be in the
        // sheet, which would hide a change made behind it.
        EXPECT_NE(window.focusWidget(), search);
        EXPECT_TRUE(search->selectedText().isEmpty());
        // Clears both requests, whichever sheet was opened, so that the next round starts without
        // one.
        model->setEditor(std::nullopt);
        model->setShowingLaunch(false);
    }
}

TEST_F(MainWindowTest, SearchFieldAndModelFollowEachOther) {
    auto model = start(true);
    gui::MainWindow window(*model);
    auto* search = part<gui::SearchField>(window, "searchField");
    EXPECT_EQ(search->placeholderText(), "Search");
    EXPECT_EQ(search->accessibleName(), "Search");
    EXPECT_EQ(search->toolTip(), "Search (Ctrl+F)");
    EXPECT_EQ(search->width(), 220);

    QTest::keyClick(search, Qt::Key_T);
    // The model follows after a single key, without Return being pressed.
    EXPECT_EQ(model->search(), "t");
    QTest::keyClicks(search, "ok");
    EXPECT_EQ(model->search(), "tok");

    model->setSearch("DATABASE");
    EXPECT_EQ(search->text(), "DATABASE");
    // Showing an observation resets the search in the model, and the field must follow.
    model->show(model->report().observations.front());
    EXPECT_TRUE(search->text().isEmpty());
}

TEST_F(MainWindowTest, SwitchingPagesClearsTheSearchAndHidesARevealedValue) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    ASSERT_NO_FATAL_FAILURE(revealFirstConfiguration(*model));
    model->setSearch("API");

    auto* sidebar = part<QListWidget>(window, "sidebar");
    // An item view receives its mouse events on the viewport, and visualItemRect() is in the
    // viewport's coordinates. Item 1 is the Vault row.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                      sidebar->visualItemRect(sidebar->item(1)).center());
    EXPECT_EQ(model->page(), Page::vault);
    EXPECT_EQ(window.windowTitle(), "Vault");
    EXPECT_TRUE(model->search().empty());
    EXPECT_FALSE(model->revealed());
    EXPECT_TRUE(part<gui::SearchField>(window, "searchField")->text().isEmpty());
}

TEST_F(MainWindowTest, LeavingTheApplicationHidesARevealedValue) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    ASSERT_NO_FATAL_FAILURE(revealFirstConfiguration(*model));

    // The offscreen platform has no other application to switch to; the application object
    // announces the change as the platform would.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(model->revealed());
}

TEST_F(MainWindowTest, TheVariablesPageStartsAfreshWhenShownAgain) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    auto* page = window.findChild<gui::VariablesPage*>();
    ASSERT_NE(page, nullptr);
    gui::InventoryModel& inventory = page->inventory();
    QHeaderView* header = part<QTableView>(window, "inventoryTable")->horizontalHeader();
    // Moves filter and sorting away from their defaults and proves it; without that, the reset
    // checks below could pass with nothing to reset. Two toggles are needed to reach descending
    // order.
    const auto narrowAndSort = [&] {
        QTest::mouseClick(part<QPushButton>(window, "filterNeedsReview"), Qt::LeftButton);
        inventory.toggleSort(gui::InventoryModel::location);
        inventory.toggleSort(gui::InventoryModel::location);
        ASSERT_EQ(inventory.filter(), gui::InventoryFilter::needsReview);
        ASSERT_EQ(inventory.sortOrder().keys().front(),
                  (gui::InventorySortKey{gui::InventoryModel::location, Qt::DescendingOrder}));
    };

    ASSERT_NO_FATAL_FAILURE(narrowAndSort());
    // Without a page the window shows the same page, which keeps its state.
    model->setPage(std::nullopt);
    EXPECT_EQ(inventory.filter(), gui::InventoryFilter::needsReview);

    for (const Page other : {Page::vault, Page::activity, Page::sources}) {
        SCOPED_TRACE(pages::title(other));
        // In the first round the table is still sorted by location, descending, from the call
        // above; two more toggles lead back to the same order.
        ASSERT_NO_FATAL_FAILURE(narrowAndSort());
        model->setPage(other);
        model->setPage(Page::discovery);
        EXPECT_EQ(inventory.filter(), gui::InventoryFilter::all);
        EXPECT_TRUE(part<QPushButton>(window, "filterAll")->isChecked());
        // Compares the complete list of keys, so a location key left behind in second place would
        // also fail.
        EXPECT_EQ(
            inventory.sortOrder().keys(),
            (std::vector<gui::InventorySortKey>{{gui::InventoryModel::name, Qt::AscendingOrder}}));
        EXPECT_EQ(header->sortIndicatorSection(), gui::InventoryModel::name);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }
}

TEST_F(MainWindowTest, ColumnsKeepTheirOwnWidthLimits) {
    // Marks a column that has no upper limit.
    constexpr int kNone = -1;
    struct Case {
        Page page;
        const char* table;
        int column;
        int minimum;
        int maximum;
    };
    const std::vector<Case> cases{
        {Page::discovery, "inventoryTable", gui::InventoryModel::name, 100, kNone},
        {Page::discovery, "inventoryTable", gui::InventoryModel::value, 60, kNone},
        {Page::discovery, "inventoryTable", gui::InventoryModel::review, 90, kNone},
        {Page::vault, "vaultTable", gui::VaultTableModel::environmentColumn, 90, kNone},
        {Page::activity, "activityTable", gui::ActivityTableModel::timeColumn, 145, 190},
        {Page::activity, "activityTable", gui::ActivityTableModel::actionColumn, 130, 180},
    };
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.table) + " column " + std::to_string(test.column));
        model->setPage(test.page);
        QHeaderView* header = part<QTableView>(window, test.table)->horizontalHeader();
        // Asks for less than the minimum: for the name column 100 - 30 = 70, which must end up as
        // 100.
        header->resizeSection(test.column, test.minimum - 30);
        EXPECT_EQ(header->sectionSize(test.column), test.minimum);
        // With a maximum of 190 the test asks for 220 and expects 190. Without one it asks for the
        // minimum plus 150, such as 250 for a minimum of 100, and expects to get it.
        const int wide = test.maximum == kNone ? test.minimum + 150 : test.maximum + 30;
        header->resizeSection(test.column, wide);
        EXPECT_EQ(header->sectionSize(test.column), test.maximum == kNone ? wide : test.maximum);
    }
}

// The column that takes the room the others leave stops at its minimum, and the table then
// scrolls sideways; room given back goes to it again.
TEST_F(MainWindowTest, AFillingColumnStopsAtItsMinimum) {
    struct Case {
        Page page;
        const char* table;
        int filling;
        int minimum;
        int neighbour;
    };
    const std::vector<Case> cases{
        {Page::discovery, "inventoryTable", gui::InventoryModel::location, 80,
         gui::InventoryModel::name},
        {Page::vault, "vaultTable", gui::VaultTableModel::variableColumn, 80,
         gui::VaultTableModel::projectColumn},
    };
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.table);
        model->setPage(test.page);
        QHeaderView* header = part<QTableView>(window, test.table)->horizontalHeader();
        const int roomy = header->sectionSize(test.filling);
        EXPECT_GT(roomy, test.minimum);
        // The columns together are exactly as wide as the visible area, so there is nothing to
        // scroll.
        EXPECT_EQ(header->length(), header->viewport()->width());

        const int neighbour = header->sectionSize(test.neighbour);
        // The neighbour grows by the whole width of the filling column, which would leave that one
        // 0. It stops at 80 instead, so the header becomes wider than the viewport.
        header->resizeSection(test.neighbour, neighbour + roomy);
        EXPECT_EQ(header->sectionSize(test.filling), test.minimum);
        EXPECT_GT(header->length(), header->viewport()->width());
        header->resizeSection(test.neighbour, neighbour);
        EXPECT_EQ(header->sectionSize(test.filling), roomy);
    }
}

// "ÄRGER" needs only case folding; "ILIK" finds "ılık" only by the Turkish rules, in which the
// capital of the dotless "ı" is "I".
TEST_F(MainWindowTest, SearchIgnoresCaseByTheRulesOfTheUsersLocaleOnEveryPage) {
    // Declared first, so the Turkish rules apply before the models are built and the old default
    // returns after they are gone.
    const DefaultLocale turkish(QLocale(QLocale::Turkish, QLocale::Turkey));
    // The same text serves as folder name, project name and audit subject, so one search can be
    // tried on all three models.
    const std::string place = "Ärger-ılık";
    const std::string folder = temp.mkdir(place);
    temp.write(place + "/.env", "TOKEN=1\n");
    auto model = start();
    panel.answer = std::vector<std::string>{folder};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_TRUE(model->save(EditorRequest{}, "TOKEN", place, EnvironmentScope::development,
                            VariableKind::secret, "value"));
    model->record(AuditAction::sourceRead, place, "");
    gui::InventoryModel inventory(*model);
    gui::VaultTableModel records(*model);
    gui::ActivityTableModel activity(*model);

    // The scan and the save may add events of their own, so no fixed number of rows is expected.
    // Each row shown must be about this place, and an empty list counts as a failure, since the
    // loop alone would accept it.
    const auto activityFinds = [&] {
        for (int row = 0; row < activity.rowCount(); ++row) {
            if (activity.event(row).subject.find(place) == std::string::npos) {
                return false;
            }
        }
        return activity.rowCount() > 0;
    };
    for (const std::string search : {"ÄRGER", "ILIK", "ärger-ILIK"}) {
        SCOPED_TRACE(search);
        model->setSearch(search);
        EXPECT_EQ(inventory.rowCount(), 1);
        EXPECT_EQ(records.rowCount(), 1);
        EXPECT_TRUE(activityFinds());
    }
    // By the Turkish rules this becomes "ılıke", which occurs nowhere. It shows that the earlier
    // matches did not come from a filter that lets everything through.
    model->setSearch("ILIKE");
    EXPECT_EQ(inventory.rowCount(), 0);
    EXPECT_EQ(records.rowCount(), 0);
    EXPECT_EQ(activity.rowCount(), 0);
}

// Only Scan has a tooltip; the other page buttons would repeat their titles.
TEST_F(MainWindowTest, OnlyTheScanButtonShowsATooltip) {
    auto model = start();
    // The variable and the source are needed to enable Run and Scan; the loop requires every
    // button to be enabled.
    ASSERT_TRUE(saveVariable(*model));
    panel.answer = std::vector<std::string>{temp.mkdir("source")};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    gui::MainWindow window(*model);
    showActive(window);
    auto* toolbar = part<QToolBar>(window, "toolbar");
    struct Case {
        Page page;
        const char* action;
        QString tooltip;
    };
    const std::vector<Case> cases{
        {Page::discovery, "scanAction", "Scan sources (Ctrl+R)"},
        {Page::discovery, "addSourceAction", {}},
        {Page::vault, "runAction", {}},
        {Page::vault, "newVariableAction", {}},
        {Page::activity, "exportAction", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.action);
        model->setPage(test.page);
        QWidget* button = toolbar->widgetForAction(part(window, test.action));
        ASSERT_NE(button, nullptr);
        // The toolbar shows a button of the page at its next layout.
        ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
        ASSERT_TRUE(button->isEnabled());
        QToolTip::hideText();
        // Hiding a tooltip can take a moment, and one still showing from the previous button would
        // be taken for this button's.
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        const QPoint centre = button->rect().center();
        // Sends the event that resting the pointer on the button would cause, which avoids the
        // hover delay. It needs the position both in the button's and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
        QApplication::sendEvent(button, &help);
        // A hidden tooltip counts as empty text, which equals the {} in the cases.
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), test.tooltip);
    }
    // Keeps the last tooltip from staying on screen into the next test.
    QToolTip::hideText();
}

TEST_F(MainWindowTest, ControlFIsLeftToAnOpenDialog) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showActive(window);
    auto* search = part<gui::SearchField>(window, "searchField");
    // Lives outside the cases because one function creates the dialog and another closes it.
    // Declared after the window, it is destroyed before it.
    std::unique_ptr<QFileDialog> chooser;
    struct Case {
        const char* dialog;
        std::function<void()> open;
        std::function<void()> close;
    };
    const std::vector<Case> cases{
        {"alert",
         [&] {
             model->launch("relative/tool", temp.path(), {}, "Atlas",
                           EnvironmentScope::development);
         },
         [&] {
             model->clearError();
         }},
        {"file chooser",
         [&] {
             chooser = gui::exportDialog(&window, "activity.json", "");
             // open() shows the dialog and returns at once; exec() would block the test until the
             // dialog was closed.
             chooser->open();
         },
         [&] {
             chooser->reject();
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dialog);
        model->setSearch("STRIPE");
        part<QListWidget>(window, "sidebar")->setFocus();
        search->deselect();
        test.open();
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // The key goes to the dialog, where a user's key press would arrive. The main window's
        // search must not react, and the dialog must still be open afterwards.
        QTest::keyClick(dialog, Qt::Key_F, Qt::ControlModifier);
        EXPECT_NE(window.focusWidget(), search);
        EXPECT_TRUE(search->selectedText().isEmpty());
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        test.close();
    }
}

} // namespace
} // namespace korvanta::testing
