// Runs the real `korvanta vault` inside the private keyring session and checks what a person
// or a script sees, what the keyring holds and what the activity log recorded.
#include "records/Utf8.h"
#include "support/HostileText.h"
#include "support/KeyringTool.h"
#include "support/KorvantaProcess.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

// Both values are distinctive strings, so a plain substring search in output or in the log finds a
// leak. They differ from each other, so a test can tell a replaced value from the one stored
// first.
constexpr const char* kValue = "vault-cli-value-never-shown";
constexpr const char* kSecondValue = "second-vault-cli-value-hidden";

using korvanta::testing::Invocation;
using korvanta::testing::slurp;

// `input` is a path here, a file or a device such as /dev/zero or a terminal, while korvanta()
// below takes the input text itself. The scratch folder must be the same one later given to
// finish().
pid_t start(const std::vector<std::string>& args, const std::string& input,
            const std::map<std::string, std::string>& overrides, const TempDir& scratch) {
    return korvanta::testing::startKorvanta(KORVANTA_BINARY, args, {{}, input, overrides}, scratch);
}

Invocation finish(pid_t pid, const TempDir& scratch) {
    return korvanta::testing::finishKorvanta(pid, scratch);
}

// Runs one command from start to end. The input text is first written to a file in a scratch
// folder, and that folder lives until finish() has built the result from it.
Invocation korvanta(const std::vector<std::string>& args, const std::string& input,
                    const std::map<std::string, std::string>& overrides) {
    TempDir scratch;
    const std::string inputPath = scratch.write("in", input);
    return finish(start(args, inputPath, overrides, scratch), scratch);
}

using Terminal = testing::PseudoTerminal;

// Each test has a keyring service and an activity log folder of its own.
class VaultCommand : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so outside the private session no
    // test reaches a keyring.
    void SetUp() override {
        if (!testing::inKeyringSession()) {
            GTEST_SKIP() << "needs the private keyring session (keyring-session.sh)";
        }
    }

    std::map<std::string, std::string>
    environment(std::map<std::string, std::string> overrides = {}) const {
        // emplace() leaves a key that is already present alone, so a test's own override of either
        // variable wins over these defaults.
        overrides.emplace("KORVANTA_KEYRING_SERVICE", service);
        // logText() reads below the same folder, which is how a test sees the entries its own
        // commands wrote.
        overrides.emplace("XDG_STATE_HOME", state.path());
        return overrides;
    }

    Invocation vault(std::vector<std::string> args, const std::string& input = "",
                     std::map<std::string, std::string> overrides = {}) {
        // `args` is taken by value, so the inserted word does not show up in the caller's list.
        // Commands outside `vault`, such as `activity`, have to call korvanta() directly.
        args.insert(args.begin(), "vault");
        return korvanta(args, input, environment(std::move(overrides)));
    }

    nlohmann::json listed(const std::vector<std::string>& filters = {}) {
        std::vector<std::string> args{"list", "--json"};
        args.insert(args.end(), filters.begin(), filters.end());
        const auto result = vault(args);
        // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(result.status, 0) << result.err;
        // The last argument turns parse exceptions off, so output that is not JSON gives a
        // discarded value, for which is_array() is false.
        return nlohmann::json::parse(result.out, nullptr, false);
    }

    std::string logText() const { return slurp(state / "Korvanta/audit.jsonl"); }
    std::vector<std::string> loggedActions() const {
        std::vector<std::string> actions;
        std::istringstream lines(logText());
        for (std::string line; std::getline(lines, line);) {
            // A line that is not JSON, or that has no "action" text, throws here and so fails the
            // test instead of being passed over.
            actions.push_back(nlohmann::json::parse(line).at("action").get<std::string>());
        }
        return actions;
    }

    // Fails the test, without printing it, when `value` appears in the output.
    static void expectHidden(const Invocation& result, const std::string& value) {
        // The comparison is between positions, so a failure prints an offset and not the value.
        // For the same reason the messages do not include the output.
        EXPECT_EQ(result.out.find(value), std::string::npos) << "a value reached stdout";
        EXPECT_EQ(result.err.find(value), std::string::npos) << "a value reached stderr";
    }

    // GoogleTest builds a new fixture object for each test, so these two members are made afresh
    // and records do not carry over from one test to the next.
    std::string service = testing::testServiceName();
    TempDir state;
};

