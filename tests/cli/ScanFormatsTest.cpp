// The real korvanta program's output formats and baselines, end to end: a real Git repository
// with planted secrets, every format, the baseline file it writes and the activity log, all
// checked for the planted values.
#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace korvanta {
namespace {

using korvanta::testing::Invocation;
using korvanta::testing::slurp;
using korvanta::testing::TempDir;

// Distinct values, so that a leak names the variable it came from.
constexpr const char* kToken = "canary-token-5f1e9a";
constexpr const char* kPassword = "canary-password-77c2";
constexpr const char* kFresh = "canary-fresh-0b3d";
// expectNoValueIn searches for exactly these, so a newly planted value has to be added here or its
// leak goes unnoticed.
const std::vector<std::string> kValues = {kToken, kPassword, kFresh};

// Each test gets a fresh Git repository to scan and a separate home for settings, state and
// scratch files. Keeping the two apart means that what a run logs is never part of what the next
// run scans. A fatal failure in SetUp skips the test body.
class ScanFormats : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(tool("/usr/bin/git", {"init", "-q"}).status, 0); }

    // Runs a program to its end, in the repository unless cwd names another folder. The
    // environment points configuration and state into the temporary home, and GIT_CONFIG_NOSYSTEM
    // turns off Git's system-wide settings, so the machine's own setup does not decide a result.
    Invocation tool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd = {}) const {
        TempDir output;
        const korvanta::testing::Launch launch{cwd.empty() ? repository.path() : cwd,
                                               "/dev/null",
                                               {{"XDG_CONFIG_HOME", home / "config"},
                                                {"XDG_STATE_HOME", home / "state"},
                                                {"HOME", home.path()},
                                                {"GIT_CONFIG_NOSYSTEM", "1"}}};
        return korvanta::testing::finishKorvanta(
            korvanta::testing::startKorvanta(program, args, launch, output), output);
    }
    // Takes the arguments by value because the subcommand goes in front of them: {"--format",
    // "json", "."} runs as scan --format json . in the chosen folder.
    Invocation scan(std::vector<std::string> args, const std::string& cwd = {}) const {
        args.insert(args.begin(), "scan");
        return tool(KORVANTA_BINARY, args, cwd);
    }
    // Every byte the program wrote: its output, the activity log and any baseline.
    void expectNoValueIn(const Invocation& result) const {
        std::string everything =
            result.out + result.err + slurp(home / "state/Korvanta/audit.jsonl");
        // The listing does not descend into subfolders, so a baseline is covered only if it ends
        // in .json and lies directly in the repository.
        for (const auto& entry : std::filesystem::directory_iterator(repository.path())) {
            if (entry.path().extension() == ".json") {
                everything += slurp(entry.path());
            }
        }
        for (const auto& value : kValues) {
            // A failure prints the offset at which the value was found, not the value itself.
            EXPECT_EQ(everything.find(value), std::string::npos) << "a value leaked";
        }
    }
    void writeEnv(const std::vector<std::string>& lines, mode_t mode = 0600) const {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        // The old file goes first, so the new one is created afresh and neither lines nor mode
        // carry over from an earlier call. On the first call there is nothing to remove, which is
        // not an error.
        std::filesystem::remove(repository / "app/.env");
        repository.write("app/.env", text, mode);
    }
    // Returns Python's exit status: 0 when the log fits the schema. A schema violation, text that
    // is not JSON or a missing jsonschema module all raise an exception, which gives a nonzero
    // status and leaves the traceback in problems. The log is written to home, so it is neither
    // scanned nor picked up by expectNoValueIn.
    int validateSarif(const std::string& log, std::string& problems) const {
        const std::string file = home.write("log.sarif", log);
        const auto result = tool("/usr/bin/python3",
                                 {"-c",
                                  "import json, sys, jsonschema\n"
                                  "jsonschema.Draft4Validator(json.load(open(sys.argv[1])))"
                                  ".validate(json.load(open(sys.argv[2])))",
                                  KORVANTA_FIXTURES_DIR "/sarif/sarif-schema-2.1.0.json", file});
        problems = result.err;
        return result.status;
    }

    TempDir repository;
    TempDir home;
};

