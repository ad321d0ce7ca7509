// The value-free identity of a finding: the same assignment gives the same identifier however
// the scan reached its file, and nothing of the value or the line goes into it.
#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvanta {
namespace {

using korvanta::testing::run;
using korvanta::testing::TempDir;

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Computed by the system's own tools from the documented layout, independently of the scanner:
// path, NUL, name, NUL, count.
std::string expectedId(const std::string& path, const std::string& name, int k) {
    // Lets unique_ptr close the pipe on each way out, the throw included; pclose also waits for
    // the shell to end.
    struct PipeCloser {
        void operator()(FILE* pipe) const noexcept { ::pclose(pipe); }
    };
    // For sub/.env, HOST and 1 the hashed bytes are "sub/.env", NUL, "HOST", NUL, "1". Neither a
    // NUL nor a newline follows the count, as either would change the digest.
    const std::string command = "printf '%s\\0%s\\0%s' " + quote(path) + " " + quote(name) + " " +
                                std::to_string(k) + " | sha256sum";
    std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    // sha256sum prints 64 hex digits and then the name of its input; only the digits are read, and
    // fewer than 64 mean the command failed.
    char digest[65] = {};
    if (!pipe || std::fread(digest, 1, 64, pipe.get()) != 64) {
        throw std::runtime_error("sha256sum gave no digest");
    }
    return std::string(digest, 64);
}

// User and system settings are shut out so they cannot change the outcome, and a name and email
// are passed because a commit needs them. Only the exit status is kept.
bool git(const std::string& repo, const std::string& arguments) {
    return run("cd " + quote(repo) +
               " && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=x "
               "-c user.email=y -c init.defaultBranch=main " +
               arguments + " >/dev/null 2>&1") == 0;
}

struct Finding {
    std::string name;
    std::size_t line;
    std::string id;
    std::string base;
    bool operator==(const Finding&) const = default;
};

// `accessBases`, when given, receives the finding base of every file read, with findings or
// without.
std::vector<Finding> findings(const std::vector<std::string>& roots,
                              std::vector<std::string>* accessBases = nullptr) {
    ScanControl control;
    const ScanReport report = SourceScanner::scan(roots, {{}, ScanOptions::defaultIncludes(), {}},
                                                  control, nullptr, nullptr);
    for (const auto& access : report.accesses) {
        // The observations below cover only files with findings, so the bases of files without one
        // can be seen only through the accesses.
        if (accessBases) {
            accessBases->push_back(access.findingBase);
        }
    }
    std::vector<Finding> result;
    for (const auto& observation : report.observations) {
        result.push_back({observation.name, observation.line, observation.findingFingerprint,
                          observation.findingBase()});
    }
    return result;
}

std::vector<std::string> idsOf(const std::vector<Finding>& found) {
    std::vector<std::string> ids;
    for (const auto& finding : found) {
        ids.push_back(finding.id);
    }
    return ids;
}

// Takes a copy, so the caller's order stays as it was; used where a test must not depend on the
// order of the scan.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST(FindingFingerprint, IsTheDigestOfRelativePathNameAndCount) {
    TempDir dir;
    dir.write("app/sub/.env", "API_TOKEN=first\nHOST=x\nexport API_TOKEN=second\n");
    // A folder name that is not UTF-8 is hashed byte for byte: two such names never share an
    // id.
    dir.write("odd/\xff/.env", "HOST=y\n");
    dir.write("odd/\xfe/.env", "HOST=y\n");

    const auto found = findings({dir / "app"});
    const auto odd = findings({dir / "odd"});

    EXPECT_EQ(idsOf(found), (std::vector<std::string>{expectedId("sub/.env", "API_TOKEN", 1),
                                                      expectedId("sub/.env", "HOST", 1),
                                                      expectedId("sub/.env", "API_TOKEN", 2)}));
    for (const auto& finding : found) {
        EXPECT_EQ(finding.base, dir / "app");
    }
    EXPECT_EQ(sorted(idsOf(odd)),
              sorted({expectedId("\xff/.env", "HOST", 1), expectedId("\xfe/.env", "HOST", 1)}));
}

TEST(FindingFingerprint, StaysWhenLinesAreAddedAboveAndValuesChange) {
    TempDir dir;
    dir.write("app/.env", "API_TOKEN=one\nHOST=x\nAPI_TOKEN=two\n");
    const auto before = findings({dir / "app"});
    dir.write("app/.env", "# added\n\nPORT=1\nAPI_TOKEN=changed\nHOST=\nAPI_TOKEN='other'\n");

    const auto after = findings({dir / "app"});

    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 4u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i + 1].name, before[i].name);
        EXPECT_NE(after[i + 1].line, before[i].line);
        EXPECT_EQ(after[i + 1].id, before[i].id) << before[i].name << " on line " << before[i].line;
    }
    // Path and name are equal here, so only the counts 1 and 2 keep the two apart.
    EXPECT_NE(before[0].id, before[2].id);
}

