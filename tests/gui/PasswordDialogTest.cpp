#include "gui/PasswordDialog.h"

#include "gui/QuitOnSignal.h"
#include "model/ModelFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace korvanta::testing {
namespace {

// The authenticator's side: work on a thread of its own, as PAM runs. Declared after the
// variables the work writes to, so that a test ending early still releases and joins it first.
class Worker {
public:
    Worker(gui::DialogConversation& conversation, std::function<void()> work)
        : conversation_(conversation), thread_([this, work = std::move(work)] {
              work();
              finished_ = true;
          }) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (thread_.joinable()) {
            conversation_.close();
            thread_.join();
        }
    }

    bool finished() const { return finished_; }
    // Runs the event loop until the work is done.
    void join() {
        ASSERT_TRUE(waitUntil([&] { return finished_.load(); }));
        thread_.join();
    }

private:
    gui::DialogConversation& conversation_;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

// The test plays the person at the dialog on the GUI thread.
class PasswordDialogTest : public ModelTest {
protected:
    static gui::PasswordDialog* shownDialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<gui::PasswordDialog*>(widget);
                dialog && dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }
    // Waits until a dialog shows a prompt, or until one shows anything when `prompt` is false.
    static gui::PasswordDialog* waitForDialog(bool prompt = true) {
        gui::PasswordDialog* dialog = nullptr;
        const bool shown = waitUntil([&] {
            dialog = shownDialog();
            return dialog && (!prompt || dialog->findChild<QLineEdit*>("answer")->isVisible());
        });
        return shown ? dialog : nullptr;
    }
    static QStringList labels(QWidget& dialog, const char* name) {
        QStringList texts;
        for (QLabel* label : dialog.findChildren<QLabel*>(name)) {
            texts.append(label->text());
        }
        return texts;
    }
    static void press(QWidget& dialog, const char* button) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
    }

    // A model that asks through the dialogs and holds the configuration value LOG_LEVEL. The
    // prompt a failing check leaves open is cancelled before the model goes, so that its worker
    // can end: members go in reverse order.
    struct DialogModel {
        struct CloseAtEnd {
            gui::DialogConversation& dialogs;
            ~CloseAtEnd() { dialogs.close(); }
        };
        std::unique_ptr<AppModel> model;
        CloseAtEnd closeAtEnd;
    };
    DialogModel startWithLogLevel() {
        AppEnvironment env = environment();
        env.conversation = &dialogs;
        std::unique_ptr<AppModel> model = start(std::move(env));
        EXPECT_TRUE(model->save(EditorRequest{}, "LOG_LEVEL", "Atlas",
                                EnvironmentScope::development, VariableKind::config, "debug"));
        // Made in place in the caller (no copy whose end would close the dialogs early).
        return DialogModel{std::move(model), {dialogs}};
    }

    gui::DialogConversation dialogs;
};

TEST_F(PasswordDialogTest, APromptShowsReasonAndMessagesAndHandsBackWhatWasTyped) {
    std::optional<Secret> answer;
    Worker worker(dialogs, [&] {
        dialogs.begin("Launch a process with this project's environment variables.");
        dialogs.showInfo("Touch the security key.");
        dialogs.showError("One attempt left.");
        answer = dialogs.promptHidden("Password: ");
    });
    gui::PasswordDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog, "reason"),
              QStringList{"Launch a process with this project's environment variables."});
    EXPECT_EQ(labels(*dialog, "info"), QStringList{"Touch the security key."});
    EXPECT_EQ(labels(*dialog, "error"), QStringList{"One attempt left."});
    EXPECT_EQ(labels(*dialog, "prompt"), QStringList{"Password:"});
    QLineEdit* field = dialog->findChild<QLineEdit*>("answer");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(worker.finished());

    EXPECT_EQ(dialog->focusWidget(), field);

    QTest::keyClicks(field, "correct horse");
    const QPointer<QLineEdit> typedInto = field;
    press(*dialog, "ok");
    ASSERT_TRUE(typedInto);
    typedInto->setEchoMode(QLineEdit::Normal);
    typedInto->undo();
    EXPECT_TRUE(typedInto->text().isEmpty());
    worker.join();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->view() == "correct horse");
    // The dialog waits for the outcome with nothing to type into, then goes away.
    EXPECT_EQ(shownDialog(), dialog);
    EXPECT_FALSE(typedInto->isEnabled());
    EXPECT_FALSE(dialogs.end(auth::Conversation::Ending::succeeded, {}));
    EXPECT_EQ(shownDialog(), nullptr);
}

