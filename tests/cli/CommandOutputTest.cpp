// What the real korvanta prints when names come from an attacker and when its output cannot be
// written: no raw control or bidirectional character reaches a terminal, JSON carries the exact
// text, and output that cannot be written fails the command without losing its activity record.
#include "cli/CommandFixture.h"
#include "records/Utf8.h"
#include "support/HostileText.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvanta {
namespace {

using namespace korvanta::clitest;
using korvanta::testing::kHostileNames;
using korvanta::testing::unsafeCodePoint;

constexpr const char* kSkippedLines = ": 1 unsupported or non-literal line.";

// Every hostile name becomes a folder holding a .env with one line the parser skips (so a
// notice quotes its path) and a file .env.NAME, which the default patterns admit. The paths
// the scan reads, as text (bytes that are not UTF-8 become U+FFFD).
std::set<std::string> plantHostileTree(const TempDir& tree) {
    std::set<std::string> sources;
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        const std::string folder = std::to_string(i) + kHostileNames[i];
        sources.insert(utf8::toDisplayText(
            tree.write(folder + "/.env", "API_TOKEN=x-shared-token\nBAD=$(x)\n")));
        sources.insert(utf8::toDisplayText(tree.write(".env." + kHostileNames[i], "PORT=1\n")));
    }
    return sources;
}

// The terminal column where `word` starts on each line that holds it: a joiner takes none.
std::set<std::size_t> columnsOf(const std::string& text, const std::string& word) {
    std::set<std::size_t> columns;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(word);
        if (at != std::string::npos) {
            columns.insert(utf8::displayWidth(std::string_view(line).substr(0, at)));
        }
    }
    return columns;
}

