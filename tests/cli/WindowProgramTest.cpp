#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace korvanta::testing {
namespace {

// The command line runs where no display exists: only the window's own program loads Qt's
// graphical libraries.
TEST(LoadedLibraries, AScanLoadsNeitherQtGuiNorQtWidgets) {
    TempDir scratch;
    const std::string project = scratch.mkdir("project");
    scratch.write("project/.env", "API_TOKEN=canary-value\n");
    const Launch launch{"",
                        "/dev/null",
                        {{"LD_DEBUG", "libs"},
                         {"XDG_STATE_HOME", scratch / "state"},
                         {"XDG_CONFIG_HOME", scratch / "config"}}};
    const Invocation scanned =
        finishKorvanta(startKorvanta(KORVANTA_BINARY, {"scan", project}, launch, scratch), scratch);
    ASSERT_NE(scanned.out.find("API_TOKEN"), std::string::npos) << scanned.err;
    expectNoWindowLibraries(scanned.err);
}

// The window's program is looked for beside this program's own file, never on PATH. Without
// it (a command-line-only install) the message names the package to install; a window program
// that is there but cannot be started is a failure of its own.
TEST(WindowProgram, AMissingOrUnstartableWindowProgramIsNamedAndNothingElseRuns) {
    TempDir scratch;
    const std::string copy = scratch / "bin/korvanta";
    std::filesystem::create_directories(scratch / "bin");
    std::filesystem::copy_file(KORVANTA_BINARY, copy);
    const std::string decoy =
        scratch.write("path/korvanta-window", "#!/bin/sh\necho decoy\n", 0700);
    const Launch launch{"", "/dev/null", {{"PATH", scratch / "path"}}};
    const std::string window = scratch.path() + "/libexec/korvanta/korvanta-window";

    const Invocation missing =
        finishKorvanta(startKorvanta(copy, {"--demo"}, launch, scratch), scratch);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "korvanta: the window is not installed (there is no " + window +
                               "). Install the korvanta-window package (apt install "
                               "korvanta-window), or give a command: korvanta --help\n");
    EXPECT_TRUE(missing.out.empty());

    scratch.write("libexec/korvanta/korvanta-window", "#!/bin/sh\necho started\n", 0600);
    const Invocation unstartable =
        finishKorvanta(startKorvanta(copy, {}, launch, scratch), scratch);
    EXPECT_EQ(unstartable.status, 3);
    EXPECT_EQ(unstartable.err, "korvanta: the window program " + window +
                                   " could not be started: Permission denied\n");
    EXPECT_TRUE(unstartable.out.empty());
}

// Waits up to twenty seconds for `pid` to exit. A program still running then (a window that
// opened) is ended and has status -1.
Invocation finishWithin(pid_t pid, const TempDir& scratch) {
    Invocation result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(scratch / "out");
    result.err = slurp(scratch / "err");
    return result;
}

// With a platform that needs no display, the window would open and record "App opened" in the
// private log. A mistake on the command line, before or after a command, is a usage error
// instead, and the window's own program takes nothing but --demo, Qt's options included.
TEST(WindowProgram, AMistakeIsAUsageErrorAndNeverOpensTheWindowOrRecordsAnything) {
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string usage = "\n\nUsage: korvanta [--demo]\n";
    const std::vector<Case> cases = {
        {KORVANTA_BINARY, {"--dmeo"}, "korvanta: unknown option '--dmeo'." + usage},
        {KORVANTA_BINARY, {"--demo", "--verbose"}, "korvanta: unknown option '--verbose'." + usage},
        {KORVANTA_BINARY, {"--demo=yes"}, "korvanta: option --demo takes no value." + usage},
        {KORVANTA_BINARY, {"--demo", "--demo"}, "korvanta: option --demo was given twice." + usage},
        {KORVANTA_BINARY,
         {"-platform", "offscreen"},
         "korvanta: unknown option '-platform'." + usage},
        {KORVANTA_BINARY,
         {"--demo", "scan"},
         "korvanta: --demo opens the window; it takes no command." + usage},
        {KORVANTA_BINARY, {"scan", "--dmeo"}, "korvanta scan: unknown option '--dmeo'.\nUsage: "},
        {KORVANTA_WINDOW_BINARY,
         {"-platform", "offscreen"},
         "korvanta-window: this program takes no argument but --demo."},
        {KORVANTA_WINDOW_BINARY, {"--dmeo"}, "korvanta-window: this program takes no argument"},
    };
    for (const auto& c : cases) {
        TempDir scratch;
        const Launch launch{scratch.path(),
                            "/dev/null",
                            {{"QT_QPA_PLATFORM", "offscreen"},
                             {"HOME", scratch.path()},
                             {"XDG_STATE_HOME", scratch / "state"},
                             {"XDG_CONFIG_HOME", scratch / "config"}}};
        const Invocation run =
            finishWithin(startKorvanta(c.program, c.args, launch, scratch), scratch);
        const std::string line = ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, 2) << line << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with(c.message)) << line << "\n" << run.err;
        EXPECT_TRUE(run.out.empty()) << line;
        EXPECT_FALSE(std::filesystem::exists(scratch / "state/Korvanta/audit.jsonl")) << line;
    }
}

// The check above can fail: the window that opens records its start in the private log.
TEST(WindowProgram, TheWindowThatOpensRecordsItsStart) {
    TempDir scratch;
    const Launch launch{scratch.path(),
                        "/dev/null",
                        {{"QT_QPA_PLATFORM", "offscreen"},
                         {"HOME", scratch.path()},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + scratch / "no-bus"},
                         {"XDG_STATE_HOME", scratch / "state"},
                         {"XDG_CONFIG_HOME", scratch / "config"}}};
    const pid_t window = startKorvanta(KORVANTA_BINARY, {}, launch, scratch);
    const std::string log = scratch / "state/Korvanta/audit.jsonl";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (slurp(log).find("App opened") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(window, SIGTERM);
    finishKorvanta(window, scratch);
    EXPECT_NE(slurp(log).find("App opened"), std::string::npos) << slurp(scratch / "err");
}

} // namespace
} // namespace korvanta::testing
