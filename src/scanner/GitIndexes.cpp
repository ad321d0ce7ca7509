#include "scanner/GitIndexes.h"

#include "process/ChildProcess.h"
#include "records/Utf8.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace korvanta {
namespace {

using Clock = std::chrono::steady_clock;
using TrackedPaths = std::unordered_set<std::string>;

constexpr std::size_t kReadSize = 65'536;
constexpr std::chrono::milliseconds kPollInterval{5};

// The directory part of `path`, with the separating slashes removed: "/" for "/name", and an
// empty text for a name without any slash.
std::string parentOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    while (slash > 0 && path[slash - 1] == '/') {
        --slash;
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Worktrees and submodules have a ".git" file instead of a folder, so any entry counts. The
// entry itself is tested, never what a symbolic link of that name points to.
bool hasGitEntry(const std::string& directory) {
    struct stat status {};
    return ::fstatat(AT_FDCWD, (directory + "/.git").c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The nearest directory above `path` that holds a ".git" entry. The file-system root itself
// is never tested.
std::optional<std::string> repositoryRoot(const std::string& path) {
    for (std::string directory = parentOf(path); !directory.empty() && directory != "/";
         directory = parentOf(directory)) {
        if (hasGitEntry(directory)) {
            return directory;
        }
    }
    return std::nullopt;
}

// Hooks, the file-system monitor, optional locks, system and global configuration and
// terminal prompts are all switched off, so that asking runs nothing the repository names.
posix::ChildSpec lsFilesCall(const GitTool& tool, const std::string& root) {
    return {
        tool.executable,
        {"--no-optional-locks", "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
         "-C", root, "ls-files", "-z"},
        {"PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
         "GIT_TERMINAL_PROMPT=0"},
    };
}

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool stoppedOrLate(const ScanControl& control, Clock::time_point deadline) {
    return control.cancelled() || Clock::now() > deadline;
}

// Collects the child's whole output. Answers false when the output did not end before the
// deadline or a stop, or could not be read.
bool drain(posix::ChildProcess& child, const ScanControl& control, Clock::time_point deadline,
           std::string& output) {
    const int fd = child.output().get();
    if (!setNonBlocking(fd)) {
        return false;
    }
    std::array<char, kReadSize> buffer{};
    while (!stoppedOrLate(control, deadline)) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0) {
            return true;
        }
        if (count > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (errno == EAGAIN || errno == EINTR) {
            std::this_thread::sleep_for(kPollInterval);
        } else {
            return false;
        }
    }
    return false;
}

// A child that closed its output may still run; it gets the same deadline and stop check as
// the reading, so a stuck child never holds up the scan.
std::optional<int> awaitExit(posix::ChildProcess& child, const ScanControl& control,
                             Clock::time_point deadline) {
    while (!stoppedOrLate(control, deadline)) {
        if (std::optional<int> status = child.tryWait()) {
            return status;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return std::nullopt;
}

TrackedPaths splitAtNul(const std::string& output) {
    TrackedPaths paths;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        if (end > start) {
            paths.emplace(output, start, end - start);
        }
        start = end + 1;
    }
    return paths;
}

// Runs git once for `root`. Nothing when git could not be started, was stopped, ran out of
// time, failed, or printed something that is not UTF-8.
std::optional<TrackedPaths> askGit(const GitTool& tool, const std::string& root,
                                   const ScanControl& control, std::size_t& calls) {
    auto spawned = posix::ChildProcess::spawn(lsFilesCall(tool, root));
    auto* child = std::get_if<posix::ChildProcess>(&spawned);
    if (child == nullptr) {
        return std::nullopt;
    }
    ++calls;
    const Clock::time_point deadline = Clock::now() + tool.timeout;
    std::string output;
    const bool complete = drain(*child, control, deadline, output);
    std::optional<int> status = complete ? awaitExit(*child, control, deadline) : std::nullopt;
    if (!status) {
        child->kill();
        child->wait();
        return std::nullopt;
    }
    if (*status != 0 || !utf8::isValid(output)) {
        return std::nullopt;
    }
    return splitAtNul(output);
}

} // namespace

GitIndexes::GitIndexes(GitTool tool) : tool_(std::move(tool)) {}

std::size_t GitIndexes::gitCalls() const {
    const std::lock_guard guard(lock_);
    return gitCalls_;
}

GitAnswer GitIndexes::check(const std::string& path, const ScanControl& control) {
    std::optional<std::string> root = repositoryRoot(path);
    if (!root) {
        return {};
    }
    // Held while git runs: the one call per repository is shared, and it ends on a stop or
    // its deadline.
    const std::lock_guard guard(lock_);
    auto index = indexes_.find(*root);
    if (index == indexes_.end()) {
        std::optional<TrackedPaths> paths = askGit(tool_, *root, control, gitCalls_);
        const bool answered = paths.has_value();
        index = indexes_.emplace(*root, Index{std::move(paths).value_or(TrackedPaths{}), answered})
                    .first;
    }
    const bool tracked = index->second.tracked.contains(path.substr(root->size() + 1));
    return {tracked, std::move(root), index->second.answered};
}

GitAnswer GitIndexes::check(const std::string& path, const ScanControl& control,
                            std::vector<std::string>& notices) {
    GitAnswer answer = check(path, control);
    if (!answer.answered) {
        const std::lock_guard guard(lock_);
        if (noticed_.insert(*answer.repository).second) {
            notices.push_back("Git tracking could not be checked for " +
                              utf8::toDisplayText(*answer.repository) + ".");
        }
    }
    return answer;
}

} // namespace korvanta