// The account and what the authentication is for stand on a line of their own; after a failure
// a hint of what to try next follows, while the reason and PAM's own texts stay as they are.
TEST_F(PasswordDialogTest, TheDialogNamesTheAccountAndPurposeAndHintsAfterAFailure) {
    const QString account = gui::accountName();
    ASSERT_FALSE(account.isEmpty());
    gui::announceAuthentication("launching Atlas / Development");
    Worker worker(dialogs, [&] {
        dialogs.begin("Launch a process with this project's environment variables.");
        static_cast<void>(dialogs.promptHidden("Password: "));
        dialogs.showError("Authentication failure");
        static_cast<void>(dialogs.promptHidden("Password: "));
    });
    gui::PasswordDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog, "reason"),
              QStringList{"Launch a process with this project's environment variables."});
    EXPECT_EQ(labels(*dialog, "account"),
              QStringList{"Account: " + account + " \u00b7 for launching Atlas / Development"});
    EXPECT_TRUE(labels(*dialog, "hint").isEmpty());
    QTest::keyClicks(dialog->findChild<QLineEdit*>("answer"), "typed");
    press(*dialog, "ok");

    ASSERT_TRUE(waitUntil([&] {
        dialog = shownDialog();
        return dialog && !labels(*dialog, "error").isEmpty();
    }));
    EXPECT_EQ(labels(*dialog, "error"), QStringList{"Authentication failure"});
    const QStringList hint = labels(*dialog, "hint");
    ASSERT_EQ(hint.size(), 1);
    EXPECT_TRUE(hint.front().contains(account));
    // The purpose was for that one authentication: the next one does not repeat it.
    press(*dialog, "cancel");
    worker.join();
    Worker next(dialogs, [&] {
        dialogs.begin("View a configuration value in Korvanta.");
        static_cast<void>(dialogs.promptHidden("Password: "));
    });
    dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog, "account"), QStringList{"Account: " + account});
    press(*dialog, "cancel");
    next.join();
}

TEST_F(PasswordDialogTest, CancellingAnswersNothingAndEndsTheAuthenticationsPrompts) {
    struct Case {
        const char* label;
        bool escape;
    };
    for (const Case& test : {Case{"Cancel button", false}, Case{"Escape key", true}}) {
        SCOPED_TRACE(test.label);
        std::optional<std::string> first = "unset";
        std::optional<std::string> second = "unset";
        Worker worker(dialogs, [&] {
            dialogs.begin("View a configuration value in Korvanta.");
            first = dialogs.promptVisible("Login: ");
            second = dialogs.promptVisible("Login: ");
        });
        gui::PasswordDialog* dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        QLineEdit* field = dialog->findChild<QLineEdit*>("answer");
        EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
        QTest::keyClicks(field, "typed");
        if (test.escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            press(*dialog, "cancel");
        }
        // The second prompt is refused without showing a dialog again.
        worker.join();
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
        EXPECT_EQ(shownDialog(), nullptr);
    }

    // The next authentication asks again.
    std::optional<std::string> answer;
    Worker worker(dialogs, [&] {
        dialogs.begin("View a configuration value in Korvanta.");
        answer = dialogs.promptVisible("Login: ");
    });
    gui::PasswordDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QLineEdit*>("answer"), "someone");
    QTest::keyClick(dialog, Qt::Key_Return);
    worker.join();
    EXPECT_EQ(answer, "someone");
}

