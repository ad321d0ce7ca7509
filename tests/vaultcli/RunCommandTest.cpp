// Runs the real `korvanta run` on a pseudo-terminal that is its controlling terminal, inside the
// private keyring session, with the real PAM library answering through cwrap's pam_wrapper and
// pam_matrix. Checks what the launched program gets, what the command exits with, and what the
// activity log recorded.
#include "records/Dates.h"
#include "records/VariableMetadata.h"
#include "support/KeyringTool.h"
#include "support/KorvantaProcess.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace korvanta {
namespace {

using korvanta::testing::Invocation;
using korvanta::testing::slurp;
using korvanta::testing::TempDir;

constexpr const char* kPassword = "run-matrix-pass";
constexpr const char* kReason = "Launch a process with this project's environment variables.";
constexpr const char* kBasePath = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";

using Terminal = testing::PseudoTerminal;

std::string currentUser() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "";
}

std::string accountHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// The sanitizer runtime this test program runs with, if any. pam_wrapper is preloaded into the
// command, and a sanitized program refuses to start unless its runtime comes first in the
// preload list.
std::string sanitizerRuntime() {
    std::istringstream maps(slurp("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find("/libasan.so", slash) != std::string::npos) {
            return line.substr(slash);
        }
    }
    return "";
}

enum class WithTerminal { yes, no };

