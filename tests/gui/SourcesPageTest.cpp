/*
 * Checks the page that lists the scanned folders and holds the scan options, by acting on its
 * widgets and on the model in turn. The fixture builds a model and a page on it, and reads the
 * list as one row widget per source. A held scan freezes the model in the middle of a scan, so the
 * tests can see which controls are locked meanwhile. Rows are fetched anew after a change, since
 * the page may have replaced them.
 */
#include "gui/SourcesPage.h"

#include "HeldScan.h"
#include "PlainText.h"
#include "QtPrinting.h"
#include "model/ModelFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace korvanta::testing {
namespace {

// One of these two help texts is shown under the toggle, depending on its state.
const QString kExcludingHelp = "Excludes .git, node_modules, .build, .next, .venv, venv, vendor, "
                               "dist, build, and Pods. Excluded folders are counted in results.";
const QString kExaminingHelp = "All directories are examined. There are no file-count, depth, or "
                               "file-size cutoffs. You can stop a scan and inspect partial "
                               "results.";

class SourcesPageTest : public ModelTest {
protected:
    // Lets a held scan go, then destroys the page before the model it refers to.
    void TearDown() override {
        held.release();
        page.reset();
        model.reset();
    }

    void open(AppEnvironment env) {
        model = start(std::move(env));
        page = std::make_unique<gui::SourcesPage>(*model);
        page->resize(900, 900);
        page->show();
    }

    template <typename Widget>
    Widget* child(const char* name) const {
        auto* widget = page->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Rows replaced by a change of the list go away at the next turn of the event loop.
    QList<QWidget*> rows() const {
        // Without this, rows that were already replaced but not yet deleted would still be found
        // and counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->findChildren<QWidget*>("sourceRow");
    }
    static QString rowText(QWidget* row, const char* name) {
        return shownTextOf(row->findChild<QWidget*>(name));
    }
    static QPushButton* removeButton(QWidget* row) {
        // The name repeats in each row, so the search starts at the row and not at the page.
        return row->findChild<QPushButton*>("removeSourceButton");
    }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<gui::SourcesPage> page;
    HeldScan held;
};

TEST_F(SourcesPageTest, DemoSourcesAreListedAndTheAutomaticRescanIsOff) {
    open(environment(true));
    const QList<QWidget*> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(rowText(shown[0], "sourceName"), "Atlas");
    EXPECT_EQ(rowText(shown[0], "sourcePath"), "/Demo/Projects/Atlas");
    EXPECT_EQ(rowText(shown[1], "sourceName"), "Studio");
    EXPECT_EQ(rowText(shown[1], "sourcePath"), "/Demo/Projects/Studio");
    EXPECT_TRUE(removeButton(shown[0])->isEnabled());

    auto* automatic = child<QCheckBox>("autoScanToggle");
    EXPECT_EQ(automatic->text(), "Rescan every minute while the app is open");
    // In demo mode the toggle is locked as well as off, while removing a source stays possible.
    EXPECT_FALSE(automatic->isEnabled());
    EXPECT_FALSE(automatic->isChecked());
}

TEST_F(SourcesPageTest, TheExclusionToggleWritesTheModelAndItsHelpFollows) {
    open(environment());
    EXPECT_TRUE(child<QLabel>("noSourcesLabel")->isVisible());
    EXPECT_EQ(child<QLabel>("noSourcesLabel")->text(), "No sources selected.");
    auto* exclude = child<QCheckBox>("excludeGeneratedToggle");
    auto* help = child<QLabel>("exclusionHelp");
    EXPECT_EQ(help->text(), kExaminingHelp);

    // The toggle and the model are tested in both directions: a click must reach the model, and a
    // change made in the model must come back to the toggle and its help text.
    exclude->click();
    EXPECT_TRUE(model->excludeGenerated());
    EXPECT_EQ(help->text(), kExcludingHelp);
    model->setExcludeGenerated(false);
    EXPECT_FALSE(exclude->isChecked());
    EXPECT_EQ(help->text(), kExaminingHelp);

    auto* automatic = child<QCheckBox>("autoScanToggle");
    ASSERT_TRUE(automatic->isEnabled());
    automatic->click();
    EXPECT_TRUE(model->autoScan());
}

TEST_F(SourcesPageTest, RemoveIsRefusedDuringAScanAndForgetsTheSourceAfterIt) {
    const std::string atlas = temp.mkdir("Atlas");
    temp.write("Atlas/.env", "LOG_LEVEL=debug\n");
    const std::string studio = temp.mkdir("Studio");
    AppEnvironment env = environment();
    held.attach(env);
    open(std::move(env));
    // The panel is asked only when chooseSources runs, so its answer may be set after the model
    // was built.
    panel.answer = std::vector<std::string>{atlas, studio};
    model->chooseSources();
    ASSERT_TRUE(model->scanning());

    // The sources are listed as soon as they are chosen, not only when the scan is over.
    ASSERT_EQ(rows().size(), 2);
    for (QWidget* row : rows()) {
        EXPECT_FALSE(removeButton(row)->isEnabled());
    }
    EXPECT_FALSE(child<QCheckBox>("excludeGeneratedToggle")->isEnabled());
    // Unlike the exclusion toggle, the automatic rescan may be switched during a scan.
    EXPECT_TRUE(child<QCheckBox>("autoScanToggle")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("applyCoverageButton")->isEnabled());
    EXPECT_TRUE(child<QLabel>("coverageScanningNote")->isVisible());

    held.release();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_TRUE(child<QCheckBox>("excludeGeneratedToggle")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("applyCoverageButton")->isEnabled());
    EXPECT_FALSE(child<QLabel>("coverageScanningNote")->isVisible());
    // An assertion, because the click below would do nothing on a disabled button and the failure
    // would then show up in the list of sources.
    ASSERT_TRUE(removeButton(rows()[0])->isEnabled());

    QTest::mouseClick(removeButton(rows()[0]), Qt::LeftButton);
    // Atlas stood in the first row and is gone. Studio stays although its folder holds no file.
    EXPECT_EQ(model->sources(), std::vector<std::string>{studio});
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rowText(rows()[0], "sourceName"), "Studio");
}

TEST_F(SourcesPageTest, SourceNamesAndPathsAreShownAsTyped) {
    // The folder's name contains markup, which the labels must show as plain characters and not
    // interpret.
    const std::string folder = temp.mkdir(kMarkup.toStdString());
    open(environment());
    panel.answer = std::vector<std::string>{folder};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(showsAsTyped(rows()[0]->findChild<gui::WrappingText*>("sourceName"), kMarkup));
    EXPECT_TRUE(showsAsTyped(rows()[0]->findChild<gui::WrappingText*>("sourcePath"),
                             QString::fromStdString(folder)));
}

// A no-break space belongs to the file name; only line breaks part the patterns.
TEST_F(SourcesPageTest, CoveragePatternsKeepWhatWasTyped) {
    open(environment());
    // The text holds three patterns, parted by U+2028 and a line feed. QString::trimmed counts the
    // no-break space as white space and would take it off the front of the last one, so this input
    // tells whether the page trims more than it may.
    child<QPlainTextEdit>("includePatterns")
        ->setPlainText(QStringLiteral("my\u00a0notes.env\u2028.env\n\u00a0.envrc"));
    QTest::mouseClick(child<QPushButton>("applyCoverageButton"), Qt::LeftButton);
    EXPECT_EQ(model->includedFilePatterns(),
              (std::vector<std::string>{"my\u00a0notes.env", ".env", "\u00a0.envrc"}));
}

} // namespace
} // namespace korvanta::testing
