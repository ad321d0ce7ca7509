/*
 * Runs whole scans over small trees built in temporary folders and compares the report with what
 * is expected: files read, observations, risks, fingerprints, value groups, counters, notices and
 * callbacks. Many tests go through the fixture's scan(), which records the callbacks; others call
 * SourceScanner::scan directly with a ScanControl of their own, mostly because a stopped control
 * stays stopped or because one test scans several trees. Digests and repositories come from the
 * sha256sum and git commands, so the scanner is not checked against itself. Two helpers change
 * what the kernel does during a scan: one leaves a set number of descriptors free, the other holds
 * a file's reads while something else happens. The descriptor limit belongs to the whole process,
 * so it is lowered just around the scan and restored before the results are checked.
 */
#include "scanner/SourceScanner.h"

#include "inventory/Risk.h"
#include "posix/FileDescriptor.h"
#include "records/GuardError.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using korvanta::testing::run;
using korvanta::testing::TempDir;

// Compared word for word with the notice a scan adds when the access callback throws.
const std::string kLoggingFailed = "Activity logging failed; scan stopped.";
// U+FFFD in UTF-8. Notices show it in place of a path byte that is not valid UTF-8, while ids and
// access paths keep the raw byte.
const std::string kReplacement = "\xEF\xBF\xBD";

// Makes one shell word of any text without a zero byte. Within single quotes the shell leaves
// everything alone except the quote itself, so each quote closes the word, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'. An empty text becomes '', which is still a word.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Computed by the system's own tool, independently of the scanner.
std::string sha256sum(const std::string& path) {
    // A stream from popen() has to be closed with pclose(), which also waits for the child. As the
    // deleter it runs on the throwing path too. The exit status is dropped, so a failed command
    // shows up as a short read below.
    struct PipeCloser {
        void operator()(FILE* pipe) const noexcept { ::pclose(pipe); }
    };
    // The file arrives on standard input, not as an argument: a name that starts with a dash is
    // not taken for an option, and an unusual name cannot change the form of the output line.
    const std::string command = "sha256sum < " + quote(path);
    std::unique_ptr<FILE, PipeCloser> pipe(::popen(command.c_str(), "r"));
    if (!pipe) {
        throw std::runtime_error("sha256sum could not be started");
    }
    char digest[65] = {};
    // The output starts with the 64 hex digits of a 32-byte digest. If the shell could not open
    // the file there is nothing to read, and the test fails here instead of comparing with an
    // empty digest.
    if (std::fread(digest, 1, 64, pipe.get()) != 64) {
        throw std::runtime_error("sha256sum gave no digest");
    }
    return std::string(digest, 64);
}

// The braces fill excluded directories, include patterns and exclude patterns, in that order; the
// other options, such as the thread count, keep their defaults. Without an argument no folder name
// is excluded.
ScanOptions defaultOptions(std::set<std::string> excludedDirectories = {}) {
    return {std::move(excludedDirectories), ScanOptions::defaultIncludes(),
            ScanOptions::defaultExcludes()};
}

// Keeps the order in which the observation holds its risks, so comparing the result with a vector
// checks the order as well as the set.
std::vector<std::string> titles(const Observation& observation) {
    std::vector<std::string> result;
    for (Risk risk : observation.risks) {
        result.emplace_back(risks::title(risk));
    }
    return result;
}

// An id reads path:line:name, such as app/.env:2:API_TOKEN under the temporary folder, so one
// comparison covers the file, the line number and the name.
std::vector<std::string> ids(const ScanReport& report) {
    std::vector<std::string> result;
    for (const auto& observation : report.observations) {
        result.push_back(observation.id());
    }
    return result;
}

// Failed reads are in the list too; a test that cares about the outcome looks at `succeeded`
// separately.
std::vector<std::string> accessedPaths(const ScanReport& report) {
    std::vector<std::string> paths;
    for (const auto& access : report.accesses) {
        paths.push_back(access.path);
    }
    return paths;
}

// For results whose order depends on how the file system lists a folder. A multiset forgets the
// order but keeps duplicates, so a file that was read twice still makes the comparison fail.
std::multiset<std::string> sorted(const std::vector<std::string>& items) {
    return {items.begin(), items.end()};
}

// Gives the first observation of that name, or null when there is none. The pointer leads into the
// report and is good for as long as the report is.
const Observation* find(const ScanReport& report, std::string_view name) {
    for (const auto& observation : report.observations) {
        if (observation.name == name) {
            return &observation;
        }
    }
    return nullptr;
}

// Runs git in `repo` and tells whether it succeeded; its output is thrown away. The two variables
// keep the user's and the system's settings out, so signing or hooks configured on the machine
// cannot disturb a commit, and the -c options supply the identity a commit requires. `arguments`
// goes into the shell command unquoted, so it may hold several words.
bool git(const std::string& repo, const std::string& arguments) {
    return run("cd " + quote(repo) +
               " && GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c user.name=x "
               "-c user.email=y -c init.defaultBranch=main " +
               arguments + " >/dev/null 2>&1") == 0;
}

// The lowest descriptor number that is free; an open() gets exactly this one.
int lowestFreeDescriptor() {
    // The probe closes when the function returns, which frees its number again for the caller. The
    // answer holds until some thread opens or closes a descriptor.
    const posix::FileDescriptor probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!probe) {
        throw std::runtime_error("no free descriptor");
    }
    return probe.get();
}

// While it lives, the process can open exactly `spare` more descriptors: the soft limit sits
// right above the lowest free number, and the kernel hands out the lowest free one.
class DescriptorLimit {
public:
    // The soft limit is one more than the highest number that may be handed out. If 7 is the
    // lowest free number, a `spare` of 1 sets the limit to 8 and just descriptor 7 can be opened;
    // a `spare` of 0 sets it to 7 and every open fails. The count is exact as long as the numbers
    // directly above the lowest free one are unused. Descriptors already open keep working, even
    // above the limit.
    explicit DescriptorLimit(int spare) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) {
            throw std::runtime_error("getrlimit failed");
        }
        // Starts from the saved values so that the hard limit stays as it was: an unprivileged
        // process may raise its soft limit back up to the hard one, but could not raise a lowered
        // hard limit.
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFreeDescriptor() + spare);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) {
            throw std::runtime_error("setrlimit failed");
        }
    }
    // A copy would restore the limit when it died, while the first object still counted on the
    // lowered one.
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    // Tests end the object's scope before they check results, since a failing check or a helper
    // may need a descriptor itself.
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    // The limits found at construction, soft and hard, put back by the destructor.
    rlimit saved_{};
};

// GoogleTest makes a new object for each test, so the folder, the control and the recorded calls
// start fresh. Within one test they are shared by all calls of scan(): records add up, and a
// cancelled control would stop the next scan too.
class SourceScannerTest : public ::testing::Test {
protected:
    // Scans with the test's control and records every callback; `onProgress` and `onAccess`
    // run after the recording.
    ScanReport scan(const std::vector<std::string>& roots,
                    const ScanOptions& options = defaultOptions(), const GitTool& tool = {}) {
        return SourceScanner::scan(
            roots, options, control,
            [this](const ScanProgress& snapshot) {
                // Recorded before the test's own hook runs, so a snapshot is kept even when the
                // hook stops the scan. An empty std::function throws when called, hence the check.
                progressCalls.push_back(snapshot);
                if (onProgress) {
                    onProgress(snapshot);
                }
            },
            [this](const SourceAccess& access) {
                accessCalls.push_back(access);
                if (onAccess) {
                    onAccess(access);
                }
            },
            tool);
    }

    TempDir dir;
    // A member, so that hooks and helper threads can stop a scan while scan() is still running.
    ScanControl control;
    std::vector<ScanProgress> progressCalls;
    std::vector<SourceAccess> accessCalls;
    // Optional hooks, empty unless a test sets them. They run inside the scan, so what they do to
    // the files or the control affects the rest of it.
    std::function<void(const ScanProgress&)> onProgress;
    std::function<void(const SourceAccess&)> onAccess;
};

