/*
 * Starts real programs with ProcessLauncher::start and compares what /proc, poll and wait show
 * with what the LaunchSpec asked for. A typical test builds its spec with spec or sleeper, starts
 * it with launch, guards it with KillAtEnd and waits until the child is blocked in a known system
 * call before reading /proc. Dropping a LaunchedProcess does not end its child, so each test that
 * starts one must see that it is ended and reaped.
 */
#include "process/ProcessLauncher.h"

#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvanta::process {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Termination, outside the unnamed one.
void PrintTo(const Termination& termination, std::ostream* out) {
    *out << (termination.reason == Termination::Reason::exited ? "exit " : "signal ")
         << termination.status;
}

namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Throws on a start failure, so tests that expect an error call ProcessLauncher::start directly
// instead.
LaunchedProcess launch(const LaunchSpec& spec) {
    auto started = ProcessLauncher::start(spec);
    if (auto* error = std::get_if<std::error_code>(&started)) {
        throw std::system_error(*error, spec.executable);
    }
    return std::move(std::get<LaunchedProcess>(started));
}

// Environment and streams keep the defaults of LaunchSpec; tests that need others set them on the
// result.
LaunchSpec spec(std::string executable, std::string directory,
                std::vector<std::string> arguments = {}) {
    LaunchSpec result;
    result.executable = std::move(executable);
    result.directory = std::move(directory);
    result.arguments = std::move(arguments);
    return result;
}

// A child that waits until it is killed.
LaunchSpec sleeper(const TempDir& dir) {
    return spec("/bin/sleep", dir.path(), {"1000"});
}

// Kills and reaps the child when the test ends, however it ends.
class KillAtEnd {
public:
    // Only a reference is kept, so the guard must be declared after the process it watches; it is
    // then destroyed first.
    explicit KillAtEnd(LaunchedProcess& process) : process_(process) {}
    KillAtEnd(const KillAtEnd&) = delete;
    KillAtEnd& operator=(const KillAtEnd&) = delete;
    ~KillAtEnd() {
        // The result is ignored because the child may already have been reaped by the test, in
        // which case there is nobody left to signal.
        process_.signal(SIGKILL);
        // A destructor is noexcept by default, so an exception leaving it would end the whole test
        // program. It is recorded as a test failure instead.
        try {
            process_.wait();
        } catch (const std::system_error& error) {
            ADD_FAILURE() << "could not reap the child: " << error.what();
        }
    }

private:
    LaunchedProcess& process_;
};

// Copies bytes unchanged, including the NULs that separate entries in /proc files. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string linkTarget(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    // The parentheses keep an error text from being mistaken for an absolute path, and the failed
    // comparison then shows the reason.
    return error ? "(" + error.message() + ")" : target.string();
}

std::string proc(pid_t pid, std::string_view entry) {
    return "/proc/" + std::to_string(pid) + "/" + std::string(entry);
}

// Waits until the child is blocked in one of the given system calls of its own program. Until
// its exec has finished, /proc may show an empty command line and environment, and the dynamic
// loader opens descriptors of its own.
void waitUntilBlockedIn(LaunchedProcess& child, std::initializer_list<long> calls) {
    for (;;) {
        // Without this check a child that died early would keep the loop running forever. FAIL
        // returns from this helper only, so the calling test goes on after it.
        if (child.tryWait()) {
            FAIL() << "the child ended early";
        }
        std::string number;
        // The first field is the system call number, or a word such as "running" when the child is
        // not blocked. Comparing as text handles both, and an unreadable file leaves the string
        // empty, which matches nothing.
        std::ifstream(proc(child.pid(), "syscall")) >> number;
        for (const long call : calls) {
            if (number == std::to_string(call)) {
                return;
            }
        }
        ::usleep(1000);
    }
}

void waitUntilSleeping(LaunchedProcess& child) {
    // Which of the two calls sleep ends up in depends on the C library, so either counts.
    waitUntilBlockedIn(child, {SYS_nanosleep, SYS_clock_nanosleep});
}

// The value of one line of /proc/<pid>/status, such as "SigBlk".
std::string statusField(pid_t pid, std::string_view field) {
    std::ifstream in(proc(pid, "status"));
    for (std::string line; std::getline(in, line);) {
        // The colon makes the whole name match, not just a prefix. For "SigBlk" the value search
        // starts at index 7, just past the colon, and skips the tab.
        if (line.starts_with(std::string(field) + ":")) {
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
        }
    }
    return {};
}

