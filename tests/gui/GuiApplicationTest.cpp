/*
 * Starts the built program without a usable display and checks that it ends with status 2, an
 * explanation on the error stream and nothing on the output. The display variables are taken out
 * of this process first, because the child inherits its environment; the cases that name an
 * unreachable display then hand their variables to the child alone. Each run has its own scratch
 * folder.
 */
#include "support/KorvantaProcess.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::testing {
namespace {

// Removes variables from this process's environment, which the started program inherits, and
// puts them back afterwards.
class WithoutVariables {
public:
    explicit WithoutVariables(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // An unset variable is kept as nullopt, so the destructor leaves it unset instead of
            // making it empty.
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(name);
        }
    }
    WithoutVariables(const WithoutVariables&) = delete;
    WithoutVariables& operator=(const WithoutVariables&) = delete;
    ~WithoutVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(GuiApplicationTest, WithoutADisplayTheWindowSaysSoInsteadOfAborting) {
    // QT_QPA_PLATFORM goes too, since a value such as "offscreen" would let Qt start with no
    // display.
    const WithoutVariables noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--demo"}}) {
        TempDir scratch;
        const Invocation run =
            finishKorvanta(startKorvanta(KORVANTA_BINARY, args, {}, scratch), scratch);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "korvanta: no display to open the window on. Use 'korvanta --help' for "
                           "the command line.\n");
        EXPECT_TRUE(run.out.empty());
    }
}

// A display variable that names no reachable server ends the same way, not in Qt's abort.
TEST(GuiApplicationTest, ADisplayNamingNoServerSaysSoInsteadOfAborting) {
    const WithoutVariables noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const std::string none = "korvanta-test-no-such-display";
    for (const auto& variables : std::vector<std::map<std::string, std::string>>{
             {{"DISPLAY", ":79"}},
             {{"DISPLAY", "unix:/nonexistent/socket"}},
             {{"WAYLAND_DISPLAY", none}, {"XDG_RUNTIME_DIR", "/nonexistent"}}}) {
        // Display :79 is served through this socket, so a real server there would make the first
        // case meaningless.
        ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X79"));
        TempDir scratch;
        const Invocation run = finishKorvanta(
            startKorvanta(KORVANTA_BINARY, {"--demo"}, {"", "/dev/null", variables}, scratch),
            scratch);
        // The map is sorted by key, so the label for the Wayland case is the display name, not the
        // runtime folder.
        EXPECT_EQ(run.status, 2) << variables.begin()->second << "\n" << run.err;
        EXPECT_TRUE(run.err.starts_with(
            "korvanta: no display to open the window on. Use 'korvanta --help' for "
            "the command line.\nkorvanta: Qt said: "))
            << run.err;
        // Two line feeds mean the program's own line and a single line for what Qt said.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

} // namespace
} // namespace korvanta::testing