// One `korvanta run` in a new session, output to files in a scratch folder. Its controlling
// terminal and standard input are the pseudo-terminal, or it has none and reads /dev/null.
class RunProcess {
public:
    RunProcess(const std::vector<std::string>& args, const std::string& cwd,
               const std::map<std::string, std::string>& overrides, WithTerminal withTerminal) {
        std::vector<std::string> argv{KORVANTA_BINARY, "run"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = testing::environmentWith(overrides);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opened without O_NOCTTY by a session leader: a terminal becomes the controlling one.
        const std::string input =
            withTerminal == WithTerminal::yes ? terminal.device() : std::string("/dev/null");
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (scratch / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (scratch / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        const int error = ::posix_spawn(&pid_, argv.front().c_str(), &actions, &attributes,
                                        pointers(argv).data(), pointers(env).data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << std::strerror(error);
    }
    RunProcess(const RunProcess&) = delete;
    RunProcess& operator=(const RunProcess&) = delete;
    // A command the test did not see to its end is killed with its program, never left behind.
    ~RunProcess() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // Waits until the command asks for the password (echo is off) or has ended. True when it
    // asks.
    bool awaitPrompt() const {
        for (int attempt = 0; attempt < 3000; ++attempt) {
            siginfo_t info{};
            if (!terminal.echoing()) {
                return true;
            }
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                return false;
            }
            ::usleep(10000);
        }
        return false;
    }

    // Waits for the command (at most a minute unless told, so a command that ignores the test
    // cannot hang it) and collects what it printed. A command still running then is killed and
    // fails.
    Invocation finish(int seconds = 60) {
        int status = 0;
        bool ended = false;
        for (int attempt = 0; attempt < seconds * 100 && !ended; ++attempt) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) {
                ::usleep(10000);
            }
        }
        if (!ended) {
            ADD_FAILURE() << "korvanta run did not end";
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        Invocation result;
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = slurp(scratch / "out");
        result.err = slurp(scratch / "err");
        return result;
    }

    Terminal terminal;
    TempDir scratch;

private:
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& text : texts) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
};

// Each test has its own keyring service, activity log, PAM stack and temporary folder.
class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::inKeyringSession()) {
            GTEST_SKIP() << "needs the private keyring session (keyring-session.sh)";
        }
        const auto modules = testing::capture("pkg-config --variable=modules pam_wrapper");
        ASSERT_EQ(modules.status, 0) << "pam_wrapper is not installed";
        const std::string matrix = modules.output.substr(0, modules.output.find('\n')) +
                                   "/pam_matrix.so passdb=" + (pam / "passdb");
        pam.write("passdb", currentUser() + ":" + kPassword + ":korvanta\n");
        pam.write("services/korvanta",
                  "auth required " + matrix + "\naccount required " + matrix + "\n");
        pam.write("services/other", "auth required pam_deny.so\naccount required pam_deny.so\n");
    }

    std::map<std::string, std::string> environment() const {
        const std::string runtime = sanitizerRuntime();
        return {
            {"KORVANTA_KEYRING_SERVICE", service},
            {"XDG_STATE_HOME", state.path()},
            {"LD_PRELOAD", (runtime.empty() ? "" : runtime + ":") + "libpam_wrapper.so"},
            {"PAM_WRAPPER", "1"},
            {"PAM_WRAPPER_SERVICE_DIR", pam / "services"},
            {"TMPDIR", temporary.path()},
        };
    }

    void store(const std::string& name, const std::string& project, const std::string& scope,
               const std::string& value) {
        TempDir scratch;
        const auto result = testing::finishKorvanta(
            testing::startKorvanta(KORVANTA_BINARY,
                                   {"vault", "set", name, "--project", project, "--scope", scope},
                                   {{}, scratch.write("in", value), environment()}, scratch),
            scratch);
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // A run needs something stored for its project and scope.
    void storeAtlasSetting(const std::string& scope = "Development") {
        store("ATLAS_SETTING", "Atlas", scope, "atlas-setting");
    }

    std::unique_ptr<RunProcess> start(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& extra = {},
                                      WithTerminal withTerminal = WithTerminal::yes) {
        auto overrides = environment();
        for (const auto& [name, value] : extra) {
            overrides[name] = value;
        }
        return std::make_unique<RunProcess>(args, tree.path(), overrides, withTerminal);
    }

    // Runs the command, answers its password prompt with `typed` and waits for its end.
    Invocation run(const std::vector<std::string>& args, const std::string& typed,
                   const std::map<std::string, std::string>& extra = {}) {
        auto process = start(args, extra);
        EXPECT_TRUE(process->awaitPrompt()) << "no password prompt";
        process->terminal.type(typed);
        Invocation result = process->finish();
        EXPECT_TRUE(process->terminal.echoing()) << "echo was not restored";
        EXPECT_EQ(process->terminal.shown().find(kPassword), std::string::npos)
            << "the password was echoed";
        return result;
    }

    std::vector<nlohmann::json> loggedEvents() const {
        std::vector<nlohmann::json> events;
        std::istringstream lines(slurp(state / "Korvanta/audit.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            events.push_back(nlohmann::json::parse(line));
        }
        return events;
    }
    std::vector<std::string> loggedActions() const {
        std::vector<std::string> actions;
        for (const auto& event : loggedEvents()) {
            actions.push_back(event["action"].get<std::string>());
        }
        return actions;
    }
    // The logged events from the first launch request on.
    std::vector<nlohmann::json> launchEvents() const {
        auto events = loggedEvents();
        std::erase_if(events, [](const nlohmann::json& event) {
            return event["action"] == "Variable saved" || event["action"] == "Save requested";
        });
        return events;
    }

    std::string service = testing::testServiceName();
    TempDir state;
    TempDir pam;
    TempDir tree;
    TempDir temporary;
};

std::vector<std::string> inAtlasDevelopment(std::vector<std::string> program) {
    std::vector<std::string> args{"--project", "Atlas", "--scope", "development", "--"};
    args.insert(args.end(), program.begin(), program.end());
    return args;
}

// `env` is looked up in the base PATH, never in the caller's: a decoy earlier in the command's
// own PATH is not run. The program's environment is exactly the base plus the variables of
// Atlas / Development, and the log tells the launch's story without a value.
TEST_F(RunCommand, TheProgramGetsExactlyItsProjectsEnvironment) {
    ASSERT_FALSE(std::filesystem::exists("/usr/local/bin/env"));
    tree.write("decoy/env", "#!/bin/sh\necho decoy\n", 0755);
    store("API_TOKEN", "Atlas", "Development", "token with spaces=and equals");
    store("DATABASE_URL", "Atlas", "Development", "postgres://atlas@db/main");
    store("PRODUCTION_ONLY", "Atlas", "Production", "not for development");
    store("OTHER_PROJECT", "Borealis", "Development", "not for atlas");

    const auto result = run(inAtlasDevelopment({"env"}), std::string(kPassword) + "\n",
                            {{"PATH", tree / "decoy"}, {"LANG", "de_DE.UTF-8"}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find(kReason), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos);

    std::set<std::string> lines;
    std::istringstream printed(result.out);
    for (std::string line; std::getline(printed, line);) {
        lines.insert(line);
    }
    const std::set<std::string> expected{
        std::string("PATH=") + kBasePath,
        "HOME=" + accountHome(),
        "TMPDIR=" + temporary.path(),
        "LANG=C.UTF-8",
        "API_TOKEN=token with spaces=and equals",
        "DATABASE_URL=postgres://atlas@db/main",
    };
    // Compared without printing: the lines hold values.
    EXPECT_TRUE(lines == expected) << lines.size() << " lines, expected " << expected.size();

    const auto events = launchEvents();
    ASSERT_EQ(events.size(), 3u) << slurp(state / "Korvanta/audit.jsonl");
    EXPECT_EQ(events[0]["action"], "Launch requested");
    EXPECT_EQ(events[0]["subject"], "/usr/bin/env");
    EXPECT_EQ(events[0]["detail"], "Atlas / Development; 2 variables");
    EXPECT_EQ(events[1]["action"], "Process launched");
    EXPECT_EQ(events[1]["subject"], "/usr/bin/env");
    const std::string delivered = events[1]["detail"];
    EXPECT_EQ(delivered.rfind("Atlas / Development; delivered ", 0), 0u) << delivered;
    EXPECT_NE(delivered.find("API_TOKEN ["), std::string::npos) << delivered;
    EXPECT_NE(delivered.find("DATABASE_URL ["), std::string::npos) << delivered;
    EXPECT_EQ(events[2]["action"], "Process exited");
    EXPECT_EQ(events[2]["detail"], "Exit status 0");
    EXPECT_EQ(events[2]["processID"], events[1]["processID"]);
    EXPECT_NE(events[1]["processID"], events[0]["processID"]);
    const std::string log = slurp(state / "Korvanta/audit.jsonl");
    EXPECT_EQ(log.find("token with spaces"), std::string::npos) << "a value reached the log";
    EXPECT_EQ(log.find("decoy"), std::string::npos);
}

// A refused or cancelled authentication starts nothing: the program would create the marker.
TEST_F(RunCommand, RefusedOrCancelledAuthenticationStartsNothing) {
    struct Case {
        const char* what;
        std::string typed;
        const char* message;
        const char* recorded;
    };
    const Case cases[] = {
        {"wrong password", "not-the-password\n", "Authentication failure", "Authentication failed"},
        {"end of input", "\x04", "Authentication was cancelled.", "Authentication cancelled"},
        {"Ctrl-C", "\x03", "Authentication was cancelled.", "Authentication cancelled"},
    };
    storeAtlasSetting();
    for (const Case& c : cases) {
        const std::string marker = tree / "started";
        const auto result = run(inAtlasDevelopment({"/usr/bin/touch", marker}), c.typed);
        EXPECT_EQ(result.status, 3) << c.what << "\n" << result.err;
        EXPECT_NE(result.err.find(std::string("korvanta: ") + c.message), std::string::npos)
            << c.what << "\n"
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(marker)) << c.what;
        const auto actions = loggedActions();
        EXPECT_EQ(actions.back(), c.recorded) << c.what;
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "Launch requested"), 0) << c.what;
    }
}