TEST(FindingFingerprint, RepositoryGivesTheSameIdsFromEveryStartingPoint) {
    TempDir dir;
    const std::string repo = dir.mkdir("outer/repo");
    dir.write("outer/repo/config/.env", "API_TOKEN=x\nAPI_TOKEN=y\n");
    // Read without findings: its access still names the repository as its base.
    dir.write("outer/repo/config/.env.local", "# nothing yet\n");
    ASSERT_TRUE(git(repo, "init -q"));
    ASSERT_TRUE(git(repo, "add -A"));
    // The clone receives only what is committed, so both files must be in a commit before it is
    // made.
    ASSERT_TRUE(git(repo, "commit -q -m init"));
    const std::string clone = dir / "elsewhere/deeper/clone";
    ASSERT_TRUE(git(dir.path(), "clone -q " + quote(repo) + " " + quote(clone)));
    const std::vector<std::string> expected = {expectedId("config/.env", "API_TOKEN", 1),
                                               expectedId("config/.env", "API_TOKEN", 2)};
    struct Case {
        std::vector<std::string> roots;
        std::string base;
    };
    // The roots lie above, at and below the repository root, and one names the file itself. The
    // pair of overlapping roots must still give two findings, not four. The clone has another base
    // but the same ids, since only the path below the base is hashed.
    const std::vector<Case> cases = {
        {{dir / "outer"}, repo},
        {{repo}, repo},
        {{repo + "/config"}, repo},
        {{repo + "/config/.env"}, repo},
        {{repo + "/config", dir / "outer"}, repo},
        {{clone}, clone},
        {{clone + "/config/.env"}, clone},
    };
    for (const auto& c : cases) {
        std::vector<std::string> accessBases;
        const auto found = findings(c.roots, &accessBases);
        EXPECT_EQ(idsOf(found), expected) << c.roots.front();
        for (const auto& finding : found) {
            EXPECT_EQ(finding.base, c.base) << c.roots.front();
        }
        // A root that names .env reads that file alone; a folder root also reads .env.local.
        // Overlapping roots still give 2, so a file held by both is read once.
        EXPECT_EQ(accessBases.size(), c.roots.front().ends_with(".env") ? 1u : 2u);
        for (const auto& base : accessBases) {
            EXPECT_EQ(base, c.base) << c.roots.front();
        }
    }
}

// This holds only while the temporary folder is itself outside any repository, because a
// repository root would take the place of the scan root as the base.
TEST(FindingFingerprint, OutsideARepositoryTheFirstRootThatHoldsTheFileIsTheBase) {
    TempDir dir;
    const std::string outer = dir.mkdir("outer");
    const std::string inner = dir.mkdir("outer/inner");
    const std::string file = dir.write("outer/inner/.env", "HOST=x\n");
    // Read without findings: its access names the base by the same rule.
    dir.write("outer/inner/.env.local", "\n");
    struct Case {
        std::vector<std::string> roots;
        std::string base;
        std::string path;
        // The base of .env.local, empty where it is not read.
        std::string localBase;
    };
    // A root that is a file counts as the folder holding it, but only for that file. With {file,
    // outer}, .env therefore gets the base inner, while .env.local is held by outer alone and gets
    // outer. In the last case a trailing slash and "/./" must not show up in the base.
    const std::vector<Case> cases = {
        {{outer}, outer, "inner/.env", outer},
        {{inner}, inner, ".env", inner},
        {{outer, inner}, outer, "inner/.env", outer},
        {{inner, outer}, inner, ".env", inner},
        {{file}, inner, ".env", ""},
        {{file, outer}, inner, ".env", outer},
        {{outer, file}, outer, "inner/.env", outer},
        {{inner + "/", outer + "/./"}, inner, ".env", inner},
    };
    for (const auto& c : cases) {
        std::vector<std::string> accessBases;
        const auto found = findings(c.roots, &accessBases);
        // One base is expected per file read, duplicates included. Both lists are sorted because
        // the order in which the files are read is not part of the rule.
        std::vector<std::string> expectedBases = {c.base};
        if (!c.localBase.empty()) {
            expectedBases.push_back(c.localBase);
        }
        std::sort(accessBases.begin(), accessBases.end());
        std::sort(expectedBases.begin(), expectedBases.end());
        EXPECT_EQ(accessBases, expectedBases) << c.roots.front();
        ASSERT_EQ(found.size(), 1u) << c.roots.front();
        EXPECT_EQ(found[0].base, c.base) << c.roots.front();
        EXPECT_EQ(found[0].id, expectedId(c.path, "HOST", 1)) << c.roots.front();
    }
}

} // namespace
} // namespace korvanta
