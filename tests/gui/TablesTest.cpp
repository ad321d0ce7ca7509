/*
 * Checks that inventory rows keep a fixed order when their sort keys are equal, that the window's
 * three tables share one look, and that the tooltip of a Review cell lists the row's risks. The
 * model comes from the ModelTest fixture, filled either by scanning files written under temp or
 * with the demo data of start(true). Results are read through InventoryModel or from the widgets
 * of MainWindow, both built on that model.
 */
#include "PlainText.h"
#include "gui/InventoryModel.h"
#include "gui/MainWindow.h"
#include "inventory/Risk.h"
#include "model/ModelFixture.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>

namespace korvanta::testing {
namespace {

class TablesTest : public ModelTest {};

// Equal names (or equal files) do not keep the order in which the folders were read: they
// follow their path, then their line.
TEST_F(TablesTest, RowsWithEqualSortKeysFollowPathThenLine) {
    temp.write("b/.env", "API_KEY=1\n");
    temp.write("a/.env", "API_KEY=2\nAPI_KEY=3\n");
    auto model = start();
    // Chosen in this order, so the report holds b before a.
    panel.answer = std::vector<std::string>{temp / "b", temp / "a"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    // Proves that the report itself starts with b, so the order expected below must come from the
    // sort.
    ASSERT_EQ(model->report().observations.front().source(), temp / "b/.env");
    gui::InventoryModel rows(*model);
    const auto places = [&rows] {
        std::vector<std::pair<std::string, int>> shown;
        for (int row = 0; row < rows.rowCount(); ++row) {
            const Observation& observation = rows.observation(row);
            shown.emplace_back(observation.source(), observation.line);
        }
        return shown;
    };
    const std::vector<std::pair<std::string, int>> expected{
        {temp / "a/.env", 1}, {temp / "a/.env", 2}, {temp / "b/.env", 1}};
    EXPECT_EQ(places(), expected);
    // Reversing the name leaves equal names in the same order.
    rows.toggleSort(gui::InventoryModel::name);
    EXPECT_EQ(places(), expected);
    // By location, one file's equal names follow their lines.
    rows.toggleSort(gui::InventoryModel::location);
    // Each file lies directly in its own source, so both are .env there and the path has to
    // decide: a:1, a:2, b:1 and not a:1, b:1, a:2.
    EXPECT_EQ(places(), expected);
}

TEST_F(TablesTest, AllThreeTablesLookAlike) {
    auto model = start(true);
    gui::MainWindow window(*model);
    const auto* inventory = window.findChild<QTableView*>("inventoryTable");
    // The inventory table is in the list too: its null check comes first, before the others are
    // compared with it, and the two checks against fixed values cover it as well.
    std::vector<const QTableView*> tables{inventory, window.findChild<QTableView*>("vaultTable"),
                                          window.findChild<QTableView*>("activityTable")};
    for (const QTableView* table : tables) {
        ASSERT_NE(table, nullptr);
        SCOPED_TRACE(table->objectName().toStdString());
        const QHeaderView* header = table->horizontalHeader();
        EXPECT_EQ(table->showGrid(), inventory->showGrid());
        EXPECT_EQ(table->alternatingRowColors(), inventory->alternatingRowColors());
        EXPECT_FALSE(table->tabKeyNavigation());
        EXPECT_FALSE(header->highlightSections());
        EXPECT_EQ(header->defaultAlignment(), inventory->horizontalHeader()->defaultAlignment());
        EXPECT_EQ(header->font().weight(), inventory->horizontalHeader()->font().weight());
        EXPECT_EQ(header->font().pointSizeF(), inventory->horizontalHeader()->font().pointSizeF());
    }
}

TEST_F(TablesTest, TheReviewCellNamesItsRisks) {
    auto model = start(true);
    const gui::InventoryModel rows(*model);
    int withRisks = 0;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QVariant tip = rows.index(row, gui::InventoryModel::review).data(Qt::ToolTipRole);
        const Observation& observation = rows.observation(row);
        if (observation.risks.empty()) {
            // An invalid variant makes Qt show no tooltip.
            EXPECT_FALSE(tip.isValid());
            continue;
        }
        ++withRisks;
        QStringList titles;
        for (const Risk risk : observation.risks) {
            titles << QString::fromStdString(std::string(risks::title(risk)));
        }
        EXPECT_TRUE(tooltipShows(tip, titles.join(u'\n'))) << tip.toString().toStdString();
    }
    // Without this the test would pass on data with no risks at all, having compared no tooltip.
    EXPECT_GT(withRisks, 0);
}

} // namespace
} // namespace korvanta::testing