TEST_F(RunCommand, TheProgramsExitStatusIsTheCommands) {
    ASSERT_FALSE(std::filesystem::exists("/usr/local/bin/sh"));
    struct Case {
        std::vector<std::string> program;
        int status;
        const char* detail;
    };
    const Case cases[] = {
        {{"sh", "-c", "exit 0"}, 0, "Exit status 0"},
        {{"sh", "-c", "exit 3"}, 3, "Exit status 3"},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "Exit status 15"},
    };
    storeAtlasSetting();
    for (const Case& c : cases) {
        const auto result = run(inAtlasDevelopment(c.program), std::string(kPassword) + "\n");
        EXPECT_EQ(result.status, c.status) << c.program.back() << "\n" << result.err;
        EXPECT_EQ(result.err, std::string(kReason) + "\n") << c.program.back();
        const auto events = loggedEvents();
        EXPECT_EQ(events.back()["action"], "Process exited");
        EXPECT_EQ(events.back()["subject"], "/usr/bin/sh");
        EXPECT_EQ(events.back()["detail"], c.detail);
    }
}

// SIGINT, SIGTERM and SIGHUP sent to the command reach the program; it dies of them and the
// command says so. Ctrl-C typed at the terminal reaches the program directly and leaves the
// command running until the program has ended.
TEST_F(RunCommand, ForwardedSignalsEndTheProgram) {
    struct Case {
        int number;
        const char* typed;
    };
    const Case cases[] = {
        {SIGTERM, nullptr}, {SIGINT, nullptr}, {SIGHUP, nullptr}, {SIGINT, "\x03"}};
    storeAtlasSetting();
    for (const auto& [number, typed] : cases) {
        auto process = start(inAtlasDevelopment({"sleep", "600"}));
        ASSERT_TRUE(process->awaitPrompt());
        process->terminal.type(std::string(kPassword) + "\n");
        bool launched = false;
        for (int attempt = 0; attempt < 3000 && !launched; ++attempt) {
            const auto actions = loggedActions();
            launched = std::count(actions.begin(), actions.end(), "Process launched") ==
                       std::count(actions.begin(), actions.end(), "Process exited") + 1;
            if (!launched) {
                ::usleep(10000);
            }
        }
        ASSERT_TRUE(launched) << slurp(process->scratch / "err");
        if (typed != nullptr) {
            process->terminal.type(typed);
        } else {
            ::kill(process->pid(), number);
        }
        const auto result = process->finish();
        EXPECT_EQ(result.status, 128 + number) << strsignal(number) << "\n" << result.err;
        EXPECT_EQ(loggedEvents().back()["detail"], "Exit status " + std::to_string(number));
    }
}

