/*
 * Tests reading and writing the user's settings file through userSettings(), and a service without
 * a store, which answers with defaults. Each test first points QSettings to a new folder, then
 * writes or reads the file as raw text and compares that with what the service says. This shows
 * both the fallbacks for unusable values and the exact stored form.
 */
#include "services/SettingsService.h"

#include "scanner/ScanOptions.h"
#include "settings/QtSettingsStore.h"
#include "support/TempDir.h"

#include <QSettings>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace korvanta::testing {
namespace {

namespace fs = std::filesystem;

// Each test reads and writes the real settings file in a folder of its own. QSettings caches a
// file it has read, so every case gets a fresh folder.
class SettingsServiceTest : public ::testing::Test {
protected:
    // Call this before userSettings(): setPath() applies to the whole process but does not move
    // QSettings objects that already exist. The counter gives config-0, config-1 and so on, so no
    // path comes up twice within a test.
    std::string useFreshFolder() {
        const std::string folder = temp.mkdir("config-" + std::to_string(folders++));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(folder));
        return folder + "/Korvanta/Korvanta.conf";
    }
    static void write(const std::string& file, const std::string& text) {
        // An ofstream creates a missing file but not its folders. `[General]` is where QSettings
        // keeps keys without a group, so `text` needs just the key lines.
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << "[General]\n" << text;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempDir temp;
    int folders = 0;
};

TEST_F(SettingsServiceTest, AStoredValueCountsOnlyWhenPresentOfItsTypeAndUsable) {
    const FilePatterns defaults{ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    struct Case {
        std::string lines;
        FilePatterns patterns;
        std::int64_t days;
        std::vector<std::string> sources;
    };
    // Days below 1, a word and a number too large all fall back to 7; 9223372036854775808 is one
    // more than std::int64_t can hold.
    const std::vector<Case> cases{
        {"", defaults, 7, {}},
        {"activityRetentionDays=0\n", defaults, 7, {}},
        {"activityRetentionDays=-4\n", defaults, 7, {}},
        {"activityRetentionDays=soon\n", defaults, 7, {}},
        {"activityRetentionDays=@Variant(\\0\\0\\0\\x1\\x1)\n", defaults, 7, {}},
        {"activityRetentionDays=9223372036854775808\n", defaults, 7, {}},
        {"activityRetentionDays=1\n", defaults, 1, {}},
        {"includedFilePatterns=*.env\nsourcePaths=/a\n", defaults, 7, {}},
        {"includedFilePatterns=*.env, .envrc\nexcludedFilePatterns=@Invalid()\n",
         {{"*.env", ".envrc"}, {}},
         7,
         {}},
        {"sourcePaths=/a, \"/b,c\"\n", defaults, 7, {"/a", "/b,c"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.lines);
        write(useFreshFolder(), test.lines);
        const SettingsService settings = userSettings();
        // A lone `*.env` is read as a string and not a list, so it is ignored and the defaults
        // stay. `@Invalid()` is how QSettings stores an empty list: the key is present, so no
        // exclude patterns apply, while a missing key gives the default ones.
        EXPECT_EQ(settings.filePatterns(), test.patterns);
        EXPECT_EQ(settings.retentionDays(), test.days);
        // Quotes keep a comma inside an entry, so `/a, "/b,c"` is two paths and not three.
        EXPECT_EQ(settings.sourcePaths(), test.sources);
    }
}

// The window of earlier versions reads what this one writes, and the other way round.
TEST_F(SettingsServiceTest, WritesTheStoredFormsByteForByte) {
    const std::string file = useFreshFolder();
    const FilePatterns patterns{{"*.env", ".env rc,x"}, {}};
    SettingsService settings = userSettings();
    settings.storeScanSettings(patterns, 30);
    settings.storeSourcePaths({"/home/u/caf\xc3\xa9"});
    // `settings` is still alive here, so the store calls must have written the file before they
    // returned. QSettings by itself may put off writing until later.
    EXPECT_EQ(read(file),
              "[General]\n"
              "activityRetentionDays=30\n"
              "excludedFilePatterns=@Invalid()\n"
              "includedFilePatterns=*.env, \".env rc,x\"\n"
              "sourcePaths=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\n\\0\\0\\0\\x18"
              "\\0/\\0h\\0o\\0m\\0\\x65\\0/\\0u\\0/\\0\\x63\\0\\x61\\0\\x66\\0\\xe9)\n");
    // The empty exclude list comes back empty and is not replaced by the defaults.
    EXPECT_EQ(settings.filePatterns(), patterns);
    EXPECT_EQ(settings.retentionDays(), 30);
    EXPECT_EQ(settings.sourcePaths(), std::vector<std::string>{"/home/u/caf\xc3\xa9"});
}

TEST_F(SettingsServiceTest, WithoutAStoreNothingIsReadOrWritten) {
    const std::string file = useFreshFolder();
    const std::string stored = "activityRetentionDays=30\nsourcePaths=/a, /b\n";
    write(file, stored);
    SettingsService demo;
    // The file in the current folder says 30 days and two paths, so these answers show that it was
    // not read.
    EXPECT_EQ(demo.retentionDays(), 7);
    EXPECT_TRUE(demo.sourcePaths().empty());
    EXPECT_EQ(demo.filePatterns().includes, ScanOptions::defaultIncludes());
    demo.storeScanSettings({{"*.conf"}, {}}, 2);
    demo.storeSourcePaths({"/c"});
    EXPECT_EQ(read(file), "[General]\n" + stored);
}

} // namespace
} // namespace korvanta::testing
