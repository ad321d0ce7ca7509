#include "gui/Contrast.h"

#include "gui/Appearance.h"
#include "gui/InventoryModel.h"
#include "gui/SegmentButton.h"
#include "gui/SheetStyle.h"
#include "model/ModelFixture.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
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

// The focus ring reaches 3:1 against everything it is drawn over, and the style really draws it
// on a sidebar row, a segment of a filter (chosen or not), a button and a table's current cell.
TEST_P(ContrastTest, KeyboardFocusIsSeenOnEveryBackground) {
    const QPalette palette = QApplication::palette();
    const QColor ring = gui::focusColour(palette);
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button,
          QPalette::Highlight}) {
        EXPECT_GE(gui::contrastRatio(ring, palette.color(role)), 3.0) << role;
    }

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* sidebar = new QListWidget(&window);
    sidebar->addItems({QStringLiteral("Variables"), QStringLiteral("Vault")});
    auto* chosen = new gui::SegmentButton(QStringLiteral("All"), &window);
    chosen->setChecked(true);
    auto* other = new gui::SegmentButton(QStringLiteral("Needs Review"), &window);
    auto* button = new QPushButton(QStringLiteral("Scan"), &window);
    auto* table = new QTableView(&window);
    QStandardItemModel cells(3, 2);
    table->setModel(&cells);
    for (QWidget* part : {static_cast<QWidget*>(sidebar), static_cast<QWidget*>(chosen),
                          static_cast<QWidget*>(other), static_cast<QWidget*>(button),
                          static_cast<QWidget*>(table)}) {
        row->addWidget(part);
    }
    window.resize(900, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    sidebar->setCurrentRow(0);
    table->setCurrentIndex(cells.index(1, 0));
    for (QWidget* part : {static_cast<QWidget*>(sidebar), static_cast<QWidget*>(chosen),
                          static_cast<QWidget*>(other), static_cast<QWidget*>(button),
                          static_cast<QWidget*>(table)}) {
        SCOPED_TRACE(part->metaObject()->className());
        // Drawn only while the part has the focus.
        const auto ringPixels = [&] {
            const QImage image = part->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    count += qRgb(qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)),
                                  qBlue(image.pixel(x, y))) == ring.rgb()
                                 ? 1
                                 : 0;
                }
            }
            return count;
        };
        part->setFocus(Qt::TabFocusReason);
        EXPECT_GT(ringPixels(), 40);
        part->clearFocus();
        EXPECT_EQ(ringPixels(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, ContrastTest, ::testing::Values("Light", "Dark", "System"));

} // namespace
} // namespace korvanta::testing