TEST(ProcessLauncher, TheChildSeesExactlyTheGivenEnvironment) {
    TempDir dir;
    ::setenv("KORVANTA_PARENT_ONLY", "inherited", 1);
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"EMPTY", ""},
        {"SPACED", " two  words\tand a tab "},
        {"LINES", "first\nsecond\n"},
        {"EQUALS", "a=b==c"},
        {"UNICODE", "gr\xC3\xBC\xC3\x9F"
                    "e \xE2\x9C\x93"},
    };
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty environment" : "several variables");
        LaunchSpec launchSpec = sleeper(dir);
        // The map puts the names in byte order, the order the test expects in the child: EMPTY,
        // EQUALS, LINES, PATH, SPACED, UNICODE.
        std::map<std::string, std::string> sorted;
        if (!empty) {
            for (const auto& [name, value] : variables) {
                launchSpec.environment.emplace(name, Secret(value));
                sorted.emplace(name, value);
            }
        }
        std::string expected;
        for (const auto& [name, value] : sorted) {
            // In /proc/<pid>/environ every entry ends with a NUL, so newlines and further equals
            // signs inside a value remain unambiguous.
            expected += name + "=" + value + '\0';
        }

        LaunchedProcess child = launch(launchSpec);
        KillAtEnd cleanup(child);
        waitUntilSleeping(child);
        EXPECT_EQ(readFile(proc(child.pid(), "environ")), expected);
        // The LaunchSpec keeps its values; the launcher only wiped its own copies.
        if (!empty) {
            EXPECT_EQ(launchSpec.environment.at("SPACED").view(), " two  words\tand a tab ");
        }
    }
    ::unsetenv("KORVANTA_PARENT_ONLY");
}

TEST(ProcessLauncher, PassesTheArgumentsAsTheyAre) {
    TempDir dir;
    const std::string fifo = dir / "hold";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The shell blocks opening the FIFO, which nobody writes to.
    LaunchedProcess child = launch(
        spec("/bin/sh", dir.path(), {"-c", "read line < \"$0\"", fifo, "a b", "", "*", "$HOME"}));
    KillAtEnd cleanup(child);
    // Blocking in open proves that exec is over and the shell has reached its script; the C
    // library decides which of the two calls is used.
    waitUntilBlockedIn(child, {SYS_open, SYS_openat});

    std::string expected;
    for (const std::string& argument :
         {std::string("/bin/sh"), std::string("-c"), std::string("read line < \"$0\""), fifo,
          std::string("a b"), std::string(), std::string("*"), std::string("$HOME")}) {
        // An empty argument shows up as a lone NUL, so a dropped one would change the result.
        expected += argument + '\0';
    }
    EXPECT_EQ(readFile(proc(child.pid(), "cmdline")), expected);
}

TEST(ProcessLauncher, StartsInTheFolderWithNullStreamsAndNoOtherDescriptor) {
    TempDir dir;
    // A descriptor this process forgot to mark close-on-exec must not reach the child.
    posix::FileDescriptor leaked(::open(dir.write("leak", "x").c_str(), O_RDONLY));
    ASSERT_TRUE(leaked);
    LaunchSpec launchSpec = sleeper(dir);
    launchSpec.directory = dir.mkdir("work folder");
    LaunchedProcess child = launch(launchSpec);
    KillAtEnd cleanup(child);
    waitUntilSleeping(child);

    // The kernel reports the resolved path, so the expected one is made canonical in case the
    // temporary folder lies behind a symbolic link.
    EXPECT_EQ(linkTarget(proc(child.pid(), "cwd")), fs::canonical(dir / "work folder").string());
    std::set<std::string> descriptors;
    for (const auto& entry : fs::directory_iterator(proc(child.pid(), "fd"))) {
        descriptors.insert(entry.path().filename().string());
    }
    // Comparing the whole set catches the leaked descriptor under whatever number it has.
    EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2"}));
    for (int fd = 0; fd < 3; ++fd) {
        EXPECT_EQ(linkTarget(proc(child.pid(), "fd/" + std::to_string(fd))), "/dev/null") << fd;
    }
}

TEST(ProcessLauncher, InheritedStreamsAreThisProcesssOwn) {
    TempDir dir;
    LaunchSpec launchSpec = sleeper(dir);
    launchSpec.streams = LaunchSpec::Streams::inherit;
    LaunchedProcess child = launch(launchSpec);
    KillAtEnd cleanup(child);
    for (int fd = 0; fd < 3; ++fd) {
        // Both sides go through linkTarget, so the test works whether the streams are a terminal,
        // a pipe or a file.
        EXPECT_EQ(linkTarget(proc(child.pid(), "fd/" + std::to_string(fd))),
                  linkTarget("/proc/self/fd/" + std::to_string(fd)))
            << fd;
    }
}

