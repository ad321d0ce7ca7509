/*
 * Tests launching a program with variables from the store, from check() through start() and
 * confirm() to recordExit(). The fixture fills the store with variables of two projects and two
 * scopes. Where the environment or a failure is what matters, a refusing launcher takes the place
 * of a real one; the last test runs /bin/sh for real. The tests also compare the logged actions,
 * since the request has to come before its outcome.
 */
#include "services/LaunchService.h"

#include "ServicesFixture.h"
#include "records/GuardError.h"

#include <cerrno>
#include <optional>

namespace korvanta::testing {
namespace {

using A = AuditAction;

class LaunchServiceTest : public ServicesTest {
protected:
    LaunchServiceTest() {
        // API_KEY is stored for both scopes of Atlas, so a mix-up of scopes shows in the value.
        // TOKEN belongs to another project, so a mix-up of projects shows in the names. A
        // development request for Atlas matches one of the three.
        store.save(variable("API_KEY", "Atlas", EnvironmentScope::development), "atlas-dev");
        store.save(variable("API_KEY", "Atlas", EnvironmentScope::production), "atlas-prod");
        store.save(variable("TOKEN", "Borealis", EnvironmentScope::development), "borealis");
    }

    // Each call makes a new random id, so two variables of the same name are separate records.
    // Both times are the fixture's clock.
    VariableMetadata variable(std::string name, std::string project, EnvironmentScope scope) const {
        return {Uuid::random(),
                std::move(name),
                std::move(project),
                scope,
                VariableKind::secret,
                time,
                time};
    }

    LaunchRequest request(std::string executable, std::vector<std::string> arguments = {}) const {
        return {std::move(executable),         temp.path(),
                std::move(arguments),          "Atlas",
                EnvironmentScope::development, process::LaunchSpec::Streams::nullDevice};
    }

    // Keeps what it was asked to start and refuses with `refusal`.
    Launcher refusingLauncher(std::error_code refusal) {
        // Returning the error code takes the failure path without starting a process. The lambda
        // keeps names and the result of one comparison, not the values, so a failed expectation
        // cannot print them. It writes to the fixture through `this`, so it must not outlive the
        // test.
        return [this, refusal](const process::LaunchSpec& spec)
                   -> std::variant<process::LaunchedProcess, std::error_code> {
            for (const auto& [name, value] : spec.environment) {
                names.push_back(name);
                if (name == "API_KEY") {
                    apiKeyWasAtlasDevelopment = value.view() == "atlas-dev";
                }
            }
            return refusal;
        };
    }

    std::vector<std::string> names;
    bool apiKeyWasAtlasDevelopment = false;
};

TEST_F(LaunchServiceTest, OnlyAnAbsoluteExecutableFileIsAccepted) {
    const std::string script = temp.write("script.sh", "#!/bin/sh\n", 0600);
    LaunchService launch(store, activity);
    // A relative name, a file without an execute bit and a directory given by its absolute path:
    // each is refused with the same error.
    for (const std::string& refused : {std::string("sh"), script, temp.path()}) {
        auto checked = launch.check(refused);
        ASSERT_FALSE(checked) << refused;
        EXPECT_EQ(checked.error(),
                  (Failure{Failure::Kind::launch,
                           GuardError(GuardError::Kind::invalidExecutable).description()}));
    }
    EXPECT_TRUE(launch.check("/bin/sh"));
    // check() logs each refusal, and the accepted /bin/sh adds no event.
    EXPECT_EQ(loggedActions(), (std::vector<A>{A::failed, A::failed, A::failed}));
}

TEST_F(LaunchServiceTest, TheProgramGetsOneProjectAndScopeAndALaunchErrorIsShownByItsCode) {
    LaunchService launch(
        store, activity,
        refusingLauncher(std::make_error_code(std::errc::no_such_file_or_directory)));
    auto started = launch.start(request("/bin/true"), store.list());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              (Failure{Failure::Kind::launch,
                       std::make_error_code(std::errc::no_such_file_or_directory).message()}));
    // Searching for the names, not comparing the whole list, leaves room for other entries in the
    // environment.
    EXPECT_NE(std::find(names.begin(), names.end(), "API_KEY"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "TOKEN"), names.end());
    EXPECT_TRUE(apiKeyWasAtlasDevelopment);
    EXPECT_EQ(loggedActions(), (std::vector<A>{A::launchRequested, A::failed}));
    // The first announcement is the launch request, and its count covers the variables chosen for
    // this launch, not all three in the store.
    EXPECT_EQ(announced.front().detail, "Atlas / Development; 1 variable");
}

TEST_F(LaunchServiceTest, AValueThatCannotBeReadStartsNothing) {
    LaunchService launch(store, activity, refusingLauncher({}));
    std::vector<VariableMetadata> listed = store.list();
    // Listed earlier, removed from the store since.
    listed.push_back(variable("GONE", "Atlas", EnvironmentScope::development));
    // API_KEY can still be read, but one unreadable variable stops the whole launch, so no program
    // starts with part of its environment. The launcher is not reached, which the empty `names`
    // shows, so its empty error code plays no part.
    auto started = launch.start(request("/bin/true"), listed);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, GuardError(GuardError::Kind::corruptItem).description());
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(loggedActions(), (std::vector<A>{A::launchRequested, A::failed}));
}

TEST_F(LaunchServiceTest, AStartedProgramIsRecordedUntilItsExit) {
    LaunchService launch(store, activity);
    const LaunchRequest exits = request("/bin/sh", {"-c", "exit 3"});
    auto started = launch.start(exits, store.list());
    ASSERT_TRUE(started) << started.error().text;
    const pid_t pid = started->process.pid();
    // confirm() gets the delivered variables and the pid that the `launched` event shows, and
    // recordExit() the status that the `exited` event shows. The caller has to carry these from
    // one step to the next.
    ASSERT_TRUE(launch.confirm(exits, started->delivered, pid));
    const process::Termination ended = started->process.wait();
    EXPECT_EQ(ended.status, 3);
    ASSERT_TRUE(launch.recordExit(exits.executable, pid, ended.status));

    EXPECT_EQ(loggedActions(), (std::vector<A>{A::launchRequested, A::launched, A::exited}));
    ASSERT_EQ(started->delivered.size(), 1u);
    EXPECT_EQ(announced[1].processID, pid);
    // The variable was stored with both of its times equal to `time`, so this expectation cannot
    // tell which of the two the event shows.
    EXPECT_EQ(announced[1].detail, "Atlas / Development; delivered API_KEY [" +
                                       started->delivered[0].id.toString() + ", " + iso8601(time) +
                                       "]");
    EXPECT_EQ(announced[2].detail, "Exit status 3");
}

} // namespace
} // namespace korvanta::testing
