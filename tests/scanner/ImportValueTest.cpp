#include "records/GuardError.h"
#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using korvanta::testing::TempDir;

// The observations of one file, scanned on its own with the default patterns.
std::vector<Observation> scanFile(const std::string& path) {
    ScanControl control;
    const ScanOptions options{{}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    ScanReport report = SourceScanner::scan({path}, options, control, nullptr, nullptr);
    EXPECT_EQ(report.filesScanned, 1u) << path;
    return std::move(report.observations);
}

Observation scanned(const std::string& path, std::string_view name) {
    for (Observation& observation : scanFile(path)) {
        if (observation.name == name) {
            return std::move(observation);
        }
    }
    ADD_FAILURE() << "the scan found no " << name << " in " << path;
    return {};
}

// Never shows a value: only whether the import failed, and how.
void expectRefused(const Observation& observation, GuardError::Kind kind) {
    try {
        const Secret value = SourceScanner::importValue(observation);
        ADD_FAILURE() << "imported " << observation.id() << " although it should be refused";
    } catch (const GuardError& error) {
        EXPECT_EQ(error.kind(), kind) << observation.id() << ": " << error.description();
    }
}

TEST(ImportValueTest, ReturnsTheValueTheScanSaw) {
    struct Case {
        std::string label;
        std::string content;
        std::string name;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"unquoted", "API_TOKEN=abc123\n", "API_TOKEN", "abc123"},
        {"export, blanks and a comment", "export HOST = localhost # web\n", "HOST", "localhost"},
        {"single quotes keep everything", "KEY='a $b \\c # d'\n", "KEY", "a $b \\c # d"},
        {"double quotes", "KEY=\"a b c\"\n", "KEY", "a b c"},
        {"equals sign in the value", "URL=a=b\n", "URL", "a=b"},
        {"empty value", "EMPTY=\n", "EMPTY", ""},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "FIRST=one\nSECOND=two\n",
         "FIRST", "one"},
        {"carriage returns", "A=1\r\nB=two\r\nC=3\r\n", "B", "two"},
        {"no final line feed", "A=1\nLAST=end", "LAST", "end"},
        {"multi-line value above", "CERT=\"-----BEGIN\nKEY=inside\n-----END\"\nAFTER=value\n",
         "AFTER", "value"},
        {"non-ASCII value",
         "GREETING=gr\xC3\xBC\xC3\x9F"
         "e\n",
         "GREETING",
         "gr\xC3\xBC\xC3\x9F"
         "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string file = dir.write(".env", c.content);
        const Observation observation = scanned(file, c.name);
        const Secret value = SourceScanner::importValue(observation);
        EXPECT_TRUE(value.view() == c.value);
    }
}

TEST(ImportValueTest, EachObservationGetsTheValueOfItsOwnLine) {
    TempDir dir;
    const std::string file = dir.write(".env", "KEY=first\nOTHER=x\nKEY=second\n");
    const std::vector<Observation> observations = scanFile(file);
    ASSERT_EQ(observations.size(), 3u);
    ASSERT_EQ(observations[2].name, "KEY");
    EXPECT_TRUE(SourceScanner::importValue(observations[0]).view() == "first");
    EXPECT_TRUE(SourceScanner::importValue(observations[1]).view() == "x");
    EXPECT_TRUE(SourceScanner::importValue(observations[2]).view() == "second");
}

