#pragma once

#include "support/TempDir.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvanta::testing {

// What a run of the korvanta program left: its exit status (-1 unless it exited) and its
// standard output and error.
struct Invocation {
    int status = -1;
    std::string out;
    std::string err;
};

struct Launch {
    std::string cwd; // empty: the test's own
    std::string input = "/dev/null";
    // Set on top of the test's environment.
    std::map<std::string, std::string> overrides;
};

std::string slurp(const std::string& path);

// This process's environment, with `overrides` set on top ("NAME=value" entries).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides);

// Starts `program` with `args`; its output goes to the files "out" and "err" in `scratch`.
pid_t startKorvanta(const std::string& program, const std::vector<std::string>& args,
                    const Launch& launch, const TempDir& scratch);
// Waits for the program and collects what it printed.
Invocation finishKorvanta(pid_t pid, const TempDir& scratch);

// Run with LD_DEBUG=libs, the loader writes every library it loads to standard error. Fails the
// test when the trace lacks Qt Core (so it proves nothing) or shows Qt Gui or Qt Widgets.
void expectNoWindowLibraries(const std::string& loaderTrace);

} // namespace korvanta::testing