// A program with a slash is taken relative to the current folder, not to --cwd; its arguments
// pass as they are and it starts in --cwd.
TEST_F(RunCommand, ARelativeProgramAndItsWorkingFolder) {
    tree.write("bin/show", "#!/bin/sh\npwd\nprintf '%s\\n' \"$@\"\n", 0755);
    tree.mkdir("work");
    storeAtlasSetting("Preview");
    const auto result = run({"--project", "Atlas", "--scope", "Preview", "--cwd", "work", "--",
                             "./bin/../bin/show", "two words", "--flag"},
                            std::string(kPassword) + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, tree / "work" + "\ntwo words\n--flag\n");
    EXPECT_EQ(launchEvents().at(0)["subject"], tree / "bin/show");
}

// An unknown program, an unusable working folder or no terminal to authenticate on fail with a
// message and start nothing; the first two before anyone is asked to authenticate.
TEST_F(RunCommand, LaunchFailuresExitThree) {
    const std::string marker = tree / "started";
    storeAtlasSetting();
    auto process = start(inAtlasDevelopment({"korvanta-no-such-program"}));
    EXPECT_FALSE(process->awaitPrompt());
    auto result = process->finish();
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("korvanta: Choose an executable file using an absolute path."),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("no executable 'korvanta-no-such-program'"), std::string::npos);
    EXPECT_EQ(result.err.find(kReason), std::string::npos) << "authentication was asked for";
    EXPECT_EQ(loggedActions().back(), "Operation failed");

    // A working folder the program could not start in is refused before the prompt.
    tree.write("plain", "");
    tree.symlink(tree / "gone", "dangling");
    const std::pair<const char*, const char*> folders[] = {
        {"missing\x1b[2J", "missing\\x1b[2J does not exist."},
        {"plain", "plain is not a folder."},
        {"dangling", "dangling does not exist."},
    };
    const std::size_t logged = loggedActions().size();
    for (const auto& [folder, problem] : folders) {
        process = start({"--project", "Atlas", "--scope", "Preview", "--cwd", folder, "--",
                         "/usr/bin/touch", marker});
        EXPECT_FALSE(process->awaitPrompt()) << folder;
        result = process->finish();
        EXPECT_EQ(result.status, 3) << folder;
        EXPECT_EQ(result.err,
                  "korvanta run: the working folder " + tree.path() + "/" + problem + "\n")
            << folder;
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    EXPECT_EQ(loggedActions().size(), logged) << "nothing was asked, nothing is recorded";

    process = start(inAtlasDevelopment({"/usr/bin/touch", marker}), {}, WithTerminal::no);
    result = process->finish();
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("korvanta: No terminal to ask for authentication on."),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(loggedActions().back(), "Authentication failed");

    // A log folder open to others cannot record the launch, so nobody is asked.
    ASSERT_EQ(::chmod((state / "Korvanta").c_str(), 0755), 0);
    process = start(inAtlasDevelopment({"/usr/bin/touch", marker}));
    EXPECT_FALSE(process->awaitPrompt());
    result = process->finish();
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("korvanta: Audit storage is unavailable"), std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// With nothing stored for the project and scope, the run is refused before anyone is asked for
// a password, naming a project that differs only in case or the scopes the project does have.
TEST_F(RunCommand, NothingStoredIsRefusedBeforeThePrompt) {
    store("API_TOKEN", "Atlas", "Production", "atlas-production-value");
    store("API_TOKEN", "Borealis", "Development", "borealis-development-value");
    const std::string marker = tree / "started";
    const std::string prefix = "korvanta run: No variables are stored for project ";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--project", "nosuch", "--scope", "development"}, "nosuch in Development.\n"},
        {{"--project", "atlas", "--scope", "Production"},
         "atlas in Production. Did you mean project Atlas? Project names are compared "
         "exactly.\n"},
        {{"--project", "Atlas", "--scope", "Development"},
         "Atlas in Development. It has variables in Production.\n"},
        {{"--project", "Atlas\x1b[2J", "--scope", "Preview"}, "Atlas\\x1b[2J in Preview.\n"},
    };
    const std::size_t logged = loggedActions().size();
    for (const auto& [options, message] : cases) {
        auto args = options;
        args.insert(args.end(), {"--", "/usr/bin/touch", marker});
        auto process = start(args);
        EXPECT_FALSE(process->awaitPrompt()) << options[1];
        const auto result = process->finish();
        EXPECT_EQ(result.status, 2) << options[1];
        EXPECT_EQ(result.err, prefix + message);
        EXPECT_FALSE(std::filesystem::exists(marker));
    }
    // Nothing was asked or launched, so nothing was recorded: a command leaves "App opened"
    // to the window.
    EXPECT_EQ(loggedActions().size(), logged);
}