TEST_F(KorvantaCommand, ScanShowsHostilePathsOnlyAsEscapesAndJsonKeepsThemExact) {
    const auto sources = plantHostileTree(tree);

    const auto table = korvanta({"scan"}, tree.path());
    EXPECT_EQ(table.status, 1) << table.err;
    const auto unsafe = unsafeCodePoint(table.out + table.err);
    EXPECT_FALSE(unsafe) << *unsafe;
    EXPECT_NE(table.out.find("0csi\\x1b[31mred/.env:1"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("/8bidi\\u202etxt/.env" + std::string(kSkippedLines)),
              std::string::npos);
    EXPECT_NE(table.out.find(".env.joiner\xe2\x80\x8dkept:1"), std::string::npos)
        << "a joiner is text, not a control";
    // Every row's value column starts at the same place: escapes are counted as printed.
    EXPECT_EQ(columnsOf(table.out, "  Shared in ").size(), 1u) << table.out;

    const auto json = korvanta({"scan", "--json"}, tree.path());
    EXPECT_EQ(json.status, 1) << json.err;
    const auto unsafeJson = unsafeCodePoint(json.out);
    EXPECT_FALSE(unsafeJson) << *unsafeJson;
    const auto report = nlohmann::json::parse(json.out);
    std::set<std::string> observed;
    for (const auto& observation : report["observations"]) {
        observed.insert(observation["source"].get<std::string>());
    }
    EXPECT_EQ(observed, sources);
    std::set<std::string> notices;
    std::set<std::string> expectedNotices;
    for (const auto& notice : report["notices"]) {
        notices.insert(notice.get<std::string>());
    }
    for (const auto& source : sources) {
        if (source.ends_with("/.env")) {
            expectedNotices.insert(source + kSkippedLines);
        }
    }
    EXPECT_EQ(notices, expectedNotices);
}

TEST_F(KorvantaCommand, ActivityShowsHostileSubjectsOnlyAsEscapes) {
    const auto sources = plantHostileTree(tree);
    ASSERT_EQ(korvanta({"scan", "--json"}, tree.path()).status, 1);

    const auto table = korvanta({"activity"}, tree.path());
    EXPECT_EQ(table.status, 0) << table.err;
    const auto unsafe = unsafeCodePoint(table.out + table.err);
    EXPECT_FALSE(unsafe) << *unsafe;
    EXPECT_NE(table.out.find("/1osc\\x1b]0;owned\\x07/.env  "), std::string::npos) << table.out;

    const auto json = korvanta({"activity", "--json"}, tree.path());
    EXPECT_EQ(json.status, 0) << json.err;
    const auto unsafeJson = unsafeCodePoint(json.out);
    EXPECT_FALSE(unsafeJson) << *unsafeJson;
    std::set<std::string> subjects;
    for (const auto& event : nlohmann::json::parse(json.out)) {
        if (event["action"] == "Source read") {
            subjects.insert(event["subject"].get<std::string>());
        }
    }
    EXPECT_EQ(subjects, sources);
}

enum class Sink { file, fullDisk, closedPipe };

// Runs korvanta in `cwd` with standard output and error going to a file in `scratch`, to
// /dev/full, or into a pipe whose reading end is already closed.
Invocation runInto(const std::vector<std::string>& args, const std::string& cwd, Sink out,
                   Sink err) {
    TempDir scratch;
    std::vector<std::string> argv{KORVANTA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (const auto& [fd, sink, file] : {std::tuple{1, out, "out"}, std::tuple{2, err, "err"}}) {
        if (sink == Sink::closedPipe) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], fd);
        } else {
            const std::string path = sink == Sink::fullDisk ? "/dev/full" : scratch / file;
            posix_spawn_file_actions_addopen(&actions, fd, path.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
    }
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return finish(error == 0 ? pid : -1, scratch);
}

// A report that did not reach its reader fails the command; a closed pipe does not kill it
// (finish reports -1 for a death by signal), and the scan it finished is still recorded.
TEST_F(KorvantaCommand, OutputThatCannotBeWrittenEndsWithStatusThree) {
    tree.write(".env", "API_TOKEN=x\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Sink out;
        Sink err;
        bool scans;
    };
    const Case cases[] = {
        {"scan to a full disk", {"scan"}, Sink::fullDisk, Sink::file, true},
        {"scan into a closed pipe", {"scan"}, Sink::closedPipe, Sink::file, true},
        {"JSON into a closed pipe", {"scan", "--json"}, Sink::closedPipe, Sink::file, true},
        {"activity to a full disk", {"activity", "--json"}, Sink::fullDisk, Sink::file, false},
        {"help into a closed pipe", {"--help"}, Sink::closedPipe, Sink::file, false},
        {"usage error to a full disk", {"scan", "--bogus"}, Sink::file, Sink::fullDisk, false},
        {"both closed", {"scan"}, Sink::closedPipe, Sink::closedPipe, true},
    };
    for (const Case& c : cases) {
        const std::size_t before =
            std::filesystem::exists(logFolder() + "/audit.jsonl") ? loggedEvents().size() : 0;
        const auto result = runInto(c.args, tree.path(), c.out, c.err);
        EXPECT_EQ(result.status, 3) << c.what << "\n" << result.err;
        if (c.err == Sink::file) {
            EXPECT_EQ(result.err, "korvanta: could not write to standard output.\n") << c.what;
        }
        if (c.scans) {
            const auto events = loggedEvents();
            ASSERT_GT(events.size(), before) << c.what;
            EXPECT_EQ(events.back()["action"], "Scan completed") << c.what;
        }
    }
}

// Failures name what failed and where, never in a library's words, and a path in them is
// terminal text.
TEST_F(KorvantaCommand, FailuresSayWhatFailedAndWhere) {
    const std::string kStateHint = "korvanta: set XDG_STATE_HOME to a folder of your own where "
                                   "the log can be kept (in CI, the runner's temporary folder).\n";
    const std::string blocker = state.write("blocker", "");
    const std::string hostile = tree / "missing\x1b[2J";
    // A log that is a folder: the system's reason follows our sentence.
    TempDir folderLog;
    folderLog.mkdir("Korvanta");
    folderLog.mkdir("Korvanta/audit.jsonl");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stateHome;
        std::string message;
    };
    const Case cases[] = {
        {"log folder under a file",
         {"scan"},
         blocker,
         "korvanta: could not open the activity log in " + blocker +
             "/Korvanta: Not a directory.\n" + kStateHint},
        {"log folder under a file",
         {"activity"},
         blocker,
         "korvanta: could not open the activity log in " + blocker +
             "/Korvanta: Not a directory.\n" + kStateHint},
        {"export into a missing folder",
         {"activity", "--export", hostile + "/out.json"},
         state.path(),
         "korvanta: could not export the activity to " + tree / "missing\\x1b[2J" +
             "/out.json: The audit record could not be saved (No such file or directory). The "
             "operation may have completed; inspect its current state.\n"},
        {"a log that is a folder",
         {"scan"},
         folderLog.path(),
         "korvanta: could not record the scan in the activity log: Audit storage is "
         "unavailable or has unsafe ownership, links, or permissions (Is a directory).\n"},
    };
    for (const Case& c : cases) {
        ::setenv("XDG_STATE_HOME", c.stateHome.c_str(), 1);
        const auto result = korvanta(c.args, tree.path());
        EXPECT_EQ(result.status, 3) << c.what;
        EXPECT_EQ(result.err, c.message) << c.what;
        EXPECT_TRUE(result.out.empty()) << c.what;
    }
}

} // namespace
} // namespace korvanta
