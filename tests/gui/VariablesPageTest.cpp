/*
 * Tests the variables page as a user meets it: sources are chosen, a scan fills the table, and
 * filter, search, headers and selection change what is shown. The fixture supplies the model, the
 * panel that answers the choice of sources and a temporary folder; scanned() takes a model through
 * one scan, while start(true) gives the demo inventory. Page and model follow each other, so a
 * test often acts on one side, by a click or a model call, and checks the other. Scans finish
 * later, so a test waits for scanning() to end before it reads results.
 */
#include "gui/VariablesPage.h"

#include "gui/EmptyState.h"
#include "gui/FileManager.h"
#include "gui/ObservationDetail.h"
#include "gui/PlainText.h"
#include "gui/PrivateBus.h"
#include "inventory/Risk.h"
#include "records/Counted.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;
using gui::InventoryModel;
using gui::VariablesPage;

class VariablesPageTest : public ModelTest {
protected:
    // A normal model that has scanned `roots` once.
    std::unique_ptr<AppModel> scanned(std::vector<std::string> roots, AppEnvironment env) {
        // The answer has to be set before chooseSources(), which asks the panel and starts the
        // scan at once. The checks are EXPECT_ because GoogleTest's ASSERT_ returns without a
        // value and cannot be used in a function that returns one; a failed scan is thus recorded
        // and the model handed back all the same.
        auto model = start(std::move(env));
        panel.answer = std::move(roots);
        model->chooseSources();
        EXPECT_TRUE(waitUntil([&] { return !model->scanning(); }));
        EXPECT_TRUE(model->hasScanned());
        return model;
    }
    std::unique_ptr<AppModel> scanned(std::vector<std::string> roots) {
        return scanned(std::move(roots), environment());
    }

    // Three files: one value in three places under two names, and one name with three values.
    std::string sharedTree() {
        // Values of 8 bytes or more: shorter ones form no value group.
        temp.write("proj/a/.env", "API_TOKEN=shared-value\nLOG_LEVEL=debug-all\nEMPTY=\n");
        // The three LOG_LEVEL values are long enough to form a group but differ, so they count as
        // variants of one name; shared-value, in all three files, forms the group of three.
        temp.write("proj/b/.env", "API_TOKEN=shared-value\nLOG_LEVEL=info-only\n");
        temp.write("proj/c/.env", "MIRROR=shared-value\nLOG_LEVEL=warn-only\n");
        return temp / "proj";
    }

    // The clicks below are aimed at the positions of cells and headers, and isVisible() needs
    // shown ancestors, so the page must be laid out and exposed first. A failed wait leaves only
    // this helper, not the calling test.
    static void showPage(VariablesPage& page) {
        page.resize(1160, 720);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }

    // Records a failure and returns null when the name or type does not match. Where absence is
    // the expected result the tests call findChild directly or use texts() or detail().
    template <typename Widget = QWidget>
    static Widget* child(const QWidget& root, const char* name) {
        auto* widget = root.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static QString text(const QWidget& root, const char* name) {
        return shownTextOf(child<QWidget>(root, name));
    }

    // Several labels may share a name, as one does for each risk; the list is empty, without a
    // failure, when there is none.
    static QStringList texts(const QWidget& root, const char* name) {
        QStringList result;
        for (const QLabel* label : root.findChildren<QLabel*>(name)) {
            result << label->text();
        }
        return result;
    }

    static QStringList column(VariablesPage& page, int column) {
        QStringList result;
        const InventoryModel& inventory = page.inventory();
        for (int row = 0; row < inventory.rowCount(); ++row) {
            result << inventory.index(row, column).data().toString();
        }
        return result;
    }

    // The reference points into the model's report, so it must not be used after a new scan; copy
    // the observation where it has to last. An empty file matches every source, because any string
    // ends with an empty one. A missing observation throws, which GoogleTest counts as a failure
    // of the test.
    static const Observation& named(const AppModel& model, std::string_view name,
                                    std::string_view file = {}) {
        for (const Observation& observation : model.report().observations) {
            if (observation.name == name && observation.source().ends_with(file)) {
                return observation;
            }
        }
        throw std::runtime_error("no such observation in the report");
    }

    // Clicks inside the section, in the viewport's coordinates. Ten pixels from the left edge keep
    // the press off the border between two sections, where it would start a resize and not a sort.
    static void clickHeader(VariablesPage& page, int section) {
        QHeaderView* header = child<QTableView>(page, "inventoryTable")->horizontalHeader();
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
    }

    // The row is counted as shown, so its meaning changes with the sort and the filter.
    // visualRect() gives viewport coordinates, which is why the viewport gets the click.
    static void clickRow(VariablesPage& page, int row) {
        auto* table = child<QTableView>(page, "inventoryTable");
        const QRect cell = table->visualRect(page.inventory().index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    static void click(const QWidget& root, const char* name) {
        auto* button = child<QAbstractButton>(root, name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Null means that the page shows no pane, which several tests expect. Look the pane up again
    // after a change of selection instead of keeping the pointer, since the page may remove it.
    static gui::ObservationDetail* detail(const VariablesPage& page) {
        return page.findChild<gui::ObservationDetail*>();
    }
};

TEST_F(VariablesPageTest, BeforeTheFirstScanOffersToAddSourcesThenToScanThem) {
    temp.write("project/.env", "API_TOKEN=secret-value\n");
    {
        // The block destroys the page and the model, so that the second start() below has to read
        // the source back from what the first one saved.
        auto model = start();
        VariablesPage page(*model);
        showPage(page);
        auto* area = child<QStackedWidget>(page, "inventoryArea");
        EXPECT_EQ(area->currentWidget()->objectName(), "addSourceState");
        EXPECT_EQ(text(*area->currentWidget(), "emptyStateTitle"), "No scan results");
        EXPECT_EQ(text(*area->currentWidget(), "emptyStateMessage"),
                  "Choose a folder or file to scan for environment variables.");
        EXPECT_EQ(text(page, "summaryCount"), "Values are hidden. Source files are not modified.");
        EXPECT_FALSE(child(page, "notices")->isVisible());
        EXPECT_FALSE(child(page, "hideDetails")->isVisible());

        auto* add = area->currentWidget()->findChild<QPushButton*>();
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), "Add Source\u2026");
        // The panel has no answer yet, as when the user cancels: it is asked once and the page
        // stays as it was.
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_EQ(panel.calls, 1);
        EXPECT_EQ(area->currentWidget()->objectName(), "addSourceState");

        // Choosing a folder scans it at once; the page waits on the scan form meanwhile.
        panel.answer = std::vector<std::string>{temp / "project"};
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_TRUE(model->scanning());
        EXPECT_EQ(area->currentWidget()->objectName(), "scanSourcesState");
        // The button is disabled while the scan runs, so a second one cannot be started from it.
        EXPECT_FALSE(area->currentWidget()->findChild<QPushButton*>()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
        EXPECT_EQ(area->currentWidget()->objectName(), "inventoryResults");
        EXPECT_EQ(column(page, InventoryModel::name), QStringList{"API_TOKEN"});
    }

    // The next start restores the source without scanning it.
    auto model = start();
    ASSERT_EQ(model->sources().size(), 1u);
    VariablesPage page(*model);
    showPage(page);
    auto* area = child<QStackedWidget>(page, "inventoryArea");
    EXPECT_EQ(area->currentWidget()->objectName(), "scanSourcesState");
    EXPECT_EQ(text(*area->currentWidget(), "emptyStateMessage"),
              "Scan your selected sources to inspect their variables.");
    auto* scan = area->currentWidget()->findChild<QPushButton*>();
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->text(), "Scan Sources");
    EXPECT_TRUE(scan->isEnabled());
    QTest::mouseClick(scan, Qt::LeftButton);
    EXPECT_TRUE(model->scanning());
    EXPECT_FALSE(scan->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_EQ(area->currentWidget()->objectName(), "inventoryResults");
    EXPECT_EQ(text(page, "summaryCount"), "1 assignment \u00b7 1 file");
}

TEST_F(VariablesPageTest, TableShowsTheDemoInventoryWithoutValues) {
    auto model = start(true);
    VariablesPage page(*model);
    // The tester listens to the model's signals while it lives and reports broken index or row
    // bookkeeping, so it is created before the page is shown and works on through the rest of the
    // test.
    QAbstractItemModelTester tester(&page.inventory());
    showPage(page);

    EXPECT_EQ(
        column(page, InventoryModel::name),
        (QStringList{"DATABASE_URL", "LOG_LEVEL", "NEXT_PUBLIC_API_KEY", "STRIPE_SECRET_KEY"}));
    // The two .env rows come from different files, LOG_LEVEL's in Studio and the other's
    // elsewhere; the cell gives the file below its source and the tooltip the full path.
    EXPECT_EQ(column(page, InventoryModel::location),
              (QStringList{".env.local:1", ".env:2", ".env:8", ".env.local:3"}));
    EXPECT_EQ(column(page, InventoryModel::value),
              (QStringList{"Hidden", "Hidden", "Hidden", "Hidden"}));
    // The severity as a word, then the risks by name: the public and the shared file's keys are
    // high.
    EXPECT_EQ(column(page, InventoryModel::review),
              (QStringList{"Medium \u00b7 Plaintext secret", "\u2014",
                           "High \u00b7 Public secret name, Tracked by Git, Plaintext secret",
                           "High \u00b7 Shared file access, Plaintext secret"}));
    const InventoryModel& inventory = page.inventory();
    EXPECT_TRUE(tooltipShows(inventory.index(0, InventoryModel::location).data(Qt::ToolTipRole),
                             "/Demo/Projects/Atlas/.env.local"));
    EXPECT_TRUE(tooltipShows(inventory.index(2, InventoryModel::name).data(Qt::ToolTipRole),
                             "NEXT_PUBLIC_API_KEY"));
    // A row with a severity has an icon; LOG_LEVEL, with no risks, has neither icon nor word, just
    // the dash.
    EXPECT_FALSE(inventory.index(0, InventoryModel::review).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(inventory.index(1, InventoryModel::review).data(Qt::DecorationRole).isNull());
    QStringList titles;
    for (int section = 0; section < InventoryModel::kColumnCount; ++section) {
        titles << inventory.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    EXPECT_EQ(titles, (QStringList{"Name", "Location", "Value", "Review"}));

    EXPECT_EQ(text(page, "summaryCount"), "4 assignments \u00b7 3 files");
    EXPECT_EQ(text(page, "summaryDetail"),
              "0 files / 0 folders excluded \u00b7 0 symlinks skipped");
    EXPECT_FALSE(child(page, "noMatches")->isVisible());
    EXPECT_FALSE(child(page, "notices")->isVisible());
    EXPECT_FALSE(detail(page));
}

TEST_F(VariablesPageTest, FilterAndSearchNarrowTheRows) {
    struct Case {
        const char* filter;
        std::string search;
        QStringList names;
    };
    // Filter and search must both admit a row. For example, studio finds LOG_LEVEL under filterAll
    // but nothing under filterNeedsReview, because that row has no risks.
    const std::vector<Case> cases{
        {"filterAll",
         "",
         {"DATABASE_URL", "LOG_LEVEL", "NEXT_PUBLIC_API_KEY", "STRIPE_SECRET_KEY"}},
        {"filterNeedsReview", "", {"DATABASE_URL", "NEXT_PUBLIC_API_KEY", "STRIPE_SECRET_KEY"}},
        // The demo report has no value groups.
        {"filterSharedValues", "", {}},
        // Names and paths are compared without regard to letter case.
        {"filterAll", "database", {"DATABASE_URL"}},
        // Only the path of the Studio file holds "studio".
        {"filterAll", "STUDIO", {"LOG_LEVEL"}},
        {"filterAll", ".ENV.local", {"DATABASE_URL", "STRIPE_SECRET_KEY"}},
        {"filterNeedsReview", "studio", {}},
        {"filterNeedsReview", "key", {"NEXT_PUBLIC_API_KEY", "STRIPE_SECRET_KEY"}},
        {"filterAll", "no-such-text", {}},
    };
    auto model = start(true);
    VariablesPage page(*model);
    QAbstractItemModelTester tester(&page.inventory());
    showPage(page);
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.filter) + " / " + test.search);
        click(page, test.filter);
        model->setSearch(test.search);
        EXPECT_TRUE(child<QPushButton>(page, test.filter)->isChecked());
        EXPECT_EQ(column(page, InventoryModel::name), test.names);
        // The assignments are the rows now shown, the files those of the whole scan: no match
        // still reads 0 assignments and 3 files.
        EXPECT_EQ(text(page, "summaryCount"),
                  QStringLiteral("%1 %2 \u00b7 3 files")
                      .arg(test.names.size())
                      .arg(test.names.size() == 1 ? "assignment" : "assignments"));
        EXPECT_EQ(child(page, "noMatches")->isVisible(), test.names.isEmpty());
    }
}

TEST_F(VariablesPageTest, SharedValuesShowHowManyPlacesHoldThem) {
    auto model = scanned({sharedTree()});
    VariablesPage page(*model);
    showPage(page);
    EXPECT_EQ(column(page, InventoryModel::name),
              (QStringList{"API_TOKEN", "API_TOKEN", "EMPTY", "LOG_LEVEL", "LOG_LEVEL", "LOG_LEVEL",
                           "MIRROR"}));
    EXPECT_EQ(column(page, InventoryModel::value),
              (QStringList{"Shared in 3 places", "Shared in 3 places", "Hidden", "Hidden", "Hidden",
                           "Hidden", "Shared in 3 places"}));

    click(page, "filterSharedValues");
    clickHeader(page, InventoryModel::location);
    EXPECT_EQ(column(page, InventoryModel::name),
              (QStringList{"API_TOKEN", "API_TOKEN", "MIRROR"}));
    EXPECT_EQ(column(page, InventoryModel::location),
              (QStringList{"a/.env:1", "b/.env:1", "c/.env:1"}));
    // A harmless name that holds a secret's value needs review.
    EXPECT_EQ(column(page, InventoryModel::review),
              (QStringList{"Medium \u00b7 Plaintext secret", "Medium \u00b7 Plaintext secret",
                           "Medium \u00b7 Shares a secret-like value"}));
    EXPECT_EQ(text(page, "summaryCount"), "3 assignments \u00b7 3 files");
}

// A setting in a file others can read is a low finding: listed with its severity, but not
// among the rows that need review.
TEST_F(VariablesPageTest, NeedsReviewLeavesOutLowFindings) {
    // Mode 0644 lets other users read the file. That alone is low for LOG_LEVEL, while a
    // secret-like name in the same file is high.
    temp.write("shared/.env", "LOG_LEVEL=debug\nAPI_TOKEN=fake-token-19\n", 0644);
    auto model = scanned({temp / "shared"});
    VariablesPage page(*model);
    showPage(page);
    EXPECT_EQ(column(page, InventoryModel::name), (QStringList{"API_TOKEN", "LOG_LEVEL"}));
    // The severity's word leads the cell, the risks follow by name.
    EXPECT_EQ(column(page, InventoryModel::review),
              (QStringList{"High \u00b7 Plaintext secret, Shared file access",
                           "Low \u00b7 Shared file access"}));
    const InventoryModel& inventory = page.inventory();
    EXPECT_NE(inventory.index(0, InventoryModel::review).data(Qt::ForegroundRole),
              inventory.index(1, InventoryModel::review).data(Qt::ForegroundRole));
    // The low finding keeps its risk in the detail pane.
    model->setSelectedObservation(page.inventory().observation(1).id());
    ASSERT_TRUE(detail(page));
    EXPECT_EQ(text(*detail(page), "severityNote"), "Low severity");
    EXPECT_EQ(texts(*detail(page), "riskTitle"), QStringList{"Shared file access"});
    click(page, "filterNeedsReview");
    EXPECT_EQ(column(page, InventoryModel::name), QStringList{"API_TOKEN"});
}

TEST_F(VariablesPageTest, HeadersSortByNameAndLocationInPlainCharacterOrder) {
    // Locale-aware order would put "Alpha" and "beta" first and "Ärger" before "zeta".
    temp.write("root/zeta/.env", "beta=1\n");
    // The folder name is Ärger in UTF-8, and Ä comes after all ASCII letters by character code.
    temp.write("root/\xc3\x84rger/.env", "Alpha=2\n");
    temp.write("root/alpha/.env", "_x=3\nZulu=4\n");
    auto model = scanned({temp / "root"});
    VariablesPage page(*model);
    QAbstractItemModelTester tester(&page.inventory());
    showPage(page);
    QHeaderView* header = child<QTableView>(page, "inventoryTable")->horizontalHeader();
    const auto expectOrder = [&](QStringList names, int section, Qt::SortOrder order) {
        EXPECT_EQ(column(page, InventoryModel::name), names);
        EXPECT_EQ(header->sortIndicatorSection(), section);
        EXPECT_EQ(header->sortIndicatorOrder(), order);
    };

    // The character codes decide: A is 65, Z 90, the underscore 95 and b 98. The page starts out
    // sorted by name, which is why the first click on that header reverses it.
    expectOrder({"Alpha", "Zulu", "_x", "beta"}, InventoryModel::name, Qt::AscendingOrder);
    clickHeader(page, InventoryModel::name);
    expectOrder({"beta", "_x", "Zulu", "Alpha"}, InventoryModel::name, Qt::DescendingOrder);
    // By location as shown (the file under its source, then the line).
    clickHeader(page, InventoryModel::location);
    expectOrder({"_x", "Zulu", "beta", "Alpha"}, InventoryModel::location, Qt::AscendingOrder);
    clickHeader(page, InventoryModel::location);
    expectOrder({"Alpha", "beta", "Zulu", "_x"}, InventoryModel::location, Qt::DescendingOrder);
    // The order holds through a search.
    model->setSearch("a");
    EXPECT_EQ(column(page, InventoryModel::name), (QStringList{"Alpha", "beta", "Zulu", "_x"}));
    model->setSearch("zulu");
    EXPECT_EQ(column(page, InventoryModel::name), (QStringList{"Zulu"}));
}

// Value sorts by how many places share it, Review by severity with the most severe first;
// the order survives a new scan.
TEST_F(VariablesPageTest, ValueAndReviewSortAndTheOrderSurvivesANewScan) {
    temp.write("mix/a/.env", "SHARED=shared-value\nPLAIN=1\n", 0600);
    temp.write("mix/b/.env", "SHARED=shared-value\n", 0600);
    // A secret in a file others can read is high; a setting there is low.
    temp.write("mix/c/.env", "LOG_LEVEL=debug\nAPI_TOKEN=fake-token-19\n", 0644);
    auto model = scanned({temp / "mix"});
    VariablesPage page(*model);
    showPage(page);
    // Takes the part of each cell before the first dot; a cell with only the dash has no separator
    // and is returned whole.
    const auto severities = [&] {
        QStringList words;
        for (const QString& cell : column(page, InventoryModel::review)) {
            words << cell.section(QStringLiteral(" \u00b7 "), 0, 0);
        }
        return words;
    };
    clickHeader(page, InventoryModel::review);
    QStringList most = severities();
    ASSERT_FALSE(most.isEmpty());
    // API_TOKEN in the readable file is high and LOG_LEVEL there low; rows without risks, shown as
    // a dash, close the list.
    EXPECT_EQ(most.front(), "High");
    EXPECT_EQ(most.back(), "\u2014");
    clickHeader(page, InventoryModel::review);
    EXPECT_EQ(severities().front(), "\u2014");

    clickHeader(page, InventoryModel::value);
    QStringList values = column(page, InventoryModel::value);
    // Rows whose value is in one place read Hidden and sort lowest; SHARED is in a and b, so its
    // two rows come last.
    EXPECT_EQ(values.back(), "Shared in 2 places");
    EXPECT_EQ(values.front(), "Hidden");

    // A new scan of the same folder keeps the table's order and its indicator.
    model->scan();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // The files have not changed, so the whole column must read as it did before the scan, without
    // another click on a header.
    EXPECT_EQ(column(page, InventoryModel::value), values);
    EXPECT_EQ(child<QTableView>(page, "inventoryTable")->horizontalHeader()->sortIndicatorSection(),
              InventoryModel::value);
}

// A report with many rows and repeated names: every row reaches the table in order, the search
// narrows the rows as it is typed and widens them as it is deleted, and a new report replaces
// the rows under the same search.
TEST_F(VariablesPageTest, ALargeReportArrivesWholeAndTheSearchNarrowsAndWidens) {
    // The members stand in the order in which the table breaks ties, so the default comparison
    // sorts by name, then path, then line. The expected rows come from sorting these,
    // independently of the page.
    struct Row {
        std::string name;
        std::string path;
        std::size_t line;
        auto operator<=>(const Row&) const = default;
    };
    const auto writeTree = [&](int lines) {
        std::vector<Row> rows;
        for (int file = 0; file < 3; ++file) {
            const std::string relative = "big/p" + std::to_string(file) + "/.env";
            std::string text;
            for (int line = 1; line <= lines; ++line) {
                const std::string name = "NAME_" + std::to_string((line * 7 + file) % 250);
                text += name + "=setting-" + std::to_string(line) + "\n";
                rows.push_back({name, temp / relative, static_cast<std::size_t>(line)});
            }
            temp.write(relative, text, 0600);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // Applies the search a second time by plain means, as the yardstick for the table. An empty
    // search is contained in any text and keeps all rows.
    const auto shown = [](const std::vector<Row>& rows, const std::string& search) {
        QStringList names;
        for (const Row& row : rows) {
            const QString key = QString::fromStdString(search).toLower();
            if (QString::fromStdString(row.name).toLower().contains(key) ||
                QString::fromStdString(row.path).toLower().contains(key)) {
                // The last seven characters are p0/.env and the like, the path below the source
                // big that the Location column shows.
                names << QString::fromStdString(row.name) + " " +
                             QString::fromStdString(row.path.substr(row.path.size() - 7)) + ":" +
                             QString::number(row.line);
            }
        }
        return names;
    };
    const auto table = [](VariablesPage& page) {
        QStringList names;
        const QStringList locations = column(page, InventoryModel::location);
        const QStringList nameColumn = column(page, InventoryModel::name);
        for (int row = 0; row < nameColumn.size(); ++row) {
            names << nameColumn[row] + " " + locations[row];
        }
        return names;
    };

    std::vector<Row> rows = writeTree(600);
    auto model = scanned({temp / "big"});
    VariablesPage page(*model);
    QAbstractItemModelTester tester(&page.inventory());
    showPage(page);
    ASSERT_EQ(page.inventory().rowCount(), 1800);
    EXPECT_EQ(table(page), shown(rows, ""));

    const std::string word = "name_12";
    std::vector<std::string> typed;
    for (std::size_t length = 1; length <= word.size(); ++length) {
        typed.push_back(word.substr(0, length));
    }
    // Goes back from name_1 to n, as if the word were being deleted, so rows hidden by the longer
    // text have to return.
    for (std::size_t length = word.size() - 1; length > 0; --length) {
        typed.push_back(word.substr(0, length));
    }
    // Searches that hold the one before them in the middle, not only at their start.
    typed.insert(typed.end(), {"p1", "/p1/.", "P1/.ENV", ""});
    for (const std::string& search : typed) {
        SCOPED_TRACE(search);
        model->setSearch(search);
        EXPECT_EQ(table(page), shown(rows, search));
    }

    // The search is in place before the files are halved and scanned again, so the new rows have
    // to be filtered by it on arrival. Rows left from the first report would show as lines above
    // 300.
    model->setSearch("name_2");
    rows = writeTree(300);
    model->scan();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_EQ(table(page), shown(rows, "name_2"));
    // Clearing the search uncovers the whole new report: three files of 300 lines.
    model->setSearch({});
    EXPECT_EQ(page.inventory().rowCount(), 900);
}

// A filter or search that hides the selected row clears the pane; showing the row again does
// not bring a stale pane back.
TEST_F(VariablesPageTest, TheDetailPaneFollowsTheFilterAndTheSearch) {
    temp.write("shared/.env", "LOG_LEVEL=debug\nAPI_TOKEN=fake-token-19\n", 0644);
    auto model = scanned({temp / "shared"});
    VariablesPage page(*model);
    showPage(page);
    struct Case {
        const char* label;
        std::function<void()> hide;
    };
    // LOG_LEVEL has just a low finding, so the filter hides it, and the search for api does not
    // match it. Each round starts again from the full list, or the filter left on by the first
    // would interfere with the second.
    for (const Case& test : {Case{"filter",
                                  [&] {
                                      click(page, "filterNeedsReview");
                                  }},
                             Case{"search", [&] {
                                      model->setSearch("api");
                                  }}}) {
        SCOPED_TRACE(test.label);
        click(page, "filterAll");
        model->setSearch({});
        model->setSelectedObservation(named(*model, "LOG_LEVEL").id());
        ASSERT_TRUE(detail(page));
        test.hide();
        EXPECT_FALSE(model->selectedObservation());
        EXPECT_FALSE(detail(page));
        EXPECT_FALSE(child(page, "hideDetails")->isVisible());
    }
    // A row that stays visible keeps its pane.
    click(page, "filterAll");
    model->setSearch({});
    model->setSelectedObservation(named(*model, "API_TOKEN").id());
    click(page, "filterNeedsReview");
    model->setSearch("api");
    ASSERT_TRUE(detail(page));
    EXPECT_EQ(detail(page)->item(), named(*model, "API_TOKEN"));
}

TEST_F(VariablesPageTest, SelectionFollowsTheTableAndRevealsHiddenRows) {
    auto model = start(true);
    // References into the report are enough here, since the demo inventory is not scanned again
    // during the test.
    const Observation& logLevel = named(*model, "LOG_LEVEL");
    const Observation& database = named(*model, "DATABASE_URL");
    // A selection that the search hides when the page is created is dropped with its pane.
    model->setSearch("no-such-text");
    // Set before the page exists: on creation the search wins and the selection goes. Further
    // down, with the page already there, a new selection wins and the search and filter go.
    model->setSelectedObservation(logLevel.id());
    VariablesPage page(*model);
    showPage(page);
    EXPECT_EQ(model->search(), "no-such-text");
    EXPECT_EQ(page.inventory().rowCount(), 0);
    EXPECT_FALSE(model->selectedObservation());
    EXPECT_FALSE(detail(page));
    model->setSearch({});
    model->setSelectedObservation(logLevel.id());
    ASSERT_TRUE(detail(page));
    EXPECT_EQ(detail(page)->item(), logLevel);
    EXPECT_TRUE(child(page, "hideDetails")->isVisible());

    click(page, "hideDetails");
    EXPECT_FALSE(model->selectedObservation());
    EXPECT_FALSE(detail(page));
    EXPECT_FALSE(child(page, "hideDetails")->isVisible());

    // Choosing a visible row changes nothing else.
    model->setSearch("atlas");
    click(page, "filterNeedsReview");
    ASSERT_EQ(column(page, InventoryModel::name).indexOf("DATABASE_URL"), 0);
    clickRow(page, 0);
    EXPECT_EQ(model->selectedObservation(), database.id());
    EXPECT_EQ(detail(page)->item(), database);
    EXPECT_EQ(model->search(), "atlas");
    EXPECT_TRUE(child<QPushButton>(page, "filterNeedsReview")->isChecked());

    // Selecting from elsewhere a row that the filter and search hide widens both.
    ASSERT_EQ(column(page, InventoryModel::name).indexOf("LOG_LEVEL"), -1);
    // LOG_LEVEL is hidden twice, having no risks and lying outside atlas, so both the filter and
    // the search must give way.
    model->setSelectedObservation(logLevel.id());
    EXPECT_TRUE(child<QPushButton>(page, "filterAll")->isChecked());
    EXPECT_EQ(model->search(), "");
    const QModelIndexList selected =
        child<QTableView>(page, "inventoryTable")->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(page.inventory().observation(selected.front().row()), logLevel);
    EXPECT_EQ(detail(page)->item(), logLevel);

    // A selection missing from the report shows no pane but can still be cleared.
    model->setSearch("atlas");
    model->setSelectedObservation("/Demo/Projects/Gone/.env:1:GONE");
    // The id matches no observation, so there is no row to reveal and the search is left alone.
    EXPECT_EQ(model->search(), "atlas");
    EXPECT_FALSE(detail(page));
    EXPECT_TRUE(child(page, "hideDetails")->isVisible());
    EXPECT_TRUE(
        child<QTableView>(page, "inventoryTable")->selectionModel()->selectedRows().isEmpty());
    click(page, "hideDetails");
    EXPECT_FALSE(model->selectedObservation());
}

TEST_F(VariablesPageTest, DetailDescribesTheObservationAndItsRisks) {
    auto model = start(true);
    VariablesPage page(*model);
    showPage(page);
    model->setSelectedObservation(named(*model, "STRIPE_SECRET_KEY").id());
    ASSERT_TRUE(detail(page));
    // The reference is used while this selection lasts; after the selection changes, the pane is
    // looked up again.
    const QWidget& pane = *detail(page);
    EXPECT_EQ(text(pane, "detailName"), "STRIPE_SECRET_KEY");
    EXPECT_TRUE(std::ranges::any_of(pane.findChildren<QLabel*>(), [](const QLabel* label) {
        return label->text() == "Value hidden";
    }));
    EXPECT_EQ(text(pane, "detailPath"), "/Demo/Projects/Atlas/.env.local");
    EXPECT_EQ(text(pane, "detailLine"), "Line 3");
    EXPECT_EQ(text(pane, "severityNote"), "High severity");
    EXPECT_EQ(texts(pane, "riskTitle"), (QStringList{"Shared file access", "Plaintext secret"}));
    EXPECT_EQ(texts(pane, "riskGuidance"),
              (QStringList{QString::fromUtf8(risks::guidance(Risk::permissions)),
                           QString::fromUtf8(risks::guidance(Risk::plaintext))}));
    EXPECT_FALSE(pane.findChild<QLabel*>("sameValueTitle"));
    EXPECT_FALSE(pane.findChild<QLabel*>("nameVariantsNote"));
    // Demo mode neither opens folders nor saves.
    EXPECT_EQ(child<QPushButton>(pane, "showInFileManager")->text(), "Show in File Manager");
    EXPECT_FALSE(child<QPushButton>(pane, "showInFileManager")->isEnabled());
    EXPECT_EQ(child<QPushButton>(pane, "saveCopy")->text(), "Save Copy to Vault\u2026");
    EXPECT_FALSE(child<QPushButton>(pane, "saveCopy")->isEnabled());

    model->setSelectedObservation(named(*model, "LOG_LEVEL").id());
    EXPECT_TRUE(texts(*detail(page), "riskTitle").isEmpty());
}

TEST_F(VariablesPageTest, DetailShowsTheFilesPathAsTyped) {
    // The folder's name is kMarkup, so the path holds characters that Qt could take for rich text.
    // The pane and the tooltip both have to show them literally, or the path on screen would not
    // be the path on disk.
    const std::string file = temp.write(kMarkup.toStdString() + "/.env", "LOG_LEVEL=debug\n");
    auto model = scanned({temp / kMarkup.toStdString()});
    VariablesPage page(*model);
    showPage(page);
    model->setSelectedObservation(named(*model, "LOG_LEVEL").id());
    ASSERT_TRUE(detail(page));
    EXPECT_TRUE(showsAsTyped(child<gui::WrappingText>(*detail(page), "detailPath"),
                             QString::fromStdString(file)));
    EXPECT_TRUE(
        tooltipShows(page.inventory().index(0, InventoryModel::location).data(Qt::ToolTipRole),
                     QString::fromStdString(file)));
}

TEST_F(VariablesPageTest, DetailListsTheSameValueAndLeadsToEachPlace) {
    auto model = scanned({sharedTree()});
    VariablesPage page(*model);
    showPage(page);
    // API_TOKEN stands in two files, so the file has to be given as well; by name alone the first
    // in the report would be taken.
    const Observation& token = named(*model, "API_TOKEN", "/a/.env");
    model->setSelectedObservation(token.id());
    ASSERT_TRUE(detail(page));
    EXPECT_EQ(text(*detail(page), "sameValueTitle"), "Same value in 3 places");
    EXPECT_FALSE(detail(page)->findChild<QLabel*>("nameVariantsNote"));
    const auto* current = child(*detail(page), "currentOccurrence");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(std::ranges::any_of(current->findChildren<QLabel*>(), [](const QLabel* label) {
        return label->text() == "Current";
    }));
    QStringList accessible;
    QPushButton* mirror = nullptr;
    for (QPushButton* button : detail(page)->findChildren<QPushButton*>("relatedOccurrence")) {
        accessible << button->accessibleName();
        if (button->accessibleName().contains("MIRROR")) {
            mirror = button;
        }
    }
    // In the order of the report, which follows the folder walk.
    QStringList expected;
    // Whether b or c comes first is left to the report, so the expected labels are built in the
    // order of related(). An entry for another file would be passed over here.
    for (const Observation& other : model->related(token)) {
        if (other.source().ends_with("/b/.env")) {
            expected << "Show API_TOKEN at b/.env, line 1";
        } else if (other.source().ends_with("/c/.env")) {
            expected << "Show MIRROR at c/.env, line 1";
        }
    }
    // Both other places must have been found; two empty lists would also be equal.
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(accessible, expected);

    // The place is shown even when the search and filter hide it.
    model->setSearch("token");
    ASSERT_NE(mirror, nullptr);
    // The pane is still the one for API_TOKEN, which the search for token matches, so the button
    // found earlier exists. The click moves the pane to another observation, so do not use the
    // button after it.
    QTest::mouseClick(mirror, Qt::LeftButton);
    const Observation& mirrored = named(*model, "MIRROR");
    EXPECT_EQ(model->selectedObservation(), mirrored.id());
    EXPECT_EQ(model->search(), "");
    EXPECT_EQ(model->page(), Page::discovery);
    ASSERT_TRUE(detail(page));
    EXPECT_EQ(detail(page)->item(), mirrored);
    EXPECT_EQ(texts(*detail(page), "riskTitle"), QStringList{"Shares a secret-like value"});

    // Three values under one name; none for the empty one.
    model->setSelectedObservation(named(*model, "LOG_LEVEL", "/a/.env").id());
    EXPECT_EQ(text(*detail(page), "nameVariantsNote"),
              "This name has 3 different values across the scanned sources. "
              "Environment-specific values may be intentional.");
    EXPECT_FALSE(detail(page)->findChild<QLabel*>("sameValueTitle"));
    model->setSelectedObservation(named(*model, "EMPTY").id());
    EXPECT_FALSE(detail(page)->findChild<QLabel*>("nameVariantsNote"));
    EXPECT_FALSE(detail(page)->findChild<QLabel*>("sameValueTitle"));
}

TEST_F(VariablesPageTest, SaveCopyAsksForTheEditorUnlessScanningOrLogging) {
    auto model = scanned({sharedTree()});
    VariablesPage page(*model);
    showPage(page);
    // A copy, because the scans further down replace the report that the original belongs to.
    const Observation token = named(*model, "API_TOKEN", "/b/.env");
    model->setSelectedObservation(token.id());
    auto* save = child<QPushButton>(*detail(page), "saveCopy");
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(model->editor());
    const EditorRequest first = *model->editor();
    EXPECT_EQ(first.observation, token);
    EXPECT_FALSE(first.existing);
    model->setEditor(std::nullopt);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(model->editor());
    // Two clicks on the same row make two requests, told apart by their id, so a new request is
    // not mistaken for one that was already closed.
    EXPECT_NE(model->editor()->id, first.id);
    model->setEditor(std::nullopt);

    // During a scan only saving waits.
    model->scan();
    ASSERT_TRUE(model->scanning());
    EXPECT_FALSE(child<QPushButton>(*detail(page), "saveCopy")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*detail(page), "showInFileManager")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // The files are unchanged, so the selected observation is found again in the new report and
    // its pane stays.
    ASSERT_TRUE(detail(page));
    EXPECT_TRUE(child<QPushButton>(*detail(page), "saveCopy")->isEnabled());

    // A log that can no longer be written refuses saving for good.
    const std::string log = logFolder() + "/audit.jsonl";
    fs::rename(log, logFolder() + "/moved.jsonl");
    // The log is now a link to the moved file. Its contents can still be reached by the old name,
    // yet the model must refuse to write through the link.
    fs::create_symlink(logFolder() + "/moved.jsonl", log);
    model->scan();
    ASSERT_TRUE(model->auditFailure());
    EXPECT_FALSE(child<QPushButton>(*detail(page), "saveCopy")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*detail(page), "showInFileManager")->isEnabled());
}

TEST_F(VariablesPageTest, ShowInFileManagerSelectsTheSourceFile) {
    // The test has its own message bus, so the request reaches the fake file manager and not one
    // running on the desktop. Both sides connect to it under names of their own, and the bus is
    // declared first so that it outlives them.
    PrivateBus bus(temp.mkdir("bus"));
    ASSERT_TRUE(bus.ready());
    FakeFileManager fileManager(bus.connect("file-manager"));
    ASSERT_TRUE(fileManager.registered());
    // The space in the folder name has to arrive as %20, since the expected argument is a fully
    // encoded file URL.
    const std::string file = temp.write("my project/.env", "LOG_LEVEL=debug\n");
    auto model = scanned({temp / "my project"});
    VariablesPage page(*model);
    page.setFileManager(new gui::FileManager(bus.connect("client")));
    showPage(page);
    model->setSelectedObservation(named(*model, "LOG_LEVEL").id());
    click(*detail(page), "showInFileManager");
    ASSERT_TRUE(waitUntil([&] { return !fileManager.calls().empty(); }));
    EXPECT_EQ(fileManager.calls().front(),
              QStringList{
                  QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded)});
}

TEST_F(VariablesPageTest, NoticesAndSummaryFollowTheReport) {
    temp.write("tree/.env", "A=1\n");
    temp.write("tree/.env.example", "A=example\n");
    temp.write("tree/node_modules/pkg/.env", "B=2\n");
    // A link to a folder is counted, never followed, whatever its name.
    temp.symlink(temp / "tree/node_modules", "tree/.env.link");
    AppEnvironment env = environment();
    auto model = start(std::move(env));
    // Must be set before the sources are chosen, since choosing them starts the scan.
    model->setExcludeGenerated(true);
    panel.answer = std::vector<std::string>{temp / "tree", temp / "missing"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    VariablesPage page(*model);
    showPage(page);

    // The excluded template is still read, for credential formats only.
    EXPECT_EQ(text(page, "summaryCount"), "1 assignment \u00b7 2 files");
    // The file is .env.example, the folder node_modules and the link .env.link. The template
    // counts among the two files read as well as among the excluded ones, but its A is not listed.
    EXPECT_EQ(text(page, "summaryDetail"), "1 file / 1 folder excluded \u00b7 1 symlink skipped");
    // The notice is for the source that does not exist. The reference is into this report and is
    // not used after the rescan below.
    const std::vector<std::string>& notices = model->report().notices;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(child(page, "notices")->isVisible());
    auto* toggle = child<QToolButton>(page, "noticesToggle");
    EXPECT_EQ(toggle->text(), "1 scan notice");
    auto* list = child<QTextEdit>(page, "noticesList");
    EXPECT_FALSE(list->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->toPlainText(), QString::fromStdString(notices.front()));
    EXPECT_TRUE(list->isReadOnly());

    // Removing the missing source rescans the folder alone: no notices any more.
    model->removeSource(temp / "missing");
    // Checked before the wait: with the sources changed the old totals no longer apply, and the
    // opening text stands until the new scan is done.
    EXPECT_EQ(text(page, "summaryCount"), "Values are hidden. Source files are not modified.");
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    EXPECT_FALSE(child(page, "notices")->isVisible());
}

TEST_F(VariablesPageTest, AStoppedScanSaysItsResultsArePartial) {
    for (int index = 0; index < 4; ++index) {
        temp.write("tree/" + std::to_string(index) + "/.env", "NAME=value\n");
    }
    AppEnvironment env = environment();
    // Attached while env is still here, before start() takes it over, and declared before the
    // model so that it outlives it.
    StopAtFirstFile stopper;
    stopper.attach(env);
    auto model = start(std::move(env));
    VariablesPage page(*model);
    panel.answer = std::vector<std::string>{temp / "tree"};
    model->chooseSources();
    ASSERT_TRUE(model->scanControl());
    // The scan's control exists once the scan has started, so the stopper receives it now and can
    // cancel through it.
    stopper.control = model->scanControl().get();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_TRUE(model->report().cancelled);
    EXPECT_EQ(text(page, "summaryDetail"), "Stopped \u00b7 partial results");
    // The totals are taken from the report, as how much was read before the stop is not fixed
    // here; the summary must agree with it.
    EXPECT_EQ(text(page, "summaryCount"),
              QString::fromStdString(
                  counted(model->report().observations.size(), "assignment", "assignments") +
                  " \u00b7 " + counted(model->report().filesScanned, "file", "files")));
}

} // namespace
} // namespace korvanta::testing
