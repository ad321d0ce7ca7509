#include "audit/ActivityExport.h"
#include "model/ModelFixture.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ModelTest, ExportWritesTheListedEventsToAPrivateFileAndRecordsNothing) {
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "normal");
        auto model = start(demo);
        const std::string log = logFolder() + "/audit.jsonl";
        const std::string logBefore = demo ? "" : readFile(log);
        const std::vector<AuditEvent> listed = model->events();
        ASSERT_FALSE(listed.empty());
        const std::string destination = temp / (demo ? "demo.json" : "activity.json");
        exportPanel.answer = fs::path(destination);

        model->exportAudit();
        EXPECT_EQ(exportPanel.fileName, "Korvanta-activity.json");
        EXPECT_EQ(exportPanel.message,
                  "Exports app activity, including variable names, source paths, and process "
                  "metadata. Secret values are excluded.");
        EXPECT_EQ(readFile(destination), exportJson(listed));
        struct stat info {};
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(sameEvents(model->events(), listed));
        if (!demo) {
            EXPECT_FALSE(logBefore.empty());
            EXPECT_EQ(readFile(log), logBefore);
        }
        EXPECT_FALSE(model->error());
    }
}

TEST_F(ModelTest, ExportOfAnEmptyListCancelledPanelAndUnwritableDestination) {
    // Retention never empties a log that records each start, so the list is empty here because
    // the log folder is refused (open to others) and nothing was loaded.
    fs::create_directories(logFolder());
    fs::permissions(logFolder(), fs::perms(0755));
    auto model = start();
    ASSERT_TRUE(model->auditFailure());
    ASSERT_TRUE(model->events().empty());

    const std::string destination = temp / "empty.json";
    exportPanel.answer = fs::path(destination);
    model->exportAudit();
    EXPECT_EQ(readFile(destination), exportJson({}));
    EXPECT_EQ(readFile(destination).front(), '[');

    // A cancelled panel writes nothing and shows nothing.
    exportPanel.answer = std::nullopt;
    model->exportAudit();
    EXPECT_EQ(exportPanel.calls, 2);
    EXPECT_FALSE(model->error());

    // A destination in a missing folder cannot be written; the old file stays as it was.
    exportPanel.answer = fs::path(temp / "missing-folder/activity.json");
    model->exportAudit();
    EXPECT_EQ(model->error(), "The audit record could not be saved. The operation may have "
                              "completed; inspect its current state.");
    EXPECT_FALSE(fs::exists(temp / "missing-folder"));
    EXPECT_TRUE(model->events().empty());
}

} // namespace
} // namespace korvanta::testing