// Blocks SIGUSR1 in this thread and ignores SIGUSR2 and SIGPIPE for as long as it lives.
class ScopedSignalChanges {
public:
    // Saves the old mask and handlers, so the destructor can put back exactly what was there.
    ScopedSignalChanges() {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &usr1, &oldMask_);
        oldUsr2_ = std::signal(SIGUSR2, SIG_IGN);
        oldPipe_ = std::signal(SIGPIPE, SIG_IGN);
    }
    // A copy would restore the saved state a second time, possibly while the first object is still
    // in use.
    ScopedSignalChanges(const ScopedSignalChanges&) = delete;
    ScopedSignalChanges& operator=(const ScopedSignalChanges&) = delete;
    ~ScopedSignalChanges() {
        std::signal(SIGPIPE, oldPipe_);
        std::signal(SIGUSR2, oldUsr2_);
        ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }

private:
    sigset_t oldMask_{};
    void (*oldUsr2_)(int) = nullptr;
    void (*oldPipe_)(int) = nullptr;
};

TEST(ProcessLauncher, TheChildStartsWithNoSignalBlockedOrIgnored) {
    TempDir dir;
    ScopedSignalChanges changes;
    LaunchedProcess child = launch(sleeper(dir));
    KillAtEnd cleanup(child);
    // Only the standard signals: glibc keeps its two internal real-time signals ignored in
    // every child it spawns.
    const auto standard = [&](std::string_view field) {
        // Signal n is bit n-1 of the hexadecimal mask, so 0x7fffffff keeps signals 1 to 31. If the
        // field is missing, stoull throws on the empty string and the test fails instead of
        // reading zero.
        return std::stoull(statusField(child.pid(), field), nullptr, 16) & 0x7fffffffULL;
    };
    EXPECT_EQ(standard("SigBlk"), 0u);
    EXPECT_EQ(standard("SigIgn"), 0u);
}

TEST(ProcessLauncher, ReportsHowTheChildEnded) {
    enum class Action { none, terminate, signalUsr1 };
    using Reason = Termination::Reason;
    struct Case {
        // A shell script, or nothing for a child that sleeps until it is signalled.
        const char* script;
        Action action;
        Termination expected;
        // For a normal exit this equals the exit code; for a signal it is 128 plus its number, so
        // SIGKILL (9) gives 137 and SIGTERM (15) gives 143.
        int shellStatus;
    };
    const Case cases[] = {
        {"exit 0", Action::none, {Reason::exited, 0}, 0},
        {"exit 3", Action::none, {Reason::exited, 3}, 3},
        {"exit 255", Action::none, {Reason::exited, 255}, 255},
        {"kill -KILL $$", Action::none, {Reason::signalled, SIGKILL}, 128 + SIGKILL},
        {nullptr, Action::terminate, {Reason::signalled, SIGTERM}, 128 + SIGTERM},
        {nullptr, Action::signalUsr1, {Reason::signalled, SIGUSR1}, 128 + SIGUSR1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script != nullptr ? c.script : "signalled sleeper");
        // No KillAtEnd is needed: a script ends by itself, and a sleeper is signalled before the
        // wait.
        LaunchedProcess child = launch(
            c.script != nullptr ? spec("/bin/sh", dir.path(), {"-c", c.script}) : sleeper(dir));
        if (c.action == Action::terminate) {
            // An error_code that converts to false means the signal was sent.
            EXPECT_FALSE(child.terminate());
        } else if (c.action == Action::signalUsr1) {
            EXPECT_FALSE(child.signal(SIGUSR1));
        }
        const Termination termination = child.wait();
        EXPECT_EQ(termination, c.expected);
        EXPECT_EQ(termination.shellStatus(), c.shellStatus);
        // Once reaped, the status stays, and signals reach nobody.
        EXPECT_EQ(child.tryWait(), c.expected);
        EXPECT_EQ(child.terminate(), std::errc::no_such_process);
    }
}

