#include "posix/ProcessHardening.h"

#include "posix/FileDescriptor.h"
#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvanta {
namespace {

constexpr uid_t kNobody = 65534;

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ProcessHardeningTest, MakeNonDumpableClearsTheDumpableFlag) {
    // In a child, so that this test program keeps its own state.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool wasDumpable = ::prctl(PR_GET_DUMPABLE) == 1;
        const bool made = posix::makeNonDumpable();
        ::_exit(wasDumpable && made && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(exitCodeOf(status), 0);
}

// A program started as `uid` (when this test runs as root) with standard input and output on
// /dev/null and standard error on `err`; killed and reaped if it still runs when dropped.
class Started {
public:
    Started(uid_t uid, std::vector<std::string> argv, std::vector<std::string> env, int err) {
        std::vector<char*> args;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        std::vector<char*> variables;
        for (auto& variable : env) {
            variables.push_back(variable.data());
        }
        variables.push_back(nullptr);
        const posix::FileDescriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
        const bool root = ::geteuid() == 0;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (root &&
                (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
                ::_exit(120);
            }
            ::dup2(null.get(), STDIN_FILENO);
            ::dup2(null.get(), STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execve(args[0], args.data(), variables.data());
            ::_exit(127);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const noexcept { return pid_; }
    bool running() const noexcept {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // The exit code, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return exitCodeOf(status);
    }

private:
    pid_t pid_ = -1;
};

// Whether /proc/locks lists `pid` as waiting for a lock.
bool waitsForALock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, type, mode, access;
        pid_t owner = 0;
        if (fields >> number >> arrow >> type >> mode >> access >> owner && arrow == "->" &&
            owner == pid) {
            return true;
        }
    }
    return false;
}

bool reachesTheLock(const Started& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && process.running()) {
        if (waitsForALock(process.pid())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The owner of /proc/<pid>/status. The folder /proc/<pid> itself always shows the user.
uid_t ownerOfProcFiles(pid_t pid) {
    struct stat status {};
    EXPECT_EQ(::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &status), 0);
    return status.st_uid;
}

// The kernel has no /proc field for the dumpable flag, but proc(5) ties the ownership of the
// files in /proc/<pid> to it: the process's own user while it is dumpable, root once it is
// not. The
// program runs as an unprivileged user (nobody when the test runs as root) and is caught while
// it waits for the activity log's lock file, which the test holds, long after main began. A
// flock(1) of the same user waiting on the same lock shows that the observation works here.
TEST(ProcessHardeningTest, TheProgramIsNotDumpableWhileItRuns) {
    if (::access("/usr/bin/flock", X_OK) != 0) {
        GTEST_SKIP() << "flock(1) from util-linux is needed for the comparison";
    }
    const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
    testing::TempDir tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const std::string state = tmp.mkdir("state");
    const std::string logFolder = tmp.mkdir("state/Korvanta");
    const std::string lockPath = tmp.write("state/Korvanta/.audit.lock", "", 0600);
    const std::string home = tmp.mkdir("home");
    for (const std::string& path : {state, logFolder, lockPath, home}) {
        ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
    }
    const auto env = testing::environmentWith(
        {{"HOME", home}, {"XDG_STATE_HOME", state}, {"XDG_CONFIG_HOME", home + "/.config"}});
    const posix::FileDescriptor err(
        ::open((tmp / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const posix::FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

    Started comparison(user, {"/usr/bin/flock", lockPath, "/bin/true"}, env, err.get());
    Started program(user, {KORVANTA_BINARY, "activity"}, env, err.get());
    ASSERT_TRUE(reachesTheLock(comparison)) << testing::slurp(tmp / "err");
    ASSERT_TRUE(reachesTheLock(program)) << testing::slurp(tmp / "err");
    EXPECT_EQ(ownerOfProcFiles(comparison.pid()), user);
    EXPECT_EQ(ownerOfProcFiles(program.pid()), 0u) << "korvanta runs dumpable";

    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    EXPECT_EQ(program.wait(), 0) << testing::slurp(tmp / "err");
    EXPECT_EQ(comparison.wait(), 0);
}

} // namespace
} // namespace korvanta
