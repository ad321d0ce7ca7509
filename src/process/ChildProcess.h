#pragma once

#include "posix/FileDescriptor.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <variant>
#include <vector>

namespace korvanta::posix {

// What a child process is started with. The executable is run by its path, never searched
// for; the child's argv[0] is the executable path, followed by `arguments`. The child sees
// exactly `environment` ("NAME=value" entries) and nothing of this process's environment.
struct ChildSpec {
    std::string executable;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

// One started child process whose standard output is a pipe to us and whose standard input
// and standard error are the null device, so it can never read or wait on our terminal. The
// child is followed through a pidfd, which becomes readable when it exits. The child is always
// reaped: destroying a child that still runs kills it with SIGKILL and waits for it, so no
// error path leaves a zombie or a running process behind.
class ChildProcess {
public:
    // The wait status reported when the child was reaped by someone else (for example when
    // SIGCHLD is ignored process-wide); it is neither an exit nor a signal death.
    static constexpr int kLostStatus = -1;

    // Starts the child. On failure returns the errno value of the step that failed; a
    // missing executable gives ENOENT and an unusable one EACCES or ENOEXEC.
    static std::variant<ChildProcess, std::error_code> spawn(const ChildSpec& spec);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }
    // The read end of the child's standard output, close-on-exec.
    FileDescriptor& output() noexcept { return output_; }
    // A pidfd of the child, close-on-exec: poll() reports it readable once the child exited.
    const FileDescriptor& exitNotice() const noexcept { return exitNotice_; }

    // The wait status once the child has exited, or nothing while it still runs.
    std::optional<int> tryWait();
    // Blocks until the child has exited and returns its wait status.
    int wait();
    // Sends SIGKILL unless the child has already been reaped.
    void kill() noexcept;

private:
    ChildProcess(pid_t pid, FileDescriptor output, FileDescriptor exitNotice) noexcept;
    std::optional<int> reap(int options);
    void terminate() noexcept;

    pid_t pid_ = -1;
    FileDescriptor output_;
    FileDescriptor exitNotice_;
    std::optional<int> status_;
};

} // namespace korvanta::posix