TEST(ImportValueTest, EditedFileIsRefusedAsChanged) {
    const std::string original = "HOST=x\nAPI_TOKEN=abc\nPORT=1\n";
    struct Case {
        std::string label;
        std::string edited;
    };
    const std::vector<Case> cases = {
        {"one byte of the value", "HOST=x\nAPI_TOKEN=abd\nPORT=1\n"},
        {"one byte on another line", "HOST=y\nAPI_TOKEN=abc\nPORT=1\n"},
        {"a line appended", original + "NEW=1\n"},
        {"a line feed removed at the end", "HOST=x\nAPI_TOKEN=abc\nPORT=1"},
        {"moved down a line", "\nHOST=x\nAPI_TOKEN=abc\nPORT=1\n"},
        {"moved up a line", "API_TOKEN=abc\nHOST=x\nPORT=1\n"},
        {"line endings changed", "HOST=x\r\nAPI_TOKEN=abc\r\nPORT=1\r\n"},
        {"emptied", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string file = dir.write(".env", original);
        const Observation observation = scanned(file, "API_TOKEN");
        dir.write(".env", c.edited);
        expectRefused(observation, GuardError::Kind::changedSource);

        // The same bytes again, though written anew, are what the scan saw.
        dir.write(".env", original);
        EXPECT_TRUE(SourceScanner::importValue(observation).view() == "abc");
    }
}

TEST(ImportValueTest, NeedsTheSameNameOnTheSameLine) {
    TempDir dir;
    const std::string file = dir.write(".env", "# API_TOKEN=commented\n"
                                               "API_TOKEN=abc\n"
                                               "HOST=x\n"
                                               "BROKEN=$(cmd)\n"
                                               "CERT='open\n"
                                               "API_TOKEN=inside\n"
                                               "close'\n");
    const Observation real = scanned(file, "API_TOKEN");
    ASSERT_EQ(real.line, 2u);
    ASSERT_TRUE(SourceScanner::importValue(real).view() == "abc");

    struct Case {
        std::string label;
        std::function<void(Observation&)> change;
    };
    const std::vector<Case> cases = {
        {"another assignment's line",
         [](Observation& o) {
             o.line = 3;
         }},
        {"a comment line",
         [](Observation& o) {
             o.line = 1;
         }},
        {"a skipped line",
         [](Observation& o) {
             o.name = "BROKEN";
             o.line = 4;
         }},
        {"a line inside a multi-line quote",
         [](Observation& o) {
             o.line = 6;
         }},
        {"past the end",
         [](Observation& o) {
             o.line = 99;
         }},
        {"line zero",
         [](Observation& o) {
             o.line = 0;
         }},
        {"name in another letter case",
         [](Observation& o) {
             o.name = "api_token";
         }},
        {"another fingerprint",
         [](Observation& o) {
             ObservedFile changed = *o.file;
             changed.fingerprint[0] = changed.fingerprint[0] == '0' ? '1' : '0';
             o.file = std::make_shared<const ObservedFile>(changed);
         }},
        {"no fingerprint",
         [](Observation& o) {
             ObservedFile changed = *o.file;
             changed.fingerprint.clear();
             o.file = std::make_shared<const ObservedFile>(changed);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Observation crafted = real;
        c.change(crafted);
        expectRefused(crafted, GuardError::Kind::changedSource);
    }
}

TEST(ImportValueTest, SourceThatIsNoLongerAPlainFileIsRefusedAsUnsafe) {
    struct Case {
        std::string label;
        std::function<void(const TempDir&, const std::string&)> replace;
    };
    const std::vector<Case> cases = {
        {"symbolic link to an identical copy",
         [](const TempDir& dir, const std::string& file) {
             fs::copy_file(file, dir / "copy.env");
             fs::remove(file);
             dir.symlink(dir / "copy.env", "app/.env");
         }},
        {"removed",
         [](const TempDir&, const std::string& file) {
             fs::remove(file);
         }},
        {"named pipe",
         [](const TempDir&, const std::string& file) {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }},
        {"folder",
         [](const TempDir&, const std::string& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string file = dir.write("app/.env", "API_TOKEN=abc\n");
        const Observation observation = scanned(file, "API_TOKEN");
        c.replace(dir, file);
        expectRefused(observation, GuardError::Kind::unsafeFile);
    }
}

// The line the value stood on is no longer readable text: it is skipped, so there is nothing
// to import.
TEST(ImportValueTest, ValueOnALineThatIsNoLongerUtf8IsRefused) {
    TempDir dir;
    const std::string file = dir.write("app/.env", "API_TOKEN=abc\n");
    const Observation observation = scanned(file, "API_TOKEN");
    dir.write("app/.env", "API_TOKEN=\xff\n");
    expectRefused(observation, GuardError::Kind::changedSource);
}

TEST(ImportValueTest, FolderReachedThroughASymbolicLinkIsRead) {
    TempDir dir;
    dir.write("real/.env", "API_TOKEN=abc\n");
    const std::string linked = dir.symlink(dir / "real", "linked") + "/.env";
    const Observation observation = scanned(linked, "API_TOKEN");
    EXPECT_EQ(observation.source(), linked);
    EXPECT_TRUE(SourceScanner::importValue(observation).view() == "abc");
}

// What the scan read through a link or as a block over several lines is imported the same way.
TEST(ImportValueTest, LinkedDotfilesAndKeyBlocksAreImported) {
    TempDir dir;
    const std::string block = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n"
                              "-----END OPENSSH PRIVATE KEY-----";
    dir.write("home/dotfiles/zshrc.symlink", "export API_TOKEN=abc\n" + block + "\n");
    dir.symlink(dir / "home/dotfiles/zshrc.symlink", "home/.zshrc");
    const struct {
        const char* name;
        std::string value;
    } cases[]{{"API_TOKEN", "abc"}, {"OPENSSH_PRIVATE_KEY", block}};
    const std::vector<Observation> found = scanFile(dir / "home");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto observation = std::find_if(found.begin(), found.end(),
                                              [&](const auto& o) { return o.name == test.name; });
        ASSERT_NE(observation, found.end());
        EXPECT_EQ(observation->source(), dir / "home/.zshrc");
        EXPECT_TRUE(SourceScanner::importValue(*observation).view() == test.value);
    }
}

} // namespace
} // namespace korvanta