TEST(ProcessLauncher, ThePidfdBecomesReadableWhenTheChildEnds) {
    TempDir dir;
    LaunchedProcess child = launch(sleeper(dir));
    KillAtEnd cleanup(child);
    pollfd watch{child.pidfd(), POLLIN, 0};
    // A zero timeout makes poll return at once; 0 means that nothing is ready, so the child has
    // not ended.
    EXPECT_EQ(::poll(&watch, 1, 0), 0);
    EXPECT_EQ(child.tryWait(), std::nullopt);

    // This must be an ASSERT: the next poll has no time limit and would hang until the sleeper
    // ended if no signal had been sent.
    ASSERT_FALSE(child.terminate());
    ASSERT_EQ(::poll(&watch, 1, -1), 1);
    EXPECT_TRUE(watch.revents & POLLIN);
    // Readable means ended, so a non-blocking reap finds the status.
    EXPECT_EQ(child.tryWait(), (Termination{Termination::Reason::signalled, SIGTERM}));
}

// Two FIFOs put the steps in order: the shell reports through "ready" that its trap is set, and
// goes on only when it gets a line through "go".
TEST(ProcessLauncher, TerminateLeavesAChildThatIgnoresItRunning) {
    TempDir dir;
    const std::string ready = dir / "ready";
    const std::string go = dir / "go";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    LaunchedProcess child =
        launch(spec("/bin/sh", dir.path(),
                    {"-c", "trap '' TERM; : > \"$0\"; read line < \"$1\"; exit 7", ready, go}));
    KillAtEnd cleanup(child);

    // Opening the FIFO waits until the shell has set its trap and opened the other end.
    {
        posix::FileDescriptor readyEnd(::open(ready.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(readyEnd);
        char byte;
        // The redirection on ":" opens the FIFO and closes it again without writing, so the read
        // sees end of file, not a byte.
        EXPECT_EQ(::read(readyEnd.get(), &byte, 1), 0);
    }
    EXPECT_FALSE(child.terminate());

    // Had SIGTERM ended the shell, it would report the signal instead of finishing its script.
    posix::FileDescriptor goEnd(::open(go.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(goEnd);
    // Linux opens a FIFO for reading and writing without waiting for a peer. As this end also
    // counts as a reader, the write cannot raise SIGPIPE, and the line stays buffered until the
    // shell reads it.
    ASSERT_EQ(::write(goEnd.get(), "go\n", 3), 3);
    EXPECT_EQ(child.wait(), (Termination{Termination::Reason::exited, 7}));
}

TEST(ProcessLauncher, AStartFailureReturnsTheSystemsError) {
    TempDir dir;
    // Mode 0644 has no execute bit at all, which makes exec fail even for root.
    const std::string plain = dir.write("plain.txt", "not a program\n", 0644);
    struct Case {
        const char* what;
        std::string executable;
        std::string directory;
        std::errc expected;
    };
    // Each row has just one thing wrong. /bin/true exists in the first, so only the folder can
    // cause the error.
    const Case cases[] = {
        {"missing folder", "/bin/true", dir / "absent", std::errc::no_such_file_or_directory},
        {"missing executable", dir / "absent", dir.path(), std::errc::no_such_file_or_directory},
        {"file without execute permission", plain, dir.path(), std::errc::permission_denied},
        {"folder as executable", dir.path(), dir.path(), std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto started = ProcessLauncher::start(spec(c.executable, c.directory));
        const auto* error = std::get_if<std::error_code>(&started);
        // Stops here on an unexpected success, because the next lines dereference the pointer.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(*error, c.expected);
        EXPECT_EQ(error->message(), std::make_error_code(c.expected).message());
    }
    auto missing = ProcessLauncher::start(spec("/bin/true", dir / "absent"));
    EXPECT_EQ(std::get<std::error_code>(missing).message(), "No such file or directory");
}

TEST(ProcessLauncher, TheChildOutlivesItsLaunchedProcessObject) {
    TempDir dir;
    pid_t pid = -1;
    {
        LaunchedProcess child = launch(sleeper(dir));
        pid = child.pid();
    }
    const std::string stat = readFile(proc(pid, "stat"));
    // The program name stands in parentheses and may itself contain spaces or parentheses, so the
    // last ")" marks its end. In "1234 (sleep) S" it is at index 11 and the state letter at 13.
    const std::size_t end = stat.rfind(')');
    ASSERT_NE(end, std::string::npos);
    // Running or sleeping, not a zombie.
    EXPECT_NE(stat.substr(end + 2, 1), "Z");
    // The child still belongs to this process, but no object is left to reap it, so the test does
    // so by pid. Without the kill, waitpid would block until the sleep ran out.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

} // namespace
} // namespace korvanta::process
