#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

ScanReport scanFolder(const std::string& folder) {
    ScanControl control;
    ScanOptions options;
    options.includedFilePatterns = ScanOptions::defaultIncludes();
    options.excludedFilePatterns = ScanOptions::defaultExcludes();
    return SourceScanner::scan({folder}, options, control, nullptr, nullptr);
}

// "NAME:line" for each observation, in report order.
std::vector<std::string> found(const ScanReport& report) {
    std::vector<std::string> names;
    for (const auto& observation : report.observations) {
        names.push_back(std::string(observation.name.view()) + ":" +
                        std::to_string(observation.line));
    }
    return names;
}

std::string utf16LittleEndian(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Files a person or an attacker leaves in a repository, and what a dotenv loader or a shell
// sees in them: every such assignment is listed, or the file is named as not read in full.
TEST(PlantedFiles, EveryAssignmentALoaderSeesIsListedOrTheFileIsNamed) {
    const struct {
        const char* description;
        std::string name;
        std::string content;
        std::vector<std::string> expected;
        // Part of the one notice expected; empty for none.
        std::string notice;
    } cases[]{
        {"Latin-1 byte in a comment",
         ".env",
         "# caf\xE9 au lait\nAPI_TOKEN=abc\n",
         {"API_TOKEN:2"},
         "not valid UTF-8 (1 line skipped)"},
        {"UTF-16 LE with a byte-order mark",
         ".env",
         utf16LittleEndian(u"HOST=x\r\nAPI_TOKEN=abc\r\n"),
         {"HOST:1", "API_TOKEN:2"},
         ""},
        {"lone carriage returns",
         ".env",
         "A=1\rAPI_TOKEN=abc\rB=2",
         {"A:1", "API_TOKEN:2", "B:3"},
         ""},
        {"CR LF", ".env", "A=1\r\nAPI_TOKEN=abc\r\n", {"A:1", "API_TOKEN:2"}, ""},
        {"several exports on one line",
         ".bashrc",
         "export A=1 API_TOKEN=abc\n",
         {"A:1", "API_TOKEN:1"},
         ""},
        {"declare -x",
         ".zshrc",
         "declare -x API_TOKEN=abc\ntypeset -x B=2\n",
         {"API_TOKEN:1", "B:2"},
         ""},
        {"here-document body",
         ".bashrc",
         "cat <<EOF > /tmp/x\nNOT_AN_ASSIGNMENT=1\nEOF\nAFTER=1\n",
         {"AFTER:4"},
         ""},
        {"dotenv values with spaces and &",
         ".env",
         "PASSWORD=Master Password\nSECRET=a&b\nEMPTY=   # comment\n",
         {"PASSWORD:1", "SECRET:2", "EMPTY:3"},
         ""},
        {"binary file", ".env", std::string("API_TOKEN=abc\n\0\x01", 16), {}, "a binary file"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        dir.write("repo/" + test.name, test.content);
        const ScanReport report = scanFolder(dir / "repo");
        EXPECT_EQ(found(report), test.expected);
        if (test.notice.empty()) {
            EXPECT_EQ(report.filesNotRead, 0u);
            for (const auto& notice : report.notices) {
                EXPECT_EQ(notice.find("not read"), std::string::npos) << notice;
            }
        } else {
            EXPECT_EQ(report.filesNotRead, 1u);
            ASSERT_EQ(report.notices.size(), 1u);
            EXPECT_NE(report.notices[0].find(test.notice), std::string::npos) << report.notices[0];
        }
    }
}

// Key material spread over lines is one finding: a quoted multi-line value under its name, a
// bare block under its label at its first line; none of its lines is read as an assignment.
TEST(PlantedFiles, PrivateKeysOverSeveralLinesAreOneFindingEach) {
    const std::string body = "MIIEowIBAAKCAQEAu1SU1LfVLPHCozMxH2Mo4lgOEePzNm0tRgeLezV6ffAt0gun\n"
                             "VTLw7onLRnrq0/IzW7yWR7QkrmBL7jTKEn5u+qKhbwKfBstIs+bMY2Zkp18gnTxK\n";
    const struct {
        const char* description;
        std::string name;
        std::string content;
        std::string expected;
    } cases[]{
        {"quoted value", ".env",
         "HOST=x\nDEPLOY_KEY=\"-----BEGIN RSA PRIVATE KEY-----\n" + body +
             "-----END RSA PRIVATE KEY-----\"\nAFTER=1\n",
         "DEPLOY_KEY:2"},
        {"bare block", ".bashrc",
         "export HOST=x\n-----BEGIN OPENSSH PRIVATE KEY-----\n" + body +
             "-----END OPENSSH PRIVATE KEY-----\nexport AFTER=1\n",
         "OPENSSH_PRIVATE_KEY:2"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.description);
        TempDir dir;
        dir.write("repo/" + test.name, test.content, 0600);
        const ScanReport report = scanFolder(dir / "repo");
        const std::vector<std::string> names = found(report);
        ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
        EXPECT_EQ(names[1], test.expected);
        const Observation& key = report.observations[1];
        EXPECT_TRUE(std::find(key.risks.begin(), key.risks.end(), Risk::plaintext) !=
                    key.risks.end());
        EXPECT_NE(static_cast<int>(key.format), 0) << "recognised as key material";
    }
}

// A device node under an admitted name is never opened: /dev/null's twin would read as an
// empty file, a terminal would become the controlling terminal.
TEST(PlantedFiles, DeviceNodesAreNamedAndNeverOpened) {
    TempDir dir;
    const std::string node = dir / "repo/.env";
    dir.mkdir("repo");
    if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "creating a device node needs privileges here";
    }
    const ScanReport report = scanFolder(dir / "repo");
    EXPECT_TRUE(report.observations.empty());
    EXPECT_EQ(report.filesNotRead, 1u);
    EXPECT_EQ(report.notices, std::vector<std::string>{node + ": a character device; not read."});
}

TEST(PlantedFiles, KernelFilesThatReportNoSizeAreNotCountedAsRead) {
    ScanControl control;
    const ScanReport report =
        SourceScanner::scan({"/proc/self/environ"}, ScanOptions{}, control, nullptr, nullptr);
    EXPECT_EQ(report.filesScanned, 0u);
    EXPECT_EQ(report.filesNotRead, 1u);
    ASSERT_EQ(report.notices.size(), 1u);
    EXPECT_NE(report.notices[0].find("reports no size"), std::string::npos);
}

} // namespace
} // namespace korvanta
