/*
 * Takes the launch sheet from choosing a program, a folder and a project to starting the program,
 * with a model behind it and files in a temporary folder. A test stores variables, presents the
 * sheet, answers its file dialogs and reads the result back from widgets found by object name.
 * Much turns on the Run button, which needs a program, a folder and at least one variable in the
 * chosen project and scope. Run authenticates first and starts the process afterwards, so the
 * tests wait on the state of the sheet and the model instead of expecting an immediate result. The
 * model also keeps whether the sheet is showing, and closing the sheet has to reset that.
 */
#include "gui/LaunchEditor.h"

#include "PlainText.h"
#include "model/ModelFixture.h"

#include <QComboBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace korvanta::testing {
namespace {

class LaunchEditorTest : public ModelTest {
protected:
    // Presents the sheet as the window does: the model asks for it, then it is shown.
    std::unique_ptr<gui::LaunchEditor> present(AppModel& model) {
        model.setShowingLaunch(true);
        // The sheet goes on following the model after it is shown, so the model has to outlive the
        // returned pointer. Tests get this by declaring the model first.
        auto sheet = std::make_unique<gui::LaunchEditor>(model);
        sheet->show();
        return sheet;
    }

    template <typename Widget = QWidget>
    static Widget* get(QWidget& sheet, const char* name) {
        auto* widget = sheet.findChild<Widget*>(name);
        // This does not stop the test: a missing widget is reported by name and null is returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QString text(QWidget& sheet, const char* name) {
        return shownTextOf(get<QWidget>(sheet, name));
    }
    static bool canRun(QWidget& sheet) { return get<QPushButton>(sheet, "run")->isEnabled(); }

