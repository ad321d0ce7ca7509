#include "gui/MainWindow.h"
#include "gui/ObservationDetail.h"
#include "gui/SettingsWindow.h"
#include "gui/VaultDetail.h"
#include "gui/WrappingText.h"
#include "model/ModelFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <array>
#include <map>
#include <optional>
#include <set>

namespace korvanta::testing {
namespace {

// Texts have to be whole on screen: every line a wrapping text needs at its width is within its
// height, and it stays inside the widget that holds it.
class LayoutTest : public ModelTest {
protected:
    static bool whole(const QWidget* text) {
        const QRect inParent = text->geometry();
        return text->isVisible() && text->height() >= text->heightForWidth(text->width()) &&
               inParent.left() >= 0 && inParent.right() < text->parentWidget()->width();
    }

    static void showWindow(QWidget& window, QSize size) {
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
    }

    // The shown empty state's title and message.
    static std::vector<QLabel*> emptyStateTexts(const QWidget& window) {
        std::vector<QLabel*> shown;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            const QString name = label->objectName();
            if ((name == "emptyStateTitle" || name == "emptyStateMessage") && label->isVisible()) {
                shown.push_back(label);
            }
        }
        return shown;
    }

    // A pane is kept to its own width: its content is never wider than what it shows.
    static void expectFitsPane(const QScrollArea& pane) {
        EXPECT_LE(pane.widget()->width(), pane.viewport()->width());
        EXPECT_FALSE(pane.horizontalScrollBar()->isVisible());
        for (const gui::WrappingText* text : pane.findChildren<gui::WrappingText*>()) {
            if (text->isVisible()) {
                EXPECT_TRUE(whole(text)) << text->objectName().toStdString();
            }
        }
    }

    // 80 characters, a valid variable name with no place to break a line.
    const std::string longName = "A" + std::string(78, 'B') + "C";
};

TEST_F(LayoutTest, EmptyStatesShowTheirWholeTextAtTheDefaultAndTheMinimumSize) {
    auto model = start();
    gui::MainWindow window(*model);
    for (const QSize size : {QSize(1160, 720), window.minimumSizeHint()}) {
        SCOPED_TRACE(size.width());
        showWindow(window, size);
        for (const Page page : {Page::discovery, Page::vault}) {
            model->setPage(page);
            QCoreApplication::processEvents();
            const std::vector<QLabel*> texts = emptyStateTexts(window);
            ASSERT_EQ(texts.size(), 2u);
            for (const QLabel* text : texts) {
                EXPECT_TRUE(whole(text)) << text->text().toStdString();
                EXPECT_LE(text->width(), 350);
            }
        }
    }
}

TEST_F(LayoutTest, LongNamesAndDeepPathsWrapInsideBothDetailPanes) {
    std::string folder = "root";
    for (int level = 0; level < 10; ++level) {
        folder += "/nested-folder-with-a-long-name-" + std::to_string(level);
    }
    // Two long names sharing one value: the same-value list shows both.
    temp.write(folder + "/.env", longName + "=one\nOTHER_" + longName.substr(6) + "=one\n");
    auto model = start();
    panel.answer = std::vector<std::string>{temp / "root"};
    model->chooseSources();
    ASSERT_TRUE(waitUntil([&] { return !model->scanning(); }));
    ASSERT_EQ(model->report().observations.size(), 2u);
    ASSERT_TRUE(model->save(EditorRequest{}, longName, std::string(80, 'P'),
                            EnvironmentScope::production, VariableKind::config, "value"));
    gui::MainWindow window(*model);
    showWindow(window, QSize(1160, 720));

    model->setPage(Page::discovery);
    model->setSelectedObservation(model->report().observations.front().id());
    QCoreApplication::processEvents();
    auto* observation = window.findChild<gui::ObservationDetail*>();
    ASSERT_NE(observation, nullptr);
    EXPECT_LE(observation->width(), 360);
    expectFitsPane(*observation);
    // The last parts of the pane are within its content, reached by scrolling down.
    const QWidget* saveCopy = observation->findChild<QPushButton*>("saveCopy");
    EXPECT_LE(saveCopy->geometry().bottom(), observation->widget()->height());
    EXPECT_LE(saveCopy->geometry().right(), observation->viewport()->width());

    model->setPage(Page::vault);
    auto* table = window.findChild<QTableView*>("vaultTable");
    ASSERT_NE(table, nullptr);
    table->selectRow(0);
    QCoreApplication::processEvents();
    auto* record = window.findChild<gui::VaultDetail*>();
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->isVisible());
    expectFitsPane(*record);
}

