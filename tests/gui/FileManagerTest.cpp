/*
 * Checks how a file is shown to the user: selected in a file manager asked over D-Bus, or, when
 * none answers, by opening the folder that holds it. The client and the fake file manager are
 * separate connections to a bus private to the test. The answer comes back as a signal, which the
 * fixture's helper waits for.
 */
#include "gui/FileManager.h"

#include "gui/PrivateBus.h"

#include <QSignalSpy>

namespace korvanta::testing {
namespace {

using gui::FileManager;

class FileManagerTest : public ModelTest {
protected:
    // What the file manager reports for one request, waiting for the answer.
    static std::optional<FileManager::Outcome> show(FileManager& files, const std::string& path) {
        std::optional<FileManager::Outcome> outcome;
        // Connected before the request, so an answer given during showItem itself is not missed.
        QObject::connect(&files, &FileManager::finished,
                         [&](FileManager::Outcome reported) { outcome = reported; });
        files.showItem(path);
        // If no answer comes, this records a failure and the empty optional returned equals no
        // outcome, so the caller's comparison fails too.
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome;
    }

    static QString expectedUri(const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    }
};

TEST_F(FileManagerTest, FileUrlsKeepEveryByteOfThePath) {
    EXPECT_EQ(gui::fileUrl("/home/me/my project/caf\xc3\xa9/.env").toString(QUrl::FullyEncoded),
              "file:///home/me/my%20project/caf%C3%A9/.env");
    // The byte ff is not valid UTF-8 and would be replaced on a trip through QString, so it has to
    // reach the URL as %FF.
    EXPECT_EQ(gui::fileUrl("/tmp/odd\xff name").toString(QUrl::FullyEncoded),
              "file:///tmp/odd%FF%20name");
    EXPECT_EQ(gui::containingFolder("/home/me/.env"), "/home/me");
    // A file directly in the root has "/" as its folder, not an empty string.
    EXPECT_EQ(gui::containingFolder("/.env"), "/");
}

TEST_F(FileManagerTest, AsksTheFileManagerToShowTheFileSelected) {
    PrivateBus bus(temp.mkdir("bus"));
    ASSERT_TRUE(bus.ready());
    FakeFileManager fileManager(bus.connect("file-manager"));
    ASSERT_TRUE(fileManager.registered());
    OpenedUrls opened;
    const std::string file = temp.write("my project/caf\xc3\xa9/.env", "A=1\n");

    FileManager files(bus.connect("client"));
    EXPECT_EQ(show(files, file), FileManager::Outcome::shownByFileManager);
    // Fatal on failure, because front() on an empty list is undefined.
    ASSERT_EQ(fileManager.calls().size(), 1u);
    EXPECT_EQ(fileManager.calls().front(), QStringList{expectedUri(file)});
    EXPECT_TRUE(opened.urls.empty());
}

TEST_F(FileManagerTest, OpensTheFolderWhenNoFileManagerAnswers) {
    PrivateBus bus(temp.mkdir("bus"));
    ASSERT_TRUE(bus.ready());
    const std::string file = temp.write("app/.env", "A=1\n");
    const QString folder = expectedUri(temp / "app");

    // A bus on which nobody owns the file manager's name.
    {
        OpenedUrls opened;
        FileManager files(bus.connect("client"));
        EXPECT_EQ(show(files, file), FileManager::Outcome::folderOpened);
        ASSERT_EQ(opened.urls.size(), 1u);
        EXPECT_EQ(opened.urls.front().toString(QUrl::FullyEncoded), folder);
    }
    // No bus at all.
    {
        OpenedUrls opened;
        // Naming a connection that was never opened gives one that is not connected.
        FileManager files(QDBusConnection("korvanta-never-connected"));
        EXPECT_EQ(show(files, file), FileManager::Outcome::folderOpened);
        ASSERT_EQ(opened.urls.size(), 1u);
        EXPECT_EQ(opened.urls.front().toString(QUrl::FullyEncoded), folder);
    }
}

} // namespace
} // namespace korvanta::testing