// Follows one record through its whole life. The id read after the first save is the thread: it
// must survive the replacement, and the keyring must hold nothing under it after the deletion.
TEST_F(VaultCommand, SetListReplaceAndDeleteOneVariable) {
    // The input ends in a line feed here and has none in the replacement below, so both forms of
    // piped input are covered.
    auto result = vault({"set", "API_KEY", "--project", "Atlas", "--scope", "Production"},
                        std::string(kValue) + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    expectHidden(result, kValue);

    auto records = listed();
    ASSERT_TRUE(records.is_array());
    ASSERT_EQ(records.size(), 1u);
    // This is a copy, not a reference, because `records` is assigned again after the replacement
    // and the old id and creation date are still needed then.
    const auto first = records[0];
    EXPECT_EQ(first.at("name"), "API_KEY");
    EXPECT_EQ(first.at("project"), "Atlas");
    EXPECT_EQ(first.at("scope"), "Production");
    EXPECT_EQ(first.at("kind"), "Secret");
    const std::string id = first.at("id").get<std::string>();
    // Exactly the value without its line feed reached the keyring.
    EXPECT_TRUE(testing::keyringLookup(service, id) == std::string(kValue));

    result = vault({"list"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Two spaces separate the columns. With a single record no cell needs padding beyond that, so
    // the row can be matched as fixed text.
    EXPECT_NE(result.out.find("API_KEY  Atlas  Production  Secret  "), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("1 variable\n"), std::string::npos) << result.out;
    expectHidden(result, kValue);

    // The same name, project and scope (any case) replaces the value of the one record.
    result = vault({"set", "API_KEY", "--project", "Atlas", "--scope", "production"}, kSecondValue);
    ASSERT_EQ(result.status, 0) << result.err;
    expectHidden(result, kSecondValue);
    records = listed();
    ASSERT_EQ(records.size(), 1u);
    // An equal id and creation date show that the record was updated in place and not deleted and
    // created again.
    EXPECT_EQ(records[0].at("id"), first.at("id"));
    EXPECT_EQ(records[0].at("createdAt"), first.at("createdAt"));
    // EXPECT_TRUE around == is deliberate: EXPECT_EQ would print both values when they differ.
    EXPECT_TRUE(testing::keyringLookup(service, id) == std::string(kSecondValue));

    // Without a terminal nobody can confirm, so nothing is deleted.
    result = vault({"delete", "API_KEY", "--project", "Atlas", "--scope", "Production"});
    // Status 2 stands for a command that cannot be carried out as typed, and the message must name
    // the option that would allow it.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
    EXPECT_EQ(listed().size(), 1u);

    result = vault({"delete", "API_KEY", "--project", "Atlas", "--scope", "Production", "--yes"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(listed().size(), 0u);
    // The lookup by id checks the keyring itself, so a record that was merely left out of the
    // listing would not pass.
    EXPECT_FALSE(testing::keyringLookup(service, id).has_value());

    const auto actions = loggedActions();
    // The two saves are the first store and the replacement. The delete refused for want of a
    // terminal must leave no "Variable deleted" entry, hence one and not two.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Variable saved"), 2);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Variable deleted"), 1);
    const std::string log = logText();
    EXPECT_EQ(log.find(kValue), std::string::npos) << "a value reached the activity log";
    EXPECT_EQ(log.find(kSecondValue), std::string::npos) << "a value reached the activity log";
}

TEST_F(VaultCommand, ListFiltersByProjectAndScopeAndKeepsKinds) {
    ASSERT_EQ(vault({"set", "A", "--project", "Atlas", "--scope", "Development"}, "a").status, 0);
    ASSERT_EQ(
        vault({"set", "B", "--project", "Atlas", "--scope", "Preview", "--kind", "config"}, "b")
            .status,
        0);
    ASSERT_EQ(vault({"set", "C", "--project", "Borealis", "--scope", "Preview"}, "c").status, 0);
    // Replacing without --kind keeps the stored kind; the project is trimmed as the editor
    // trims it, so the spaces do not start a second project.
    ASSERT_EQ(vault({"set", "B", "--project", " Atlas\t", "--scope", "PREVIEW"}, "b2").status, 0);

    // The names are returned as a vector in the order listed, so the comparisons below check the
    // order of the records as well as which ones match.
    const auto names = [](const nlohmann::json& records) {
        std::vector<std::string> result;
        for (const auto& record : records) {
            result.push_back(record.at("name").get<std::string>());
        }
        return result;
    };
    EXPECT_EQ(names(listed()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(names(listed({"--project", "Atlas"})), (std::vector<std::string>{"A", "B"}));
    // The filter is typed in lower case but the records hold "Preview", so scopes must be matched
    // without regard to case here as they are in `set`.
    EXPECT_EQ(names(listed({"--scope", "preview"})), (std::vector<std::string>{"B", "C"}));
    // Options are also accepted as one word with an equals sign, and must then select the same way
    // as the two-word form.
    EXPECT_EQ(names(listed({"--project=Atlas", "--scope=Development"})),
              (std::vector<std::string>{"A"}));
    const auto both = listed({"--project", "Atlas", "--scope", "Preview"});
    ASSERT_EQ(both.size(), 1u);
    // B was saved as config and then replaced without --kind. "Config" here shows that the
    // replacement did not fall back to "Secret", the kind given to a new variable.
    EXPECT_EQ(both[0].at("kind"), "Config");
}

// `list --json` writes dates in ISO 8601; the keyring keeps its own form (seconds since 2001),
// which a save still writes.
TEST_F(VaultCommand, ListedDatesAreIso8601AndTheStoredFormStays) {
    // The record is written straight into the keyring, because a save through the command would
    // set its own id and dates and the expected text could not be fixed.
    const std::string id = "00000000-0000-4000-8000-000000000001";
    // 757382400 seconds are 8766 days, which is 24 years with six leap days, so the date falls on
    // 1 January 2025. The extra half second must be dropped from the listed text. There is no
    // creator mark in this record, so it is listed as not created by Korvanta.
    const nlohmann::json stored{{"id", id},
                                {"name", "PLANTED"},
                                {"project", "Atlas"},
                                {"scope", "Development"},
                                {"kind", "Config"},
                                {"createdAt", 0.0},
                                {"updatedAt", 757382400.5}};
    ASSERT_EQ(testing::plantItem(
                  {{"service", service}, {"account", id}, {"generic", stored.dump()}}, kValue),
              0);
    const auto records = listed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("createdAt"), "2001-01-01T00:00:00Z");
    EXPECT_EQ(records[0].at("updatedAt"), "2025-01-01T00:00:00Z");
    EXPECT_EQ(records[0].at("createdByKorvanta"), false);

    ASSERT_EQ(
        vault({"set", "PLANTED", "--project", "Atlas", "--scope", "Development"}, "new").status, 0);
    // One item after the save means that `set` found the planted record by name, project and scope
    // and did not add a second one beside it.
    const auto items = testing::keyringItems(service);
    ASSERT_EQ(items.size(), 1u);
    const auto saved = nlohmann::json::parse(items[0].attributes.at("generic"));
    // The raw attribute is read here, not the listing, because the listing shows ISO text whatever
    // form is stored. The creation date must still be the number 0.0.
    EXPECT_EQ(saved.at("createdAt"), 0.0);
    EXPECT_TRUE(saved.at("updatedAt").is_number()) << saved.dump();
    // The planted date lies in the past, so a save that renews the date must give a larger number.
    EXPECT_GT(saved.at("updatedAt").get<double>(), 757382400.5);
    EXPECT_EQ(listed()[0].at("createdAt"), "2001-01-01T00:00:00Z");
    // A value the user stored makes the item Korvanta's own.
    EXPECT_EQ(listed()[0].at("createdByKorvanta"), true);
}

// Wide characters take two columns and combining marks none, so the scope column starts at the
// same place on every row, whatever the bytes.
TEST_F(VaultCommand, ListAlignsColumnsByDisplayWidth) {
    // The first name is two wide characters: six bytes but four columns. The second ends in a
    // combining accent: six bytes, four columns. "Atlas" takes five bytes and five columns, so
    // padding by bytes or by characters would put the scopes at different places.
    const std::string projects[] = {"\xE6\x9D\xB1\xE4\xBA\xAC", "Cafe\xCC\x81", "Atlas"};
    for (const auto& project : projects) {
        ASSERT_EQ(vault({"set", "A", "--project", project, "--scope", "Preview"}, "a").status, 0);
    }
    const auto result = vault({"list"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::set<std::size_t> columns;
    // The loop ends at the closing count line. Each line before it must hold a scope, so a heading
    // row would fail the assertion below.
    while (std::getline(lines, line) && !line.ends_with(" variables") &&
           !line.ends_with(" variable")) {
        const auto scope = line.find("Preview");
        ASSERT_NE(scope, std::string::npos) << line;
        // The offset found is in bytes, so the text before the scope is measured again in display
        // columns.
        columns.insert(utf8::displayWidth(line.substr(0, scope)));
    }
    // The name takes 1 column, the gap 2, the widest project 5 and the next gap 2, which makes 10.
    // A set with a single element means that the rows agree.
    EXPECT_EQ(columns, (std::set<std::size_t>{10}));
}

// A variable the loader or a shell acts on is stored as given, with a plain note of what it
// does; other names get none.
TEST_F(VaultCommand, SettingANameTheLoaderActsOnSaysWhatItChanges) {
    // An empty effect means that no note is expected. LD_PRELOADS is there because it merely
    // begins like LD_PRELOAD, and GIT_CONFIG_KEY_0 because its name ends in a number.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"LD_PRELOAD", "the dynamic loader loads or audits the libraries it names inside the "
                       "program"},
        {"PATH", "it replaces Korvanta's fixed PATH, so programs are looked up in the folders it "
                 "names"},
        {"GIT_CONFIG_KEY_0", "Git runs the program or configuration it names"},
        {"API_KEY", ""},
        {"LD_PRELOADS", ""},
    };
    for (const auto& [name, effect] : cases) {
        const auto result =
            vault({"set", name, "--project", "Atlas", "--scope", "Preview"}, "/opt/x");
        ASSERT_EQ(result.status, 0) << name << result.err;
        // The confirmation goes to standard output and the note to standard error, and both are
        // compared whole. The status stays 0, since the note does not stop the save.
        EXPECT_EQ(result.out, "Stored " + name + " in Atlas / Preview\n");
        EXPECT_EQ(result.err, effect.empty() ? std::string()
                                             : "korvanta: " + name +
                                                   " changes what the launched program runs: " +
                                                   effect + ". It is delivered as stored.\n");
    }
}

// The command line runs where no display exists: only the window's own program loads Qt's
// graphical libraries.
TEST_F(VaultCommand, ListingLoadsNeitherQtGuiNorQtWidgets) {
    ASSERT_EQ(vault({"set", "A", "--project", "Atlas", "--scope", "Development"}, "a").status, 0);
    // With LD_DEBUG=libs the glibc loader reports its library searches on standard error, so that
    // stream shows which libraries the process loaded.
    const auto listing = vault({"list"}, "", {{"LD_DEBUG", "libs"}});
    ASSERT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("1 variable\n"), std::string::npos);
    testing::expectNoWindowLibraries(listing.err);
}

// Each case breaks one rule of the command line: a missing or unknown action, an unknown scope or
// kind, an option that is missing, repeated, empty, shortened or out of place, or a delete that
// mixes a name with --all. They must be refused before the keyring changes.
TEST_F(VaultCommand, UsageErrorsExitTwoAndChangeNothing) {
    const std::vector<std::vector<std::string>> cases{
        {},
        {"rename"},
        {"set", "API_KEY", "--project", "Atlas", "--scope", "Staging"},
        {"set", "API_KEY", "--project", "Atlas"},
        {"set", "--project", "Atlas", "--scope", "Production"},
        {"set", "API_KEY", "--project", "Atlas", "--scope", "Production", "--kind", "token"},
        {"set", "API_KEY", "--project", "--scope", "Production"},
        {"list", "--scope", "Nowhere"},
        {"list", "--yes"},
        {"delete", "API_KEY", "--project", "Atlas", "--scope", "Production", "extra"},
        {"delete", "--all", "--yes"},
        {"delete", "API_KEY", "--all", "--project", "Atlas", "--yes"},
        {"set", "API_KEY", "--all", "--project", "Atlas", "--scope", "Production"},
        {"list", "--all"},
        {"list", "--project"},
        {"list", "--project=Atlas", "--project=Borealis"},
        {"set", "API_KEY", "--project=Atlas", "--scope=Production", "--kind="},
        {"delete", "API_KEY", "--project=Atlas", "--scope=Production", "--yes=no"},
        {"list", "--proj=Atlas"},
    };
    for (const auto& args : cases) {
        // A value is supplied on standard input even for `list` and `delete`, so a usage error
        // that quoted its input would be caught.
        const auto result = vault(args, kValue);
        std::string line;
        for (const auto& arg : args) {
            line += " " + arg;
        }
        EXPECT_EQ(result.status, 2) << "vault" << line << "\n" << result.err;
        EXPECT_NE(result.err.find("Usage: korvanta vault"), std::string::npos) << line;
        expectHidden(result, kValue);
    }
    // Several cases are a nearly correct `set`, so an empty listing shows that none of them stored
    // a variable before failing.
    EXPECT_EQ(listed().size(), 0u);
}

// These commands are well formed but their content is refused, so they end in status 3 where usage
// errors end in 2.
TEST_F(VaultCommand, InvalidNameAndMissingVariableFailWithTheModelsText) {
    auto result = vault({"set", "1BAD", "--project", "Atlas", "--scope", "Production"}, kValue);
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("Use a variable name"), std::string::npos) << result.err;
    expectHidden(result, kValue);
    // With --yes the missing terminal is no longer a reason to stop, so the failure must come from
    // the variable not being found.
    result = vault({"delete", "MISSING", "--project", "Atlas", "--scope", "Production", "--yes"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("MISSING"), std::string::npos) << result.err;
    // A project that is not UTF-8 is refused as it is, not stored with U+FFFD in its place; a
    // line break or a bidirectional control is named as such.
    const std::pair<std::string, std::string> projects[] = {
        {"At\xFFlas", "is not valid UTF-8 text"},
        {"At\nlas", "contains a control character"},
        {"Atlas\xE2\x80\xAE", "contains a control character"},
    };
    for (const auto& [project, problem] : projects) {
        result = vault({"set", "NAME", "--project", project, "--scope", "Production"}, kValue);
        EXPECT_EQ(result.status, 3) << problem;
        EXPECT_NE(result.err.find(problem), std::string::npos) << result.err;
        expectHidden(result, kValue);
    }
    // Both the bad name and the bad projects must be refused before a record is written.
    EXPECT_EQ(listed().size(), 0u);
}

TEST_F(VaultCommand, WithoutASessionBusEveryActionFailsWithTheKeyringText) {
    TempDir nowhere;
    // The `/` binds tighter than the `+`, so the path is joined first and then prefixed. The
    // folder is new and empty, so no socket exists at that address. This variable passes through
    // environment() together with the defaults.
    const std::map<std::string, std::string> deadBus{
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + nowhere / "no-bus"}};
    const std::vector<std::vector<std::string>> cases{
        {"list"},
        {"set", "API_KEY", "--project", "Atlas", "--scope", "Production"},
        {"delete", "API_KEY", "--project", "Atlas", "--scope", "Production", "--yes"},
    };
    for (const auto& args : cases) {
        const auto result = vault(args, kValue, deadBus);
        // The three actions must fail alike, the read-only `list` included: an unreachable keyring
        // must not look like an empty one.
        EXPECT_EQ(result.status, 3) << args.front() << ": " << result.err;
        // What happened, and GLib's own words about the missing bus, never a status number.
        EXPECT_NE(result.err.find("No Secret Service answers on the session bus"),
                  std::string::npos)
            << args.front() << ": " << result.err;
        // The bus's own reason is set into our sentence; the status number is nowhere.
        EXPECT_NE(result.err.find("reached ("), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("25291"), std::string::npos) << result.err;
        expectHidden(result, kValue);
    }
}

TEST_F(VaultCommand, LockedKeyringRefusesTheReplacementAndKeepsTheValue) {
    ASSERT_EQ(
        vault({"set", "API_KEY", "--project", "Atlas", "--scope", "Production"}, kValue).status, 0);
    // The id is read before the keyring is locked and serves the lookup at the end, after it has
    // been unlocked.
    const std::string id = listed().at(0).at("id").get<std::string>();
    ASSERT_EQ(testing::lockKeyring(), 0);
    const auto result =
        vault({"set", "API_KEY", "--project", "Atlas", "--scope", "Production"}, kSecondValue);
    // Unlocking comes before the checks of the result, so a failed check cannot leave the keyring
    // locked, and the lookup at the end works on an open one.
    ASSERT_EQ(testing::unlockKeyring(), 0);
    EXPECT_EQ(result.status, 3);
    // No prompt can be shown in the test session, so the keyring dismisses it at once.
    EXPECT_NE(result.err.find("The login keyring is locked and its unlock prompt was dismissed"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("Unlock your login keyring and try again."), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("25308"), std::string::npos) << result.err;
    expectHidden(result, kSecondValue);
    // The first value must still be there: a refused replacement may not remove or blank the old
    // item on its way.
    EXPECT_TRUE(testing::keyringLookup(service, id) == std::string(kValue));
}

TEST_F(VaultCommand, AtATerminalTheValueIsNotEchoedAndEchoComesBack) {
    Terminal terminal;
    ASSERT_FALSE(terminal.device().empty());
    ASSERT_TRUE(terminal.echoing());
    TempDir scratch;
    // Only the standard input is the terminal here. The prompt goes to the captured standard
    // error, so the test cannot wait for its text and watches the echo setting instead.
    const pid_t pid = start({"vault", "set", "API_KEY", "--project", "Atlas", "--scope", "Preview"},
                            terminal.device(), environment(), scratch);
    ASSERT_GT(pid, 0);
    // Typing before echo is off would show the value; the command flushes earlier input.
    for (int attempt = 0; attempt < 3000 && terminal.echoing(); ++attempt) {
        ::usleep(10000);
    }
    // The loop allows 3000 waits of 10 ms, about 30 seconds. Stopping here if echo is still on
    // keeps the value from being typed into an echoing terminal.
    ASSERT_FALSE(terminal.echoing());
    terminal.type(std::string(kValue) + "\n");
    const auto result = finish(pid, scratch);
    ASSERT_EQ(result.status, 0) << result.err;
    // The command has ended by now, so this checks that it put the terminal back as it found it;
    // otherwise the user's shell would stay without echo.
    EXPECT_TRUE(terminal.echoing());
    EXPECT_EQ(terminal.shown().find(kValue), std::string::npos) << "the value was echoed";
    expectHidden(result, kValue);
    const auto records = listed();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(testing::keyringLookup(service, records[0].at("id").get<std::string>()) ==
                std::string(kValue));
}

TEST_F(VaultCommand, AtATerminalDeleteAsksAndOnlyYesDeletes) {
    ASSERT_EQ(vault({"set", "API_KEY", "--project", "Atlas", "--scope", "Preview"}, kValue).status,
              0);
    // The order matters: both refusals must leave the record in place so that the last round still
    // has something to delete. A bare line end counts as no, as the capital N in the question
    // says.
    for (const auto& [answer, remaining] :
         std::vector<std::pair<std::string, std::size_t>>{{"\n", 1}, {"n\n", 1}, {"y\n", 0}}) {
        Terminal terminal;
        ASSERT_FALSE(terminal.device().empty());
        // The answer is already waiting when the command starts. `delete` must read it as it is,
        // unlike `set`, which throws away what was typed before its prompt.
        terminal.type(answer);
        TempDir scratch;
        const auto result =
            finish(start({"vault", "delete", "API_KEY", "--project", "Atlas", "--scope", "Preview"},
                         terminal.device(), environment(), scratch),
                   scratch);
        // Declining is a normal outcome, so the status is 0 for all three answers.
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("Delete API_KEY from Atlas / Preview? [y/N]"), std::string::npos)
            << result.err;
        EXPECT_EQ(listed().size(), remaining) << "answer " << answer;
    }
}

// `delete --all` removes one project's variables (of one scope with --scope) after one question,
// and leaves other projects, including one whose name differs only in case.
TEST_F(VaultCommand, DeleteAllRemovesOneProjectsVariables) {
    // Project "atlas" differs from "Atlas" in case alone and must survive. Projects are therefore
    // compared exactly, while scopes are not.
    const std::vector<std::array<std::string, 3>> planted{{"A", "Atlas", "Development"},
                                                          {"B", "Atlas", "Preview"},
                                                          {"C", "Atlas", "Production"},
                                                          {"D", "atlas", "Preview"},
                                                          {"E", "Borealis", "Preview"}};
    for (const auto& [name, project, scope] : planted) {
        ASSERT_EQ(vault({"set", name, "--project", project, "--scope", scope}, kValue).status, 0);
    }
    // The names are all different, so the size of this set is also the number of records left.
    const auto names = [this] {
        std::set<std::string> result;
        for (const auto& record : listed()) {
            result.insert(record.at("name").get<std::string>());
        }
        return result;
    };

    Terminal terminal;
    ASSERT_FALSE(terminal.device().empty());
    terminal.type("n\n");
    TempDir scratch;
    auto result = finish(start({"vault", "delete", "--all", "--project", "Atlas"},
                               terminal.device(), environment(), scratch),
                         scratch);
    EXPECT_EQ(result.status, 0) << result.err;
    // The question gives the number of records that would go: A, B and C, without D from "atlas".
    // This lets the user notice a wrong project before answering.
    EXPECT_NE(result.err.find("Delete all 3 variables of project Atlas? [y/N]"), std::string::npos)
        << result.err;
    EXPECT_EQ(names().size(), 5u);

    // Without a terminal only --yes deletes.
    result = vault({"delete", "--all", "--project", "Atlas"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(names().size(), 5u);

    result = vault({"delete", "--all", "--project", "Atlas", "--scope", "preview", "--yes"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The scope was typed as "preview" but is reported in its stored spelling, and a count of one
    // takes the singular.
    EXPECT_EQ(result.out, "Deleted 1 variable of project Atlas in Preview\n");
    EXPECT_EQ(names(), (std::set<std::string>{"A", "C", "D", "E"}));

    result = vault({"delete", "--all", "--project", "Atlas", "--yes"});
    EXPECT_EQ(result.status, 0) << result.err;
    // B is already gone, so A and C remain to be deleted and the count is 2.
    EXPECT_EQ(result.out, "Deleted 2 variables of project Atlas\n");
    EXPECT_EQ(names(), (std::set<std::string>{"D", "E"}));
    expectHidden(result, kValue);

    result = vault({"delete", "--all", "--project", "Atlas", "--yes"});
    // Finding nothing to delete is an error even with --yes, so a script with a misspelt project
    // name does not see success.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "korvanta: no variables are stored for project Atlas.\n");

    const auto actions = loggedActions();
    // Each deleted variable gets its own entry: one from the Preview deletion and two from the
    // last one. The declined, the refused and the empty request add none.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Variable deleted"), 3);
}

// Any program may write items under the service, and names typed on a command line may come
// from a file an attacker wrote: the records' names and projects, the messages that quote them
// and the activity they leave reach a terminal only as escapes, while JSON carries them exactly.
TEST_F(VaultCommand, HostileNamesAndProjectsAreShownOnlyAsEscapes) {
    using testing::kHostileNames;
    // A multiset compares the records without regard to order and still notices a pair that is
    // missing or listed twice.
    std::multiset<std::pair<std::string, std::string>> planted;
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        const std::string number = std::to_string(i);
        // The number is padded with zeros to the 12 digits of an id's last group, so 7 becomes
        // eleven zeros and a 7. The ids must differ for each name to have an item of its own.
        const std::string id =
            "00000000-0000-4000-8000-" + std::string(12 - number.size(), '0') + number;
        // With the `replace` handler, bytes that are not UTF-8 become U+FFFD; the default handler
        // would throw. The `false` leaves other characters unescaped, so the hostile ones reach
        // the keyring as they are.
        const std::string generic =
            nlohmann::json{
                {"id", id},
                {"name", kHostileNames[i]},
                {"project", "p-" + kHostileNames[i]},
                {"scope", "Development"},
                {"kind", "Config"},
                {"createdAt", 0.0},
                {"updatedAt", 0.0},
            }
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        ASSERT_EQ(testing::plantItem({{"service", service}, {"account", id}, {"generic", generic}},
                                     kValue),
                  0);
        // The expected pairs come from the text that was planted, not from kHostileNames, because
        // the replacement above may have changed a name.
        const auto record = nlohmann::json::parse(generic);
        planted.emplace(record["name"], record["project"]);
    }
    const auto table = vault({"list"});
    EXPECT_EQ(table.status, 0) << table.err;
    // The result is empty when the text is clean. It is dereferenced in the message below, which
    // GoogleTest evaluates only when the check fails.
    auto unsafe = testing::unsafeCodePoint(table.out + table.err);
    EXPECT_FALSE(unsafe) << *unsafe;
    // Columns are padded to a common width, so the row is found by its parts.
    const std::string text = "\n" + table.out;
    // The double backslash looks for the six visible characters of the escape, not for the control
    // character itself. The line feed put in front of the table lets the first row match as well.
    const auto bidi = text.find("\nbidi\\u202etxt ");
    ASSERT_NE(bidi, std::string::npos) << table.out;
    // `bidi` points at the line feed before the row, so the row starts one further on and runs up
    // to the next line feed.
    const std::string row = text.substr(bidi + 1, text.find('\n', bidi + 1) - bidi - 1);
    EXPECT_NE(row.find(" p-bidi\\u202etxt "), std::string::npos) << row;
    EXPECT_NE(row.find(" Development "), std::string::npos) << row;

    const auto json = vault({"list", "--json"});
    // The JSON text must be free of raw control characters too. The exact names come back when it
    // is parsed, which the comparison with `planted` shows.
    unsafe = testing::unsafeCodePoint(json.out);
    EXPECT_FALSE(unsafe) << *unsafe;
    // From here to the end of the test this local hides the fixture's listed().
    std::multiset<std::pair<std::string, std::string>> listed;
    for (const auto& record : nlohmann::json::parse(json.out)) {
        listed.emplace(record["name"], record["project"]);
    }
    EXPECT_EQ(listed, planted);

    // One name holding every hostile part, refused by validation after its request is logged.
    std::string hostile;
    for (const auto& name : kHostileNames) {
        hostile += name;
    }
    // The text is tried in each place a command line can carry it: name, project, scope and the
    // action itself. These fail for different reasons, so the check below asks for a nonzero
    // status and no particular one.
    const std::vector<std::vector<std::string>> commands{
        {"set", hostile, "--project", hostile, "--scope", "Preview"},
        {"delete", hostile, "--project", hostile, "--scope", "Preview", "--yes"},
        {"list", "--scope", hostile},
        {hostile},
    };
    for (const auto& args : commands) {
        const auto result = vault(args, kSecondValue);
        EXPECT_NE(result.status, 0) << args.front();
        unsafe = testing::unsafeCodePoint(result.out + result.err);
        EXPECT_FALSE(unsafe) << args.front() << ": " << *unsafe;
        expectHidden(result, kSecondValue);
    }

    // The fixture's environment is passed so that this command reads the log that the commands
    // above wrote.
    const auto activity = korvanta({"activity"}, "", environment());
    EXPECT_EQ(activity.status, 0) << activity.err;
    unsafe = testing::unsafeCodePoint(activity.out + activity.err);
    EXPECT_FALSE(unsafe) << *unsafe;
    const auto events = korvanta({"activity", "--json"}, "", environment());
    unsafe = testing::unsafeCodePoint(events.out);
    EXPECT_FALSE(unsafe) << *unsafe;
    // Each event is flattened to "action: subject", so one lookup can ask for a certain action on
    // a certain subject.
    std::multiset<std::string> requests;
    for (const auto& event : nlohmann::json::parse(events.out)) {
        requests.insert(event["action"].get<std::string>() + ": " +
                        event["subject"].get<std::string>());
    }
    // The hostile project holds bytes that are not UTF-8, so the command line refuses it before
    // anything is requested.
    EXPECT_EQ(requests.count("Save requested: " + utf8::toDisplayText(hostile)), 0u);
}

// Values from a file keep their inner line ends and lose one final line end; the limit holds
// at its exact edge, and bytes that are not UTF-8 are refused before anything is stored.
TEST_F(VaultCommand, AValueFromAFileIsStoredWhole) {
    // The limit is 65536 bytes, which is 64 KB. The final line end does not count: LARGEST sends
    // 65538 bytes and is accepted, while TOO_LARGE sends 65537 with no line end to drop and is
    // refused.
    const std::string largest(65536, 'k');
    struct Case {
        const char* name;
        std::string input;
        // No value here means that the input must be refused. It decides the expected status
        // below.
        std::optional<std::string> stored;
        const char* message;
    };
    // The certificate checks that inner line feeds stay and that a final carriage return and line
    // feed go as one line end. In NOT_TEXT the byte E9 would begin a three-byte UTF-8 character,
    // but a line feed follows it.
    const Case cases[] = {
        {"CERTIFICATE", "-----BEGIN-----\nAAAA\nBBBB\n-----END-----\r\n",
         "-----BEGIN-----\nAAAA\nBBBB\n-----END-----", nullptr},
        {"LARGEST", largest + "\r\n", largest, nullptr},
        {"TOO_LARGE", largest + "k", std::nullopt,
         "korvanta: Values cannot contain a null byte or exceed 64 KB.\n"},
        {"NOT_TEXT", "caf\xe9\n", std::nullopt,
         "korvanta: The value is not valid UTF-8 text. Nothing was stored.\n"},
    };
    for (const Case& c : cases) {
        const auto result =
            vault({"set", c.name, "--project", "Atlas", "--scope", "Production"}, c.input);
        EXPECT_EQ(result.status, c.stored ? 0 : 3) << c.name << "\n" << result.err;
        if (c.message != nullptr) {
            EXPECT_EQ(result.err, c.message) << c.name;
        }
    }
    const auto records = listed();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        const std::string name = record.at("name").get<std::string>();
        // This relies on the order of `cases`: the two accepted inputs must stay first. A third
        // accepted case would need a lookup by name here.
        const Case& expected = name == "CERTIFICATE" ? cases[0] : cases[1];
        EXPECT_TRUE(testing::keyringLookup(service, record.at("id").get<std::string>()) ==
                    expected.stored)
            << name << " was not stored as given";
    }
    const auto actions = loggedActions();
    // The two refused values must not count as requests, so the value has to be checked before the
    // log entry is written.
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Save requested"), 2);
}

// Waits at most `seconds` for the command to end; one that has not is killed. Leaves the
// command for finish() to collect.
bool endsWithin(pid_t pid, int seconds) {
    // One hundred waits of 10 ms make about a second, so 30 seconds come to 3000 attempts.
    for (int attempt = 0; attempt < seconds * 100; ++attempt) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child uncollected, so finish() can still read its status. With
        // WNOHANG the call also returns 0 while the child is running, and si_pid then stays 0 from
        // the cleared structure, which is why it is compared as well.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    // The killed child still has to be collected, so callers run finish() whichever answer they
    // get.
    return false;
}

// An endless input is refused at the size limit instead of being read for ever.
TEST_F(VaultCommand, AnEndlessInputEndsInTheSizeError) {
    TempDir scratch;
    // The command is started by hand and not through vault(), so that endsWithin() can limit the
    // time between start and finish.
    const pid_t pid = start({"vault", "set", "ZEROS", "--project", "Atlas", "--scope", "Preview"},
                            "/dev/zero", environment(), scratch);
    ASSERT_GT(pid, 0);
    const bool ended = endsWithin(pid, 30);
    const auto result = finish(pid, scratch);
    // The check waits until finish() has run, so the child is collected even when the test fails
    // here.
    ASSERT_TRUE(ended) << "korvanta vault set read /dev/zero for 30 seconds";
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "korvanta: Values cannot contain a null byte or exceed 64 KB.\n");
    EXPECT_EQ(listed().size(), 0u);
}

// Starts `vault ARGS` with the terminal as its standard input and standard error, where the
// prompt goes.
pid_t startOnTerminal(const std::vector<std::string>& args, const Terminal& terminal,
                      const std::map<std::string, std::string>& environment,
                      const TempDir& scratch) {
    // The shell gets the program as $0 and the arguments as $@, so no argument is parsed again as
    // shell text. `2>&0` sends standard error to the terminal on standard input. `exec` keeps the
    // process id, so endsWithin() watches and kills the command itself and not a shell around it.
    std::vector<std::string> shell{"-c", "exec \"$0\" vault \"$@\" 2>&0", KORVANTA_BINARY};
    shell.insert(shell.end(), args.begin(), args.end());
    return korvanta::testing::startKorvanta("/bin/sh", shell, {{}, terminal.device(), environment},
                                            scratch);
}

// The value is typed the instant the prompt shows, as a paste or a quick typist would: it is
// never echoed and never lost, and the command always completes.
TEST_F(VaultCommand, AtATerminalAnAnswerTypedAtOnceIsStoredUnseen) {
    // The outcome depends on timing around the moment echo goes off, so the exchange is repeated,
    // each round with a new terminal.
    for (int round = 0; round < 5; ++round) {
        Terminal terminal;
        ASSERT_FALSE(terminal.device().empty());
        TempDir scratch;
        const pid_t pid =
            startOnTerminal({"set", "API_KEY", "--project", "Atlas", "--scope", "Preview"},
                            terminal, environment(), scratch);
        ASSERT_GT(pid, 0);
        // The round number makes each value different, so a value left from the round before
        // cannot pass for the new one.
        const std::string value = kValue + std::to_string(round);
        std::string shown = terminal.answerWhenShown("Value for API_KEY: ", value + "\n");
        const bool ended = endsWithin(pid, 10);
        const auto result = finish(pid, scratch);
        ASSERT_TRUE(ended) << "round " << round << ": the command did not end";
        // The text from before the answer is joined with what the terminal showed afterwards, so
        // an echo at either time is found.
        shown += terminal.shown();
        ASSERT_EQ(result.status, 0) << "round " << round << "\n" << shown;
        // Each round's value begins with kValue, so this search covers it whatever the round
        // number.
        EXPECT_EQ(shown.find(kValue), std::string::npos) << "the value was echoed";
        EXPECT_TRUE(terminal.echoing());
        const auto records = listed();
        // Later rounds replace the record of the first, so the count stays at one.
        ASSERT_EQ(records.size(), 1u);
        ASSERT_TRUE(testing::keyringLookup(service, records[0].at("id").get<std::string>()) ==
                    value)
            << "round " << round << ": the stored value is not the one typed";
    }
}

// Pasting several lines at the prompt stores nothing, shows none of them and tells how to give
// a multi-line value.
TEST_F(VaultCommand, AtATerminalAMultiLinePasteStoresNothing) {
    Terminal terminal;
    ASSERT_FALSE(terminal.device().empty());
    TempDir scratch;
    const pid_t pid =
        startOnTerminal({"set", "CERTIFICATE", "--project", "Atlas", "--scope", "Preview"},
                        terminal, environment(), scratch);
    ASSERT_GT(pid, 0);
    // The secret part is on the second line, so a command that took the first line as the value
    // and left the rest to be echoed would show it.
    std::string shown = terminal.answerWhenShown("Value for CERTIFICATE: ",
                                                 "-----BEGIN-----\nsecret-line\n-----END-----");
    const auto result = finish(pid, scratch);
    shown += terminal.shown();
    // The paste is refused as a whole with status 3; its first line must not be stored as if it
    // were the value.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(shown.find("secret-line"), std::string::npos) << "the paste was echoed";
    // Standard error goes to the terminal in this test, so the advice is looked for in the
    // terminal's text and not in result.err.
    EXPECT_NE(shown.find("korvanta vault set NAME --project P --scope S"), std::string::npos)
        << shown;
    // Echo must come back on the failing path as well as after a successful save.
    EXPECT_TRUE(terminal.echoing());
    EXPECT_EQ(listed().size(), 0u);
}

} // namespace
} // namespace korvanta