// Of the 17 names, 13 are read: the 12 dotted or .env names at the top of the table and zshrc.
// Matching respects case (.ENV is left out) and covers the whole name (prod.env.bak is left out
// although it contains prod.env).
TEST_F(SourceScannerTest, DefaultPatternsDecideWhichFilesAWalkReads) {
    struct Case {
        std::string name;
        bool read;
    };
    const std::vector<Case> cases = {
        {".env", true},          {".env.local", true}, {".env-prod", true},
        {"prod.env", true},      {".zshrc", true},     {".envrc", true},
        {".zshenv", true},       {".zprofile", true},  {".bashrc", true},
        {".bash_profile", true}, {".profile", true},   {".env.example", true},
        {"config.yaml", false},  {"env", false},       {".ENV", false},
        {"prod.env.bak", false}, {"zshrc", true},
    };
    std::multiset<std::string> expected;
    for (const auto& c : cases) {
        dir.write("app/" + c.name, "KEY=1\n");
        if (c.read) {
            expected.insert(dir / ("app/" + c.name));
        }
    }

    const ScanReport report = scan({dir / "app"});

    // The excluded template is read for credential formats only, and KEY=1 is none.
    EXPECT_EQ(sorted(accessedPaths(report)), expected);
    // The excluded template counts here as well as in excludedFiles, because it was opened and
    // read; an access is recorded for it like for the others.
    EXPECT_EQ(report.filesScanned, expected.size());
    EXPECT_EQ(report.excludedFiles, 1u) << ".env.example only";
    EXPECT_EQ(report.entriesExamined, cases.size());
    // Each file holds one assignment, so 13 files read give 12 observations: the template's KEY=1
    // is dropped.
    EXPECT_EQ(report.observations.size(), expected.size() - 1);
    EXPECT_TRUE(report.notices.empty());
    EXPECT_FALSE(report.cancelled);
    for (const auto& access : report.accesses) {
        EXPECT_TRUE(access.succeeded) << access.path;
    }
}

// With no include pattern the entry is examined and passed over. It does not count as excluded:
// that counter is for files an exclude pattern turned away, not for files no include pattern asked
// for.
TEST_F(SourceScannerTest, EmptyIncludeListReadsNothingInAWalk) {
    dir.write("app/.env", "KEY=1\n");
    const ScanReport report = scan({dir / "app"}, ScanOptions{{}, {}, {}});
    EXPECT_TRUE(report.accesses.empty());
    EXPECT_EQ(report.entriesExamined, 1u);
    EXPECT_EQ(report.excludedFiles, 0u);
}

TEST_F(SourceScannerTest, ObservationCarriesExactFieldsAndTheFileFingerprint) {
    const std::string file = dir.write("app/.env", "# settings\n"
                                                   "API_TOKEN=abc-token-19\n"
                                                   "\n"
                                                   "export HOST=localhost\n"
                                                   "EMPTY_SECRET=\n"
                                                   "API_TOKEN=abc-token-19\n");
    // Whole seconds, like the converted timestamp it is compared with below, so a read within the
    // same second does not appear to come before the scan.
    const std::time_t before = std::time(nullptr);

    const ScanReport report = scan({dir / "app"});

    const std::string fingerprint = sha256sum(file);
    ASSERT_EQ(report.observations.size(), 4u);
    const std::vector<std::string> expectedIds = {file + ":2:API_TOKEN", file + ":4:HOST",
                                                  file + ":5:EMPTY_SECRET", file + ":6:API_TOKEN"};
    EXPECT_EQ(ids(report), expectedIds);
    const std::vector<std::size_t> lines = {2, 4, 5, 6};
    // EMPTY_SECRET has a secret-like name but no value, and therefore no plaintext risk.
    const std::vector<std::vector<std::string>> expectedRisks = {
        {"Plaintext secret"}, {}, {}, {"Plaintext secret"}};
    for (std::size_t i = 0; i < report.observations.size(); ++i) {
        const Observation& observation = report.observations[i];
        EXPECT_EQ(observation.source(), file);
        EXPECT_EQ(observation.line, lines[i]);
        EXPECT_EQ(titles(observation), expectedRisks[i]) << observation.id();
        // The fingerprint is the digest of the whole file's bytes, so all observations from one
        // file carry the same one.
        EXPECT_EQ(observation.fingerprint(), fingerprint) << observation.id();
    }
    // Equal values share a group; an empty value has none.
    ASSERT_TRUE(report.observations[0].valueGroup.has_value());
    EXPECT_EQ(report.observations[0].valueGroup, report.observations[3].valueGroup);
    ASSERT_TRUE(report.observations[1].valueGroup.has_value());
    EXPECT_NE(report.observations[0].valueGroup, report.observations[1].valueGroup);
    EXPECT_FALSE(report.observations[2].valueGroup.has_value());

    EXPECT_EQ(report.filesScanned, 1u);
    EXPECT_EQ(report.entriesExamined, 1u);
    ASSERT_EQ(report.accesses.size(), 1u);
    EXPECT_EQ(report.accesses[0].path, file);
    EXPECT_TRUE(report.accesses[0].succeeded);
    EXPECT_GE(std::chrono::system_clock::to_time_t(report.accesses[0].timestamp), before);
    EXPECT_GE(report.completedAt, report.accesses[0].timestamp);
    ASSERT_EQ(accessCalls.size(), 1u);
    EXPECT_EQ(accessCalls[0].path, file);
    ASSERT_FALSE(progressCalls.empty());
    // The last snapshot agrees with the finished report: one entry, one file, four assignments.
    EXPECT_EQ(progressCalls.back(), (ScanProgress{1, 1, 4}));
}

// The order in which a folder lists its entries is not fixed, so the expectation is built from the
// order of the report's accesses. Each file has its own prefix; observations from two files that
// got mixed would show. The third line is no assignment yet still counts as a line: for prefix F0_
// the ids end in :1:F0_ONE, :2:F0_TWO and :4:F0_THREE.
TEST_F(SourceScannerTest, ObservationsFollowTheOrderOfReadingAndOfLines) {
    const std::vector<std::string> names = {".env", ".env.a", "b.env", ".envrc", "sub/.env"};
    std::map<std::string, std::string> prefixByPath;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string prefix = "F" + std::to_string(i) + "_";
        const std::string file =
            dir.write("app/" + names[i], prefix + "ONE=1\n" + prefix +
                                             "TWO=2\nnot an assignment\n" + prefix + "THREE=3\n");
        prefixByPath[file] = prefix;
    }

    const ScanReport report = scan({dir / "app"});

    ASSERT_EQ(report.accesses.size(), names.size());
    std::vector<std::string> expected;
    for (const auto& access : report.accesses) {
        // at() throws if the scan reports a path spelled differently from the one that was
        // written, which fails the test.
        const std::string& prefix = prefixByPath.at(access.path);
        expected.push_back(access.path + ":1:" + prefix + "ONE");
        expected.push_back(access.path + ":2:" + prefix + "TWO");
        expected.push_back(access.path + ":4:" + prefix + "THREE");
    }
    EXPECT_EQ(ids(report), expected);
}

TEST_F(SourceScannerTest, OverlappingRootsReadEveryFileOnce) {
    dir.write("app/.env", "A=1\n");
    dir.write("app/sub/.env", "B=1\n");
    dir.write("app/sub/deeper/.env", "C=1\n");
    const std::multiset<std::string> all = {dir / "app/.env", dir / "app/sub/.env",
                                            dir / "app/sub/deeper/.env"};
    // The same three files reached in four ways: the outer folder first, the inner one first, the
    // inner one spelled with dot segments, and a file named before and after its folder. In the
    // last list app/sub/.env is read as a root and met again in the walk, where it counts as an
    // entry but is not read a second time.
    const std::vector<std::vector<std::string>> rootLists = {
        {dir / "app", dir / "app/sub"},
        {dir / "app/sub", dir / "app"},
        {dir / "app/sub/./", dir / "app/sub/deeper/../..", dir / "app"},
        {dir / "app/sub/.env", dir / "app", dir / "app/sub/.env"},
    };
    for (const auto& roots : rootLists) {
        SCOPED_TRACE(roots.front() + " first");
        ScanControl fresh;
        std::size_t calls = 0;
        const ScanReport report = SourceScanner::scan(
            roots, defaultOptions(), fresh, [](const ScanProgress&) {},
            [&calls](const SourceAccess&) { ++calls; });
        EXPECT_EQ(report.accesses.size(), 3u);
        EXPECT_EQ(calls, 3u);
        // .env, sub, sub/.env, sub/deeper, sub/deeper/.env: no folder is listed twice.
        EXPECT_EQ(report.entriesExamined, 5u);
        EXPECT_EQ(report.filesScanned, 3u);
        std::multiset<std::string> read;
        for (const auto& observation : report.observations) {
            // A source path can begin with the root as the caller spelled it, for example
            // app/sub/./, so it is normalized before the comparison. This is a change of text and
            // does not look at the file system.
            read.insert(fs::path(observation.source()).lexically_normal().string());
        }
        EXPECT_EQ(read, all);
        EXPECT_TRUE(report.notices.empty());
    }
}

