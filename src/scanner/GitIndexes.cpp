#include "scanner/GitIndexes.h"

#include "process/ChildProcess.h"
#include "records/Utf8.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvanta {
namespace {

using Clock = std::chrono::steady_clock;
using TrackedPaths = std::unordered_set<std::string>;

constexpr std::size_t kReadSize = 65'536;
// How long a wait may go before it looks at the stop flag again.
constexpr std::chrono::milliseconds kStopSlice{50};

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

enum class Wait { ready, late, failed };

// Waits with poll() until `fd` is readable, the deadline passes or the scan is stopped. A stop
// is noticed within one slice; nothing is read or slept through in between.
Wait awaitReadable(int fd, const ScanControl& control, Clock::time_point deadline) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (control.cancelled() || now >= deadline) {
            return Wait::late;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min(left, kStopSlice).count()));
        if (ready > 0) {
            return (entry.revents & POLLNVAL) != 0 ? Wait::failed : Wait::ready;
        }
        if (ready < 0 && errno != EINTR) {
            return Wait::failed;
        }
    }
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
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0) {
            return true;
        }
        if (count > 0) {
            output.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (errno == EAGAIN) {
            if (awaitReadable(fd, control, deadline) != Wait::ready) {
                return false;
            }
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// A child that closed its output may still run; it gets the same deadline and stop check as
// the reading, so a stuck child never holds up the scan.
std::optional<int> awaitExit(posix::ChildProcess& child, const ScanControl& control,
                             Clock::time_point deadline) {
    if (awaitReadable(child.exitNotice().get(), control, deadline) != Wait::ready) {
        return std::nullopt;
    }
    return child.tryWait();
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
                                   const ScanControl& control, std::atomic<std::size_t>& calls) {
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
    return gitCalls_.load();
}

GitIndexes::Index& GitIndexes::indexFor(const std::string& root) {
    const std::lock_guard guard(lock_);
    auto& index = indexes_[root];
    if (!index) {
        index = std::make_unique<Index>();
    }
    return *index;
}

std::optional<std::string> GitIndexes::repositoryRoot(const std::string& path) {
    std::vector<std::string> passed;
    std::optional<std::string> root;
    for (std::string directory = parentOf(path); !directory.empty() && directory != "/";
         directory = parentOf(directory)) {
        {
            const std::lock_guard guard(lock_);
            if (const auto known = roots_.find(directory); known != roots_.end()) {
                root = known->second;
                break;
            }
        }
        if (hasGitEntry(directory)) {
            root = directory;
            break;
        }
        passed.push_back(directory);
    }
    const std::lock_guard guard(lock_);
    if (root) {
        roots_.try_emplace(*root, root);
    }
    for (std::string& directory : passed) {
        roots_.try_emplace(std::move(directory), root);
    }
    return root;
}

GitAnswer GitIndexes::check(const std::string& path, const ScanControl& control) {
    std::optional<std::string> root = repositoryRoot(path);
    if (!root) {
        return {};
    }
    Index& index = indexFor(*root);
    // Held while git runs for this repository only: its one call is shared by every thread
    // that needs it, and ends on a stop or its deadline, while other repositories are asked
    // beside it.
    const std::lock_guard guard(index.lock);
    if (!index.asked) {
        std::optional<TrackedPaths> paths = askGit(tool_, *root, control, gitCalls_);
        index.answered = paths.has_value();
        index.tracked = std::move(paths).value_or(TrackedPaths{});
        index.asked = true;
    }
    const bool tracked = index.tracked.contains(path.substr(root->size() + 1));
    return {tracked, std::move(root), index.answered};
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
