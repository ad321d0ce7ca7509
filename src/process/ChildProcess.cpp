#include "process/ChildProcess.h"

#include "process/SpawnHandles.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace korvanta::posix {
namespace {

// The child gets the write end as its standard output and the null device as its standard
// input and error. The dup2 comes first so that a write end that happens to be descriptor 0
// or 2 is copied before the null device replaces it.
int describeStreams(FileActions& actions, int writeEnd) {
    if (int error = ::posix_spawn_file_actions_adddup2(actions.get(), writeEnd, STDOUT_FILENO)) {
        return error;
    }
    if (int error = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null",
                                                       O_RDONLY, 0)) {
        return error;
    }
    return ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY,
                                              0);
}

// Through syscall(): glibc 2.36 declares pidfd_open in <sys/pidfd.h> without C linkage.
int openPidfd(pid_t pid) noexcept {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

// posix_spawn takes non-const pointers but does not write through them; the strings stay
// owned by the caller, so no copy of an environment value is made here.
std::vector<char*> pointerList(const std::string* first, const std::vector<std::string>& rest) {
    std::vector<char*> list;
    list.reserve(rest.size() + 2);
    if (first != nullptr) {
        list.push_back(const_cast<char*>(first->c_str()));
    }
    for (const std::string& entry : rest) {
        list.push_back(const_cast<char*>(entry.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

} // namespace

std::variant<ChildProcess, std::error_code> ChildProcess::spawn(const ChildSpec& spec) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return systemError(errno);
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);

    FileActions actions;
    if (actions.error() != 0) {
        return systemError(actions.error());
    }
    SpawnAttributes attributes;
    if (attributes.error() != 0) {
        return systemError(attributes.error());
    }
    if (int error = describeStreams(actions, writeEnd.get())) {
        return systemError(error);
    }
    if (int error = resetSignals(attributes)) {
        return systemError(error);
    }

    const std::vector<char*> argv = pointerList(&spec.executable, spec.arguments);
    const std::vector<char*> envp = pointerList(nullptr, spec.environment);
    pid_t pid = -1;
    if (int error = ::posix_spawn(&pid, spec.executable.c_str(), actions.get(), attributes.get(),
                                  argv.data(), envp.data())) {
        return systemError(error);
    }
    // Only the child may hold the write end, so that its exit ends our reads.
    writeEnd.reset();
    // The child is not reaped yet, so its id still names it. pidfd_open sets close-on-exec.
    FileDescriptor exitNotice(openPidfd(pid));
    const int pidfdError = exitNotice ? 0 : errno;
    ChildProcess child(pid, std::move(readEnd), std::move(exitNotice));
    if (pidfdError != 0) {
        // Destroying the child kills and reaps it.
        return systemError(pidfdError);
    }
    return child;
}

ChildProcess::ChildProcess(pid_t pid, FileDescriptor output, FileDescriptor exitNotice) noexcept
    : pid_(pid), output_(std::move(output)), exitNotice_(std::move(exitNotice)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)),
      exitNotice_(std::move(other.exitNotice_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        pid_ = std::exchange(other.pid_, -1);
        output_ = std::move(other.output_);
        exitNotice_ = std::move(other.exitNotice_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
}

std::optional<int> ChildProcess::tryWait() {
    return reap(WNOHANG);
}

int ChildProcess::wait() {
    return reap(0).value_or(kLostStatus);
}

void ChildProcess::kill() noexcept {
    // An unreaped child keeps its process id, so the signal cannot reach another process.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
    }
}

std::optional<int> ChildProcess::reap(int options) {
    if (pid_ <= 0 || status_) {
        return status_;
    }
    int status = 0;
    pid_t result = -1;
    do {
        result = ::waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        status_ = status;
    } else if (result < 0) {
        status_ = kLostStatus;
    }
    return status_;
}

void ChildProcess::terminate() noexcept {
    if (pid_ > 0 && !status_) {
        kill();
        reap(0);
    }
    output_.reset();
    exitNotice_.reset();
}

} // namespace korvanta::posix
