#include "cli/Cli.h"
#include "gui/GuiApplication.h"
#include "posix/ProcessHardening.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

// The window opens without arguments or when they are all options for it ("--demo" and Qt's
// own, such as "-platform xcb"); a command word or a request for help goes to the command line.
bool opensWindow(const std::vector<std::string>& args) {
    if (args.empty()) {
        return true;
    }
    const std::string& first = args.front();
    return first.starts_with("-") && first != "--help" && first != "-h" && first != "--version";
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can hold a value: no core file, no reading of this process's memory by
    // other processes of the user. A refusal is not fatal; the program works the same.
    korvanta::posix::makeNonDumpable();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (opensWindow(args)) {
        return korvanta::gui::runWindow(argc, argv);
    }
    std::ios::sync_with_stdio(false);
    return korvanta::cli::run(args, std::cout, std::cerr);
}
