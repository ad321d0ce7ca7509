#include "gui/Contrast.h"

#include "gui/Appearance.h"
#include "gui/InventoryModel.h"
#include "gui/SheetStyle.h"
#include "model/ModelFixture.h"

#include <QApplication>
#include <QLabel>
#include <memory>

namespace korvanta::testing {
namespace {

// Text reaches 4.5:1 and symbols 3:1 against every background they stand on, in each
// appearance. The ratios are measured from the palette the window draws with.
class ContrastTest : public ModelTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        gui::applyAppearance(QString::fromLatin1(GetParam()));
    }
    void TearDown() override { gui::applyAppearance(QStringLiteral("System")); }

    // A cell's colour as the table draws it.
    static QColor cellColour(const gui::InventoryModel& rows, int row, int column) {
        return rows.index(row, column).data(Qt::ForegroundRole).value<QBrush>().color();
    }
};

TEST_P(ContrastTest, SecondaryTextSelectionAndQuietMarksAreReadable) {
    const QPalette palette = QApplication::palette();
    EXPECT_GE(gui::lowestContrast(palette.color(QPalette::PlaceholderText), palette), 4.5);
    EXPECT_GE(gui::contrastRatio(palette.color(QPalette::HighlightedText),
                                 palette.color(QPalette::Highlight)),
              4.5);

    // The demo inventory has rows with and without risks.
    auto model = start(true);
    const gui::InventoryModel rows(*model);
    int checkedDashes = 0;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const QString review = rows.index(row, gui::InventoryModel::review).data().toString();
        const double ratio =
            gui::lowestContrast(cellColour(rows, row, gui::InventoryModel::review), palette);
        if (review == QStringLiteral("\u2014")) {
            ++checkedDashes;
            EXPECT_GE(ratio, 3.0);
        } else {
            EXPECT_GE(ratio, 4.5);
        }
        EXPECT_GE(
            gui::lowestContrast(cellColour(rows, row, gui::InventoryModel::location), palette),
            4.5);
    }
    EXPECT_GT(checkedDashes, 0);

    // The orange of a warning, in a window of this appearance.
    QWidget window;
    QLabel* warning =
        gui::sheet::caption(QStringLiteral("Use letters"), gui::sheet::Tone::warning, &window);
    EXPECT_GE(gui::lowestContrast(warning->palette().color(QPalette::WindowText), palette), 4.5);
}

INSTANTIATE_TEST_SUITE_P(Appearances, ContrastTest, ::testing::Values("Light", "Dark", "System"));

} // namespace
} // namespace korvanta::testing
