#include "gui/ActivityPage.h"

#include "PlainText.h"
#include "QtPrinting.h"
#include "gui/ActivityTableModel.h"
#include "model/ModelFixture.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <fstream>

namespace korvanta::testing {
namespace {

using std::chrono::seconds;
using Column = gui::ActivityTableModel::Column;

class ActivityPageTest : public ModelTest {
protected:
    void open(AppModel& model) {
        page = std::make_unique<gui::ActivityPage>(model);
        page->resize(900, 600);
        page->show();
        table = page->findChild<QTableView*>("activityTable");
        ASSERT_NE(table, nullptr);
    }

    QLabel* label(const char* name) const {
        auto* found = page->findChild<QLabel*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    gui::WrappingText* detailText(const char* name) const {
        auto* found = page->findChild<gui::WrappingText*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool detailShown() const { return page->findChild<QWidget*>("activityDetail")->isVisible(); }

    QStringList column(Column which) const {
        QStringList cells;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            cells.append(table->model()->index(row, which).data().toString());
        }
        return cells;
    }
    void clickHeader(int section) const {
        QHeaderView* header = table->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    }
    void select(int row) const {
        const QRect cell = table->visualRect(table->model()->index(row, Column::subjectColumn));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    std::unique_ptr<gui::ActivityPage> page;
    QTableView* table = nullptr;
};

TEST_F(ActivityPageTest, EventsAreListedNewestFirstAndSameMomentsKeepTheirOrder) {
    auto model = start();
    open(*model);
    const Timestamp opened = *clock;
    model->record(AuditAction::saved, "second", "", std::nullopt, opened + seconds(2));
    model->record(AuditAction::saved, "first", "", std::nullopt, opened + seconds(1));
    model->record(AuditAction::deleted, "third", "", 4242, opened + seconds(2));

    EXPECT_EQ(column(Column::subjectColumn), (QStringList{"second", "third", "first", "Korvanta"}));
    EXPECT_EQ(column(Column::actionColumn),
              (QStringList{"Variable saved", "Variable deleted", "Variable saved", "App opened"}));
    EXPECT_EQ(column(Column::pidColumn)[1], "4242");
    EXPECT_EQ(column(Column::pidColumn)[0], QString::number(::getpid()));
    EXPECT_EQ(label("activityCount")->text(), "4 events");
}

// Every header sorts its column (Time starts with the newest), ties keep the order of the keys
// clicked before, and the order survives new events.
TEST_F(ActivityPageTest, EveryHeaderSortsAndTheOrderSurvivesNewEvents) {
    auto model = start();
    open(*model);
    QAbstractItemModelTester tester(table->model());
    const Timestamp opened = *clock;
    model->record(AuditAction::saved, "Beta", "", 1, opened + seconds(1));
    model->record(AuditAction::deleted, "Alpha", "", 2, opened + seconds(2));
    QHeaderView* header = table->horizontalHeader();
    EXPECT_EQ(column(Column::subjectColumn), (QStringList{"Alpha", "Beta", "Korvanta"}));
    EXPECT_EQ(header->sortIndicatorSection(), Column::timeColumn);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    struct Case {
        Column column;
        QStringList subjects;
        Qt::SortOrder order;
    };
    const Case cases[] = {
        {Column::timeColumn, {"Korvanta", "Beta", "Alpha"}, Qt::AscendingOrder},
        {Column::subjectColumn, {"Alpha", "Beta", "Korvanta"}, Qt::AscendingOrder},
        {Column::subjectColumn, {"Korvanta", "Beta", "Alpha"}, Qt::DescendingOrder},
        // The window's own process has a larger number than 1 and 2.
        {Column::pidColumn, {"Beta", "Alpha", "Korvanta"}, Qt::AscendingOrder},
        // "App opened", "Variable deleted", "Variable saved".
        {Column::actionColumn, {"Korvanta", "Alpha", "Beta"}, Qt::AscendingOrder},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.column);
        clickHeader(test.column);
        EXPECT_EQ(column(Column::subjectColumn), test.subjects);
        EXPECT_EQ(header->sortIndicatorSection(), test.column);
        EXPECT_EQ(header->sortIndicatorOrder(), test.order);
    }

    // Saved twice now: the process number, the key clicked before, breaks the tie.
    model->record(AuditAction::saved, "Gamma", "", 3, opened + seconds(3));
    EXPECT_EQ(column(Column::subjectColumn), (QStringList{"Korvanta", "Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(header->sortIndicatorSection(), Column::actionColumn);
}

TEST_F(ActivityPageTest, SearchMatchesSubjectsAndActionTitlesIgnoringCase) {
    auto model = start();
    open(*model);
    *clock += seconds(1);
    model->record(AuditAction::scanStarted, "/home/me/Saved-Reports", "");
    *clock += seconds(1);
    model->record(AuditAction::saved, "API_TOKEN", "Atlas / Development");
    *clock += seconds(1);
    model->record(AuditAction::deleted, "LOG_LEVEL", "Atlas / Development");

    struct Case {
        std::string search;
        QStringList subjects;
    };
    const Case cases[] = {
        {"saved", {"API_TOKEN", "/home/me/Saved-Reports"}},
        {"VARIABLE", {"LOG_LEVEL", "API_TOKEN"}},
        {"log_", {"LOG_LEVEL"}},
        {"nothing like it", {}},
        {"", {"LOG_LEVEL", "API_TOKEN", "/home/me/Saved-Reports", "Korvanta"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.search);
        model->setSearch(test.search);
        EXPECT_EQ(column(Column::subjectColumn), test.subjects);
        EXPECT_EQ(label("activityCount")->text(),
                  QString::number(test.subjects.size()) +
                      (test.subjects.size() == 1 ? " event" : " events"));
    }
}

TEST_F(ActivityPageTest, TheDetailShowsTheChosenEventWhileItIsListed) {
    auto model = start();
    open(*model);
    const std::string longSubject = "/home/me/projects/" + std::string(200, 'x') + "/.env.local";
    *clock += seconds(1);
    model->record(AuditAction::sourceRead, longSubject, "Explicit import; original file retained");
    EXPECT_FALSE(detailShown());

    select(0);
    ASSERT_TRUE(detailShown());
    EXPECT_EQ(detailText("activityDetailSubject")->text().toStdString(), longSubject);
    EXPECT_EQ(detailText("activityDetailText")->text(), "Explicit import; original file retained");
    EXPECT_TRUE(tooltipShows(table->model()->index(0, Column::subjectColumn).data(Qt::ToolTipRole),
                             QString::fromStdString(longSubject)));
    EXPECT_EQ(table->textElideMode(), Qt::ElideMiddle);

    // A newer event moves the chosen one down without losing it.
    *clock += seconds(5);
    model->record(AuditAction::saved, "API_TOKEN", "Atlas / Development");
    ASSERT_TRUE(detailShown());
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);

    model->setSearch("API_TOKEN");
    EXPECT_FALSE(detailShown());
    model->setSearch("");
    EXPECT_TRUE(detailShown());

    page->resetView();
    EXPECT_FALSE(detailShown());
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

TEST_F(ActivityPageTest, SubjectAndDetailAreShownAsTyped) {
    auto model = start();
    open(*model);
    *clock += seconds(1);
    model->record(AuditAction::sourceRead, kMarkup.toStdString(),
                  "detail " + kMarkup.toStdString());
    select(0);
    ASSERT_TRUE(detailShown());
    EXPECT_TRUE(showsAsTyped(detailText("activityDetailSubject"), kMarkup));
    EXPECT_TRUE(showsAsTyped(detailText("activityDetailText"), "detail " + kMarkup));
    EXPECT_TRUE(tooltipShows(table->model()->index(0, Column::subjectColumn).data(Qt::ToolTipRole),
                             kMarkup));
}

TEST_F(ActivityPageTest, TheFooterNamesTheRetentionInDayOrDays) {
    auto model = start();
    open(*model);
    EXPECT_EQ(label("activityRetention")->text(), "Kept for 7 days · local history");
    model->applySettings(model->includedFilePatterns(), model->excludedFilePatterns(), 1);
    EXPECT_EQ(label("activityRetention")->text(), "Kept for 1 day · local history");
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    model->applySettings(model->includedFilePatterns(), model->excludedFilePatterns(), 2);
    EXPECT_EQ(label("activityRetention")->text(), "Kept for 2 days · local history");
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
}

TEST_F(ActivityPageTest, AFailedCleanupIsShownAboveTheTable) {
    auto model = start();
    open(*model);
    EXPECT_FALSE(label("activityRetentionError")->isVisible());
    std::ofstream(logFolder() + "/audit.jsonl", std::ios::app) << "not an event\n";
    model->applySettings(model->includedFilePatterns(), model->excludedFilePatterns(), 3);
    ASSERT_TRUE(waitUntil([&] { return !model->maintainingActivity(); }));
    EXPECT_TRUE(label("activityRetentionError")->isVisible());
    EXPECT_EQ(label("activityRetentionError")->text(),
              "Activity cleanup failed: The activity log has an unreadable line 2: it is not a "
              "complete JSON object (perhaps a write cut short). Repairing the log moves such "
              "lines unchanged into a private file beside it.");
    EXPECT_EQ(label("activityRetentionError")->textFormat(), Qt::PlainText);
}

TEST_F(ActivityPageTest, TheTableModelKeepsItsContract) {
    auto model = start(true);
    gui::ActivityTableModel rows(*model);
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(rows.rowCount(), 3);
    model->setSearch("sample");
    EXPECT_EQ(rows.rowCount(), 1);
    model->record(AuditAction::scanStarted, "Sample folder", "");
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.headerData(Column::pidColumn, Qt::Horizontal).toString(), "PID");
}

} // namespace
} // namespace korvanta::testing