// With the generated names excluded, proj/node_modules and proj/lib/dist are skipped, which makes
// two, while the root named node_modules is walked because the caller asked for it. Node_Modules
// is walked as well, since folder names are compared with respect to case.
TEST_F(SourceScannerTest, GeneratedFolderIsWalkedAsARootButSkippedInsideAWalk) {
    dir.write("node_modules/.env", "A=1\n");
    dir.write("proj/.env", "B=1\n");
    dir.write("proj/node_modules/.env", "C=1\n");
    dir.write("proj/lib/dist/.env", "D=1\n");
    dir.write("proj/Node_Modules/.env", "E=1\n");
    const auto generated = ScanOptions::generatedDirectoryNames();
    // Pins the size of the built-in set, so that adding or dropping a name is a deliberate change
    // here too.
    ASSERT_EQ(generated.size(), 10u);

    struct Case {
        std::string label;
        std::set<std::string> excluded;
        std::multiset<std::string> read;
        std::uint64_t excludedDirectories;
    };
    const std::vector<Case> cases = {
        {"generated names excluded",
         generated,
         {dir / "node_modules/.env", dir / "proj/.env", dir / "proj/Node_Modules/.env"},
         2},
        {"nothing excluded",
         {},
         {dir / "node_modules/.env", dir / "proj/.env", dir / "proj/node_modules/.env",
          dir / "proj/lib/dist/.env", dir / "proj/Node_Modules/.env"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScanControl fresh;
        // Null callbacks are allowed: the report holds the same accesses without them.
        const ScanReport report =
            SourceScanner::scan({dir / "node_modules", dir / "proj"}, defaultOptions(c.excluded),
                                fresh, nullptr, nullptr);
        EXPECT_EQ(sorted(accessedPaths(report)), c.read);
        EXPECT_EQ(report.excludedDirectories, c.excludedDirectories);
        EXPECT_TRUE(report.notices.empty());
    }
}

// A root the user names is followed once when it is a link, to a file or a folder, as
// `find -H` does; nothing below it is.
TEST_F(SourceScannerTest, SymbolicLinkRootsAreFollowedOnce) {
    const std::string target = dir.write("outside/.env", "A=1\n");
    dir.write("outside/inner/.env.local", "B=1\n");
    dir.symlink(dir / "elsewhere", "outside/hidden");
    dir.write("elsewhere/.env", "C=1\n");
    const std::string toFile = dir.symlink(target, "links/.env");
    const std::string toFolder = dir.symlink(dir / "outside", "links/folder");
    const std::string dangling = dir.symlink(dir / "missing", "links/dangling.env");

    // The link to the file comes before the link to its folder, so outside/.env is reported under
    // the path of the file link and not as folder/.env.
    const ScanReport report = scan({toFile, toFolder, dangling});

    // outside/.env was read through the first root already: once per scan.
    EXPECT_EQ(sorted(ids(report)), sorted({toFile + ":1:A", toFolder + "/inner/.env.local:1:B"}));
    // The link inside the linked folder is not followed.
    EXPECT_EQ(report.symbolicLinksSkipped, 1u);
    // The dangling link counts as a failed root, not as a skipped link.
    EXPECT_EQ(report.rootsFailed, 1u);
    ASSERT_EQ(report.notices.size(), 1u);
    // Matched from the file name on; the last part is the system's own text for a target that does
    // not exist.
    EXPECT_NE(report.notices[0].find("dangling.env: a symbolic link whose target cannot be "
                                     "reached: No such file or directory"),
              std::string::npos);
}

// There are six links. The one to a file, root/.env, is read; the five to folders (linked, .zshrc,
// loop, sub/up, sub/self) are counted as skipped.
TEST_F(SourceScannerTest, SymbolicLinksInsideAWalkAreCountedAndNotFollowed) {
    const std::string real = dir.write("root/.env.local", "A=1\n");
    dir.write("outside/.env", "B=1\n");
    dir.write("outside/inner/.env", "C=1\n");
    dir.symlink(dir / "outside/.env", "root/.env");
    dir.symlink(dir / "outside", "root/linked");
    // An admitted name that leads to a folder: the name alone must not get the link opened as a
    // file or entered.
    dir.symlink(dir / "outside", "root/.zshrc");
    // This link and the next two point back into the tree (to root, to root again and to sub). A
    // walk that followed them would go round in circles.
    dir.symlink(".", "root/loop");
    dir.symlink("..", "root/sub/up");
    dir.symlink("../sub", "root/sub/self");

    const ScanReport report = scan({dir / "root"});

    // Links to folders are counted and never entered, whatever their names; an admitted name
    // that links to the user's own file is read through the link.
    EXPECT_EQ(report.symbolicLinksSkipped, 5u);
    EXPECT_EQ(sorted(accessedPaths(report)), sorted({real, dir / "root/.env"}));
    EXPECT_EQ(sorted(ids(report)), sorted({real + ":1:A", dir / "root/.env:1:B"}));
    EXPECT_TRUE(report.notices.empty());
    // A link that was passed over is no failed read, so it must not raise this counter or leave a
    // notice.
    EXPECT_EQ(report.filesNotRead, 0u);
    // .env.local, .env, linked, .zshrc, loop, sub, sub/up, sub/self
    EXPECT_EQ(report.entriesExamined, 8u);
}

// A home folder whose start-up files are links into a dotfiles repository, the way stow and
// bootstrap scripts lay them out: each is read once, at the link's path, with its target.
TEST_F(SourceScannerTest, LinkedDotfilesAreReadOnceThroughTheirLinks) {
    const std::string zshrc =
        dir.write("home/dotfiles/zsh/zshrc.symlink", "export GITHUB_TOKEN=abc\n");
    // This file's own name is admitted too, so the walk can reach it directly as well as through
    // home/.bashrc. It must be read once and reported at the link, whichever of the two the walk
    // meets first.
    dir.write("home/dotfiles/bash/.bashrc", "export HISTSIZE=1000\n");
    dir.symlink(zshrc, "home/.zshrc");
    // A relative target, unlike the absolute one above; it is resolved from the folder that holds
    // the link.
    dir.symlink("dotfiles/bash/.bashrc", "home/.bashrc");

    // With several workers the choice between the link and its target must not depend on which
    // thread gets there first, so both thread counts have to give the same report.
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        ScanOptions options = defaultOptions();
        options.threads = threads;
        const ScanReport report = scan({dir / "home"}, options);
        EXPECT_EQ(sorted(ids(report)),
                  sorted({dir / "home/.zshrc:1:GITHUB_TOKEN", dir / "home/.bashrc:1:HISTSIZE"}));
        EXPECT_EQ(report.filesScanned, 2u);
        for (const auto& observation : report.observations) {
            // A non-empty target marks a file that was read through a link.
            EXPECT_FALSE(observation.file->linkTarget.empty()) << observation.id();
        }
    }
}

// Naming a file is enough to have it read, even when no include pattern matches (config.txt) or
// the include list is empty (settings). An exclude pattern still wins, also over a matching
// include (notes.txt), and the excluded files of this table leave no access behind.
TEST_F(SourceScannerTest, FileRootIgnoresIncludesButNotExcludes) {
    struct Case {
        std::string name;
        ScanOptions options;
        bool read;
    };
    const std::vector<Case> cases = {
        {"config.txt", defaultOptions(), true},
        {"settings", ScanOptions{{}, {}, {}}, true},
        {".env.local", ScanOptions{{}, {}, {".env.local"}}, false},
        {"notes.txt", ScanOptions{{}, {"*.txt"}, {"notes*"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.write("roots/" + c.name, "HOST=localhost\n");
        ScanControl fresh;
        const ScanReport report = SourceScanner::scan({file}, c.options, fresh, nullptr, nullptr);
        EXPECT_EQ(report.filesScanned, c.read ? 1u : 0u);
        EXPECT_EQ(report.excludedFiles, c.read ? 0u : 1u);
        EXPECT_EQ(report.accesses.size(), c.read ? 1u : 0u);
        EXPECT_EQ(ids(report),
                  c.read ? std::vector<std::string>{file + ":1:HOST"} : std::vector<std::string>{});
        // Entries are what a walk finds in folders, so a file given as a root is not one.
        EXPECT_EQ(report.entriesExamined, 0u);
        EXPECT_TRUE(report.notices.empty());
    }
}

// One root that cannot be reached does not cancel the scan; it leaves a notice and the next root
// has its turn.
TEST_F(SourceScannerTest, RootThatDoesNotExistIsReportedAndTheNextRootIsScanned) {
    const std::string missing = dir / "missing";
    const std::string file = dir.write("present/.env", "A=1\n");
    const ScanReport report = scan({missing, dir / "present"});
    // Our sentence, then the system's reason.
    EXPECT_EQ(report.notices, std::vector<std::string>{"Could not inspect " + missing +
                                                       ": No such file or directory."});
    EXPECT_EQ(accessedPaths(report), std::vector<std::string>{file});
    EXPECT_FALSE(report.cancelled);
}

// Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
// here: a scanner that opened it that way would hang this test instead of failing it.
TEST_F(SourceScannerTest, FifoAndSocketNamedLikeEnvFilesFailWithoutBlocking) {
    enum class Kind { fifo, socket };
    for (const Kind kind : {Kind::fifo, Kind::socket}) {
        SCOPED_TRACE(kind == Kind::fifo ? "fifo" : "socket");
        TempDir local;
        const std::string special = local / "app/.env";
        // Written before the special file is made, because this call creates the app folder that
        // mkfifo() and bind() need.
        const std::string regular = local.write("app/.env.local", "A=1\n");
        // Declared outside the branch so that the socket stays open and listening during the scan.
        posix::FileDescriptor socketFd;
        if (kind == Kind::fifo) {
            ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
        } else {
            socketFd.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
            ASSERT_TRUE(socketFd);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path is a short array of fixed size. The path must leave room for the
            // terminating zero, which comes from the zeroed structure because copy() does not add
            // one.
            ASSERT_LT(special.size(), sizeof address.sun_path);
            special.copy(address.sun_path, special.size());
            ASSERT_EQ(
                ::bind(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
                0);
            ASSERT_EQ(::listen(socketFd.get(), 1), 0);
        }

        ScanControl fresh;
        const ScanReport report =
            SourceScanner::scan({local / "app"}, defaultOptions(), fresh, nullptr, nullptr);

        EXPECT_EQ(report.notices,
                  std::vector<std::string>{
                      special + ": " + (kind == Kind::fifo ? "a FIFO (named pipe)" : "a socket") +
                      "; not read."});
        EXPECT_EQ(report.filesNotRead, 1u);
        // The attempt on the special file is logged like a read, with `succeeded` false, so the
        // list of accesses holds both paths.
        EXPECT_EQ(sorted(accessedPaths(report)), (std::multiset<std::string>{special, regular}));
        for (const auto& access : report.accesses) {
            EXPECT_EQ(access.succeeded, access.path == regular) << access.path;
        }
        EXPECT_EQ(report.filesScanned, 1u);
        EXPECT_EQ(ids(report), std::vector<std::string>{regular + ":1:A"});
        EXPECT_FALSE(report.cancelled);
    }
}

TEST_F(SourceScannerTest, SkippedLinesAreCountedInOneNotice) {
    const std::string file = dir.write("app/.env", "API_TOKEN=$(cat key)\n"
                                                   "HOST=localhost\n"
                                                   "MY VAR=1\n"
                                                   "# a comment is not skipped\n"
                                                   "just words\n"
                                                   "\n"
                                                   "export PORT=8080\n");
    const std::string clean = dir.write("other/.env", "A=1\n# note\n\nB=2\n");

    const ScanReport report = scan({dir / "app", dir / "other"});

    EXPECT_EQ(ids(report), (std::vector<std::string>{file + ":2:HOST", file + ":7:PORT",
                                                     clean + ":1:A", clean + ":4:B"}));
    EXPECT_EQ(report.notices,
              std::vector<std::string>{file + ": 3 unsupported or non-literal lines."});
    EXPECT_EQ(report.filesScanned, 2u);
}

// The byte 0xFF occurs nowhere in valid UTF-8. Ids and access paths keep it, so they still name
// the file on disk; just the text of the notice replaces it. The notice also uses the singular for
// one line.
TEST_F(SourceScannerTest, InvalidUtf8NamesAreReadAndShownWithReplacementCharacters) {
    const std::string inFolder = dir.write("root/a\xff/.env", "A=1\nnot literal\n");
    const std::string fileRoot = dir.write("\xff.env", "B=1\nnot literal\n");

    const ScanReport report = scan({dir / "root", fileRoot});

    EXPECT_EQ(ids(report), (std::vector<std::string>{inFolder + ":1:A", fileRoot + ":1:B"}));
    EXPECT_EQ(accessedPaths(report), (std::vector<std::string>{inFolder, fileRoot}));
    EXPECT_EQ(report.filesScanned, 2u);
    const std::vector<std::string> expectedNotices = {
        dir.path() + "/root/a" + kReplacement + "/.env: 1 unsupported or non-literal line.",
        dir.path() + "/" + kReplacement + ".env: 1 unsupported or non-literal line.",
    };
    EXPECT_EQ(report.notices, expectedNotices);
}

TEST_F(SourceScannerTest, ByteOrderMarkIsNotPartOfTheFirstLine) {
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: the A of API_TOKEN would become part of the last escape.
    const std::string file = dir.write("app/.env", "\xEF\xBB\xBF"
                                                   "API_TOKEN=abc\nHOST=x\n");
    const ScanReport report = scan({dir / "app"});
    EXPECT_EQ(ids(report), (std::vector<std::string>{file + ":1:API_TOKEN", file + ":2:HOST"}));
    EXPECT_TRUE(report.notices.empty());
    ASSERT_FALSE(report.observations.empty());
    // The mark is left out of the parse but not of the fingerprint, which covers the file's bytes
    // as they are on disk.
    EXPECT_EQ(report.observations[0].fingerprint(), sha256sum(file));
}

TEST_F(SourceScannerTest, CarriageReturnLineEndingsGiveTheSameObservations) {
    const std::string text = "API_TOKEN=abc\n# note\n\nexport HOST='a b'\nPORT=80 # web\nX=\n";
    std::string crlf;
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const std::string lf = dir.write("lf/.env", text);
    const std::string cr = dir.write("crlf/.env", crlf);

    const ScanReport report = scan({dir / "lf", dir / "crlf"});

    ASSERT_EQ(report.observations.size(), 8u);
    EXPECT_TRUE(report.notices.empty());
    for (std::size_t i = 0; i < 4; ++i) {
        const Observation& a = report.observations[i];
        const Observation& b = report.observations[i + 4];
        EXPECT_EQ(a.source(), lf);
        EXPECT_EQ(b.source(), cr);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.line, b.line);
        EXPECT_EQ(titles(a), titles(b)) << a.name;
        EXPECT_EQ(a.valueGroup.has_value(), b.valueGroup.has_value()) << a.name;
        // The carriage return is not part of the value.
        EXPECT_EQ(a.valueGroup, b.valueGroup) << a.name;
    }
    EXPECT_EQ(report.observations[0].fingerprint(), sha256sum(lf));
    EXPECT_EQ(report.observations[4].fingerprint(), sha256sum(cr));
    // The bytes on disk differ even though the observations match, so the fingerprints must
    // differ.
    EXPECT_NE(report.observations[0].fingerprint(), report.observations[4].fingerprint());
}

// Any permission bit for group or others counts, even execute alone (0610); the owner's bits do
// not matter (0600 and 0400 are both unshared). The risk belongs to the file, so it marks the
// empty assignment too.
TEST_F(SourceScannerTest, GroupOrOtherPermissionBitsMarkEveryObservation) {
    const std::vector<std::pair<mode_t, bool>> cases = {
        {0644, true}, {0600, false}, {0640, true}, {0604, true}, {0400, false}, {0610, true},
    };
    for (const auto& [mode, shared] : cases) {
        // The trace prints the mode in decimal: 0644 appears as 420.
        SCOPED_TRACE(mode);
        TempDir local;
        local.write("app/.env", "HOST=x\nAPI_TOKEN=abc\nEMPTY=\n", mode);
        ScanControl fresh;
        const ScanReport report =
            SourceScanner::scan({local / "app"}, defaultOptions(), fresh, nullptr, nullptr);
        ASSERT_EQ(report.observations.size(), 3u);
        for (const auto& observation : report.observations) {
            EXPECT_EQ(observation.hasRisk(Risk::permissions), shared) << observation.name;
        }
        const std::vector<std::string> expected =
            shared ? std::vector<std::string>{"Plaintext secret", "Shared file access"}
                   : std::vector<std::string>{"Plaintext secret"};
        EXPECT_EQ(titles(report.observations[1]), expected);
    }
}

// The order is public name, plaintext, tracked, shared, and NEXT_PUBLIC_API_TOKEN carries all
// four. The last two come from the file, so EMPTY_TOKEN has them although its empty value gives no
// plaintext risk. The .env.local file is neither added to git nor open to others and has just the
// risk of its password.
TEST_F(SourceScannerTest, RisksAppearInTheirFixedOrder) {
    const std::string repo = dir.mkdir("repo");
    const std::string tracked = dir.write("repo/.env",
                                          "HOST=localhost\n"
                                          "NEXT_PUBLIC_API_TOKEN=abc\n"
                                          "EMPTY_TOKEN=\n",
                                          0640);
    const std::string untracked = dir.write("repo/.env.local", "HOST=x\nDB_PASSWORD=p\n", 0600);
    // Asserted, not expected: without a repository and a commit the expectations below would mean
    // nothing.
    ASSERT_TRUE(git(repo, "init -q"));
    ASSERT_TRUE(git(repo, "add .env"));
    ASSERT_TRUE(git(repo, "commit -q -m init"));

    const ScanReport report = scan({repo}, defaultOptions(ScanOptions::generatedDirectoryNames()));

    EXPECT_TRUE(report.notices.empty());
    std::map<std::string, std::vector<std::string>> risksById;
    for (const auto& observation : report.observations) {
        risksById[observation.id()] = titles(observation);
    }
    const std::map<std::string, std::vector<std::string>> expected = {
        {tracked + ":1:HOST", {"Tracked by Git", "Shared file access"}},
        {tracked + ":2:NEXT_PUBLIC_API_TOKEN",
         {"Public secret name", "Plaintext secret", "Tracked by Git", "Shared file access"}},
        {tracked + ":3:EMPTY_TOKEN", {"Tracked by Git", "Shared file access"}},
        {untracked + ":1:HOST", {}},
        {untracked + ":2:DB_PASSWORD", {"Plaintext secret"}},
    };
    EXPECT_EQ(risksById, expected);
}

TEST_F(SourceScannerTest, MissingGitGivesOneNoticePerRepository) {
    const std::string first = dir.mkdir("first");
    const std::string second = dir.mkdir("second");
    for (const std::string& repo : {first, second}) {
        // write() takes paths relative to the temporary folder, so the repository's absolute path
        // is cut down to its last part, first or second.
        dir.write(fs::path(repo).filename().string() + "/.env", "HOST=x\n");
        dir.write(fs::path(repo).filename().string() + "/sub/.env", "PORT=1\n");
        ASSERT_TRUE(git(repo, "init -q"));
        ASSERT_TRUE(git(repo, "add -A"));
        ASSERT_TRUE(git(repo, "commit -q -m init"));
    }
    const ScanOptions options = defaultOptions(ScanOptions::generatedDirectoryNames());

    // A path where no program exists, so git cannot be started. Each repository has two files, yet
    // the failure is reported once for each repository and not for each file.
    const ScanReport report = scan({first, second}, options, GitTool{"/nonexistent/git"});

    EXPECT_EQ(report.notices,
              (std::vector<std::string>{"Git tracking could not be checked for " + first + ".",
                                        "Git tracking could not be checked for " + second + "."}));
    EXPECT_EQ(report.filesScanned, 4u);
    ASSERT_EQ(report.observations.size(), 4u);
    for (const auto& observation : report.observations) {
        // When git could not be asked, the files are not marked as tracked; the notice is the sole
        // sign that the check is missing.
        EXPECT_TRUE(observation.risks.empty()) << observation.id();
    }

    // The same repositories with the real git: every file is tracked.
    ScanControl fresh;
    const ScanReport checked =
        SourceScanner::scan({first, second}, options, fresh, nullptr, nullptr);
    EXPECT_TRUE(checked.notices.empty());
    ASSERT_EQ(checked.observations.size(), 4u);
    for (const auto& observation : checked.observations) {
        EXPECT_EQ(titles(observation), std::vector<std::string>{"Tracked by Git"})
            << observation.id();
    }
}

// A value counts as secret-like once a secret-like name holds it. API_TOKEN makes abcdefgh-19 one,
// which marks LOWER, OTHER and VITE_ENDPOINT; DB_PASSWORD does the same for NEXT_PUBLIC_URL. ONE
// and TWO also share a value, but no secret-like name holds it, so they have no risk. UPPER
// differs in case and stands alone.
TEST_F(SourceScannerTest, SharedValuesAcrossFilesAndRoots) {
    // Values of 8 bytes or more: shorter ones are trivial and form no group.
    dir.write("one/.env", "API_TOKEN=abcdefgh-19\n"
                          "ONE=x-setting\n"
                          "EMPTY_A=\n"
                          "SINGLE='q v q v q'\n"
                          "LOWER=abcdefgh-19\n"
                          "DB_PASSWORD=same-pass-19\n");
    dir.write("two/.env", "OTHER=abcdefgh-19\n"
                          "VITE_ENDPOINT=abcdefgh-19\n"
                          "TWO=x-setting\n"
                          "EMPTY_B=\n"
                          "DOUBLE=\"q v q v q\"\n"
                          "UPPER=ABCDEFGH-19\n"
                          "AUTH_SECRET=same-pass-19\n"
                          "NEXT_PUBLIC_URL=same-pass-19\n"
                          "VITE_API_KEY=abcdefgh-19\n");

    const ScanReport report = scan({dir / "one", dir / "two"});

    // The names are unique across the two files, so the name alone serves as the key.
    std::map<std::string, std::vector<std::string>> risksByName;
    for (const auto& observation : report.observations) {
        risksByName[observation.name] = titles(observation);
    }
    const std::map<std::string, std::vector<std::string>> expectedRisks = {
        {"API_TOKEN", {"Plaintext secret"}},
        {"ONE", {}},
        {"EMPTY_A", {}},
        {"SINGLE", {}},
        {"LOWER", {"Shares a secret-like value"}},
        {"DB_PASSWORD", {"Plaintext secret"}},
        {"OTHER", {"Shares a secret-like value"}},
        {"VITE_ENDPOINT", {"Shares a secret-like value", "Public secret name"}},
        {"TWO", {}},
        {"EMPTY_B", {}},
        {"DOUBLE", {}},
        {"UPPER", {}},
        {"AUTH_SECRET", {"Plaintext secret"}},
        {"NEXT_PUBLIC_URL", {"Shares a secret-like value", "Public secret name"}},
        {"VITE_API_KEY", {"Public secret name", "Plaintext secret"}},
    };
    EXPECT_EQ(risksByName, expectedRisks);

    // Gives no value both for an unknown name and for an observation without a group, so two
    // unknown names would compare equal. The comparison of the whole risk map above is what shows
    // that the names exist.
    const auto group = [&](std::string_view name) {
        const Observation* observation = find(report, name);
        return observation != nullptr ? observation->valueGroup : std::nullopt;
    };
    EXPECT_EQ(group("API_TOKEN"), group("OTHER"));
    EXPECT_EQ(group("API_TOKEN"), group("VITE_ENDPOINT"));
    EXPECT_EQ(group("API_TOKEN"), group("LOWER"));
    EXPECT_EQ(group("API_TOKEN"), group("VITE_API_KEY"));
    EXPECT_EQ(group("ONE"), group("TWO"));
    // Single and double quotes delimit the value and are not part of it, so both spellings give
    // the same group.
    EXPECT_EQ(group("SINGLE"), group("DOUBLE"));
    EXPECT_EQ(group("DB_PASSWORD"), group("AUTH_SECRET"));
    EXPECT_NE(group("API_TOKEN"), group("UPPER"));
    EXPECT_NE(group("API_TOKEN"), group("ONE"));
    EXPECT_FALSE(group("EMPTY_A").has_value());
    EXPECT_FALSE(group("EMPTY_B").has_value());

    // The two empty values are in no group, so the sizes add up to 13 of the 15 observations. A
    // value that occurs once still has a group of its own.
    const auto groups = report.valueGroups();
    std::multiset<std::size_t> sizes;
    for (const auto& [id, members] : groups) {
        sizes.insert(members.size());
        for (const Observation* member : members) {
            EXPECT_EQ(member->valueGroup, id);
        }
    }
    // abc x5, x x2, 'q v' x2, same x3, ABC x1.
    EXPECT_EQ(sizes, (std::multiset<std::size_t>{1, 2, 2, 3, 5}));
    const auto& abc = groups.at(*group("API_TOKEN"));
    std::vector<std::string> abcNames;
    for (const Observation* member : abc) {
        abcNames.push_back(member->name);
    }
    // Members are listed in the order of the report: first root first, then by line.
    EXPECT_EQ(abcNames, (std::vector<std::string>{"API_TOKEN", "LOWER", "OTHER", "VITE_ENDPOINT",
                                                  "VITE_API_KEY"}));
}

// Group ids are drawn anew for each scan, so equal ids mean equal values within one report and
// nothing between two reports. The grouping itself is the same in both.
TEST_F(SourceScannerTest, EveryScanDrawsNewGroups) {
    dir.write("app/.env", "API_TOKEN=abc-token-19\nOTHER=abc-token-19\nHOST=x-host-name\n");
    ScanControl first;
    ScanControl second;
    const ScanReport a =
        SourceScanner::scan({dir / "app"}, defaultOptions(), first, nullptr, nullptr);
    const ScanReport b =
        SourceScanner::scan({dir / "app"}, defaultOptions(), second, nullptr, nullptr);
    ASSERT_EQ(a.observations.size(), 3u);
    ASSERT_EQ(b.observations.size(), 3u);
    std::set<Uuid> groupsOfA;
    for (const auto& observation : a.observations) {
        // Dereferenced without a check, which relies on all three values being long enough to have
        // a group.
        groupsOfA.insert(*observation.valueGroup);
    }
    for (const auto& observation : b.observations) {
        EXPECT_FALSE(groupsOfA.contains(*observation.valueGroup)) << observation.name;
    }
    EXPECT_EQ(a.observations[0].valueGroup, a.observations[1].valueGroup);
    EXPECT_EQ(b.observations[0].valueGroup, b.observations[1].valueGroup);
}

// The table gives the number of files read before the stop takes hold: one when it comes after the
// first file, none when it comes with the first entry. Each file has two assignments, hence twice
// as many observations as files.
TEST_F(SourceScannerTest, StopFromACallbackEndsTheScanBeforeTheNextFile) {
    struct Case {
        std::string label;
        std::function<bool(const ScanProgress&)> stopOnProgress;
        bool stopOnAccess;
        std::size_t filesRead;
    };
    const std::vector<Case> cases = {
        {"access callback after the first file", nullptr, true, 1},
        {"progress callback after the first file",
         [](const ScanProgress& progress) { return progress.files == 1; }, false, 1},
        {"progress callback at the first entry",
         [](const ScanProgress& progress) { return progress.entries == 1; }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir local;
        for (const std::string name : {".env", ".env.a", ".env.b", ".env.c"}) {
            local.write("app/" + name, "A=1\nB=2\n");
        }
        // A second root that must stay unread: a stop ends the whole scan, not just the current
        // folder.
        local.write("later/.env", "C=1\n");
        ScanControl fresh;
        std::size_t progressCount = 0;
        // One thread: the walk itself ends at the stop. Workers may have read ahead of it,
        // and then report those files too
        // (ParallelScan.StopDeliversTheAccessOfEveryFileReadInWalkOrder).
        ScanOptions options = defaultOptions();
        options.threads = 1;
        const ScanReport report = SourceScanner::scan(
            {local / "app", local / "later"}, options, fresh,
            [&](const ScanProgress& progress) {
                ++progressCount;
                // A case that stops on access has no predicate here. A predicate may hold for
                // later snapshots as well, so cancel() can be called more than once in a scan.
                if (c.stopOnProgress && c.stopOnProgress(progress)) {
                    fresh.cancel();
                }
            },
            [&](const SourceAccess&) {
                if (c.stopOnAccess) {
                    fresh.cancel();
                }
            });
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.accesses.size(), c.filesRead);
        EXPECT_EQ(report.filesScanned, c.filesRead);
        EXPECT_EQ(report.observations.size(), 2 * c.filesRead);
        // Every entry of app is a file, so the walk ends at the entry after the stop.
        EXPECT_EQ(report.entriesExamined, 1u);
        // A stop between two files loses nothing and leaves no notice, unlike a stop in the middle
        // of a read.
        EXPECT_TRUE(report.notices.empty()) << "no read was interrupted";
        EXPECT_GE(progressCount, 2u) << "the final snapshot is always reported";
    }
}

// The one progress call is the final snapshot, which is reported even when nothing was done.
TEST_F(SourceScannerTest, ControlStoppedBeforeTheScanReadsNothing) {
    dir.write("app/.env", "A=1\n");
    control.cancel();
    const ScanReport report = scan({dir / "app", dir / "app/.env"});
    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(report.accesses.empty());
    EXPECT_EQ(report.entriesExamined, 0u);
    EXPECT_EQ(progressCalls.size(), 1u);
}

// Holds each read of one file until the watching thread has run `action`, so that whatever it
// does (stop the scan, grow the file) lands in the middle of that file's read. Needs the
// permission to watch file access (CAP_SYS_ADMIN).
class HeldReads {
public:
    // Permission events need the content class. With FAN_ACCESS_PERM on the file, a thread that
    // reads it sleeps inside the read until this object answers. The mark is in place when the
    // constructor returns, so a scan started afterwards cannot slip past it.
    HeldReads(const std::string& path, std::function<void()> action) : action_(std::move(action)) {
        fanotify_.reset(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_LARGEFILE));
        if (!fanotify_ || ::fanotify_mark(fanotify_.get(), FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD,
                                          path.c_str()) != 0) {
            // Leaves the object without a descriptor and without a thread; available() is then
            // false and the test is skipped.
            fanotify_.reset();
            return;
        }
        // Started in the body and not in the initializer list: done_ and held_ are declared after
        // the thread and would not be initialized yet when it began to use them.
        watcher_ = std::thread([this] { watch(); });
    }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;
    // The thread uses the members, so it is joined before they are destroyed. It notices done_
    // within one poll timeout, about 50 ms. There is no thread to join when the watch could not be
    // set up.
    ~HeldReads() {
        done_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    // To be asked before the scan; when it is false, reads go through unheld and the action does
    // not run.
    bool available() const { return fanotify_.valid(); }
    // The number of reads for which the action has finished. A test expects at least one, since
    // how many reads a file takes is up to the scanner.
    int readsHeld() const { return held_; }

private:
    // Runs on the watcher thread until done_ is set: waits for events, runs the action for each
    // held read, then lets that read go on.
    void watch() {
        // The kernel writes event structures into this buffer and they are accessed in place, so
        // it needs their alignment.
        alignas(fanotify_event_metadata) char buffer[4096];
        pollfd waiting{fanotify_.get(), POLLIN, 0};
        while (!done_) {
            // The timeout is there so that done_ is looked at again when no event comes.
            if (::poll(&waiting, 1, 50) <= 0) {
                continue;
            }
            ssize_t size = ::read(fanotify_.get(), buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            // One read can deliver several events back to back. FAN_EVENT_NEXT moves to the next
            // and lowers `size` by what it passed; a failed read leaves `size` at -1 and the loop
            // does not run.
            for (; FAN_EVENT_OK(event, size); event = FAN_EVENT_NEXT(event, size)) {
                // Each event brings an open descriptor of the watched file that the receiver has
                // to close. It is closed at the end of the pass, after the answer, which names the
                // event by this number.
                posix::FileDescriptor eventFd(event->fd);
                if ((event->mask & FAN_ACCESS_PERM) != 0) {
                    // The action comes before the answer, so the scanner is still inside its read
                    // while it runs. It must not read the watched file: that read would wait for
                    // an answer from this very thread.
                    action_();
                    ++held_;
                    // The held read goes on once this answer has been written; without it the scan
                    // would stay blocked.
                    const fanotify_response allow{event->fd, FAN_ALLOW};
                    (void)!::write(fanotify_.get(), &allow, sizeof allow);
                }
            }
        }
    }

    // Called on the watcher thread while the scan runs on others, so it may touch just what can be
    // used from several threads.
    std::function<void()> action_;
    posix::FileDescriptor fanotify_;
    std::thread watcher_;
    // Set by the destructor and read by the watcher, hence atomic.
    std::atomic<bool> done_{false};
    std::atomic<int> held_{0};
};

// Three roots: one read in full, one stopped in the middle, one not reached. The interrupted file
// leaves a failed access and a notice, but none of its three assignments.
TEST_F(SourceScannerTest, StopDuringAReadLeavesTheFileOut) {
    const std::string first = dir.write("first/.env", "HOST=x\n");
    const std::string stopped = dir.write("stopped.env", "API_TOKEN=abc\nHOST=y\nPORT=1\n");
    dir.write("later/.env", "LATER=1\n");
    // Just this file is watched, so the read of the first root is not held and finishes normally.
    HeldReads stopper(stopped, [this] { control.cancel(); });
    if (!stopper.available()) {
        GTEST_SKIP() << "watching file reads needs CAP_SYS_ADMIN";
    }

    const ScanReport report = scan({dir / "first", stopped, dir / "later"});

    EXPECT_GE(stopper.readsHeld(), 1);
    EXPECT_TRUE(report.cancelled);
    ASSERT_EQ(report.accesses.size(), 2u);
    EXPECT_EQ(report.accesses[0].path, first);
    EXPECT_TRUE(report.accesses[0].succeeded);
    EXPECT_EQ(report.accesses[1].path, stopped);
    EXPECT_FALSE(report.accesses[1].succeeded);
    ASSERT_EQ(accessCalls.size(), 2u);
    EXPECT_FALSE(accessCalls[1].succeeded);
    EXPECT_EQ(report.notices, std::vector<std::string>{"Read cancelled: " + stopped +
                                                       ". This file is not included in the "
                                                       "inventory."});
    EXPECT_EQ(ids(report), std::vector<std::string>{first + ":1:HOST"});
    EXPECT_EQ(report.filesScanned, 1u);
    // One entry, one file, one assignment, all from the first root. The interrupted file is a root
    // and so no entry, and it adds nothing to the other two counts.
    EXPECT_EQ(progressCalls.back(), (ScanProgress{1, 1, 1}));
}

// Without the permission to hold a read, another thread stops the scan as soon as the file is
// opened. The read usually loses that race; whichever way it goes, the report must agree.
TEST_F(SourceScannerTest, StopFromAnotherThreadKeepsTheReportConsistent) {
    std::string content;
    // Enough text (14 bytes a line, 5.6 MB in all) for the stop to have a good chance of landing
    // during the read. Counting from 1,000,000 keeps each number at seven digits and each name
    // unique.
    constexpr int kLines = 400'000;
    content.reserve(kLines * 18);
    for (int i = 0; i < kLines; ++i) {
        content += "KEY_" + std::to_string(1'000'000 + i) + "=v\n";
    }
    const std::string big = dir.write("big.env", content);
    // Watching for an open with inotify needs no privilege, but it cannot hold the reader, hence
    // the race. The watch is added before the scan starts, so the open cannot be missed.
    posix::FileDescriptor inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    ASSERT_TRUE(inotify);
    ASSERT_GE(::inotify_add_watch(inotify.get(), big.c_str(), IN_OPEN), 0);
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        pollfd waiting{inotify.get(), POLLIN, 0};
        while (!done) {
            // The timeout lets the thread see `done` and end even if no event arrives.
            if (::poll(&waiting, 1, 20) > 0) {
                control.cancel();
                return;
            }
        }
    });

    const ScanReport report = scan({big});
    // The thread is joined before the first ASSERT, which may return from the test: destroying a
    // thread that can still be joined ends the whole program.
    done = true;
    stopper.join();

    EXPECT_TRUE(report.cancelled);
    ASSERT_EQ(report.accesses.size(), 1u);
    const std::string cancelledNotice =
        "Read cancelled: " + big + ". This file is not included in the inventory.";
    // Either the whole file is in the report or nothing of it is. A part of the 400,000
    // assignments would be wrong in both branches.
    if (report.accesses[0].succeeded) {
        EXPECT_EQ(report.observations.size(), static_cast<std::size_t>(kLines));
        EXPECT_EQ(report.filesScanned, 1u);
        EXPECT_TRUE(report.notices.empty());
    } else {
        EXPECT_TRUE(report.observations.empty());
        EXPECT_EQ(report.filesScanned, 0u);
        EXPECT_EQ(report.notices, std::vector<std::string>{cancelledNotice});
        EXPECT_EQ(progressCalls.back().assignments, 0u);
    }
}

// A scan whose accesses cannot be logged must not go on reading. The exception does not leave
// scan(): it becomes a notice and a cancelled report, and the caller's control is cancelled too.
TEST_F(SourceScannerTest, FailingAccessCallbackStopsTheScan) {
    struct Case {
        std::string label;
        bool firstRootIsFifo;
    };
    for (const Case& c :
         {Case{"after a successful read", false}, Case{"after a failed read", true}}) {
        SCOPED_TRACE(c.label);
        TempDir local;
        std::string first;
        if (c.firstRootIsFifo) {
            first = local / "pipe.env";
            ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
        } else {
            first = local.write("first.env", "A=1\n");
        }
        for (const std::string name : {".env", ".env.a", ".env.b"}) {
            local.write("app/" + name, "B=1\n");
        }
        ScanControl fresh;
        int calls = 0;
        const ScanReport report =
            SourceScanner::scan({first, local / "app"}, defaultOptions(), fresh, nullptr,
                                [&calls](const SourceAccess&) {
                                    ++calls;
                                    throw std::runtime_error("log is full");
                                });
        // Once it has thrown, the callback is not called again, and the three files of the second
        // root stay unread.
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(report.cancelled);
        EXPECT_TRUE(fresh.cancelled());
        EXPECT_EQ(accessedPaths(report), std::vector<std::string>{first});
        std::vector<std::string> expected;
        // The failed read's own notice comes first, then the one about logging.
        if (c.firstRootIsFifo) {
            expected.push_back(first + ": a FIFO (named pipe); not read.");
        }
        expected.push_back(kLoggingFailed);
        EXPECT_EQ(report.notices, expected);
        // The file had been read before its logging failed, so it still counts as scanned.
        EXPECT_EQ(report.filesScanned, c.firstRootIsFifo ? 0u : 1u);
    }
}

// The single progress call is the final snapshot, with all its counts at zero.
TEST_F(SourceScannerTest, EmptyFolderGivesAnEmptyReportAfterOneProgressCall) {
    const std::string empty = dir.mkdir("empty");
    const ScanReport report = scan({empty});
    EXPECT_TRUE(report.observations.empty());
    EXPECT_EQ(report.filesScanned, 0u);
    EXPECT_EQ(report.entriesExamined, 0u);
    EXPECT_EQ(report.excludedFiles, 0u);
    EXPECT_EQ(report.excludedDirectories, 0u);
    EXPECT_EQ(report.symbolicLinksSkipped, 0u);
    EXPECT_FALSE(report.cancelled);
    EXPECT_TRUE(report.notices.empty());
    EXPECT_TRUE(report.accesses.empty());
    EXPECT_EQ(progressCalls, std::vector<ScanProgress>{ScanProgress{}});
}

TEST_F(SourceScannerTest, FoldersThatCannotBeOpenedAreReportedAndTheWalkGoesOn) {
    dir.write("root/a/.env", "A=1\n");
    dir.write("root/b/.env", "B=1\n");
    // Declared outside the block so that the limit is lifted again before the checks run.
    ScanReport report;
    {
        // The root folder takes the one descriptor left; neither subfolder can be opened.
        DescriptorLimit limit(1);
        report = scan({dir / "root"});
    }
    EXPECT_EQ(
        sorted(report.notices),
        (std::multiset<std::string>{"Could not inspect " + (dir / "root/a") + ". Check access.",
                                    "Could not inspect " + (dir / "root/b") + ". Check access."}));
    // Both subfolders were found in the listing, so they count as examined although neither could
    // be opened.
    EXPECT_EQ(report.entriesExamined, 2u);
    EXPECT_TRUE(report.accesses.empty());
    EXPECT_FALSE(report.cancelled);

    // Nothing more can be opened. Only folders are opened here: a sanitizer's own checks of a
    // thrown error would need a descriptor too.
    ScanReport rootFailed;
    {
        DescriptorLimit limit(0);
        // The fixture's control and records are left out of this second scan, which checks just
        // the notices of the report.
        ScanControl fresh;
        rootFailed = SourceScanner::scan({dir / "root", dir / "missing"}, defaultOptions(), fresh,
                                         nullptr, nullptr);
    }
    // The existing root fails at being listed, which takes a descriptor. The missing one still
    // gets its true reason, so finding out that a path does not exist must not depend on a free
    // descriptor.
    EXPECT_EQ(rootFailed.notices,
              (std::vector<std::string>{"Could not enumerate " + (dir / "root") + ".",
                                        "Could not inspect " + (dir / "missing") +
                                            ": No such file or directory."}));
    EXPECT_EQ(rootFailed.entriesExamined, 0u);
}

TEST_F(SourceScannerTest, UnreadableFoldersAreReportedAndTheWalkGoesOn) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads folders whatever their permission bits";
    }
    const std::string readable = dir.write("root/.env", "A=1\n");
    dir.write("root/locked/.env", "B=1\n");
    dir.write("closed/.env", "C=1\n");
    // The permissions are taken away after the files are written, since nothing could be created
    // inside these folders afterwards.
    ASSERT_EQ(::chmod((dir / "root/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "closed").c_str(), 0), 0);

    const ScanReport report = scan({dir / "root", dir / "closed"});

    // A folder met during a walk and a folder given as a root have different sentences. The
    // notices come in the order of the roots.
    EXPECT_EQ(report.notices, (std::vector<std::string>{
                                  "Could not inspect " + (dir / "root/locked") + ". Check access.",
                                  "Could not enumerate " + (dir / "closed") + "."}));
    EXPECT_EQ(accessedPaths(report), std::vector<std::string>{readable});
}

TEST_F(SourceScannerTest, EntriesThatVanishDuringAWalkAreReported) {
    const std::string root = dir.mkdir("root");
    dir.write("root/.env", "A=1\n");
    dir.write("root/gone/.env", "B=1\n");
    const std::string later = dir.write("later/.env", "C=1\n");
    // The first progress report comes with the first entry, after the folder was listed and
    // before that entry is visited: both entries are gone by the time they are looked at. Only
    // a scan that walks on its own thread reports progress in step with the walk.
    onProgress = [&](const ScanProgress& progress) {
        // The condition holds at the first entry, before either of the two has been visited,
        // whichever the listing puts first.
        if (progress.entries == 1) {
            fs::remove_all(root + "/gone");
            fs::remove(root + "/.env");
        }
    };
    ScanOptions oneThread = defaultOptions();
    oneThread.threads = 1;

    const ScanReport report = scan({root, dir / "later"}, oneThread);

    // Compared without order, because the listing decides which of the two missing entries is met
    // first.
    EXPECT_EQ(sorted(report.notices),
              (std::multiset<std::string>{
                  root + "/.env: could not be inspected: No such file or directory.",
                  "Could not inspect " + root + "/gone. Check access."}));
    // The two vanished entries, which had been listed already, and later/.env.
    EXPECT_EQ(report.entriesExamined, 3u);
    ASSERT_EQ(report.accesses.size(), 2u);
    EXPECT_EQ(report.accesses[0].path, root + "/.env");
    // The vanished file leaves a failed access under its path; the vanished folder leaves a notice
    // and no access.
    EXPECT_FALSE(report.accesses[0].succeeded);
    EXPECT_EQ(report.accesses[1].path, later);
    EXPECT_TRUE(report.accesses[1].succeeded);
    EXPECT_EQ(ids(report), std::vector<std::string>{later + ":1:C"});
    EXPECT_FALSE(report.cancelled);
}

// Levels 0 to 300 each hold one .env, which gives 301 files; each level but the last also holds a
// folder d, which gives 300 more entries and 601 in all. Each level adds two characters to the
// path, so it stays far below the system's limit for path length.
TEST_F(SourceScannerTest, DeepTreeIsWalkedWithABoundedNumberOfOpenFolders) {
    constexpr int kDepth = 300;
    std::string relative = "deep";
    std::vector<std::string> expected;
    for (int level = 0; level <= kDepth; ++level) {
        // write() returns the full path, so this builds the id to expect at each level, ending in
        // :1:DEPTH_0 for the first.
        expected.push_back(
            dir.write(relative + "/.env", "DEPTH_" + std::to_string(level) + "=1\n") + ":1:DEPTH_" +
            std::to_string(level));
        relative += "/d";
    }
    ScanReport report;
    {
        // Far fewer descriptors than levels: a walk that kept every folder open would fail.
        DescriptorLimit limit(140);
        report = scan({dir / "deep"});
    }
    EXPECT_TRUE(report.notices.empty());
    EXPECT_EQ(report.filesScanned, static_cast<std::uint64_t>(kDepth + 1));
    EXPECT_EQ(report.entriesExamined, static_cast<std::uint64_t>(2 * kDepth + 1));
    EXPECT_EQ(sorted(ids(report)), sorted(expected));
}

// A line too long to hold is left out of the parse: a quote opened before it stays open, and
// the assignments after it are found with their own line numbers.
TEST_F(SourceScannerTest, LineTooLongToHoldIsSkippedAndTheReadGoesOn) {
    // A quote and 16,777,217 letters: 16,777,218 bytes, just over the 16 MiB of the notice. The
    // quote at its start matters: if the line were parsed, it would open a quote in the first file
    // and swallow AFTER, and close the open one in the second and turn STILL_QUOTED into an
    // assignment.
    const std::string longLine = "\"" + std::string((std::size_t{16} << 20) + 1, 'q');
    const std::string file = dir.write("app/.env", "BEFORE=1\n" + longLine + "\nAFTER=2\n");
    const std::string quoted =
        dir.write("quoted/.env", "OPEN=\"start\n" + longLine + "\nSTILL_QUOTED=1\n\"\nCLOSED=3\n");

    const ScanReport report = scan({dir / "app", dir / "quoted"});

    EXPECT_EQ(ids(report), (std::vector<std::string>{file + ":1:BEFORE", file + ":3:AFTER",
                                                     quoted + ":1:OPEN", quoted + ":5:CLOSED"}));
    EXPECT_EQ(report.notices,
              (std::vector<std::string>{file + ": a line longer than 16 MiB (1 line skipped).",
                                        quoted + ": a line longer than 16 MiB (1 line skipped)."}));
    EXPECT_EQ(report.filesScanned, 2u);
    // Both files count here and in filesScanned: their other lines were used, but a part of each
    // was not.
    EXPECT_EQ(report.filesNotRead, 2u);
}

// Another process appends to the file while its read is held: the read ends at the size the
// file had when it was opened and the file is reported as changed.
TEST_F(SourceScannerTest, FileGrownByAnotherProcessWhileReadIsReportedAsChanged) {
    const std::string file = dir.write("app/.env", "HOST=x\n");
    // A child process appends 8 bytes before the held read goes on. The append opens the file for
    // writing and does not read it, so it raises no event of its own. If several reads are held,
    // the file grows at each.
    HeldReads grower(file, [&file] { run("printf 'ADDED=1\\n' >> " + quote(file)); });
    if (!grower.available()) {
        GTEST_SKIP() << "watching file access needs CAP_SYS_ADMIN";
    }

    const ScanReport report = scan({dir / "app"});

    EXPECT_GE(grower.readsHeld(), 1);
    EXPECT_EQ(report.notices,
              std::vector<std::string>{file + ": changed while it was read; not read."});
    EXPECT_EQ(report.filesNotRead, 1u);
    // HOST was in the file before it grew, yet it is not reported either: a file that changed
    // during the read is left out as a whole.
    EXPECT_TRUE(report.observations.empty());
    ASSERT_EQ(report.accesses.size(), 1u);
    EXPECT_FALSE(report.accesses[0].succeeded);
}

} // namespace
} // namespace korvanta