// Another program of the session plants an item under Korvanta's schema with secret-tool: run
// never delivers it, whatever the password, until `vault adopt` takes it. A stored variable
// the shell acts on is named before the password is asked, and delivered as stored.
TEST_F(RunCommand, APlantedItemIsDeliveredOnlyAfterAdoptionAndActingNamesAreNamed) {
    store("BASH_ENV", "Atlas", "Development", "/dev/null");
    const auto now = fromReferenceSeconds(800000000.0);
    const VariableMetadata planted{Uuid::random(),
                                   "PLANTED_TOKEN",
                                   "Atlas",
                                   EnvironmentScope::development,
                                   VariableKind::secret,
                                   now,
                                   now};
    ASSERT_EQ(testing::plantItem({{"service", service},
                                  {"account", planted.id.toString()},
                                  {"generic", planted.toJson()}},
                                 "planted-value"),
              0);
    const auto vault = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "vault");
        TempDir scratch;
        return testing::finishKorvanta(
            testing::startKorvanta(KORVANTA_BINARY, args,
                                   {{}, scratch.write("in", ""), environment()}, scratch),
            scratch);
    };

    const auto listing = vault({"list"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("PLANTED_TOKEN  Atlas  Development  Secret  2026"),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find("  not created by Korvanta\n"), std::string::npos) << listing.out;
    EXPECT_EQ(std::count(listing.out.begin(), listing.out.end(), '\n'), 3) << listing.out;

    // Refused before anyone is asked for a password.
    const std::string marker = tree / "started";
    auto process = start(inAtlasDevelopment({"/usr/bin/touch", marker}));
    EXPECT_FALSE(process->awaitPrompt());
    const auto refused = process->finish();
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "korvanta run: PLANTED_TOKEN was not created by Korvanta: another "
                           "program stored it under Korvanta's name in the login keyring. Check "
                           "it, then adopt it with \u201Ckorvanta vault adopt\u201D.\n");
    EXPECT_FALSE(std::filesystem::exists(marker));

    const auto adopted =
        vault({"adopt", "PLANTED_TOKEN", "--project", "Atlas", "--scope", "Development"});
    ASSERT_EQ(adopted.status, 0) << adopted.err;
    EXPECT_EQ(adopted.out, "Adopted PLANTED_TOKEN in Atlas / Development\n");
    const auto again =
        vault({"adopt", "PLANTED_TOKEN", "--project", "Atlas", "--scope", "Development"});
    EXPECT_EQ(again.out, "PLANTED_TOKEN in Atlas / Development was created by Korvanta; nothing "
                         "to adopt.\n");

    const auto result = run(inAtlasDevelopment({"env"}), std::string(kPassword) + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("korvanta run: BASH_ENV changes what the launched program runs: "
                              "bash runs the file it names before any script."),
              std::string::npos)
        << result.err;
    EXPECT_LT(result.err.find("BASH_ENV changes"), result.err.find(kReason)) << result.err;
    EXPECT_NE(result.out.find("PLANTED_TOKEN=planted-value\n"), std::string::npos);
    EXPECT_NE(result.out.find("BASH_ENV=/dev/null\n"), std::string::npos);
    const auto actions = loggedActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "Variable adopted"), 1);
}