// Widgets outside any scrolled area that reach past the window's right edge: they are cut.
QStringList cutOnTheRight(const QWidget& window) {
    QStringList cut;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow() ||
            (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget))) {
            continue;
        }
        bool scrolled = false;
        for (QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget()) {
            scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(up) != nullptr;
        }
        const int right = widget->mapTo(&window, QPoint(widget->width(), 0)).x();
        if (!scrolled && right > window.width()) {
            cut.append(widget->objectName() + " " + QString::number(right));
        }
    }
    return cut;
}

// Half of a 1920-pixel screen: every page fits, with its detail pane open, and no table
// scrolls sideways.
TEST_F(LayoutTest, AtItsMinimumSizeTheWindowCutsNothingAndNoTableScrollsSideways) {
    auto model = start(true);
    gui::MainWindow window(*model);
    EXPECT_LE(window.minimumSize().width(), 800);
    EXPECT_LE(window.minimumSize().height(), 560);
    showWindow(window, QSize(800, 560));
    EXPECT_EQ(window.size(), QSize(800, 560));
    for (const Page page : pages::all) {
        SCOPED_TRACE(std::string(pages::title(page)));
        model->setPage(page);
        QCoreApplication::processEvents();
        if (page == Page::discovery) {
            model->setSelectedObservation(model->report().observations.front().id());
        }
        if (auto* records = window.findChild<QTableView*>("vaultTable");
            records && records->isVisible()) {
            records->selectRow(0);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(window.size(), QSize(800, 560));
        for (const QTableView* table : window.findChildren<QTableView*>()) {
            if (table->isVisible()) {
                EXPECT_FALSE(table->horizontalScrollBar()->isVisible())
                    << table->objectName().toStdString();
            }
        }
        EXPECT_EQ(cutOnTheRight(window), QStringList{});
    }
}

// At the minimum size the Variables page folds its detail pane away; a button in the header
// brings it back without cutting anything or making the table scroll sideways, and a wide
// window shows the pane by itself.
TEST_F(LayoutTest, ANarrowWindowFoldsTheDetailPaneAndAButtonBringsItBack) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showWindow(window, QSize(800, 560));
    model->setPage(Page::discovery);
    model->setSelectedObservation(model->report().observations.front().id());
    QCoreApplication::processEvents();
    const auto pane = [&] {
        return window.findChild<gui::ObservationDetail*>();
    };
    auto* show = window.findChild<QAbstractButton*>("showDetails");
    auto* hide = window.findChild<QAbstractButton*>("hideDetails");
    ASSERT_NE(show, nullptr);
    ASSERT_NE(hide, nullptr);
    ASSERT_NE(pane(), nullptr);
    EXPECT_FALSE(pane()->isVisible());
    EXPECT_TRUE(show->isVisible());
    EXPECT_FALSE(hide->isVisible()) << "no button to close a pane that is not shown";

    QTest::mouseClick(show, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane()->isVisible());
    EXPECT_FALSE(show->isVisible());
    EXPECT_TRUE(hide->isVisible());
    EXPECT_FALSE(
        window.findChild<QTableView*>("inventoryTable")->horizontalScrollBar()->isVisible());
    EXPECT_EQ(cutOnTheRight(window), QStringList{});
    // Another row keeps the pane that was asked for.
    model->setSelectedObservation(model->report().observations.back().id());
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane()->isVisible());

    window.resize(1200, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane()->isVisible());
    EXPECT_FALSE(show->isVisible());
    window.resize(800, 560);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane()->isVisible());
    EXPECT_TRUE(show->isVisible());
}

