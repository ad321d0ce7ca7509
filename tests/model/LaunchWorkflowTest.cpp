/*
 * Launches real child processes through AppModel and checks the status shown, the events recorded
 * and the environment the child received. A launch passes a check of the executable, then
 * authentication, then a launchRequested event, and ends in launched or failed; the failing cases
 * stop it at different points on that path. Launching and noticing an exit both need the event
 * loop, so the tests wait on the model's state instead of reading it straight after a call.
 * Children started through launchAndWait are noted by pid and cleaned up when the test ends.
 */
#include "launch/LaunchPlan.h"
#include "model/ModelFixture.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanta::testing {
namespace {

// The detail stored with a failed event. The error shown to the user is a different text that
// gives the cause.
constexpr const char* kLaunchFailed = "Launch did not finish; check process status";
constexpr const char* kInvalidExecutable = "Choose an executable file using an absolute path.";

// A file that cannot be opened reads as empty, so a wait can poll a path under /proc. Reading to
// the end matters there, as such files report a size of zero.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the home folder from the account database, not from HOME, and gives an empty string if the
// account has no entry.
std::string accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

class LaunchTest : public ModelTest {
protected:
    void TearDown() override {
        // A child the test could not stop is killed here, never left behind. Only a child that
        // is still ours and unreaped is killed: a reaped pid may already belong to another
        // process.
        for (const pid_t pid : leftovers) {
            int status = 0;
            // With WNOHANG, 0 means the child is still running. A pid means this call has just
            // reaped it, and -1 that it was collected before; neither may be followed by a kill.
            // The second waitpid blocks until the killed child is gone.
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
    }

    // Starts a launch and returns the launched process's pid, or nothing.
    // Waits for the "Process launched" event rather than for a running process: a child that
    // exits at once may already be gone when the event loop next returns here.
    std::optional<pid_t> launchAndWait(AppModel& model, const std::string& executable,
                                       std::vector<std::string> arguments,
                                       const std::string& project = "Atlas") {
        // Events up to here belong to earlier launches and are skipped, so a second launch in one
        // test cannot return the first one's pid.
        const std::size_t before = model.events().size();
        const auto launchedEvent = [&model, before]() -> const AuditEvent* {
            // The pointer returned leads into the model's own list and may dangle once an event is
            // added, so it is looked up afresh for each use.
            const auto& events = model.events();
            for (std::size_t i = before; i < events.size(); ++i) {
                if (events[i].action == AuditAction::launched) {
                    return &events[i];
                }
            }
            return nullptr;
        };
        model.launch(executable, temp.path(), std::move(arguments), project,
                     EnvironmentScope::development);
        // An error ends the wait too, so a failed launch does not have to run into the timeout. An
        // error left from earlier would end it at once, so the model should have none on entry.
        if (!waitUntil([&] { return launchedEvent() != nullptr || model.error(); }) ||
            launchedEvent() == nullptr) {
            return std::nullopt;
        }
        const pid_t pid = launchedEvent()->processID;
        // Noted before the pid is returned, so the child is cleaned up even if the test's next
        // assertion fails.
        leftovers.push_back(pid);
        return pid;
    }

    std::vector<pid_t> leftovers;
};

TEST_F(LaunchTest, AnExitStatusIsShownAndRecordedWithTheChildsPid) {
    auto model = start();
    model->setShowingLaunch(true);
    const std::size_t before = model->events().size();
    // No variable is saved for the project "Empty", hence "0 variables" in the request and nothing
    // after "delivered " in the launched event.
    const std::optional<pid_t> pid = launchAndWait(*model, "/bin/sh", {"-c", "exit 3"}, "Empty");
    ASSERT_TRUE(pid);
    EXPECT_EQ(conversation.reason, "Launch a process with this project's environment variables.");
    ASSERT_TRUE(waitUntil([&] { return !model->processRunning(); }));
    EXPECT_EQ(model->launchStatus(), "Process exited with status 3.");
    // The launch view was opened above; a successful launch closes it.
    EXPECT_FALSE(model->showingLaunch());
    EXPECT_FALSE(model->error());

    const std::vector<AuditEvent>& events = model->events();
    // One launch adds exactly three events: requested, launched and exited.
    ASSERT_EQ(events.size(), before + 3);
    EXPECT_EQ(events[before].action, AuditAction::launchRequested);
    EXPECT_EQ(events[before].subject, "/bin/sh");
    EXPECT_EQ(events[before].detail, "Empty / Development; 0 variables");
    // There is no child yet when the request is recorded, so it carries this process's own pid.
    // The two later events carry the child's.
    EXPECT_EQ(events[before].processID, ::getpid());
    EXPECT_EQ(events[before + 1].action, AuditAction::launched);
    EXPECT_EQ(events[before + 1].detail, "Empty / Development; delivered ");
    EXPECT_EQ(events[before + 1].processID, *pid);
    EXPECT_EQ(events[before + 2].action, AuditAction::exited);
    EXPECT_EQ(events[before + 2].subject, "/bin/sh");
    EXPECT_EQ(events[before + 2].detail, "Exit status 3");
    EXPECT_EQ(events[before + 2].processID, *pid);

    model->dismissLaunchStatus();
    EXPECT_FALSE(model->launchStatus());
}

TEST_F(LaunchTest, TheChildGetsExactlyThePlannedEnvironment) {
    auto model = start();
    // Two variables match the project and scope of the launch. The two named OTHER each miss in
    // one respect, the first in scope and the second in project, so both filters are tested.
    ASSERT_TRUE(model->save(EditorRequest{}, "API_TOKEN", "Atlas", EnvironmentScope::development,
                            VariableKind::secret, "token-value"));
    ASSERT_TRUE(model->save(EditorRequest{}, "LOG_LEVEL", "Atlas", EnvironmentScope::development,
                            VariableKind::config, "debug"));
    ASSERT_TRUE(model->save(EditorRequest{}, "OTHER", "Atlas", EnvironmentScope::production,
                            VariableKind::config, "never-delivered"));
    ASSERT_TRUE(model->save(EditorRequest{}, "OTHER", "Studio", EnvironmentScope::development,
                            VariableKind::config, "never-delivered"));
    ::setenv("KORVANTA_PARENT_ONLY", "1", 1);

    // The parent's extra variable must stay set until the child exists, as the launch happens
    // while this call waits. If the environment were inherited, it would appear as one more entry.
    // The long sleep keeps the child alive while /proc is read.
    const std::optional<pid_t> pid = launchAndWait(*model, "/bin/sleep", {"30"});
    ::unsetenv("KORVANTA_PARENT_ONLY");
    ASSERT_TRUE(pid);
    const std::string running = "Running sleep · PID " + std::to_string(*pid);
    EXPECT_EQ(model->launchStatus(), running);

    std::vector<LaunchPlan::Variable> variables;
    std::string delivered;
    // Builds the list of delivered variables expected in the event, and collects every saved
    // variable with its value. The ones that do not match go in too, leaving the filtering to
    // LaunchPlan::environment.
    for (const VariableMetadata& variable : model->variables()) {
        if (variable.project == "Atlas" && variable.scope == EnvironmentScope::development) {
            delivered += (delivered.empty() ? "" : ", ") + variable.name + " [" +
                         variable.id.toString() + ", " + iso8601(variable.updatedAt) + "]";
        }
        variables.emplace_back(variable, vault->value(variable.id));
    }
    std::string expected;
    for (const auto& [name, value] : LaunchPlan::environment(
             variables, "Atlas", EnvironmentScope::development, accountHome())) {
        // The same form as /proc uses: NAME=value, each entry ended by a NUL.
        expected += name + "=" + std::string(value.view()) + '\0';
    }
    // The kernel keeps the environment as the child received it, in its order.
    std::string actual = readFile("/proc/" + std::to_string(*pid) + "/environ");
    std::vector<std::string> expectedEntries;
    std::vector<std::string> actualEntries;
    // Cuts both texts at their NULs and sorts the entries, so the comparison does not depend on
    // order.
    for (auto [text, entries] :
         {std::pair{&expected, &expectedEntries}, std::pair{&actual, &actualEntries}}) {
        std::size_t start = 0;
        for (std::size_t end; (end = text->find('\0', start)) != std::string::npos;
             start = end + 1) {
            entries->push_back(text->substr(start, end - start));
        }
        std::sort(entries->begin(), entries->end());
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing the entries, which hold the
    // values.
    EXPECT_TRUE(expectedEntries == actualEntries);
    // Text after the last NUL is dropped by the split above, so the raw sizes are compared as
    // well.
    EXPECT_EQ(actual.size(), expected.size());
    // The two matching variables and four that the plan adds itself.
    EXPECT_EQ(actualEntries.size(), 6u);
    const AuditEvent& launched = model->events().back();
    EXPECT_EQ(launched.action, AuditAction::launched);
    EXPECT_EQ(launched.detail, "Atlas / Development; delivered " + delivered);
    EXPECT_EQ(std::count(delivered.begin(), delivered.end(), '['), 2);
    // The secret's value contains this word and the delivered names do not, so finding it would
    // mean a value had reached the log.
    EXPECT_EQ(launched.detail.find("value"), std::string::npos);

    // Stopping sends SIGTERM; sleep dies of it, which is reported as the signal's number.
    model->stopProcess();
    ASSERT_TRUE(waitUntil([&] { return !model->processRunning(); }));
    EXPECT_EQ(model->launchStatus(), "Process exited with status 15.");
    EXPECT_EQ(model->events().back().detail, "Exit status 15");
}

TEST_F(LaunchTest, AProcessIgnoringTheTerminateRequestKeepsRunning) {
    auto model = start();
    // The shell replaces itself by exec, so sleep runs under the pid that was launched.
    const std::optional<pid_t> pid =
        launchAndWait(*model, "/bin/sh", {"-c", "trap '' TERM; exec /bin/sleep 60"});
    ASSERT_TRUE(pid);
    // Once sleep runs, the shell has set the ignored signal that exec keeps.
    const std::string comm = "/proc/" + std::to_string(*pid) + "/comm";
    ASSERT_TRUE(waitUntil([&] { return readFile(comm) == "sleep\n"; }));

    model->stopProcess();
    const int calls = authenticator.calls;
    // A second launch while a child runs must do nothing: the prompt count stays the same and the
    // first pid remains.
    model->launch("/bin/true", temp.path(), {}, "Atlas", EnvironmentScope::development);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Waits out 300 ms through waitUntil, giving the model time to notice an exit if there were
    // one. The result is not needed.
    waitUntil([&] { return std::chrono::steady_clock::now() >= settle; });
    EXPECT_TRUE(model->processRunning());
    EXPECT_EQ(model->processId(), pid);
    // Signal 0 delivers nothing and just asks whether the pid exists.
    EXPECT_EQ(::kill(*pid, 0), 0);
    EXPECT_EQ(authenticator.calls, calls);
    // The status of a running process cannot be dismissed.
    model->dismissLaunchStatus();
    EXPECT_TRUE(model->launchStatus());

    // SIGKILL cannot be ignored, so this child does end, and the status is the signal's number, 9.
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntil([&] { return !model->processRunning(); }));
    EXPECT_EQ(model->launchStatus(), "Process exited with status 9.");
}

TEST_F(LaunchTest, AChildReapedElsewhereIsForgottenWithAnError) {
    auto model = start();
    const std::optional<pid_t> pid = launchAndWait(*model, "/bin/sleep", {"60"});
    ASSERT_TRUE(pid);
    const std::size_t before = model->events().size();
    // Another part of the process collects the child before the model sees it end.
    ASSERT_EQ(::kill(*pid, SIGKILL), 0);
    int status = 0;
    // Blocks until the child is dead and takes its exit status, which the system hands out once.
    // No waitUntil comes between the launch and this call, so the model has had no turn to collect
    // it first.
    ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);