TEST_F(ScanFormats, EveryFormatEveryRiskAndTheBaselineStayFreeOfValues) {
    // Together the two files have to trigger all five rules compared further down: one value
    // repeated under a second name, a NEXT_PUBLIC_ name, a group-readable mode and a file known to
    // Git. A change to these lines has to keep all five in the results.
    writeEnv({std::string("API_TOKEN=") + kToken, std::string("NEXT_PUBLIC_PASSWORD=") + kPassword,
              std::string("COPY=") + kToken},
             0640);
    repository.write("tracked.env", std::string("DB_PASSWORD=") + kPassword + "\n");
    // Staging is enough for the file to count as tracked; this test commits nothing.
    ASSERT_EQ(tool("/usr/bin/git", {"add", "tracked.env"}).status, 0);

    for (const char* format : {"table", "json", "sarif"}) {
        const auto result = scan({"--format", format, "."});
        // Status 1 means the scan ran and has findings to report.
        EXPECT_EQ(result.status, 1) << format << result.err;
        expectNoValueIn(result);
    }
    const auto written = scan({"--write-baseline", "baseline.json", "."});
    // Writing the baseline accepts the current findings, so the same files that gave status 1
    // above now give 0.
    EXPECT_EQ(written.status, 0) << written.err;
    for (const char* format : {"table", "json", "sarif"}) {
        const auto result = scan({"--baseline", "baseline.json", "--format", format, "."});
        EXPECT_EQ(result.status, 0) << format << result.out << result.err;
        expectNoValueIn(result);
    }

    const auto sarif = scan({"--format", "sarif", "."});
    std::string problems;
    EXPECT_EQ(validateSarif(sarif.out, problems), 0) << problems;
    // The run is copied out of the parsed document, which is a temporary; a reference into it
    // would dangle after this statement.
    const auto run = nlohmann::json::parse(sarif.out)["runs"][0];
    std::set<std::string> rules;
    for (const auto& result : run["results"]) {
        rules.insert(result["ruleId"].get<std::string>());
        EXPECT_EQ(result["partialFingerprints"]["korvantaFinding/v1"].get<std::string>().size(),
                  64u);
    }
    EXPECT_EQ(rules, (std::set<std::string>{"KV001", "KV002", "KV003", "KV004", "KV005"}));
    // Paths are relative to the repository, which is the one base; its path on this machine
    // is nowhere in the log.
    ASSERT_EQ(run["originalUriBaseIds"].size(), 1u);
    EXPECT_EQ(sarif.out.find(repository.path()), std::string::npos);
    EXPECT_EQ(run["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
              "app/.env");
}

TEST_F(ScanFormats, ABaselineFailsOnlyNewFindingsAndListsFixedOnes) {
    writeEnv({std::string("API_TOKEN=") + kToken, std::string("DB_PASSWORD=") + kPassword});
    ASSERT_EQ(scan({"--write-baseline", "known.json", "."}).status, 0);

    // Lines move and the scan starts elsewhere: the findings are still the known ones.
    writeEnv({"# moved", "", std::string("DB_PASSWORD=") + kPassword,
              std::string("API_TOKEN=") + kToken});
    const auto unchanged = scan({"--baseline", repository / "known.json", repository / "app"}, "/");
    EXPECT_EQ(unchanged.status, 0) << unchanged.out << unchanged.err;
    EXPECT_NE(unchanged.out.find("Plaintext secret (known)"), std::string::npos) << unchanged.out;
    EXPECT_NE(unchanged.out.find("Baseline: 2 known, 0 new, 0 fixed"), std::string::npos);

    // A new secret fails the scan; a removed one is listed as fixed.
    writeEnv({std::string("API_TOKEN=") + kToken, std::string("FRESH_SECRET=") + kFresh});
    // Against the two baseline entries, API_TOKEN is still there (1 known), FRESH_SECRET is not
    // listed (1 new) and DB_PASSWORD has gone (1 fixed). The new one alone makes the status 1.
    const auto table = scan({"--baseline", "known.json", "."});
    EXPECT_EQ(table.status, 1) << table.out << table.err;
    EXPECT_NE(table.out.find("Baseline: 1 known, 1 new, 1 fixed"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("  fixed  DB_PASSWORD  app/.env  Plaintext secret"),
              std::string::npos);
    const auto sarif = scan({"--baseline", "known.json", "--format", "sarif", "."});
    EXPECT_EQ(sarif.status, 1);
    std::string problems;
    EXPECT_EQ(validateSarif(sarif.out, problems), 0) << problems;
    std::map<std::string, std::string> states;
    const auto log = nlohmann::json::parse(sarif.out);
    for (const auto& result : log["runs"][0]["results"]) {
        const std::string text = result["message"]["text"];
        // The variable name is what follows the first colon and space in the message. Without that
        // separator, npos + 2 would wrap round to 1 and the key would lose just its first
        // character, which the comparison below would show.
        states[text.substr(text.find(": ") + 2)] = result["baselineState"];
    }
    // SARIF keeps a result for the removed secret, marked absent, although app/.env no longer
    // holds it.
    EXPECT_EQ(states,
              (std::map<std::string, std::string>{
                  {"API_TOKEN", "unchanged"}, {"FRESH_SECRET", "new"}, {"DB_PASSWORD", "absent"}}));

    // A scan that does not read app/.env lists none of its entries as fixed.
    repository.write("other/.env", "DEBUG=1\n");
    // DEBUG=1 has to raise no finding of its own; one would count as new and change the status.
    const auto elsewhere = scan({"--baseline", "known.json", "other"});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.out;
    EXPECT_NE(elsewhere.out.find("Baseline: 0 known, 0 new, 0 fixed"), std::string::npos)
        << elsewhere.out;
    expectNoValueIn(sarif);
}

// A baseline written on the developer's machine (a 0600 .env in Git, another file not yet
// staged and readable by others) still knows every finding after that file is staged, and in a
// clone made with umask 022, where every checked-out file is 0644: a tracked file is judged by
// what Git holds, not by the checkout's mode.
TEST_F(ScanFormats, ABaselineSurvivesStagingAndACloneWithAnotherUmask) {
    writeEnv({std::string("API_TOKEN=") + kToken});
    repository.write("late.env", std::string("DB_PASSWORD=") + kPassword + "\n", 0644);
    // The temporary home holds no Git identity, and a commit needs one. The -c settings are
    // options of git itself, so they have to stand before the subcommand.
    const auto git = [&](std::vector<std::string> args, const std::string& cwd = {}) {
        args.insert(args.begin(), {"-c", "user.name=Dev", "-c", "user.email=dev@example.invalid"});
        return tool("/usr/bin/git", args, cwd).status;
    };
    ASSERT_EQ(git({"add", "app/.env"}), 0);
    ASSERT_EQ(git({"commit", "-qm", "settings"}), 0);
    // At this point app/.env is committed and late.env is still unknown to Git, so the baseline
    // records the two findings' files in different states.
    ASSERT_EQ(scan({"--write-baseline", ".korvanta-baseline.json", "."}).status, 0);

    // Staging late.env changes how its finding is judged. The baseline is staged too, so that the
    // clone below receives it.
    ASSERT_EQ(git({"add", "late.env", ".korvanta-baseline.json"}), 0);
    const auto staged = scan({"--baseline", ".korvanta-baseline.json", "."});
    EXPECT_EQ(staged.status, 0) << staged.out << staged.err;
    // The leading space keeps a count such as 10 new from matching. The number of known findings
    // is left open.
    EXPECT_NE(staged.out.find(" 0 new, 0 fixed"), std::string::npos) << staged.out;
    // A clone holds only what was committed, so the staged files have to be committed before it is
    // made.
    ASSERT_EQ(git({"commit", "-qm", "baseline"}), 0);

    TempDir elsewhere;
    const std::string clone = elsewhere / "clone";
    // The umask is set in a shell of its own and so does not affect the test process. The two
    // paths arrive as $0 and $1 instead of being pasted into the script, so no character in them
    // is read as shell syntax.
    ASSERT_EQ(tool("/bin/sh",
                   {"-c", "umask 022 && exec git clone -q \"$0\" \"$1\"", repository.path(), clone})
                  .status,
              0);
    // Makes sure the clone really differs: Git records no read permissions, so the 0600 of the
    // original is lost on checkout. Without this difference the scans below would prove nothing
    // about modes.
    ASSERT_EQ(std::filesystem::status(clone + "/app/.env").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);
    const auto table = scan({"--baseline", ".korvanta-baseline.json", "."}, clone);
    EXPECT_EQ(table.status, 0) << table.out << table.err;
    EXPECT_NE(table.out.find(" 0 new, 0 fixed"), std::string::npos) << table.out;
    const auto sarif =
        scan({"--baseline", ".korvanta-baseline.json", "--format", "sarif", "."}, clone);
    EXPECT_EQ(sarif.status, 0) << sarif.err;
    std::set<std::pair<std::string, std::string>> results;
    const auto log = nlohmann::json::parse(sarif.out);
    for (const auto& result : log["runs"][0]["results"]) {
        results.emplace(result["ruleId"], result["baselineState"]);
    }
    // Findings of both variables fall together into these pairs because a set drops repeats. A
    // finding that is new or absent, or one under another rule, would add a pair and fail the
    // comparison.
    EXPECT_EQ(results, (std::set<std::pair<std::string, std::string>>{{"KV001", "unchanged"},
                                                                      {"KV003", "unchanged"}}));
    expectNoValueIn(sarif);
}

// When the scan cannot run, --format sarif still writes a valid log for the upload step after
// it: no results, executionSuccessful false and the reason as a notification.
TEST_F(ScanFormats, ASarifLogIsWrittenWhenTheScanCannotRun) {
    writeEnv({std::string("API_TOKEN=") + kToken});
    // An ordinary file used as the state home: no folder can be created beneath it, so the
    // activity log has nowhere to go.
    const std::string blocker = home.write("blocker", "");
    struct Case {
        std::vector<std::string> args;
        std::string stateHome;
        int status;
        std::string reason;
    };
    // The first case is a mistake in the arguments (status 2), the second a state folder that
    // cannot be used (status 3).
    const Case cases[] = {
        {{"--baseline", "missing.json"}, home / "state", 2, "cannot be read"},
        {{}, blocker, 3, "set XDG_STATE_HOME"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"scan", "--format", "sarif"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(".");
        TempDir output;
        // Launched directly rather than through scan, which would fix the state home that the
        // second case has to replace.
        const korvanta::testing::Launch launch{
            repository.path(),
            "/dev/null",
            {{"XDG_CONFIG_HOME", home / "config"}, {"XDG_STATE_HOME", c.stateHome}}};
        const auto result = korvanta::testing::finishKorvanta(
            korvanta::testing::startKorvanta(KORVANTA_BINARY, args, launch, output), output);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        std::string problems;
        // Fatal, because the lines below parse and index this output.
        ASSERT_EQ(validateSarif(result.out, problems), 0) << problems << result.out;
        const auto run = nlohmann::json::parse(result.out)["runs"][0];
        EXPECT_TRUE(run["results"].empty());
        const auto& invocation = run["invocations"][0];
        EXPECT_FALSE(invocation["executionSuccessful"]);
        const std::string notice = invocation["toolExecutionNotifications"][0]["message"]["text"];
        EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
        EXPECT_EQ(invocation["toolExecutionNotifications"][0]["level"], "error");
    }
}

TEST_F(ScanFormats, ABrokenBaselineOrFormatIsAUsageErrorAndNothingIsScanned) {
    writeEnv({std::string("API_TOKEN=") + kToken});
    // One file is cut off in the middle of an array; the other is complete JSON but lacks the
    // korvantaBaseline key, so the two reach different messages.
    repository.write("broken.json", "{\"korvantaBaseline\": 1, \"findings\": [");
    repository.write("foreign.json", "{\"version\": \"2.1.0\", \"runs\": []}");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--baseline", "broken.json"}, "is not valid JSON"},
        {{"--baseline", "foreign.json"}, "is not a Korvanta baseline"},
        {{"--baseline", "missing.json"}, "cannot be read"},
        {{"--baseline"}, "needs a value"},
        {{"--baseline="}, "needs a file name"},
        {{"--format", "xml"}, "unknown format 'xml'"},
        {{"--json", "--format=sarif"}, "choose one output format"},
    };
    for (const auto& [args, message] : cases) {
        const auto result = scan(args);
        EXPECT_EQ(result.status, 2) << message;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        // Standard output stays empty even for the case that names sarif, since its clash with
        // --json leaves no format chosen.
        EXPECT_EQ(result.out, "");
    }
    // All cases share one state home, so a single check after the loop covers every run.
    EXPECT_FALSE(std::filesystem::exists(home / "state/Korvanta/audit.jsonl"))
        << "a scan was started";
}

} // namespace
} // namespace korvanta