// Every page's table starts at the same left edge of the window, and the text of every page,
// its tables' cells included, comes in at most three sizes.
TEST_F(LayoutTest, TablesShareTheirLeftEdgeAndTextUsesThreeSizesAtMost) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showWindow(window, QSize(1160, 720));
    std::set<qreal> sizes;
    std::map<QString, int> edges;
    for (const Page page : pages::all) {
        model->setPage(page);
        QCoreApplication::processEvents();
        for (const QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isVisible()) {
                continue;
            }
            sizes.insert(widget->font().pointSizeF());
            const auto* table = qobject_cast<const QTableView*>(widget);
            if (!table) {
                continue;
            }
            edges[table->objectName()] = table->mapTo(&window, QPoint(0, 0)).x();
            for (int column = 0;
                 table->model()->rowCount() > 0 && column < table->model()->columnCount();
                 ++column) {
                const QVariant font = table->model()->index(0, column).data(Qt::FontRole);
                if (font.isValid()) {
                    sizes.insert(font.value<QFont>().pointSizeF());
                }
            }
        }
    }
    EXPECT_LE(sizes.size(), 3u) << ::testing::PrintToString(
        std::vector<qreal>(sizes.begin(), sizes.end()));
    ASSERT_EQ(edges.size(), 3u);
    for (const auto& [name, edge] : edges) {
        EXPECT_EQ(edge, edges.begin()->second) << name.toStdString();
    }
}

// Buttons side by side either all carry an icon or none does: on every page, with an item
// selected so that the detail panes show their buttons too.
TEST_F(LayoutTest, ButtonsInOneRowAllCarryIconsOrNone) {
    auto model = start(true);
    gui::MainWindow window(*model);
    showWindow(window, QSize(1160, 720));
    model->setSelectedObservation(model->report().observations.front().id());
    std::size_t rowsSeen = 0;
    for (const Page page : pages::all) {
        model->setPage(page);
        QCoreApplication::processEvents();
        if (auto* vaultTable = window.findChild<QTableView*>("vaultTable");
            vaultTable && vaultTable->isVisible()) {
            vaultTable->selectRow(0);
            QCoreApplication::processEvents();
        }
        // Visible push buttons by the parent that lays them out and the middle of their row.
        std::map<std::pair<const QWidget*, int>, std::vector<const QPushButton*>> rows;
        for (const QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                const int middle = button->mapTo(&window, button->rect().center()).y();
                rows[{button->parentWidget(), middle}].push_back(button);
            }
        }
        for (const auto& [row, buttons] : rows) {
            if (buttons.size() < 2) {
                continue;
            }
            ++rowsSeen;
            for (const QPushButton* button : buttons) {
                EXPECT_EQ(button->icon().isNull(), buttons.front()->icon().isNull())
                    << button->text().toStdString() << " beside "
                    << buttons.front()->text().toStdString();
            }
        }
    }
    EXPECT_GT(rowsSeen, 0u) << "no row of buttons was looked at";
}

// Switching tabs does not resize the window: every tab's form has the largest one's size, and
// the window offers no minimise or maximise button, as a dialog does not.
TEST_F(LayoutTest, TheSettingsWindowKeepsOneSizeOnEveryTab) {
    auto model = start();
    gui::SettingsWindow settings(*model);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_FALSE(settings.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    auto* tabs = settings.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->count(), 3);
    const QSize window = settings.size();
    for (const int index : {1, 2, 0, 2}) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
        SCOPED_TRACE(tabs->tabText(index).toStdString());
        EXPECT_EQ(tabs->currentWidget()->size(), QSize(560, 620));
        EXPECT_EQ(settings.size(), window);
    }
}

} // namespace
} // namespace korvanta::testing