    // The exit status is lost to the model, so it stops counting the child as running and sets an
    // error. It neither shows a status nor records an exit it cannot describe.
    ASSERT_TRUE(waitUntil([&] { return !model->processRunning(); }));
    EXPECT_TRUE(model->error());
    EXPECT_FALSE(model->launchStatus());
    EXPECT_EQ(model->events().size(), before);
}

TEST_F(LaunchTest, UnusableExecutablesFailBeforeAnyPrompt) {
    const std::string text = temp.write("notes.txt", "echo hi\n", 0644);
    auto model = start();
    // In turn: a relative path, a bare name that is not looked up in PATH, a file without execute
    // permission, a folder, and a path that does not exist.
    for (const std::string& executable :
         {std::string("bin/sh"), std::string("sleep"), text, temp.path(), temp / "missing"}) {
        SCOPED_TRACE(executable);
        model->clearError();
        const std::size_t before = model->events().size();
        model->launch(executable, temp.path(), {}, "Atlas", EnvironmentScope::development);
        // Gives a prompt the chance to appear if one had been queued.
        QCoreApplication::processEvents();
        EXPECT_EQ(model->error(), kInvalidExecutable);
        EXPECT_FALSE(model->authenticating());
        // Just the failure is recorded. The check comes before the request, so there is no
        // launchRequested event.
        ASSERT_EQ(model->events().size(), before + 1);
        EXPECT_EQ(model->events().back().action, AuditAction::failed);
        EXPECT_EQ(model->events().back().detail, kLaunchFailed);
    }
    EXPECT_EQ(authenticator.calls, 0);
    EXPECT_FALSE(model->processRunning());
}

TEST_F(LaunchTest, RefusedAuthenticationAndAMissingFolderRecordTheFailure) {
    auto model = start();
    model->setShowingLaunch(true);
    const std::size_t before = model->events().size();
    // No answer stands for a cancelled prompt. The wait below watches the event count, because a
    // cancellation sets no error to wait for.
    conversation.answer = std::nullopt;
    model->launch("/bin/true", temp.path(), {}, "Atlas", EnvironmentScope::development);
    ASSERT_TRUE(waitUntil([&] { return model->events().size() > before; }));
    // Cancelling was the user's own choice: recorded, but no error to dismiss.
    EXPECT_FALSE(model->error());
    ASSERT_EQ(model->events().size(), before + 1);
    EXPECT_EQ(model->events().back().action, AuditAction::authenticationCancelled);
    EXPECT_EQ(model->events().back().subject, "/bin/true");

    // A wrong password is recorded with the stack's message, never with what was typed.
    model->clearError();
    conversation.answer = std::string("wrong horse");
    model->launch("/bin/true", temp.path(), {}, "Atlas", EnvironmentScope::development);
    ASSERT_TRUE(waitUntil([&] { return model->error().has_value(); }));
    ASSERT_EQ(model->events().size(), before + 2);
    EXPECT_EQ(model->events().back().action, AuditAction::authenticationFailed);
    EXPECT_EQ(model->events().back().detail, "Authentication failure");
    // Searches the log file itself, so the typed password is shown to be absent from disk and not
    // just from the list in memory.
    EXPECT_EQ(readFile(logFolder() + "/audit.jsonl").find("wrong horse"), std::string::npos);

    model->clearError();
    conversation.answer = std::string(ScriptedConversation::kPassword);
    // Authentication succeeds this time and the launch fails at the working folder. The request is
    // therefore already recorded, and this attempt adds two events where the earlier ones added
    // one each.
    model->launch("/bin/true", temp / "no-such-folder", {}, "Atlas", EnvironmentScope::development);
    ASSERT_TRUE(waitUntil([&] { return model->error().has_value(); }));
    EXPECT_EQ(*model->error(), std::error_code(ENOENT, std::generic_category()).message());
    ASSERT_EQ(model->events().size(), before + 4);
    EXPECT_EQ(model->events()[before + 2].action, AuditAction::launchRequested);
    EXPECT_EQ(model->events()[before + 3].action, AuditAction::failed);
    EXPECT_EQ(model->events()[before + 3].detail, kLaunchFailed);
    EXPECT_FALSE(model->processRunning());
    // Unlike a successful launch, a failed one leaves the launch view open.
    EXPECT_TRUE(model->showingLaunch());
    EXPECT_FALSE(model->launchStatus());
}

TEST_F(LaunchTest, DemoModeNeverLaunches) {
    auto model = start(true);
    const std::size_t before = model->events().size();
    model->launch("/bin/true", temp.path(), {}, "Atlas", EnvironmentScope::development);
    // The refusal is immediate, with no event loop needed. It records nothing, not even the failed
    // event that an unusable executable leaves.
    EXPECT_EQ(model->error(), "Demo mode never launches processes or reads your keyring.");
    QCoreApplication::processEvents();
    EXPECT_EQ(model->events().size(), before);
    EXPECT_FALSE(model->processRunning());
    EXPECT_EQ(authenticator.calls, 0);
}

} // namespace
} // namespace korvanta::testing
