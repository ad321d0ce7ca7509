/*
 * Drives the settings window through its widgets, as a user would, and checks both what it shows
 * and what the model holds afterwards. The fixture builds a model and a window on it, and finds
 * widgets by object name and tabs by title. Accepted settings start a cleanup in the model, and
 * Apply is disabled while that or a scan runs, so the tests wait for the end before they apply
 * again. A held scan keeps the model in the scanning state for as long as a test needs it.
 */
#include "gui/SettingsWindow.h"

#include "HeldScan.h"
#include "QtPrinting.h"
#include "gui/Appearance.h"
#include "gui/SourcesPage.h"
#include "model/ModelFixture.h"
#include "scanner/ScanOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

namespace korvanta::testing {
namespace {

using Patterns = std::vector<std::string>;

// Compared with the label letter by letter, so a change of the wording in the window has to be
// made here too.
const QString kRetentionRefused = "Enter a whole number of days from 1 to 3,650.";
const QString kPatternsRefused =
    "Enter at least one include pattern. Use file names, without folder paths.";

// Owns the model, the window on it and the held scan for one test. The window refers to the model,
// so it is built after it and destroyed before it.
class SettingsWindowTest : public ModelTest {
protected:
    // A scan that is still held is let go first, so that it is not left waiting when the model
    // goes away. A test that failed halfway ends up here too.
    void TearDown() override {
        held.release();
        window.reset();
        model.reset();
    }

    void open(AppEnvironment env) {
        model = start(std::move(env));
        window = std::make_unique<gui::SettingsWindow>(*model);
        window->show();
    }
    void open(bool demo = false) { open(environment(demo)); }