// The password is typed the instant its prompt shows: echo is already off by then, so it is
// never echoed, never thrown away, and the command always completes.
TEST_F(RunCommand, APasswordTypedTheInstantThePromptShowsIsTaken) {
    storeAtlasSetting();
    for (int round = 0; round < 50; ++round) {
        auto process = start(inAtlasDevelopment({"true"}));
        std::string shown =
            process->terminal.answerWhenShown("Password: ", std::string(kPassword) + "\n");
        const auto result = process->finish(10);
        shown += process->terminal.shown();
        ASSERT_EQ(result.status, 0) << "round " << round << "\n" << result.err;
        ASSERT_EQ(shown.find(kPassword), std::string::npos) << "echoed in round " << round;
        ASSERT_TRUE(process->terminal.echoing()) << "round " << round;
    }
}

// What is typed right after the password belongs to the program: it is not thrown away when
// echo comes back.
TEST_F(RunCommand, InputTypedAfterThePasswordReachesTheProgram) {
    storeAtlasSetting();
    auto process = start(inAtlasDevelopment({"head", "-n", "1"}));
    process->terminal.answerWhenShown("Password: ", std::string(kPassword) + "\nfor the program\n");
    const auto result = process->finish(10);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "for the program\n");
}

} // namespace
} // namespace korvanta
