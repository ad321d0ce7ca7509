#include "PlainText.h"
#include "gui/ActivityTableModel.h"
#include "gui/FileManager.h"
#include "gui/InventoryModel.h"
#include "gui/ObservationDetail.h"
#include "gui/PrivateBus.h"
#include "gui/VariablesPage.h"
#include "gui/VaultTableModel.h"
#include "model/ModelFixture.h"
#include "records/GuardError.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTest>

namespace korvanta::testing {
namespace {

// Names planted in a cloned repository or another program's records: a right-to-left override
// that shows "exe.txt" as "txt.exe", a terminal escape, a line feed, a zero-width space, an
// invisible tag character and an ill-formed byte.
struct Hostile {
    std::string planted;
    QString shown;
};

const std::vector<Hostile> kHostile{
    {"inv\xe2\x80\xaetxt.exe", "inv\\u202etxt.exe"},
    {"red\x1b[31m", "red\\x1b[31m"},
    {"two\nlines", "two\\x0alines"},
    {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth"},
    {"tag\xf3\xa0\x81\x81hidden", "tag\\udb40\\udc41hidden"},
    {"bad\xff"
     "byte",
     "bad\xef\xbf\xbd"
     "byte"},
};

class HostileNamesTest : public ModelTest {
protected:
    // One folder per hostile name, each with one assignment, scanned together; and one keyring
    // record per hostile name as its project.
    std::unique_ptr<AppModel> scanned() {
        for (const Hostile& name : kHostile) {
            temp.write("repo/" + name.planted + "/.env", "LOG_LEVEL=debug\n");
        }
        AppEnvironment env = environment();
        for (const Hostile& name : kHostile) {
            // The store refuses some of them (a line feed, an ill-formed byte) as projects.
            try {
                vault->save({Uuid::random(), "API_TOKEN", name.planted,
                             EnvironmentScope::development, VariableKind::secret, *clock, *clock},
                            "value");
                storedProjects.push_back(name.shown);
            } catch (const korvanta::GuardError&) {
            }
        }
        auto model = start(std::move(env));
        panel.answer = std::vector<std::string>{temp / "repo"};
        model->chooseSources();
        EXPECT_TRUE(waitUntil([&] { return !model->scanning(); }));
        return model;
    }

    QStringList storedProjects;

    static QString utf8(const std::string& bytes) { return QString::fromStdString(bytes); }

    static int rowOf(const gui::InventoryModel& inventory, const std::string& source) {
        for (int row = 0; row < inventory.rowCount(); ++row) {
            if (inventory.observation(row).source() == source) {
                return row;
            }
        }
        return -1;
    }
};

TEST_F(HostileNamesTest, TablesShowEscapesWhereTheTextHoldsControlsOrOverrides) {
    auto model = scanned();
    const gui::InventoryModel inventory(*model);
    ASSERT_EQ(inventory.rowCount(), static_cast<int>(kHostile.size()));
    const gui::ActivityTableModel activity(*model);
    for (const Hostile& name : kHostile) {
        SCOPED_TRACE(name.shown.toStdString());
        const std::string source = temp / ("repo/" + name.planted + "/.env");
        const QString path = utf8(temp / "repo/") + name.shown + "/.env";
        const int row = rowOf(inventory, source);
        ASSERT_GE(row, 0);
        const QModelIndex location = inventory.index(row, gui::InventoryModel::location);
        EXPECT_TRUE(location.data().toString().contains(name.shown))
            << location.data().toString().toStdString();
        EXPECT_TRUE(tooltipShows(location.data(Qt::ToolTipRole), path));
        // The scan's "Source read" event names the same path.
        bool recorded = false;
        for (int event = 0; event < activity.rowCount(); ++event) {
            if (activity.index(event, gui::ActivityTableModel::subjectColumn).data() == path) {
                recorded = true;
            }
        }
        EXPECT_TRUE(recorded);
    }

    // The projects of keyring records, as the vault table shows them.
    const gui::VaultTableModel records(*model);
    QStringList projects;
    for (int row = 0; row < records.rowCount(); ++row) {
        projects << records.index(row, gui::VaultTableModel::projectColumn).data().toString();
    }
    // The store refuses controls and format characters in a project, but takes ill-formed bytes.
    EXPECT_FALSE(storedProjects.isEmpty());
    for (const QString& project : storedProjects) {
        EXPECT_TRUE(projects.contains(project)) << project.toStdString();
    }
}

// The detail pane shows the escapes, but copying, searching and the file manager work on the
// exact path.
TEST_F(HostileNamesTest, DetailShowsEscapesWhileCopySearchAndFileManagerKeepTheExactPath) {
    PrivateBus bus(temp.mkdir("bus"));
    ASSERT_TRUE(bus.ready());
    FakeFileManager fileManager(bus.connect("file-manager"));
    ASSERT_TRUE(fileManager.registered());
    auto model = scanned();
    gui::VariablesPage page(*model);
    page.setFileManager(new gui::FileManager(bus.connect("client")));
    page.resize(1160, 720);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const Hostile& override = kHostile.front();
    const std::string source = temp / ("repo/" + override.planted + "/.env");
    // A search for the exact characters finds the row; one for the escape's letters does not.
    model->setSearch("\xe2\x80\xaetxt");
    ASSERT_EQ(page.inventory().rowCount(), 1);
    EXPECT_EQ(page.inventory().observation(0).source(), source);
    model->setSearch("\\u202e");
    EXPECT_EQ(page.inventory().rowCount(), 0);
    model->setSearch({});

    const int row = rowOf(page.inventory(), source);
    ASSERT_GE(row, 0);
    model->setSelectedObservation(page.inventory().observation(row).id());
    auto* detail = page.findChild<gui::ObservationDetail*>();
    ASSERT_NE(detail, nullptr);
    auto* path = detail->findChild<gui::WrappingText*>("detailPath");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), utf8(temp / "repo/") + override.shown + "/.env");
    path->selectAll();
    path->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), utf8(source));

    QTest::mouseClick(detail->findChild<QPushButton*>("showInFileManager"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !fileManager.calls().empty(); }));
    EXPECT_EQ(fileManager.calls().front(),
              QStringList{gui::fileUrl(source).toString(QUrl::FullyEncoded)});
}

// With no file manager and nothing to open the folder, the click says so in the pane.
TEST_F(HostileNamesTest, ShowInFileManagerSaysWhenNothingCouldShowTheFile) {
    auto model = scanned();
    gui::VariablesPage page(*model);
    page.setFileManager(new gui::FileManager(QDBusConnection("korvanta-never-connected")));
    // Wide enough that the detail pane shows beside the table.
    page.resize(1160, 720);
    page.show();
    model->setSelectedObservation(page.inventory().observation(0).id());
    auto* detail = page.findChild<gui::ObservationDetail*>();
    ASSERT_NE(detail, nullptr);
    auto* failure = detail->findChild<gui::WrappingText*>("fileManagerFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->isVisible());
    QTest::mouseClick(detail->findChild<QPushButton*>("showInFileManager"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return failure->isVisible(); }));
    EXPECT_TRUE(failure->text().startsWith("No file manager could show this file."));
}

} // namespace
} // namespace korvanta::testing