    template <typename Widget>
    Widget* child(const char* name) const {
        // Looks below the window only, and a missing widget is reported with the name that was
        // searched for.
        auto* widget = window->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void showTab(const QString& title) const {
        auto* tabs = window->findChild<QTabWidget*>();
        // Tabs are chosen by title, so their order may change without breaking the tests.
        for (int index = 0; index < tabs->count(); ++index) {
            if (tabs->tabText(index) == title) {
                tabs->setCurrentIndex(index);
                return;
            }
        }
        ADD_FAILURE() << "no tab " << title.toStdString();
    }

    // Enters the retention text and presses Apply once the previous cleanup is over.
    // Applies with the button, or with Enter in the field.
    void applyRetention(const QString& text, bool enter = false) const {
        // Apply is disabled during a cleanup, and a click on a disabled button does nothing, so
        // the text would never be applied.
        ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
        auto* field = child<QLineEdit>("retentionDaysField");
        field->setText(text);
        if (enter) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QTest::mouseClick(child<QPushButton>("applyRetentionButton"), Qt::LeftButton);
        }
    }
    // One button applies both lists, so each call sets both fields. An empty text stands for an
    // empty list.
    void applyPatterns(const QString& includes, const QString& excludes) const {
        child<QPlainTextEdit>("includePatterns")->setPlainText(includes);
        child<QPlainTextEdit>("excludePatterns")->setPlainText(excludes);
        QTest::mouseClick(child<QPushButton>("applyCoverageButton"), Qt::LeftButton);
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<gui::SettingsWindow> window;
    HeldScan held;
};

// An option offered in Settings and on the Sources page reads the same in both places.
TEST_F(SettingsWindowTest, OptionsAlsoOnTheSourcesPageHaveTheSameLabels) {
    open();
    const gui::SourcesPage sources(*model);
    const auto* automatic = sources.findChild<QCheckBox*>("autoScanToggle");
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(child<QCheckBox>("settingsAutoScanToggle")->text(), automatic->text());
}

TEST_F(SettingsWindowTest, RetentionTakesWholePositiveNumbersOnly) {
    open();
    showTab("Activity");
    EXPECT_EQ(child<QLineEdit>("retentionDaysField")->text(), "7");
    EXPECT_EQ(child<QLineEdit>("retentionDaysField")->accessibleName(), "Activity retention days");

    // The days are what the model holds after the attempt. For a refused text that is the value of
    // the last accepted row.
    struct Case {
        QString typed;
        std::int64_t days;
        bool accepted;
        bool enter = false;
    };
    // The rows build on each other. " 14 " is trimmed and stored, the six refused texts after it
    // leave 14 in place, then "+7" gives 7 and the tabbed 1 gives 1. The Arabic digit three is
    // refused, as only ASCII digits count here. 9223372036854775808 is one more than a signed
    // 64-bit number can hold and must be refused, not wrapped around.
    const Case cases[] = {
        {" 14 ", 14, true},
        {"14 days", 14, false},
        {"1.5", 14, false},
        {"0", 14, false},
        {"-3", 14, false},
        {"", 14, false},
        {"\t", 14, false},
        {"+7", 7, true},
        {"\t1\t", 1, true},
        {"٣", 1, false},
        {"99999999999999999999", 1, false},
        // Ten years at most.
        {"3650", 3650, true, true},
        {"3651", 3650, false},
        {"5000000000", 3650, false, true},
        {"9223372036854775808", 3650, false},
        {"30", 30, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE("typed \"" + test.typed.toStdString() + "\"");
        applyRetention(test.typed, test.enter);
        EXPECT_EQ(model->retentionDays(), test.days);
        EXPECT_EQ(text("retentionMessage"), test.accepted
                                                ? "Retention saved. Older events will be removed."
                                                : kRetentionRefused);
        if (test.accepted) {
            // Applying starts a cleanup, during which Apply waits.
            EXPECT_TRUE(model->maintainingActivity());
            EXPECT_FALSE(child<QPushButton>("applyRetentionButton")->isEnabled());
            EXPECT_TRUE(child<QWidget>("cleaningIndicator")->isVisible());
        }
    }
    // The last row was accepted, so its cleanup may still be running here.
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    EXPECT_FALSE(child<QWidget>("cleaningIndicator")->isVisible());
    // Applying the retention leaves the file patterns alone.
    EXPECT_EQ(model->includedFilePatterns(), ScanOptions::defaultIncludes());
}

TEST_F(SettingsWindowTest, TheRetentionFieldIsRefilledWhenItsTabAppears) {
    open();
    showTab("Activity");
    child<QLineEdit>("retentionDaysField")->setText("unsaved");
    // Changes the retention behind the window's back. Leaving the tab and returning must replace
    // the unsaved text with the stored 3.
    model->applySettings(model->includedFilePatterns(), model->excludedFilePatterns(), 3);
    showTab("General");
    showTab("Activity");
    EXPECT_EQ(child<QLineEdit>("retentionDaysField")->text(), "3");
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
}

TEST_F(SettingsWindowTest, PatternListsAreTrimmedDeduplicatedAndApplied) {
    open();
    // Sets the retention to 3, which is not the default 7, so that the check below can tell
    // whether applying patterns keeps it.
    model->applySettings(model->includedFilePatterns(), model->excludedFilePatterns(), 3);
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    showTab("Scanning");

    // The blank line is dropped, the spaces around .env.local are trimmed and the second .env is
    // ignored, which leaves two patterns in the order of their first appearance.
    applyPatterns(".env\n\n  .env.local  \n.env", "");
    EXPECT_EQ(model->includedFilePatterns(), (Patterns{".env", ".env.local"}));
    EXPECT_EQ(model->excludedFilePatterns(), Patterns{});
    EXPECT_EQ(model->retentionDays(), 3);
    EXPECT_EQ(text("coverageMessage"), "Saved. Scan your sources to refresh the inventory.");
    // The field is rewritten with the cleaned list, so it shows what was stored.
    EXPECT_EQ(child<QPlainTextEdit>("includePatterns")->toPlainText(), ".env\n.env.local");
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));

    // Every kind of line break separates patterns; tabs are trimmed like spaces.
    applyPatterns(QString(".envrc\r\n\t*.env\r.zshrc") + QChar(0x2028) + ".profile" +
                      QChar(0x2029) + ".envrc",
                  ".env.example\n");
    // CR LF, a lone CR, U+2028 and U+2029 each end a pattern. Five are typed, and the second
    // .envrc is a repeat, so four remain.
    EXPECT_EQ(model->includedFilePatterns(), (Patterns{".envrc", "*.env", ".zshrc", ".profile"}));
    EXPECT_EQ(model->excludedFilePatterns(), Patterns{".env.example"});
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));

