#pragma once

#include "posix/FileDescriptor.h"
#include "records/Secret.h"

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <variant>
#include <vector>

namespace korvanta::process {

// How a process ended: its exit code, or the number of the signal that killed it.
struct Termination {
    enum class Reason { exited, signalled };

    Reason reason;
    int status;

    // The status a shell reports for it: the exit code, or 128 plus the signal number.
    int shellStatus() const noexcept { return reason == Reason::exited ? status : 128 + status; }

    bool operator==(const Termination&) const = default;
};

// Everything a launched program gets. The executable is run by its path, never searched for;
// its argv[0] is that path, followed by `arguments` as they are. `environment` becomes the
// program's whole environment, one NAME=value entry per element; nothing of this process's
// own environment is passed on.
struct LaunchSpec {
    enum class Streams {
        // Standard input, output and error are the null device.
        nullDevice,
        // Standard input, output and error are this process's own (the terminal).
        inherit,
    };

    std::string executable;
    std::string directory;
    std::vector<std::string> arguments;
    std::map<std::string, Secret> environment;
    Streams streams = Streams::nullDevice;
};

// A started program. It runs on its own: destroying this object neither stops nor waits for
// it. The process is addressed through a pidfd, so a signal can never reach another process
// that later received the same process id.
class LaunchedProcess {
public:
    LaunchedProcess(const LaunchedProcess&) = delete;
    LaunchedProcess& operator=(const LaunchedProcess&) = delete;
    LaunchedProcess(LaunchedProcess&& other) noexcept;
    LaunchedProcess& operator=(LaunchedProcess&& other) noexcept;
    ~LaunchedProcess() = default;

    pid_t pid() const noexcept { return pid_; }
    // Becomes readable when the process has ended (for an event-loop notifier). Close-on-exec.
    int pidfd() const noexcept { return pidfd_.get(); }

    // Asks the process to end (SIGTERM); the process decides whether and when it does.
    std::error_code terminate() const noexcept;
    // Sends any signal, for example one the terminal front end forwards.
    std::error_code signal(int number) const noexcept;

    // The termination once the process has ended, or nothing while it runs. Reaps the process;
    // after that every call returns the same termination.
    std::optional<Termination> tryWait();
    // Blocks until the process has ended. Throws std::system_error only when the process was
    // reaped by someone else (for example when SIGCHLD is ignored), which loses its status.
    Termination wait();

private:
    friend class ProcessLauncher;
    LaunchedProcess(pid_t pid, posix::FileDescriptor pidfd) noexcept;
    std::optional<Termination> reap(int options);

    pid_t pid_ = -1;
    posix::FileDescriptor pidfd_;
    std::optional<Termination> termination_;
};

class ProcessLauncher {
public:
    ProcessLauncher() = delete;

    // Starts the program with exactly the given environment, working folder and streams, with
    // no signal blocked or ignored and no descriptor of ours beyond the three streams. A
    // failure to start (a missing working folder, a missing or unusable executable) is
    // returned as the system's error; its message() is the description to show.
    static std::variant<LaunchedProcess, std::error_code> start(const LaunchSpec& spec);
};

} // namespace korvanta::process
