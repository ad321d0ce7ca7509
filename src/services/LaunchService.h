#pragma once

#include "process/ProcessLauncher.h"
#include "records/VariableMetadata.h"
#include "services/ActivityService.h"
#include "services/Failure.h"
#include "vault/VaultStore.h"

#include <functional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace korvanta {

// One program to start with one project's and scope's variables as its whole environment.
struct LaunchRequest {
    std::string executable;
    std::string directory;
    std::vector<std::string> arguments;
    std::string project;
    EnvironmentScope scope = EnvironmentScope::development;
    process::LaunchSpec::Streams streams = process::LaunchSpec::Streams::nullDevice;
};

// A started program and the records whose values it received.
struct StartedProcess {
    process::LaunchedProcess process;
    std::vector<VariableMetadata> delivered;
};

using Launcher = std::function<std::variant<process::LaunchedProcess, std::error_code>(
    const process::LaunchSpec&)>;

// Starting a program with stored variables, and the activity records around it. The caller
// authenticates the user between check() and start().
class LaunchService {
public:
    LaunchService(VaultStore& store, ActivityService& activity,
                  Launcher launcher = &process::ProcessLauncher::start);

    // Refuses anything but an absolute path to an executable regular file, before anyone is
    // asked to authenticate. A refusal is recorded as a failed launch.
    Result<void> check(const std::string& executable);
    // Records a launch that ended before it started.
    void abandon(const std::string& executable);
    // Records why the authentication before a launch did not succeed: "Authentication
    // cancelled", or "Authentication failed" with the stack's message (never what was typed).
    void authenticationEnded(const std::string& executable, const Failure& failure);
    // Reads the values of the request's project and scope among `variables` and starts the
    // program. A failure is recorded as a failed launch.
    Result<StartedProcess> start(const LaunchRequest& request,
                                 const std::vector<VariableMetadata>& variables);
    // Records what a started program received. The program runs on whatever this returns.
    Result<void> confirm(const LaunchRequest& request,
                         const std::vector<VariableMetadata>& delivered, pid_t pid);
    Result<void> recordExit(const std::string& executable, pid_t pid, int status);

private:
    StartedProcess launch(const LaunchRequest& request,
                          const std::vector<VariableMetadata>& variables);

    VaultStore& store_;
    ActivityService& activity_;
    Launcher launcher_;
};

} // namespace korvanta
