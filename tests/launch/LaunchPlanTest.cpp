#include "launch/LaunchPlan.h"

#include "records/GuardError.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

LaunchPlan::Variable variable(std::string name, std::string project, EnvironmentScope scope,
                              std::string value) {
    const Timestamp now = std::chrono::system_clock::now();
    return {VariableMetadata{Uuid::random(), std::move(name), std::move(project), scope,
                             VariableKind::secret, now, now},
            Secret(std::move(value))};
}

std::map<std::string, std::string> plain(const LaunchPlan::Environment& environment) {
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : environment) {
        result.emplace(name, std::string(value.view()));
    }
    return result;
}

// Sets TMPDIR for one test and puts the old value back.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) {
            old_ = old;
        }
        value ? ::setenv("TMPDIR", value, 1) : ::unsetenv("TMPDIR");
    }
    ~ScopedTmpdir() { old_ ? ::setenv("TMPDIR", old_->c_str(), 1) : ::unsetenv("TMPDIR"); }

private:
    std::optional<std::string> old_;
};

TEST(LaunchPlan, WithoutVariablesOnlyTheBaseEnvironmentRemains) {
    const ScopedTmpdir tmpdir("/var/tmp/me");
    ::setenv("KORVANTA_LEAK_CHECK", "must-not-pass", 1);
    const auto environment =
        LaunchPlan::environment({}, "Atlas", EnvironmentScope::development, "/home/me");
    EXPECT_EQ(plain(environment),
              (std::map<std::string, std::string>{
                  {"HOME", "/home/me"},
                  {"LANG", "C.UTF-8"},
                  {"PATH", "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin"},
                  {"TMPDIR", "/var/tmp/me"}}));
    ::unsetenv("KORVANTA_LEAK_CHECK");
}

TEST(LaunchPlan, TemporaryDirectoryFallsBackToTmp) {
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/tmp"}) {
        const ScopedTmpdir tmpdir(value);
        EXPECT_EQ(LaunchPlan::temporaryDirectory(), "/tmp");
    }
}

TEST(LaunchPlan, TakesExactlyTheChosenProjectAndScope) {
    const std::vector<LaunchPlan::Variable> variables = [] {
        std::vector<LaunchPlan::Variable> list;
        list.push_back(variable("TOKEN", "Atlas", EnvironmentScope::production, "p"));
        list.push_back(variable("TOKEN", "Atlas", EnvironmentScope::development, "d"));
        list.push_back(variable("OTHER", "atlas", EnvironmentScope::production, "x"));
        list.push_back(variable("PATH", "Atlas", EnvironmentScope::production, "/opt/bin"));
        // Invalid, but not taken: another project's broken value never blocks a launch.
        list.push_back(
            variable("BROKEN", "Zeus", EnvironmentScope::production, std::string("a\0b", 3)));
        return list;
    }();
    const auto environment =
        plain(LaunchPlan::environment(variables, "Atlas", EnvironmentScope::production, "/h"));
    EXPECT_EQ(environment.at("TOKEN"), "p");
    EXPECT_EQ(environment.at("PATH"), "/opt/bin");
    EXPECT_FALSE(environment.contains("OTHER"));
    EXPECT_FALSE(environment.contains("BROKEN"));
    EXPECT_EQ(environment.size(), 5u);
}

TEST(LaunchPlan, FailsOnDuplicatesAndInvalidTakenVariables) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> variables;
        GuardError::Kind expected;
    };
    const Case cases[] = {
        {{{"TOKEN", "a"}, {"TOKEN", "b"}}, GuardError::Kind::duplicate},
        {{{"1BAD", "a"}}, GuardError::Kind::invalidName},
        {{{"GOOD", std::string("a\0b", 3)}}, GuardError::Kind::invalidValue},
        {{{"GOOD", std::string(65537, 'x')}}, GuardError::Kind::invalidValue},
    };
    for (const auto& c : cases) {
        std::vector<LaunchPlan::Variable> variables;
        for (const auto& [name, value] : c.variables) {
            variables.push_back(variable(name, "Atlas", EnvironmentScope::preview, value));
        }
        try {
            (void)LaunchPlan::environment(variables, "Atlas", EnvironmentScope::preview, "/h");
            ADD_FAILURE() << "expected a failure for " << c.variables.front().first;
        } catch (const GuardError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.variables.front().first;
        }
    }
}

TEST(LaunchPlan, AcceptsOnlyAbsoluteExecutableFiles) {
    TempDir dir;
    const std::string tool = dir.write("bin/tool", "#!/bin/sh\n", 0700);
    const std::string plainFile = dir.write("bin/data", "x", 0600);
    const std::string link = dir.symlink(tool, "bin/link");
    EXPECT_NO_THROW(LaunchPlan::checkExecutable(tool));
    EXPECT_NO_THROW(LaunchPlan::checkExecutable(link));
    EXPECT_NO_THROW(LaunchPlan::checkExecutable("/bin/sh"));
    for (const std::string& refused : {std::string("bin/tool"), std::string("sh"), plainFile,
                                       dir.path(), dir / "missing", std::string()}) {
        try {
            LaunchPlan::checkExecutable(refused);
            ADD_FAILURE() << "accepted " << refused;
        } catch (const GuardError& error) {
            EXPECT_EQ(error.kind(), GuardError::Kind::invalidExecutable);
        }
    }
}

} // namespace
} // namespace korvanta
