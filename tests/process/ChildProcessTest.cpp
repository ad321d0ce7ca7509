/*
 * Runs small system programs through ChildProcess::spawn and checks what the child receives, how
 * its end is reported and when it is reaped. Most tests go through start, which turns a spawn
 * error into an exception, then drain the output with readAll and collect the status with wait.
 * The environment and signal tests change state of the test process itself and put it back
 * afterwards.
 */
#include "process/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanta::posix {
namespace {

// The exception carries the executable's name, so a program missing on the test machine is easy to
// tell from a failed expectation.
ChildProcess start(const ChildSpec& spec) {
    auto spawned = ChildProcess::spawn(spec);
    if (auto* error = std::get_if<std::error_code>(&spawned)) {
        throw std::system_error(*error, spec.executable);
    }
    return std::move(std::get<ChildProcess>(spawned));
}

// Reads the child's output to its end; blocks, so the child must finish on its own.
std::string readAll(ChildProcess& child) {
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(child.output().get(), buffer, sizeof buffer);
        // An interrupted read is retried. Any other error ends the loop like end of file, so it
        // shows up as short output in the caller's comparison.
        if (count > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            return output;
        }
    }
}

// True once the process is neither running nor a zombie waiting for us.
bool reaped(pid_t pid) {
    // ECHILD means the pid is not a child left to reap; signal 0 delivers nothing and only probes,
    // giving ESRCH when no such process exists. Each errno test must directly follow its own call.
    return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD && ::kill(pid, 0) == -1 &&
           errno == ESRCH;
}

TEST(ChildProcess, PassesExactlyTheGivenEnvironmentAndArguments) {
    // setenv changes only this test process; the child must not see it.
    ::setenv("KORVANTA_PARENT_ONLY", "inherited", 1);
    ChildProcess child = start({"/usr/bin/env", {}, {"A=1", "B=two words", "EMPTY="}});
    EXPECT_EQ(readAll(child), "A=1\nB=two words\nEMPTY=\n");
    EXPECT_EQ(child.wait(), 0);

    // With sh -c, the first word after the script becomes $0 and the rest form $@. The brackets
    // make the empty argument visible.
    ChildProcess args =
        start({"/bin/sh", {"-c", "printf '[%s]' \"$0\" \"$@\"", "x y", "", "z"}, {}});
    EXPECT_EQ(readAll(args), "[x y][][z]");
    ::unsetenv("KORVANTA_PARENT_ONLY");
}

TEST(ChildProcess, SendsStandardErrorToTheNullDeviceAndReportsTheExitStatus) {
    // $$ is the shell's own pid, so readlink reports the shell's standard input.
    ChildProcess child =
        start({"/bin/sh", {"-c", "echo noise >&2; echo out; readlink /proc/$$/fd/0; exit 3"}, {}});
    // Standard input is the null device too, never this process's terminal.
    EXPECT_EQ(readAll(child), "out\n/dev/null\n");
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // The status stays available after reaping.
    EXPECT_EQ(child.tryWait(), status);
}

TEST(ChildProcess, DoesNotPassOnIgnoredOrBlockedSignals) {
    // Ignored and blocked signals both survive fork and exec, so SIGTERM is set up both ways
    // before the child starts.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    sigset_t blocked;
    sigset_t previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    // With default handling the shell dies at its own kill; an inherited block or ignore would let
    // it print "survived".
    ChildProcess child = start({"/bin/sh", {"-c", "kill -TERM $$; echo survived"}, {}});
    const std::string output = readAll(child);
    const int status = child.wait();

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGTERM, &previous, nullptr);
    // Checked only after the handler and mask are restored, because a failing ASSERT leaves the
    // function at once.
    EXPECT_EQ(output, "");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ChildProcess, KillEndsARunningChild) {
    ChildProcess child = start({"/bin/sleep", {"30"}, {}});
    EXPECT_EQ(child.tryWait(), std::nullopt);
    child.kill();
    const int status = child.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(reaped(child.pid()));
}

TEST(ChildProcess, DestructorKillsAndReapsARunningChild) {
    pid_t pid = -1;
    {
        ChildProcess child = start({"/bin/sleep", {"30"}, {}});
        pid = child.pid();
        ChildProcess moved = std::move(child);
        EXPECT_EQ(moved.pid(), pid);
        // The process must still exist after the move, now owned by moved alone.
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_TRUE(reaped(pid));

    // Assigning over a running child ends that child too.
    ChildProcess first = start({"/bin/sleep", {"30"}, {}});
    pid = first.pid();
    first = start({"/bin/true", {}, {}});
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(first.wait(), 0);
}

TEST(ChildProcess, ReportsAnExecutableThatCannotBeStarted) {
    auto missing = ChildProcess::spawn({"/nonexistent/program", {}, {}});
    ASSERT_TRUE(std::holds_alternative<std::error_code>(missing));
    EXPECT_EQ(std::get<std::error_code>(missing), std::errc::no_such_file_or_directory);

    // A folder exists but cannot be executed, so the error differs from the missing file above.
    auto folder = ChildProcess::spawn({"/tmp", {}, {}});
    ASSERT_TRUE(std::holds_alternative<std::error_code>(folder));
    EXPECT_EQ(std::get<std::error_code>(folder), std::errc::permission_denied);
}

} // namespace
} // namespace korvanta::posix