TEST_F(PasswordDialogTest, AMessageAfterTheLastPromptStaysOnScreenWithoutHoldingTheWorker) {
    Worker worker(dialogs, [&] {
        dialogs.begin("View a configuration value in Korvanta.");
        dialogs.showError("The account is locked.");
    });
    worker.join();
    gui::PasswordDialog* dialog = waitForDialog(false);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog, "error"), QStringList{"The account is locked."});
    EXPECT_FALSE(dialog->findChild<QLineEdit*>("answer")->isVisible());
    press(*dialog, "ok");
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(PasswordDialogTest, ClosingReleasesAWaitingWorkerAndRefusesLaterPrompts) {
    // Asking on the GUI thread itself would wait forever; it is refused at once.
    EXPECT_FALSE(dialogs.promptHidden("Password: "));

    std::optional<Secret> shown = Secret::copyOf("unset");
    Worker worker(dialogs, [&] { shown = dialogs.promptHidden("Password: "); });
    ASSERT_NE(waitForDialog(), nullptr);
    dialogs.close();
    worker.join();
    EXPECT_FALSE(shown);
    EXPECT_EQ(shownDialog(), nullptr);

    // The application has quit: nothing is shown any more, and nobody waits.
    std::optional<Secret> later = Secret::copyOf("unset");
    Worker next(dialogs, [&] {
        dialogs.begin("View a configuration value in Korvanta.");
        later = dialogs.promptHidden("Password: ");
    });
    next.join();
    EXPECT_FALSE(later);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(PasswordDialogTest, ClosingReleasesAPromptThatHasNotReachedTheScreen) {
    std::optional<Secret> answer = Secret::copyOf("unset");
    // No event is processed before the worker is done: whether close() comes before the prompt
    // is handed over or after, the worker is released without the dialog ever appearing.
    std::thread asking([&] { answer = dialogs.promptHidden("Password: "); });
    dialogs.close();
    asking.join();
    EXPECT_FALSE(answer);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownDialog(), nullptr);
}

TEST_F(PasswordDialogTest, TheModelsAuthenticationAsksThroughTheDialog) {
    DialogModel started = startWithLogLevel();
    ASSERT_FALSE(HasFailure());
    AppModel* model = started.model.get();
    model->reveal(model->variables().at(0));
    gui::PasswordDialog* dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(labels(*dialog, "reason"), QStringList{"View a configuration value in Korvanta."});
    QTest::keyClicks(dialog->findChild<QLineEdit*>("answer"),
                     QString::fromStdString(std::string(ScriptedConversation::kPassword)));
    press(*dialog, "ok");
    ASSERT_TRUE(waitUntil([&] { return model->revealed().has_value(); }));
    EXPECT_TRUE(model->revealed()->value.view() == "debug");
    EXPECT_FALSE(model->error());
}

// Every label shows all of its text: a wrapped one is as tall as its lines need at its width,
// any other as wide as its text. Names the ones that are cut.
QStringList clippedLabels(QWidget& dialog) {
    QStringList clipped;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        const bool cut = label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                           : label->width() < label->sizeHint().width();
        if (cut) {
            clipped.append(label->objectName() + ": " + label->text());
        }
    }
    return clipped;
}

TEST_F(PasswordDialogTest, TheDialogShowsAllOfItsTextAtEveryFontSize) {
    const QFont original = QApplication::font();
    struct Restore {
        QFont font;
        ~Restore() { QApplication::setFont(font); }
    } restore{original};
    for (int points = 9; points <= 14; ++points) {
        SCOPED_TRACE(points);
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        gui::PasswordDialog dialog("Launch a process with this project's environment variables.",
                                   "launching Atlas / Development");
        dialog.addMessage("Touch the security key, or type the password of the account.",
                          gui::PasswordDialog::Tone::info);
        dialog.ask("Password: ", gui::PasswordDialog::Echo::hidden, [](std::optional<Secret>) {});
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(clippedLabels(dialog), QStringList{});
        dialog.refuse("Authentication failure");
        QCoreApplication::processEvents();
        EXPECT_EQ(clippedLabels(dialog), QStringList{});
        // Only the close button: the dialog is neither minimised nor maximised.
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
    }
}

