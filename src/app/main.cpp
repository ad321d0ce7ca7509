#include "cli/Cli.h"
#include "posix/ProcessHardening.h"
#include "records/Utf8.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The window's program, found from this program's own file (never through PATH): installed in
// the library folder beside bin, built beside this program's folder.
std::string windowProgram() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return KORVANTA_WINDOW_PROGRAM;
    }
    // The link names the resolved file, so no symbolic link makes ".." below mean another folder.
    const std::filesystem::path own(std::string(self, static_cast<std::size_t>(length)));
    return (own.parent_path() / KORVANTA_WINDOW_PROGRAM).lexically_normal().string();
}

// Replaces this process with the window, handing it only the arguments the command line
// checked, so that signals sent to this process id reach the window. Returns only when that
// failed.
int openWindow(const char* name, const std::vector<std::string>& args) {
    const std::string program = windowProgram();
    std::vector<char*> argv{const_cast<char*>(name)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    const int error = errno;
    const std::string shown = korvanta::utf8::toTerminalText(program);
    if (error == ENOENT) {
        // The window comes in a package of its own, which a command-line install leaves out.
        std::cerr << "korvanta: the window is not installed (there is no " << shown
                  << "). Install the korvanta-window package (apt install korvanta-window),"
                     " or give a command: korvanta --help\n";
        return korvanta::cli::exitUsage;
    }
    std::cerr << "korvanta: the window program " << shown
              << " could not be started: " << std::strerror(error) << "\n";
    return korvanta::cli::exitFailure;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can hold a value: no core file, no reading of this process's memory by
    // other processes of the user. A refusal is not fatal; the program works the same.
    korvanta::posix::makeNonDumpable();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto window = korvanta::cli::windowArguments(args)) {
        return openWindow(argc > 0 ? argv[0] : "korvanta", *window);
    }
    std::ios::sync_with_stdio(false);
    return korvanta::cli::run(args, std::cout, std::cerr);
}