    struct Refused {
        QString includes;
        QString excludes;
    };
    // In turn: a folder path among the includes, no include at all, only white space, a folder
    // path among the excludes, and a null character within a name.
    for (const Refused& test :
         {Refused{"config/.env", ""}, Refused{"", ".env.example"}, Refused{" \n\t", ""},
          Refused{".env", "build/.env"}, Refused{QString(".env") + QChar(0) + "x", ""}}) {
        SCOPED_TRACE(test.includes.toStdString() + " / " + test.excludes.toStdString());
        applyPatterns(test.includes, test.excludes);
        EXPECT_EQ(text("coverageMessage"), kPatternsRefused);
        // A refusal stores neither list. With ".env" and "build/.env" the includes alone would be
        // valid, yet they are not taken over.
        EXPECT_EQ(model->includedFilePatterns(),
                  (Patterns{".envrc", "*.env", ".zshrc", ".profile"}));
        EXPECT_EQ(model->excludedFilePatterns(), Patterns{".env.example"});
    }
}

TEST_F(SettingsWindowTest, RestoreDefaultsChangesNothingUntilApply) {
    open();
    showTab("Scanning");
    // Moves the model away from the defaults first, or restoring them could not be told from doing
    // nothing.
    applyPatterns(".env", "");
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));

    QTest::mouseClick(child<QPushButton>("restoreDefaultsButton"), Qt::LeftButton);
    // The message of the earlier Apply is taken away, as it would no longer fit the lists on show.
    EXPECT_FALSE(child<QLabel>("coverageMessage")->isVisible());
    const QStringList shown =
        child<QPlainTextEdit>("includePatterns")->toPlainText().split(QChar(u'\n'));
    // The field holds one pattern per line, so the number of lines equals the number of default
    // patterns.
    EXPECT_EQ(shown.size(), static_cast<qsizetype>(ScanOptions::defaultIncludes().size()));
    EXPECT_EQ(model->includedFilePatterns(), Patterns{".env"});

    QTest::mouseClick(child<QPushButton>("applyCoverageButton"), Qt::LeftButton);
    EXPECT_EQ(model->includedFilePatterns(), ScanOptions::defaultIncludes());
    EXPECT_EQ(model->excludedFilePatterns(), ScanOptions::defaultExcludes());
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
}

TEST_F(SettingsWindowTest, ApplyWaitsForARunningScan) {
    const std::string folder = temp.mkdir("Atlas");
    temp.write("Atlas/.env", "LOG_LEVEL=debug\n");
    AppEnvironment env = environment();
    // The hold has to be in the environment before the model is built from it, as the environment
    // is moved away in open().
    held.attach(env);
    panel.answer = std::vector<std::string>{folder};
    open(std::move(env));
    model->chooseSources();
    ASSERT_TRUE(model->scanning());
    EXPECT_FALSE(child<QPushButton>("applyRetentionButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("applyCoverageButton")->isEnabled());
    // Until here the scan cannot finish, so the checks above do not depend on how fast it runs.
    held.release();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_TRUE(child<QPushButton>("applyRetentionButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("applyCoverageButton")->isEnabled());
}

TEST_F(SettingsWindowTest, StorageFactsAndAppearanceFollowTheMode) {
    open();
    EXPECT_EQ(text("storageFact"), "Login keyring (Secret Service)");
    auto* picker = child<QComboBox>("appearancePicker");
    EXPECT_EQ(picker->currentText(), "System");
    picker->setCurrentText("Dark");
    EXPECT_EQ(gui::storedAppearance(), "Dark");
    EXPECT_EQ(gui::appliedStyleName(), "fusion");
    // Lightness runs from 0 to 255, so 128 separates a dark window colour from a light one without
    // fixing the exact shade.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    picker->setCurrentText("Light");
    EXPECT_EQ(gui::storedAppearance(), "Light");
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 128);
    window.reset();
    model.reset();

    // Demo mode starts from the system's look, as the application applies it, and stores no
    // choice; Settings opened again shows the appearance in use.
    gui::applyAppearance("System");
    open(true);
    EXPECT_EQ(text("storageFact"), "Memory · demo only");
    // The earlier picker was destroyed with its window, so it is looked up again.
    picker = child<QComboBox>("appearancePicker");
    EXPECT_EQ(picker->currentText(), "System");
    picker->setCurrentText("Dark");
    // "Light" is left from the first half of the test, which shows that the choice of "Dark" in
    // demo mode was not stored.
    EXPECT_EQ(gui::storedAppearance(), "Light");
    window = std::make_unique<gui::SettingsWindow>(*model);
    window->show();
    EXPECT_EQ(child<QComboBox>("appearancePicker")->currentText(), "Dark");
    // The look belongs to the whole application, so it is set back for the tests that run after
    // this one in the same process.
    child<QComboBox>("appearancePicker")->setCurrentText("System");
}

} // namespace
} // namespace korvanta::testing
