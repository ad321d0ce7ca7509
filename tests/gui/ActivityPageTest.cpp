#include "gui/ActivityPage.h"

#include "PlainText.h"
#include "QtPrinting.h"
#include "gui/ActivityTableModel.h"
#include "model/ModelFixture.h"

#include <QAbstractItemModelTester>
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
