#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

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

} // namespace
} // namespace korvanta::testing
