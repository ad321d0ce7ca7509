// The hook definitions of .pre-commit-hooks.yaml, run by the real pre-commit on staged files
// of a real Git repository, with the korvanta under test on the PATH.
#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace korvanta {
namespace {

using korvanta::testing::Invocation;
using korvanta::testing::TempDir;

// The files the tests stage carry this value, so a single search of the output shows whether a
// secret value was printed.
constexpr const char* kValue = "pre-commit-value-canary";

// Gives each test its own repository and home directory, with the hooks already configured.
// Programs are started through tool, so git, pre-commit and the korvanta that the hooks call see
// the same environment.
class PreCommitHook : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs against a repository
    // without its configuration.
    void SetUp() override {
        ASSERT_EQ(git({"init", "-q"}).status, 0);
        // The project's own hook definitions as a local repository of hooks.
        std::istringstream hooks(
            korvanta::testing::slurp(KORVANTA_SOURCE_DIR "/.pre-commit-hooks.yaml"));
        // The definitions file is a YAML list at column zero. Indenting each of its lines by four
        // spaces makes that list the value of "hooks:", so the tests exercise the project's
        // definitions and not a copy of them.
        std::string config = "repos:\n- repo: local\n  hooks:\n";
        for (std::string line; std::getline(hooks, line);) {
            config += "    " + line + "\n";
        }
        repository.write(".pre-commit-config.yaml", config);
        ASSERT_EQ(git({"add", ".pre-commit-config.yaml"}).status, 0);
    }

    // Runs a program to its end, in the repository unless cwd names another directory. HOME and
    // the XDG directories point into the temporary home, and GIT_CONFIG_NOSYSTEM turns off the
    // system-wide Git configuration, so settings of the machine do not change the results.
    Invocation tool(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd = {}) const {
        // This directory goes first in PATH, ahead of /usr/bin, so that the hooks find the binary
        // under test even where another korvanta is installed.
        const std::string bin = std::filesystem::path(KORVANTA_BINARY).parent_path();
        const korvanta::testing::Launch launch{cwd.empty() ? repository.path() : cwd,
                                               "/dev/null",
                                               {{"PATH", bin + ":/usr/bin:/bin"},
                                                {"HOME", home.path()},
                                                {"PRE_COMMIT_HOME", home / "pre-commit"},
                                                {"XDG_CONFIG_HOME", home / "config"},
                                                {"XDG_STATE_HOME", home / "state"},
                                                {"GIT_CONFIG_NOSYSTEM", "1"}}};
        return korvanta::testing::finishKorvanta(
            korvanta::testing::startKorvanta(program, args, launch, home), home);
    }
    Invocation git(const std::vector<std::string>& args) const {
        return tool("/usr/bin/git", args);
    }
    // Without --all-files, pre-commit passes only the staged files to the hook. Colour is off
    // because escape sequences would break up the text the tests search for.
    Invocation hook(const std::string& id) const {
        return tool("/usr/bin/pre-commit", {"run", id, "--color", "never"});
    }
    // Writes a file with one assignment and adds it to the index. The "--" is needed because one
    // test uses file names that begin with dashes, which git would otherwise read as options. A
    // failed assertion is recorded but leaves only this helper, not the calling test.
    void stage(const std::string& file, const std::string& name) const {
        repository.write(file, name + "=" + kValue + "\n");
        ASSERT_EQ(git({"add", "--", file}).status, 0);
    }

    TempDir repository;
    // Separate from the repository, so that neither pre-commit's cache nor the clone made in the
    // last test lies in the tree being scanned.
    TempDir home;
};

TEST_F(PreCommitHook, ScansOnlyStagedEnvAndStartUpFilesAndFailsOnTheirRisks) {
    const std::vector<std::pair<std::string, std::string>> scanned = {
        {"app/.env", "TOKEN_ENV"},      {"prod.env", "TOKEN_SUFFIX"}, {".env.local", "TOKEN_LOCAL"},
        {"deploy/.env-ci", "TOKEN_CI"}, {"sub/.envrc", "TOKEN_RC"},   {".bashrc", "TOKEN_BASH"},
        {"home/.zshenv", "TOKEN_ZSH"},
    };
    const std::vector<std::pair<std::string, std::string>> ignored = {
        {".env.example", "TOKEN_EXAMPLE"},
        {"config.yaml", "TOKEN_YAML"},
        {"notes.env.txt", "TOKEN_TXT"},
        {"app/environment", "TOKEN_PLAIN"},
    };
    for (const auto& [file, name] : scanned) {
        stage(file, name);
    }
    // These are staged as well, so their absence from the output shows that the file name excluded
    // them and not a missing git add.
    for (const auto& [file, name] : ignored) {
        stage(file, name);
    }
    const auto result = hook("korvanta");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    for (const auto& [file, name] : scanned) {
        EXPECT_NE(result.out.find(name), std::string::npos) << file << "\n" << result.out;
    }
    for (const auto& [file, name] : ignored) {
        EXPECT_EQ(result.out.find(name), std::string::npos) << file;
    }
    EXPECT_NE(result.out.find("Tracked by Git"), std::string::npos) << result.out;
    // Seven files with one assignment each make 14 findings, two per assignment, and being tracked
    // is one of the two. Staging is enough for that: nothing has been committed here.
    EXPECT_NE(result.out.find("14 findings: 14 high. Move each secret"), std::string::npos)
        << result.out;
    EXPECT_EQ((result.out + result.err).find(kValue), std::string::npos);
}