// A wrong password leaves the same dialog on screen with the stack's message under an empty,
// focused field; the next answer is another try. Revealing and launching read the same, and
// every refused or cancelled try is in the activity log without a word of what was typed.
TEST_F(PasswordDialogTest, AWrongPasswordIsRetriedInPlaceAndEscapeCancelsQuietly) {
    DialogModel started = startWithLogLevel();
    ASSERT_FALSE(HasFailure());
    AppModel* model = started.model.get();
    const VariableMetadata config = model->variables().at(0);
    model->setShowingLaunch(true);
    struct Flow {
        const char* label;
        std::function<void()> begin;
        std::function<bool()> succeeded;
        std::string subject;
    };
    const std::vector<Flow> flows{
        {"reveal", [&] { model->reveal(config); }, [&] { return model->revealed().has_value(); },
         "LOG_LEVEL"},
        {"launch",
         [&] {
             model->launch("/bin/true", temp.path(), {}, "Atlas", EnvironmentScope::development);
         },
         [&] { return model->launchStatus().has_value(); }, "/bin/true"},
    };
    QStringList firstTexts;
    for (const Flow& flow : flows) {
        SCOPED_TRACE(flow.label);
        const std::size_t before = model->events().size();
        flow.begin();
        gui::PasswordDialog* dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        QLineEdit* field = dialog->findChild<QLineEdit*>("answer");
        EXPECT_EQ(dialog->focusWidget(), field);
        QTest::keyClicks(field, "wrong horse");
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(
            waitUntil([&] { return field->isEnabled() && !labels(*dialog, "refusal").isEmpty(); }));
        EXPECT_EQ(shownDialog(), dialog);
        EXPECT_EQ(labels(*dialog, "refusal"), QStringList{"Authentication failure"});
        EXPECT_TRUE(dialog->findChild<QLabel*>("refusal")->isVisible());
        EXPECT_EQ(labels(*dialog, "hint").size(), 1);
        EXPECT_TRUE(field->text().isEmpty());
        EXPECT_EQ(dialog->focusWidget(), field);
        EXPECT_FALSE(model->error());
        ASSERT_EQ(model->events().size(), before + 1);
        EXPECT_EQ(model->events().back().action, AuditAction::authenticationFailed);
        EXPECT_EQ(model->events().back().subject, flow.subject);
        EXPECT_EQ(model->events().back().detail, "Authentication failure");
        // Both flows say the same apart from what they are for.
        QStringList texts =
            labels(*dialog, "refusal") + labels(*dialog, "hint") + labels(*dialog, "prompt");
        if (firstTexts.isEmpty()) {
            firstTexts = texts;
        }
        EXPECT_EQ(texts, firstTexts);

        // Typing again hides the old message; the right password goes through.
        QTest::keyClicks(field,
                         QString::fromStdString(std::string(ScriptedConversation::kPassword)));
        EXPECT_FALSE(dialog->findChild<QLabel*>("refusal")->isVisible());
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil(flow.succeeded));
        ASSERT_TRUE(waitUntil([&] { return shownDialog() == nullptr; }));
        EXPECT_FALSE(model->error());

        // Escape ends the next authentication without an error box.
        const std::size_t beforeCancel = model->events().size();
        waitUntil([&] { return !model->processRunning(); });
        model->hideValues();
        flow.begin();
        dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog->findChild<QLineEdit*>("answer"), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !model->authenticating(); }));
        EXPECT_EQ(shownDialog(), nullptr);
        EXPECT_FALSE(model->error());
        ASSERT_GT(model->events().size(), beforeCancel);
        EXPECT_EQ(model->events().back().action, AuditAction::authenticationCancelled);
        EXPECT_EQ(model->events().back().subject, flow.subject);
        std::ifstream log(logFolder() + "/audit.jsonl", std::ios::binary);
        const std::string logged{std::istreambuf_iterator<char>(log), {}};
        EXPECT_NE(logged.find("Authentication failed"), std::string::npos);
        EXPECT_EQ(logged.find("wrong horse"), std::string::npos);
    }
}

// A termination signal while the dialog is open ends the application, not just the dialog.
TEST_F(PasswordDialogTest, ATerminationSignalEndsTheWindowWhileTheDialogIsOpen) {
    QWidget window;
    window.show();
    std::optional<Secret> answer = Secret::copyOf("unset");
    Worker worker(dialogs, [&] {
        dialogs.begin("View a configuration value in Korvanta.");
        answer = dialogs.promptHidden("Password: ");
    });
    dialogs.setWindow(&window);
    ASSERT_NE(waitForDialog(), nullptr);
    const gui::QuitOnSignal quitOnSignal;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    // Only reached when the signal did not end the loop.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    dialogs.close();
    worker.join();
    EXPECT_FALSE(answer);
}

} // namespace
} // namespace korvanta::testing
