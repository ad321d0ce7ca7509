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

// The window's program is looked for beside this program's own file, never on PATH.
TEST(WindowProgram, AMissingWindowProgramIsNamedAndNothingElseRuns) {
    TempDir scratch;
    const std::string copy = scratch / "bin/korvanta";
    std::filesystem::create_directories(scratch / "bin");
    std::filesystem::copy_file(KORVANTA_BINARY, copy);
    const std::string decoy =
        scratch.write("path/korvanta-window", "#!/bin/sh\necho decoy\n", 0700);
    const Launch launch{"", "/dev/null", {{"PATH", scratch / "path"}}};
    const Invocation opened =
        finishKorvanta(startKorvanta(copy, {"--demo"}, launch, scratch), scratch);
    EXPECT_EQ(opened.status, 3);
    EXPECT_EQ(opened.err, "korvanta: the window program " + scratch.path() +
                              "/libexec/korvanta/korvanta-window could not be started: No such "
                              "file or directory\n");
    EXPECT_TRUE(opened.out.empty());
}

} // namespace
} // namespace korvanta::testing
