#include "process/ProcessLauncher.h"

#include "process/SpawnHandles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace korvanta::process {
namespace {

using posix::FileActions;
using posix::SpawnAttributes;
using posix::systemError;

// Through syscall(): glibc 2.36 declares these in <sys/pidfd.h> without C linkage.
int openPidfd(pid_t pid) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

int sendSignal(int pidfd, int number) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0U));
}

// The NAME=value entries handed to the child, wiped when the launch is done. Each entry is
// built in place in storage reserved up front, so no copy of a value is left anywhere else.
class EnvironmentBlock {
public:
    explicit EnvironmentBlock(const std::map<std::string, Secret>& environment) {
        entries_.reserve(environment.size());
        pointers_.reserve(environment.size() + 1);
        for (const auto& [name, value] : environment) {
            std::string& entry = entries_.emplace_back();
            entry.reserve(name.size() + 1 + value.size());
            entry.append(name).append(1, '=').append(value.view());
            pointers_.push_back(entry.data());
        }
        pointers_.push_back(nullptr);
    }
    EnvironmentBlock(const EnvironmentBlock&) = delete;
    EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
    ~EnvironmentBlock() {
        for (std::string& entry : entries_) {
            wipe(entry);
        }
    }

    char* const* get() const noexcept { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// posix_spawn takes non-const pointers but does not write through them.
std::vector<char*> argumentList(const LaunchSpec& spec) {
    std::vector<char*> list;
    list.reserve(spec.arguments.size() + 2);
    list.push_back(const_cast<char*>(spec.executable.c_str()));
    for (const std::string& argument : spec.arguments) {
        list.push_back(const_cast<char*>(argument.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

// The three standard streams, the working folder, and nothing else of ours: descriptors this
// process left open without close-on-exec must not reach the launched program.
int describeFiles(FileActions& actions, const LaunchSpec& spec) {
    if (spec.streams == LaunchSpec::Streams::nullDevice) {
        const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
        for (int fd = 0; fd < 3; ++fd) {
            if (int error = ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null",
                                                               modes[fd], 0)) {
                return error;
            }
        }
    }
    if (int error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3)) {
        return error;
    }
    return ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.directory.c_str());
}

} // namespace

std::variant<LaunchedProcess, std::error_code> ProcessLauncher::start(const LaunchSpec& spec) {
    FileActions actions;
    if (actions.error() != 0) {
        return systemError(actions.error());
    }
    SpawnAttributes attributes;
    if (attributes.error() != 0) {
        return systemError(attributes.error());
    }
    if (int error = describeFiles(actions, spec)) {
        return systemError(error);
    }
    if (int error = posix::resetSignals(attributes)) {
        return systemError(error);
    }

    const std::vector<char*> argv = argumentList(spec);
    pid_t pid = -1;
    {
        const EnvironmentBlock environment(spec.environment);
        // glibc reports a failed chdir or exec of the child here, as the errno of that step.
        if (int error = ::posix_spawn(&pid, spec.executable.c_str(), actions.get(),
                                      attributes.get(), argv.data(), environment.get())) {
            return systemError(error);
        }
    }

    posix::FileDescriptor pidfd(openPidfd(pid));
    if (!pidfd) {
        // Without a pidfd the process could not be followed or stopped safely, so it is not
        // left running.
        const int error = errno;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return systemError(error);
    }
    return LaunchedProcess(pid, std::move(pidfd));
}

LaunchedProcess::LaunchedProcess(pid_t pid, posix::FileDescriptor pidfd) noexcept
    : pid_(pid), pidfd_(std::move(pidfd)) {}

LaunchedProcess::LaunchedProcess(LaunchedProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)),
      termination_(std::exchange(other.termination_, std::nullopt)) {}

LaunchedProcess& LaunchedProcess::operator=(LaunchedProcess&& other) noexcept {
    if (this != &other) {
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        termination_ = std::exchange(other.termination_, std::nullopt);
    }
    return *this;
}

std::error_code LaunchedProcess::terminate() const noexcept {
    return signal(SIGTERM);
}

std::error_code LaunchedProcess::signal(int number) const noexcept {
    if (sendSignal(pidfd_.get(), number) != 0) {
        return systemError(errno);
    }
    return {};
}

std::optional<Termination> LaunchedProcess::tryWait() {
    return reap(WNOHANG);
}

Termination LaunchedProcess::wait() {
    return *reap(0);
}

std::optional<Termination> LaunchedProcess::reap(int options) {
    if (termination_) {
        return termination_;
    }
    siginfo_t info{};
    int result = -1;
    do {
        result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | options);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        throw std::system_error(systemError(errno), "waitid");
    }
    if (info.si_pid == 0) {
        return std::nullopt;
    }
    const auto reason =
        info.si_code == CLD_EXITED ? Termination::Reason::exited : Termination::Reason::signalled;
    termination_ = Termination{reason, info.si_status};
    return termination_;
}

} // namespace korvanta::process