TEST_F(PreCommitHook, AFileNamedLikeAnOptionIsOnlyEverAPath) {
    // Both names end in .env, so the hook selects them. Read as options, the first would write a
    // baseline to accept-all.env and the second would change the output format; the checks below
    // look for each of these effects.
    stage("--write-baseline=accept-all.env", "API_TOKEN");
    stage("--format=json.env", "DB_PASSWORD");
    const auto result = hook("korvanta");
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find("API_TOKEN"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("DB_PASSWORD"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2 assignments"), std::string::npos) << "the table, not JSON";
    EXPECT_FALSE(std::filesystem::exists(repository / "accept-all.env"));
    EXPECT_EQ((result.out + result.err).find(kValue), std::string::npos);
}

TEST_F(PreCommitHook, TheBaselineHookFailsOnlyOnFindingsTheBaselineDoesNotRecord) {
    stage("app/.env", "API_TOKEN");
    const auto written =
        tool(KORVANTA_BINARY, {"scan", "--write-baseline", ".korvanta-baseline.json", "."});
    ASSERT_EQ(written.status, 0) << written.err;
    const auto known = hook("korvanta-baseline");
    EXPECT_EQ(known.status, 0) << known.out << known.err;

    // app/.env is still staged, so the second run covers both files. Each assignment counts as two
    // findings, which gives 2 known from app/.env and 2 new from app/.env.local.
    stage("app/.env.local", "FRESH_TOKEN");
    const auto fresh = hook("korvanta-baseline");
    EXPECT_EQ(fresh.status, 1) << fresh.out << fresh.err;
    EXPECT_NE(fresh.out.find("Baseline: 2 known, 2 new, 0 fixed"), std::string::npos) << fresh.out;
    // The hook's output ends with why the commit is blocked and the two ways on.
    EXPECT_NE(fresh.out.find("2 new findings: 2 high. Move each secret to the vault (korvanta "
                             "vault set NAME --project P --scope S) and out of the file, or record "
                             "the findings as known (korvanta scan --write-baseline "
                             ".korvanta-baseline.json) and commit the baseline.\n"),
              std::string::npos)
        << fresh.out;
    EXPECT_EQ((known.out + fresh.out + fresh.err).find(kValue), std::string::npos);
}

// The README's order: write the baseline, then stage and commit. The baseline written before
// the files were staged (one 0600, one 0644) still knows every finding once they are staged,
// and in a clone made with umask 022, where every file is 0644.
TEST_F(PreCommitHook, ABaselineWrittenBeforeStagingHoldsAfterItAndInAClone) {
    // Git records only whether a file is executable, so the 0600 of this file is lost in the
    // clone. A baseline that depended on the mode would no longer match there.
    repository.write("app/.env", std::string("API_TOKEN=") + kValue + "\n", 0600);
    // The suffix gives this file a different value that still contains kValue, so the search at
    // the end covers both files.
    repository.write("app/.env.local", std::string("DB_PASSWORD=") + kValue + "-2\n", 0644);
    const auto written =
        tool(KORVANTA_BINARY, {"scan", "--write-baseline", ".korvanta-baseline.json", "."});
    ASSERT_EQ(written.status, 0) << written.err;
    ASSERT_EQ(git({"add", "app/.env", "app/.env.local", ".korvanta-baseline.json"}).status, 0);
    const auto staged = hook("korvanta-baseline");
    EXPECT_EQ(staged.status, 0) << staged.out << staged.err;
    // The identity is passed on the command line because the temporary home holds no Git
    // configuration.
    ASSERT_EQ(git({"-c", "user.name=Dev", "-c", "user.email=dev@example.invalid", "commit", "-qm",
                   "settings"})
                  .status,
              0);

    const std::string clone = home / "clone";
    // A shell is needed to set the umask for git. The two words after the script become $0 and $1,
    // so the paths reach git without being parsed as shell code; "." is the repository, where tool
    // runs by default.
    ASSERT_EQ(
        tool("/bin/sh", {"-c", "umask 022 && exec git clone -q \"$0\" \"$1\"", ".", clone}).status,
        0);
    // Nothing is staged in a fresh clone, so without --all-files pre-commit would skip the hook
    // and succeed without checking anything.
    const auto cloned =
        tool("/usr/bin/pre-commit", {"run", "korvanta-baseline", "--all-files", "--color", "never"},
             clone);
    EXPECT_EQ(cloned.status, 0) << cloned.out << cloned.err;
    EXPECT_EQ((staged.out + staged.err + cloned.out + cloned.err).find(kValue), std::string::npos);
}

} // namespace
} // namespace korvanta
