/*
 * Runs a program as a child process and gathers its exit status and output. The work is split in
 * two so that a test can act while the program runs: startKorvanta spawns it, finishKorvanta waits
 * and reads the results. The two meet in the scratch folder, whose files "out" and "err" are
 * emptied at each start, so both calls need the same folder and two runs at once need two folders.
 */
#include "support/KorvantaProcess.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace korvanta::testing {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Leaves out the names that are about to be set, since with two entries of one name it
        // would be up to the program which one counts.
        if (!overrides.contains(text.substr(0, text.find('=')))) {
            env.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        env.push_back(name + "=" + value);
    }
    return env;
}

pid_t startKorvanta(const std::string& program, const std::vector<std::string>& args,
                    const Launch& launch, const TempDir& scratch) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, so they are taken once argv is complete;
    // growing it later would leave them dangling.
    std::vector<char*> argPointers;
    for (auto& arg : argv) {
        argPointers.push_back(arg.data());
    }
    argPointers.push_back(nullptr);
    std::vector<std::string> env = environmentWith(launch.overrides);
    std::vector<char*> envPointers;
    for (auto& entry : env) {
        envPointers.push_back(entry.data());
    }
    envPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input may be a terminal device; O_NOCTTY keeps the open from making it the child's
    // controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, launch.input.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so a relative input or scratch path is opened
    // from the test's folder, before the change of folder. A relative program path is looked up
    // after it.
    if (!launch.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.cwd.c_str());
    }
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argPointers.data(),
                                  envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return error == 0 ? pid : -1;
}

Invocation finishKorvanta(pid_t pid, const TempDir& scratch) {
    Invocation result;
    int status = 0;
    // A pid of -1 from a failed start must not reach waitpid, which would take it to mean any
    // child.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = slurp(scratch / "out");
    result.err = slurp(scratch / "err");
    return result;
}

void expectNoWindowLibraries(const std::string& loaderTrace) {
    EXPECT_NE(loaderTrace.find("libQt6Core.so"), std::string::npos) << "no loader trace";
    for (const char* library : {"libQt6Gui.so", "libQt6Widgets.so"}) {
        EXPECT_EQ(loaderTrace.find(library), std::string::npos) << library << " was loaded";
    }
}

} // namespace korvanta::testing