    // Presses a chooser button and answers its file dialog with `path`, or cancels it.
    static void choose(QWidget& sheet, const char* button, const std::optional<std::string>& path) {
        QTest::mouseClick(get<QPushButton>(sheet, button), Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        // Choosers closed earlier may still be children of the sheet under the same name, so the
        // visible one is the one just opened.
        for (QFileDialog* candidate : sheet.findChildren<QFileDialog*>("chooser")) {
            if (candidate->isVisible()) {
                dialog = candidate;
            }
        }
        ASSERT_NE(dialog, nullptr);
        // The string_view makes this compare characters; == on two const char pointers would
        // compare addresses. Any name other than "executable" is taken to be the folder button.
        EXPECT_EQ(dialog->windowTitle(), std::string_view(button) == "executable"
                                             ? "Choose executable"
                                             : "Choose working folder");
        if (path) {
            dialog->selectFile(QString::fromStdString(*path));
            // QFileDialog makes accept protected while QDialog has it public. The call is virtual,
            // so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        // A file dialog that turns down the selected path stays open, and that would otherwise
        // pass unnoticed.
        ASSERT_FALSE(dialog->isVisible());
    }

    // A small program in the test's folder; the chooser stays quick in a folder of few files.
    std::string tool() {
        // The script writes its arguments, one to a line, into its working folder and exits with
        // 3, so a test can check the arguments, the folder and the status. Mode 0700 makes it
        // executable.
        return temp.write("tool.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > arguments.txt\nexit 3\n",
                          0700);
    }

    static void store(AppModel& model, const std::string& name, const std::string& project) {
        // Variables are stored under development, the scope the sheet starts with, so they count
        // for delivery without touching the scope box.
        ASSERT_TRUE(model.save(EditorRequest{}, name, project, EnvironmentScope::development,
                               VariableKind::secret, "value"));
    }
};

TEST_F(LaunchEditorTest, RunNeedsAProgramAFolderAndVariablesOfTheChosenPlace) {
    auto model = start();
    auto sheet = present(*model);
    const std::string program = tool();
    choose(*sheet, "executable", program);
    choose(*sheet, "directory", temp.path());
    // The project list comes from the stored variables, so it is empty here. A program and a
    // folder alone do not enable Run.
    EXPECT_EQ(get<QComboBox>(*sheet, "project")->count(), 0);
    EXPECT_EQ(text(*sheet, "deliveryHeader"), "0 variables will be delivered");
    EXPECT_FALSE(canRun(*sheet));

    store(*model, "API_TOKEN", "Atlas");
    // The sheet is already open: it picks up the new variable and chooses its project without
    // being reopened.
    EXPECT_EQ(get<QComboBox>(*sheet, "project")->currentText(), "Atlas");
    EXPECT_EQ(text(*sheet, "deliveryHeader"), "1 variable will be delivered");
    EXPECT_EQ(text(*sheet, "delivered"), "API_TOKEN");
    EXPECT_EQ(get<QPushButton>(*sheet, "executable")->text(), "tool.sh");
    EXPECT_TRUE(get(*sheet, "executablePath")->isVisible());
    EXPECT_EQ(text(*sheet, "executablePath").toStdString(), program);
    EXPECT_TRUE(canRun(*sheet));

    store(*model, "DATABASE_URL", "Atlas");
    EXPECT_EQ(text(*sheet, "deliveryHeader"), "2 variables will be delivered");
    EXPECT_EQ(text(*sheet, "delivered"), "API_TOKEN, DATABASE_URL");

    // Nothing is stored under the second scope, so the count drops to 0. Going back enables Run
    // again, which shows that the program and folder were kept.
    get<QComboBox>(*sheet, "scope")->setCurrentIndex(1);
    EXPECT_EQ(text(*sheet, "deliveryHeader"), "0 variables will be delivered");
    EXPECT_FALSE(canRun(*sheet));
    get<QComboBox>(*sheet, "scope")->setCurrentIndex(0);
    EXPECT_TRUE(canRun(*sheet));

    // Cancelling the chooser forgets the earlier choice.
    choose(*sheet, "executable", std::nullopt);
    EXPECT_EQ(get<QPushButton>(*sheet, "executable")->text(), "Choose…");
    EXPECT_FALSE(get(*sheet, "executablePath")->isVisible());
    EXPECT_FALSE(canRun(*sheet));
}

TEST_F(LaunchEditorTest, AChosenProjectStaysChosenAfterItsLastVariableGoes) {
    auto model = start();
    store(*model, "API_TOKEN", "Atlas");
    store(*model, "LOG_LEVEL", "Studio");
    auto sheet = present(*model);
    choose(*sheet, "executable", tool());
    choose(*sheet, "directory", temp.path());
    auto* projects = get<QComboBox>(*sheet, "project");
    projects->setCurrentIndex(projects->findText("Studio"));
    // Run has to be possible beforehand, or its being disabled at the end would prove nothing
    // about the removal.
    ASSERT_TRUE(canRun(*sheet));

    const auto studio =
        std::find_if(model->variables().begin(), model->variables().end(),
                     [](const VariableMetadata& variable) { return variable.project == "Studio"; });
    ASSERT_NE(studio, model->variables().end());
    // A copy: removing refreshes the list the record came from.
    const VariableMetadata record = *studio;
    model->remove(record);
    ASSERT_EQ(model->variables().size(), 1u);
    EXPECT_EQ(projects->count(), 1);
    // Index -1 means no project is chosen. Falling back to Atlas, the one project left, would
    // deliver variables the user had not picked.
    EXPECT_EQ(projects->currentIndex(), -1);
    EXPECT_EQ(text(*sheet, "deliveryHeader"), "0 variables will be delivered");
    EXPECT_TRUE(text(*sheet, "delivered").isEmpty());
    EXPECT_FALSE(canRun(*sheet));
}

TEST_F(LaunchEditorTest, ChosenPathsAreShownAsTyped) {
    auto model = start();
    auto sheet = present(*model);
    // The path has kMarkup as a folder and an "&" in the file name, so both the path text and the
    // button title are tested.
    const std::string program = temp.write(kMarkup.toStdString() + "/a&b.sh", "#!/bin/sh\n", 0700);
    choose(*sheet, "executable", program);
    EXPECT_TRUE(showsAsTyped(get<gui::WrappingText>(*sheet, "executablePath"),
                             QString::fromStdString(program)));
    // The "&" of the file name marks no shortcut key on the button.
    const QString button = get<QPushButton>(*sheet, "executable")->text();
    EXPECT_TRUE(QKeySequence::mnemonic(button).isEmpty());
    // replace changes the string in place, so it works on a copy. It undoes the doubling that
    // keeps an "&" visible on a button: "a&&b.sh" becomes "a&b.sh".
    EXPECT_EQ(QString(button).replace("&&", "&"), "a&b.sh");
}

TEST_F(LaunchEditorTest, DemoModeAndAFailingActivityLogNeverRun) {
    ASSERT_EQ(::mkdir(logFolder().c_str(), 0755), 0);
    // mkdir reduces its mode by the umask, so 0755 could end up as 0700. chmod sets the exact
    // mode, and the model started on this folder then reports an audit failure.
    ASSERT_EQ(::chmod(logFolder().c_str(), 0755), 0);
    AppEnvironment env = environment();
    // The variable goes straight into the vault before the model starts, so the failing model has
    // a project and something to deliver.
    vault->save({Uuid::random(), "API_TOKEN", "Atlas", EnvironmentScope::development,
                 VariableKind::secret, *clock, *clock},
                "value");
    auto failing = start(std::move(env));
    ASSERT_TRUE(failing->auditFailure());
    auto demo = start(true);
    for (AppModel* model : {failing.get(), demo.get()}) {
        auto sheet = present(*model);
        choose(*sheet, "executable", tool());
        choose(*sheet, "directory", temp.path());
        EXPECT_EQ(get<QComboBox>(*sheet, "project")->currentText(), "Atlas");
        EXPECT_FALSE(text(*sheet, "delivered").isEmpty());
        // Program, folder, project and variables are all in place, so the disabled Run comes from
        // the demo mode or the failed log.
        EXPECT_FALSE(canRun(*sheet));
    }
}

TEST_F(LaunchEditorTest, RunAuthenticatesStartsTheProgramAndCloses) {
    auto model = start();
    store(*model, "API_TOKEN", "Atlas");
    // The program lies outside this folder, so finding arguments.txt in it proves that the chosen
    // folder was the working one.
    const std::string folder = temp.mkdir("work");
    auto sheet = present(*model);
    choose(*sheet, "executable", tool());
    choose(*sheet, "directory", folder);
    // A no-break space stays inside its argument; a line separator (Shift+Enter) ends one.
    get<QPlainTextEdit>(*sheet, "arguments")
        ->setPlainText(QStringLiteral("--name\n\n\nTwo words \nno\u00a0break\u2028here\n"));

    QTest::mouseClick(get<QPushButton>(*sheet, "run"), Qt::LeftButton);
    ASSERT_TRUE(model->authenticating());
    EXPECT_TRUE(get(*sheet, "waiting")->isVisible());
    EXPECT_FALSE(get(*sheet, "cancel")->isEnabled());
    EXPECT_FALSE(canRun(*sheet));
    // While authentication is pending, Escape must not close the sheet, just as Cancel is
    // disabled.
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());

    ASSERT_TRUE(waitUntil([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(model->showingLaunch());
    EXPECT_EQ(conversation.reason, "Launch a process with this project's environment variables.");
    // The output is read after the process has ended, so the file is complete by then.
    ASSERT_TRUE(waitUntil([&] { return !model->processRunning(); }));
    EXPECT_EQ(model->launchStatus(), "Process exited with status 3.");
    EXPECT_FALSE(model->error());
    std::ifstream written(folder + "/arguments.txt");
    std::stringstream arguments;
    // If the file is missing, nothing is copied and the comparison below fails against an empty
    // string.
    arguments << written.rdbuf();
    EXPECT_EQ(arguments.str(), "--name\nTwo words \nno\u00a0break\nhere\n");
}

// A Run button that cannot be used says why in its tooltip; the working folder shows its whole
// path, its middle left out when too long, and all of it in the tooltip.
TEST_F(LaunchEditorTest, ADisabledRunSaysWhyAndTheFolderShowsItsWholePath) {
    auto model = start();
    store(*model, "API_TOKEN", "Atlas");
    auto sheet = present(*model);
    auto* run = get<QPushButton>(*sheet, "run");
    EXPECT_FALSE(run->isEnabled());
    // The tooltip names one missing thing at a time: the program first, then the folder, and
    // nothing once Run is enabled.
    EXPECT_EQ(run->toolTip(), "Choose a program first.");
    choose(*sheet, "executable", tool());
    EXPECT_EQ(run->toolTip(), "Choose a working folder first.");
    std::string deep = "deep";
    // Eight levels of 26 characters after "deep" give 212 characters below the temporary folder,
    // too long for the button.
    for (int level = 0; level < 8; ++level) {
        deep += "/folder-with-a-long-name-" + std::to_string(level);
    }
    const std::string folder = temp.mkdir(deep);
    choose(*sheet, "directory", folder);
    EXPECT_TRUE(run->isEnabled());
    EXPECT_TRUE(run->toolTip().isEmpty());
    auto* button = get<QPushButton>(*sheet, "directory");
    const QString shown = button->text();
    // U+2026 is the single ellipsis character. With the start and the end of the path checked
    // below, it has to stand for a part left out between them.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(temp.path()).left(4)));
    EXPECT_TRUE(shown.endsWith("long-name-7")) << shown.toStdString();
    EXPECT_TRUE(button->toolTip().contains(QString::fromStdString(folder)));
}

TEST_F(LaunchEditorTest, AFailedAuthenticationStaysInTheSheet) {
    auto model = start();
    store(*model, "API_TOKEN", "Atlas");
    auto sheet = present(*model);
    choose(*sheet, "executable", tool());
    choose(*sheet, "directory", temp.path());
    // A refusal is said in the sheet; a cancel was the user's choice and says nothing.
    struct Case {
        // No value means the user cancels the authentication; in the field below it means no
        // message is expected.
        std::optional<std::string> typed;
        std::optional<QString> error;
    };
    for (const Case& test : {Case{std::string("wrong"), QString("Authentication failure")},
                             Case{std::nullopt, std::nullopt}}) {
        // Clears the message of the refused case, so that the cancelled case starts without one
        // and a visible error would be its own.
        model->clearError();
        conversation.answer = test.typed;
        // Return on the sheet has to act like pressing Run; the next line checks that
        // authentication began.
        QTest::keyClick(sheet.get(), Qt::Key_Return);
        ASSERT_TRUE(model->authenticating());
        ASSERT_TRUE(waitUntil([&] { return !model->authenticating(); }));
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(model->showingLaunch());
        EXPECT_EQ(get(*sheet, "error")->isVisible(), test.error.has_value());
        if (test.error) {
            EXPECT_EQ(text(*sheet, "error"), *test.error);
        }
        EXPECT_FALSE(model->processRunning());
        // Neither outcome uses up the choices made, so the user can try again at once.
        EXPECT_TRUE(canRun(*sheet));
    }

    // Cancel only dismisses, and tells the model the sheet is gone.
    QTest::mouseClick(get<QPushButton>(*sheet, "cancel"), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(model->showingLaunch());
}

} // namespace
} // namespace korvanta::testing
