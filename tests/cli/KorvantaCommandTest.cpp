// Runs the real korvanta program as a child process and checks what a person at a terminal
// or a script would see: output, exit status and that no value ever appears.
#include "audit/AuditLog.h"
#include "cli/CommandFixture.h"
#include "settings/StoredSettings.h"

#include <QSettings>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvanta {
namespace {

using namespace korvanta::clitest;

constexpr const char* kValue = "v4lue-that-must-never-show";

TEST_F(KorvantaCommand, ScanOfTheCurrentFolderListsRisksAndExitsWithOne) {
    tree.write("app/.env", std::string("API_TOKEN=") + kValue + "\nDEBUG=1\n", 0644);
    tree.write("app/.env.example", "API_TOKEN=\n");
    const auto result = korvanta({"scan"}, tree / "app");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(
        result.out.find("Name       Location  Value                Severity  Risks\n"
                        "API_TOKEN  .env:1    Value: hidden        high      Plaintext secret"),
        std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Plaintext secret, Shared file access"), std::string::npos);
    // The template is read too, for credential formats only: it lists nothing.
    EXPECT_NE(result.out.find("2 assignments \u00b7 2 files    1 file / 0 folders excluded"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find(kValue), std::string::npos);
    EXPECT_EQ(result.err.find(kValue), std::string::npos);
    EXPECT_TRUE(result.err.empty()) << "no progress line when stderr is not a terminal";
}

// Debian's stock start-up files, shared with others at 0644: their settings are low findings,
// listed but not failing the scan unless --fail-on low asks for it.
TEST_F(KorvantaCommand, StockShellFilesReadableByOthersExitWithZero) {
    const std::string skel = KORVANTA_FIXTURES_DIR "/skel/";
    tree.write("home/.bashrc", korvanta::testing::slurp(skel + "bashrc"), 0644);
    tree.write("home/.profile", korvanta::testing::slurp(skel + "profile"), 0644);
    const auto result = korvanta({"scan", "."}, tree / "home");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("HISTSIZE"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("low       Shared file access"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("high"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("medium"), std::string::npos) << result.out;
    EXPECT_EQ(korvanta({"scan", "--fail-on", "low", "."}, tree / "home").status, 1);
}

// A token under an innocuous name is found by its format: medium in a private file, high once
// others can read it; --fail-on high lets only the latter fail.
TEST_F(KorvantaCommand, TokenByFormatIsMediumInAPrivateFileAndHighInASharedOne) {
    const std::string token = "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";
    const std::string env = tree.write("app/.env", "GH=" + token + "\n", 0600);
    const auto json = korvanta({"scan", "--json", "."}, tree / "app");
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(json.out.find(token), std::string::npos);
    const auto report = nlohmann::json::parse(json.out);
    ASSERT_EQ(report["observations"].size(), 1u);
    const auto& finding = report["observations"][0];
    EXPECT_EQ(finding["severity"], "medium");
    EXPECT_EQ(finding["format"], "GitHub personal access token");
    EXPECT_EQ(finding["risks"], nlohmann::json::array({"Plaintext secret"}));
    const auto table = korvanta({"scan", "."}, tree / "app");
    EXPECT_NE(table.out.find("medium    Plaintext secret \u00b7 GitHub personal access token"),
              std::string::npos)
        << table.out;
    EXPECT_EQ(table.out.find(token), std::string::npos);
    EXPECT_EQ(korvanta({"scan", "--fail-on", "high", "."}, tree / "app").status, 0);

    ASSERT_EQ(::chmod(env.c_str(), 0644), 0);
    const auto shared = korvanta({"scan", "--json", "."}, tree / "app");
    EXPECT_EQ(nlohmann::json::parse(shared.out)["observations"][0]["severity"], "high");
    EXPECT_EQ(korvanta({"scan", "--fail-on", "high", "."}, tree / "app").status, 1);
    EXPECT_EQ(korvanta({"scan", "--fail-on", "severe", "."}, tree / "app").status, 2);
}

TEST_F(KorvantaCommand, NothingToReviewExitsWithZero) {
    tree.write(".env", "DEBUG=1\nPORT=8080\n", 0600);
    const auto result = korvanta({"scan", "."}, tree.path());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("2 assignments"), std::string::npos);
}

TEST_F(KorvantaCommand, JsonIsOneObjectWithoutValues) {
    tree.write("a/.env", std::string("DB_PASSWORD='") + kValue + "'\n", 0600);
    tree.write("b/prod.env", std::string("COPY=") + kValue + "\n", 0600);
    tree.symlink(tree / "a/.env", "link.env");
    const auto result = korvanta({"scan", "--json", "a", "b", "link.env"}, tree.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.find(kValue), std::string::npos);
    const auto json = nlohmann::json::parse(result.out);
    ASSERT_EQ(json["observations"].size(), 2u);
    const auto& secret = json["observations"][0];
    const auto& copy = json["observations"][1];
    EXPECT_EQ(secret["source"], tree / "a/.env");
    EXPECT_EQ(secret["risks"], nlohmann::json::array({"Plaintext secret"}));
    EXPECT_EQ(copy["risks"], nlohmann::json::array({"Shares a secret-like value"}));
    EXPECT_EQ(secret["valueGroup"], copy["valueGroup"]);
    EXPECT_EQ(secret["fingerprint"].get<std::string>().size(), 64u);
    // The linked root is followed; the file it leads to was listed already.
    EXPECT_EQ(json["symbolicLinksSkipped"], 0);
    EXPECT_EQ(json["filesScanned"], 2);
    EXPECT_EQ(json["accesses"].size(), 3u);
    EXPECT_EQ(json["completedAt"].get<std::string>().back(), 'Z');
}

// A root that is missing or cannot be inspected is a failure, whatever else the scan found; a
// root that is a symbolic link is skipped and counted as before.
TEST_F(KorvantaCommand, RootThatCannotBeInspectedExitsWithThree) {
    tree.write("app/.env", std::string("API_TOKEN=") + kValue + "\n", 0600);
    tree.symlink(tree / "app", "link");
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[]{
        {{"scan", "missing"}, 3},
        {{"scan", "app", "missing"}, 3},
        {{"scan", "--json", "missing", "app"}, 3},
        // A linked root is followed once; the same file through both is listed once.
        {{"scan", "link"}, 1},
        {{"scan", "app", "link"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto result = korvanta(c.args, tree.path());
        EXPECT_EQ(result.status, c.status) << result.err;
        const std::string expected =
            c.status == 3 ? "Could not inspect " + tree / "missing" + ": No such file or directory."
                          : "1 assignment \u00b7 1 file    0 files";
        EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find(kValue), std::string::npos);
    }
}

// A file of a few hundred MiB without a line feed is read in memory bounded by the longest line
// kept, not by the file: the program's peak resident size grows by far less than the file's
// size over a scan of a one-line file.
TEST_F(KorvantaCommand, HugeFileWithoutLineFeedIsReadInBoundedMemory) {
    constexpr long kSize = 384L << 20;
    tree.write("small/.env", "A=1\n");
    // Text first, so that the file is no binary one, then a hole that reads as NUL bytes.
    const std::string file = tree.write("big/.env", std::string(16384, 'x'));
    ASSERT_EQ(::truncate(file.c_str(), kSize), 0);
    const auto peak = [] {
        rusage usage{};
        EXPECT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
        return usage.ru_maxrss * 1024L;
    };

    ASSERT_EQ(korvanta({"scan", "small"}, tree.path()).status, 0);
    const long baseline = peak();
    const auto result = korvanta({"scan", "--json", "big"}, tree.path());
    const long growth = peak() - baseline;

    // The one line was too long to hold: the file was not read in full.
    EXPECT_EQ(result.status, 3) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["filesScanned"], 1);
    EXPECT_EQ(json["filesNotRead"], 1);
    EXPECT_EQ(json["notices"],
              nlohmann::json::array({file + ": a line longer than 16 MiB (1 line skipped)."}));
    EXPECT_LT(growth, kSize / 6) << "peak resident size grew by " << (growth >> 20) << " MiB";
}

TEST_F(KorvantaCommand, UsageHelpAndVersion) {
    const auto unknown = korvanta({"scan", "--bogus"}, tree.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("Usage: korvanta scan"), std::string::npos);
    EXPECT_EQ(korvanta({"frobnicate"}, tree.path()).status, 2);

    const auto help = korvanta({"scan", "--help"}, tree.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--exclude-generated"), std::string::npos);
    const auto version = korvanta({"--version"}, tree.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("korvanta ", 0), 0u);
}

// Git blocks opening an index that is a FIFO, which holds the scan still at a known point:
// Ctrl-C, SIGTERM or SIGHUP then has to stop it, kill git, still print the partial inventory
// and record that the scan was cancelled.
TEST_F(KorvantaCommand, ASignalStopsTheScanAndPrintsThePartialReport) {
    tree.write("first/.env", "DEBUG=1\n", 0600);
    ASSERT_EQ(korvanta::testing::run("git init -q '" + tree / "repo" + "'"), 0);
    tree.write("repo/.env", "PORT=1\n", 0600);
    ASSERT_EQ(::mkfifo((tree / "repo/.git/index").c_str(), 0600), 0);

    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir scratch;
        const pid_t pid = start({"scan", "first", "repo"}, tree.path(), scratch);
        ASSERT_TRUE(awaitGit(pid)) << strsignal(number);
        ::kill(pid, number);
        const auto result = finish(pid, scratch);
        EXPECT_EQ(result.status, 128 + number) << strsignal(number) << "\n" << result.err;
        EXPECT_NE(result.out.find("DEBUG"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("PORT"), std::string::npos);
        EXPECT_NE(result.out.find("Git tracking could not be checked for " + tree / "repo"),
                  std::string::npos);
        EXPECT_NE(result.out.find("Stopped \u00b7 partial results"), std::string::npos);
        EXPECT_FALSE(hasChildNamed(pid, "git"));
        EXPECT_EQ(loggedEvents().back()["action"], "Scan cancelled") << strsignal(number);
    }
}

TEST_F(KorvantaCommand, ScanRecordsItsEventsInTheActivityLog) {
    tree.write("a/.env", "DEBUG=1\nBAD=$(x)\n", 0600);
    tree.write("b/.env", "", 0600);
    ASSERT_EQ(::mkfifo((tree / "b/.env.local").c_str(), 0600), 0);
    const auto result = korvanta({"scan", "a", "b"}, tree.path());
    // The FIFO was not read: what it would hold is unknown.
    EXPECT_EQ(result.status, 3) << result.err;
    const auto events = loggedEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0]["action"], "Scan started");
    EXPECT_EQ(events[0]["subject"], "Selected sources");
    EXPECT_EQ(events[0]["detail"], "2 sources; no count, depth, or file-size cutoff");
    EXPECT_EQ(events[1]["action"], "Source read");
    EXPECT_EQ(events[1]["subject"], tree / "a/.env");
    EXPECT_EQ(events[1]["detail"], "Environment inventory scan");
    std::multiset<std::string> actions{events[2]["action"], events[3]["action"]};
    EXPECT_EQ(actions, (std::multiset<std::string>{"Source read", "Source read failed"}));
    EXPECT_EQ(events[4]["action"], "Scan completed");
    EXPECT_EQ(events[4]["detail"], "2 files; 1 assignment; 2 notices");
    for (const auto& event : events) {
        EXPECT_EQ(event["processID"], events[0]["processID"]);
    }
    struct stat status {};
    ASSERT_EQ(::stat((logFolder() + "/audit.jsonl").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(KorvantaCommand, AnUnsafeLogFolderMeansNoScan) {
    tree.write(".env", "API_TOKEN=x\n", 0600);
    ASSERT_EQ(::mkdir(logFolder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(logFolder().c_str(), 0755), 0);
    const auto result = korvanta({"scan"}, tree.path());
    EXPECT_EQ(result.status, 3);
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_NE(result.err.find("Audit storage is unavailable or has unsafe ownership, links, or "
                              "permissions."),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(logFolder() + "/audit.jsonl"));
}

// The log turns into a symbolic link while git holds the scan still: the next per-file event
// cannot be written, so the scan stops, says why, and records no completion.
TEST_F(KorvantaCommand, ALogThatFailsMidScanStopsTheScan) {
    ASSERT_EQ(korvanta::testing::run("git init -q '" + tree / "repo" + "'"), 0);
    tree.write("repo/.env", "PORT=1\n", 0600);
    tree.write("repo/later/.env", "HOST=x\n", 0600);
    ASSERT_EQ(::mkfifo((tree / "repo/.git/index").c_str(), 0600), 0);
    TempDir scratch;
    const pid_t pid = start({"scan", "repo"}, tree.path(), scratch);
    ASSERT_TRUE(awaitGit(pid));
    const std::string log = logFolder() + "/audit.jsonl";
    const std::string moved = logFolder() + "/moved.jsonl";
    ASSERT_EQ(::rename(log.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(moved.c_str(), log.c_str()), 0);
    // Let git go on: a writer on the FIFO lets its open finish.
    const int fifo = ::open((tree / "repo/.git/index").c_str(), O_WRONLY);
    ::close(fifo);
    const auto result = finish(pid, scratch);
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.out.find("Activity logging failed; scan stopped."), std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("Audit storage is unavailable"), std::string::npos) << result.err;
    EXPECT_EQ(slurp(moved).find("Scan completed"), std::string::npos);
}

TEST_F(KorvantaCommand, ActivityNamesATornLineUntilRepairMovesItAside) {
    tree.write(".env", "DEBUG=1\n", 0600);
    ASSERT_EQ(korvanta({"scan"}, tree.path()).status, 0);
    const std::string log = logFolder() + "/audit.jsonl";
    // What a crash in the middle of an append leaves: the start of a line, no line feed.
    const std::string torn = slurp(log).substr(0, 30);
    std::ofstream(log, std::ios::app) << torn;

    const auto refused = korvanta({"activity"}, tree.path());
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("unreadable line 4: it is not a complete JSON object"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("ownership"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("'korvanta activity --repair'"), std::string::npos);

    const auto repaired = korvanta({"activity", "--repair"}, tree.path());
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    const std::string prefix = "Moved 1 unreadable line to " + logFolder() + "/audit.rejected-";
    ASSERT_EQ(repaired.out.rfind(prefix, 0), 0u) << repaired.out;
    const std::string rejected =
        repaired.out.substr(prefix.size() - 15, repaired.out.size() - prefix.size() + 14);
    EXPECT_EQ(slurp(logFolder() + "/" + rejected), torn) << rejected;

    const auto shown = korvanta({"activity"}, tree.path());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("Log repaired"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("4 events"), std::string::npos) << shown.out;
    EXPECT_EQ(korvanta({"activity", "--repair", "--json"}, tree.path()).status, 2);
}

TEST_F(KorvantaCommand, ActivityUnderAClockBehindTheLogKeepsAllAndSaysSoOnce) {
    const auto now = std::chrono::system_clock::now();
    AuditLog log{std::filesystem::path(logFolder())};
    log.append(AuditEvent::make(AuditAction::scanStarted, "a year ago", "d", 1,
                                now - std::chrono::hours(24 * 365)));
    log.append(AuditEvent::make(AuditAction::scanCompleted, "in 400 days", "d", 1,
                                now + std::chrono::hours(24 * 400)));
    const auto shown = korvanta({"activity"}, tree.path());
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("a year ago"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("2 events"), std::string::npos) << shown.out;
    const auto note = shown.out.find("the clock is more than a day behind");
    ASSERT_NE(note, std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find("the clock is", note + 1), std::string::npos);
    // For the export format the note goes to standard error, so the JSON stays whole.
    const auto json = korvanta({"activity", "--json"}, tree.path());
    EXPECT_EQ(nlohmann::json::parse(json.out).size(), 2u);
    EXPECT_NE(json.err.find("the clock is more than a day behind"), std::string::npos);
}

TEST_F(KorvantaCommand, ActivityShowsAndExportsWithoutRecording) {
    tree.write(".env", "DEBUG=1\n", 0600);
    ASSERT_EQ(korvanta({"scan"}, tree.path()).status, 0);
    const std::string before = slurp(logFolder() + "/audit.jsonl");

    const auto table = korvanta({"activity"}, tree.path());
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("Scan started"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Source read     " + tree / ".env"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("3 events"), std::string::npos);

    const auto json = korvanta({"activity", "--json"}, tree.path());
    EXPECT_EQ(json.status, 0);
    const auto parsed = nlohmann::json::parse(json.out);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[2]["action"], "Scan completed");
    EXPECT_EQ(parsed[2]["timestamp"].get<std::string>().size(), 20u);

    tree.write("old-export.json", "stale", 0644);
    const auto exported = korvanta({"activity", "--export", "old-export.json"}, tree.path());
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(nlohmann::json::parse(slurp(tree / "old-export.json")), parsed);
    struct stat status {};
    ASSERT_EQ(::stat((tree / "old-export.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto joined = korvanta({"activity", "--export=joined.json"}, tree.path());
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_EQ(nlohmann::json::parse(slurp(tree / "joined.json")), parsed);

    EXPECT_EQ(slurp(logFolder() + "/audit.jsonl"), before);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"activity", "--json", "--export", "x"},
          {"activity", "--export"},
          {"activity", "--export="},
          {"activity", "--json=1"},
          {"activity", "--exp=x"},
          {"activity", "stray"}}) {
        const auto refused = korvanta(args, tree.path());
        EXPECT_EQ(refused.status, 2) << args.back();
        EXPECT_NE(refused.err.find("Usage: korvanta activity"), std::string::npos) << args.back();
    }
}

std::set<std::string> observedNames(const Invocation& result) {
    std::set<std::string> names;
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    if (json.is_object()) {
        for (const auto& observation : json["observations"]) {
            names.insert(observation["name"].get<std::string>());
        }
    }
    return names;
}

TEST_F(KorvantaCommand, ScanTakesItsDefaultPatternsFromTheStoredSettings) {
    tree.write(".env", "DEBUG=1\n");
    tree.write("app.conf", "PORT=1\n");
    tree.write("local.conf", "HOST=x\n");
    const auto lists = [](std::vector<std::string> includes, std::vector<std::string> excludes) {
        return [=](QSettings& settings) {
            storedSettings::writeTextList(settings, storedSettings::kIncludedFilePatterns,
                                          includes);
            storedSettings::writeTextList(settings, storedSettings::kExcludedFilePatterns,
                                          excludes);
        };
    };
    struct Case {
        const char* what;
        std::function<void(QSettings&)> store;
        std::vector<std::string> options;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"nothing stored", [](QSettings&) {}, {}, {"DEBUG"}},
        {"stored lists", lists({"*.conf"}, {"local.conf"}), {}, {"PORT"}},
        {"one stored pattern", lists({"*.conf"}, {}), {}, {"PORT", "HOST"}},
        {"an option replaces only its own list",
         lists({"*.conf"}, {"local.conf"}),
         {"--exclude", "app.conf"},
         {"HOST"}},
        {"options replace both lists",
         lists({"*.conf"}, {"local.conf"}),
         {"--include", ".env", "--include", "local.conf"},
         {"DEBUG"}},
        {"a text instead of a list counts as missing",
         [](QSettings& settings) {
             settings.setValue(storedSettings::kIncludedFilePatterns, QString("*.conf"));
         },
         {},
         {"DEBUG"}},
    };
    for (const Case& c : cases) {
        storeSettings(c.store);
        std::vector<std::string> args{"scan", "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = korvanta(args, tree.path());
        EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;
        EXPECT_EQ(observedNames(result), c.names) << c.what;
    }
}

TEST_F(KorvantaCommand, ActivityShowsTheStoredRetentionPeriod) {
    {
        AuditLog log{std::filesystem::path(logFolder())};
        const auto now = std::chrono::system_clock::now();
        for (const auto& [subject, age] : {std::pair{"ten days", std::chrono::hours(240)},
                                           std::pair{"three days", std::chrono::hours(72)},
                                           std::pair{"an hour", std::chrono::hours(1)}}) {
            log.append(AuditEvent::make(AuditAction::sourceRead, subject,
                                        "Environment inventory scan", 4242, now - age));
        }
    }
    struct Case {
        const char* what;
        QVariant days;
        std::set<std::string> subjects;
    };
    const Case cases[] = {
        {"nothing stored", QVariant(), {"three days", "an hour"}},
        {"two days", 2, {"an hour"}},
        {"eleven days", 11, {"ten days", "three days", "an hour"}},
        {"zero counts as missing", 0, {"three days", "an hour"}},
        {"not a number", QString("soon"), {"three days", "an hour"}},
    };
    for (const Case& c : cases) {
        storeSettings([&c](QSettings& settings) {
            if (c.days.isValid()) {
                settings.setValue(storedSettings::kActivityRetentionDays, c.days);
            }
        });
        const auto result = korvanta({"activity", "--json"}, tree.path());
        ASSERT_EQ(result.status, 0) << c.what << "\n" << result.err;
        std::set<std::string> subjects;
        for (const auto& event : nlohmann::json::parse(result.out)) {
            subjects.insert(event["subject"].get<std::string>());
        }
        EXPECT_EQ(subjects, c.subjects) << c.what;
    }
}

// Usage errors are found before anything starts: no prompt, no keyring, no activity log.
TEST_F(KorvantaCommand, RunUsageErrorsExitTwoAndStartNothing) {
    const std::vector<std::vector<std::string>> cases{
        {"run"},
        {"run", "--project", "Atlas", "--", "/usr/bin/env"},
        {"run", "--scope", "Preview", "/usr/bin/env"},
        {"run", "--project", "Atlas", "--scope", "Staging", "--", "/usr/bin/env"},
        {"run", "--project", "Atlas", "--scope", "Preview"},
        {"run", "--project", "Atlas", "--scope", "Preview", "--"},
        {"run", "--project", "Atlas", "--scope", "Preview", "--verbose", "--", "/usr/bin/env"},
        {"run", "--project", "", "--scope", "Preview", "--", "/usr/bin/env"},
        {"run", "--project", "Atlas", "--scope", "Preview", "--cwd"},
        {"run", "--project=Atlas", "--scope=Preview", "--cwd=", "--", "/usr/bin/env"},
        {"run", "--project=Atlas", "--project=Borealis", "--scope=Preview", "/usr/bin/env"},
        {"run", "--proj=Atlas", "--scope=Preview", "/usr/bin/env"},
    };
    for (const auto& args : cases) {
        const auto result = korvanta(args, tree.path());
        std::string line;
        for (const auto& arg : args) {
            line += " " + arg;
        }
        EXPECT_EQ(result.status, 2) << line << "\n" << result.err;
        EXPECT_NE(result.err.find("Usage: korvanta run"), std::string::npos) << line;
        EXPECT_TRUE(result.out.empty()) << line;
    }
    EXPECT_FALSE(std::filesystem::exists(logFolder()));

    const auto help = korvanta({"run", "--help"}, tree.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--cwd DIR"), std::string::npos) << help.out;
    const auto overview = korvanta({"--help"}, tree.path());
    EXPECT_NE(overview.out.find("  run  "), std::string::npos) << overview.out;
}

} // namespace
} // namespace korvanta
