/*
 * Checks the open and save dialogs built by the gui functions by reaching into their child
 * widgets. The source test fills a temporary folder, shows the dialog, waits for its list to load,
 * then selects rows and clicks the Open button as a person would. The export test reads the
 * proposed path from a dialog it never shows.
 */
#include "gui/Panels.h"

#include "model/ModelFixture.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace korvanta::testing {
namespace {

constexpr std::string_view kMessage = "Files are read without executing them.";

class PanelsTest : public ModelTest {
protected:
    // The dialog's list of the shown folder, once the file system model has read it.
    static QAbstractItemView* loadedList(QFileDialog& dialog, int expectedRows) {
        auto* list = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        if (list == nullptr) {
            return nullptr;
        }
        // QFileSystemModel reads folders in the background, so the row count under the root index
        // is polled until it matches. A wrong count ends in null, just as a missing list does.
        const bool loaded =
            waitUntil([&] { return list->model()->rowCount(list->rootIndex()) == expectedRows; });
        return loaded ? list : nullptr;
    }
    static QModelIndex row(QAbstractItemView& list, const QString& name) {
        // The search starts at the root's first row and stops after one exact hit; no match gives
        // an invalid index, which callers must check.
        const QModelIndexList found =
            list.model()->match(list.model()->index(0, 0, list.rootIndex()), Qt::DisplayRole, name,
                                1, Qt::MatchExactly);
        return found.isEmpty() ? QModelIndex() : found.front();
    }
};

TEST_F(PanelsTest, SourcePanelShowsHiddenFilesAndReturnsFoldersWithFiles) {
    const std::string folder = temp.mkdir("projects/atlas");
    const std::string hidden = temp.write("projects/.env", "A=1\n");
    temp.write("projects/notes.txt", "");
    auto dialog = gui::sourceDialog(nullptr, "Choose environment sources", kMessage);
    dialog->setDirectory(QString::fromStdString(temp / "projects"));
    EXPECT_EQ(dialog->windowTitle(), "Choose environment sources");
    ASSERT_NE(dialog->findChild<QLabel*>(QStringLiteral("panelMessage")), nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("panelMessage"))->text(),
              QString::fromUtf8(kMessage.data(), kMessage.size()));
    dialog->open();

    // Three rows means atlas, .env and notes.txt: without hidden files the count would stay at two
    // and the wait would fail.
    QAbstractItemView* list = loadedList(*dialog, 3);
    ASSERT_NE(list, nullptr);
    const QModelIndex atlas = row(*list, QStringLiteral("atlas"));
    const QModelIndex env = row(*list, QStringLiteral(".env"));
    ASSERT_TRUE(atlas.isValid() && env.isValid());
    list->selectionModel()->select(atlas, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Select without Clear adds to the selection, so atlas stays selected beside .env.
    list->selectionModel()->select(env, QItemSelectionModel::Select | QItemSelectionModel::Rows);

    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* choose = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(choose != nullptr && choose->isEnabled());
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    QStringList chosen = dialog->selectedFiles();
    // Sorting makes the comparison independent of selection order; ".env" comes before "atlas"
    // because "." sorts before letters.
    chosen.sort();
    EXPECT_EQ(chosen,
              QStringList({QString::fromStdString(hidden), QString::fromStdString(folder)}));
}

TEST_F(PanelsTest, ExportPanelProposesTheFileName) {
    auto dialog = gui::exportDialog(nullptr, "Korvanta-activity.json", kMessage);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // Stops the test here if the list is empty, since front() below needs an element.
    ASSERT_EQ(dialog->selectedFiles().size(), 1);
    EXPECT_TRUE(dialog->selectedFiles().front().endsWith("/Korvanta-activity.json"));
    EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("panelMessage")), nullptr);
}

} // namespace
} // namespace korvanta::testing
