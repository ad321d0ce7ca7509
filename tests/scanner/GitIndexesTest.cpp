/*
 * Checks how the question "is this file tracked by git?" is answered from one listing per
 * repository. A path is matched to the nearest folder above it with a .git entry, git lists that
 * repository's index once, and later questions reuse the result. Real repositories cover the
 * matching of paths; shell scripts in place of git cover bad answers, time limits and stops. A
 * listing that fails gives false and one notice, never an error to the caller.
 */
#include "scanner/GitIndexes.h"

#include "posix/FileDescriptor.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace korvanta {
namespace {

using korvanta::posix::FileDescriptor;
using korvanta::testing::run;
using korvanta::testing::TempDir;
using namespace std::chrono_literals;

// The tests run without any user or system git configuration, as root.
const std::string kGit = "GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 git -c "
                         "user.name=Korvanta -c user.email=korvanta@example.invalid -c "
                         "init.defaultBranch=main";

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The separator ends a piece rather than starting another, so "a", NUL, "b", NUL gives two pieces
// and no empty third.
std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> pieces;
    std::istringstream in(text);
    for (std::string piece; std::getline(in, piece, '\0');) {
        pieces.push_back(piece);
    }
    return pieces;
}

// lstat also finds a link whose target is missing.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// True when the process whose id the fake git wrote down is gone and reaped.
bool processGone(const std::string& pidFile) {
    const pid_t pid = static_cast<pid_t>(std::stol(readFile(pidFile)));
    // Signal 0 only tests whether the process exists. A killed child that nobody waited for would
    // still be found, so ESRCH shows that it was reaped as well.
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

std::string noticeFor(const std::string& root) {
    return "Git tracking could not be checked for " + root + ".";
}

class GitIndexesTest : public ::testing::Test {
protected:
    void git(const std::string& repo, const std::string& arguments) {
        // ASSERT_EQ needs a function returning void and leaves only this helper: after a failure
        // the test is marked as failed but its body runs on.
        ASSERT_EQ(run("cd " + quote(repo) + " && " + kGit + " " + arguments + " >/dev/null 2>&1"),
                  0)
            << arguments;
    }

    // A repository at `relative` whose files, written first, are all committed.
    std::string repository(const std::string& relative, const std::vector<std::string>& files) {
        const std::string repo = dir.mkdir(relative);
        for (const std::string& file : files) {
            dir.write(relative + "/" + file, "KEY=1\n");
        }
        git(repo, "init -q");
        git(repo, "add -A");
        // With an empty file list there is nothing to commit, and git would refuse without
        // --allow-empty.
        git(repo, "commit -q --allow-empty -m init");
        return repo;
    }

    // An executable shell script standing in for git.
    std::string fakeGit(const std::string& name, const std::string& body) {
        return dir.write(name, "#!/bin/sh\n" + body + "\n", 0700);
    }

    // A folder that looks like a repository to the root search; only a fake git answers it.
    std::string fakeRepository(const std::string& relative) {
        dir.mkdir(relative + "/.git");
        return dir / relative;
    }

    TempDir dir;
    ScanControl control;
    std::vector<std::string> notices;
};

TEST_F(GitIndexesTest, AnswersByThePathRelativeToTheRepositoryRoot) {
    const std::string repo = repository("repo", {"config/.env", "top.env"});
    // Written after the commit, so these two exist on disk but not in the index.
    dir.write("repo/.env", "KEY=1\n");
    dir.write("repo/config/top.env", "KEY=1\n");
    GitIndexes indexes;

    EXPECT_TRUE(indexes.isTracked(repo + "/config/.env", control, notices));
    EXPECT_TRUE(indexes.isTracked(repo + "/top.env", control, notices));
    // Same names as tracked files, in other folders.
    EXPECT_FALSE(indexes.isTracked(repo + "/.env", control, notices));
    EXPECT_FALSE(indexes.isTracked(repo + "/config/top.env", control, notices));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(indexes.gitCalls(), 1u);
}

TEST_F(GitIndexesTest, AsksEachRepositoryOnce) {
    const std::string repo = repository("repo", {"tracked.env"});
    GitIndexes indexes;
    for (int i = 0; i < 50; ++i) {
        // The deep folder has no .git of its own, so each new path must lead back to the same
        // repository and the same listing: 100 questions, one call.
        const std::string untracked = dir.write("repo/deep/" + std::to_string(i) + ".env", "");
        EXPECT_FALSE(indexes.isTracked(untracked, control, notices));
        EXPECT_TRUE(indexes.isTracked(repo + "/tracked.env", control, notices));
    }
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(indexes.gitCalls(), 1u);

    // A new object asks again.
    GitIndexes next;
    EXPECT_TRUE(next.isTracked(repo + "/tracked.env", control, notices));
    EXPECT_EQ(next.gitCalls(), 1u);
}

TEST_F(GitIndexesTest, FileOutsideAnyRepositoryCausesNoCall) {
    // Walks up from the temporary folder, since a repository above it would answer for the files
    // below. max keeps the leading slash: "/tmp" becomes "/", which ends the loop, and not an
    // empty string.
    for (std::string folder = dir.path(); folder != "/";
         folder = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1))) {
        if (exists(folder + "/.git")) {
            GTEST_SKIP() << "the temporary folder lies inside a repository: " << folder;
        }
    }
    const std::string file = dir.write("plain/sub/.env", "KEY=1\n");
    GitIndexes indexes;
    EXPECT_FALSE(indexes.isTracked(file, control, notices));
    EXPECT_FALSE(indexes.isTracked("/.env", control, notices));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(indexes.gitCalls(), 0u);
}

TEST_F(GitIndexesTest, RecognisesAWorktreeWhoseGitEntryIsAFile) {
    const std::string main = repository("main", {"app/.env"});
    git(main, "worktree add -q " + quote(dir / "wt"));
    struct stat gitEntry {};
    ASSERT_EQ(::lstat((dir / "wt/.git").c_str(), &gitEntry), 0);
    ASSERT_TRUE(S_ISREG(gitEntry.st_mode));
    dir.write("wt/app/new.env", "KEY=1\n");

    GitIndexes indexes;
    EXPECT_TRUE(indexes.isTracked(dir / "wt/app/.env", control, notices));
    EXPECT_FALSE(indexes.isTracked(dir / "wt/app/new.env", control, notices));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(indexes.gitCalls(), 1u);
}

TEST_F(GitIndexesTest, NestedRepositoryIsAnsweredByTheNearestGitEntry) {
    // The outer repository tracks inner/outer-only.env; the inner one, created later, does not.
    const std::string outer = repository("outer", {"a.env", "inner/outer-only.env"});
    const std::string inner = dir / "outer/inner";
    dir.write("outer/inner/.env", "KEY=1\n");
    git(inner, "init -q");
    // Added but not committed: a place in the index is enough to count as tracked.
    git(inner, "add .env");

    GitIndexes indexes;
    EXPECT_TRUE(indexes.isTracked(inner + "/.env", control, notices));
    EXPECT_FALSE(indexes.isTracked(inner + "/outer-only.env", control, notices));
    // The outer repository has not been asked yet, even though it does track outer-only.env. Its
    // own call comes only with a.env.
    EXPECT_EQ(indexes.gitCalls(), 1u);
    EXPECT_TRUE(indexes.isTracked(outer + "/a.env", control, notices));
    EXPECT_EQ(indexes.gitCalls(), 2u);
    EXPECT_TRUE(notices.empty());
}

TEST_F(GitIndexesTest, MatchesUnusualFileNamesExactly) {
    const std::vector<std::string> names = {
        "with space.env",  "quote\"d.env",  "it's.env",      "caf\xC3\xA9.env",
        "back\\slash.env", "tab\there.env", "new\nline.env", "\xE6\x97\xA5\xE6\x9C\xAC.env",
    };
    std::vector<std::string> files;
    for (const std::string& name : names) {
        files.push_back("names dir/" + name);
    }
    const std::string repo = repository("repo", files);
    // Makes git write non-ASCII names as quoted octal escapes in its normal output, so the names
    // match only if they are read from the NUL-separated form.
    git(repo, "config core.quotepath true");

    GitIndexes indexes;
    for (const std::string& file : files) {
        EXPECT_TRUE(indexes.isTracked(repo + "/" + file, control, notices)) << file;
    }
    // The quoted spelling git uses outside -z output is not a tracked path.
    EXPECT_FALSE(indexes.isTracked(repo + "/\"names dir/caf\\303\\251.env\"", control, notices));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(indexes.gitCalls(), 1u);
}

TEST_F(GitIndexesTest, RunsNeitherHooksNorTheFileSystemMonitor) {
    const std::string repo = repository("repo", {".env"});
    const std::string marker = dir / "marker";
    for (const char* hook : {"pre-commit", "post-checkout", "post-index-change",
                             "reference-transaction", "fsmonitor-watchman", "pre-auto-gc"}) {
        fakeGit(std::string("hooks/") + hook, "echo " + std::string(hook) + " >> " + marker);
    }
    const std::string monitor = fakeGit("monitor.sh", "echo monitor >> " + marker + "\nexit 1");
    // Set only after the repository is built, so that creating and committing it cannot write the
    // marker.
    git(repo, "config core.hooksPath " + quote(dir / "hooks"));
    git(repo, "config core.fsmonitor " + quote(monitor));

    GitIndexes indexes;
    EXPECT_TRUE(indexes.isTracked(repo + "/.env", control, notices));
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(exists(marker));

    // The same listing without the switches does run the monitor, so the fixture is live.
    git(repo, "ls-files -z");
    EXPECT_TRUE(exists(marker));
}

TEST_F(GitIndexesTest, RunsGitWithFixedArgumentsAndEnvironmentOnly) {
    const std::string repo = repository("repo", {".env"});
    // Records what it was started with, then becomes the real git so that the answer stays
    // genuine. /proc/$$/environ holds the environment as it was passed at the start, without
    // variables the shell sets later.
    const std::string wrapper = fakeGit(
        "git", "printf '%s\\0' \"$@\" > " + quote(dir / "args") + "\ncat /proc/$$/environ > " +
                   quote(dir / "environ") + "\nreadlink /proc/$$/fd/0 > " + quote(dir / "stdin") +
                   "\nexec /usr/bin/git \"$@\"");
    ::setenv("GIT_DIR", "/nonexistent", 1);

    // GIT_DIR is set in this process at this point. If the child inherited it, git would look for
    // its repository in /nonexistent and the file would not be found as tracked.
    GitIndexes indexes(GitTool{wrapper});
    EXPECT_TRUE(indexes.isTracked(repo + "/.env", control, notices));
    ::unsetenv("GIT_DIR");
    EXPECT_TRUE(notices.empty());
    const std::vector<std::string> expectedArguments = {"--no-optional-locks",
                                                        "-c",
                                                        "core.fsmonitor=false",
                                                        "-c",
                                                        "core.hooksPath=/dev/null",
                                                        "-C",
                                                        repo,
                                                        "ls-files",
                                                        "-z"};
    EXPECT_EQ(splitAtNul(readFile(dir / "args")), expectedArguments);
    const std::vector<std::string> expectedEnvironment = {
        "PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
        "GIT_TERMINAL_PROMPT=0"};
    EXPECT_EQ(splitAtNul(readFile(dir / "environ")), expectedEnvironment);
    // Never our terminal or whatever else our standard input is.
    EXPECT_EQ(readFile(dir / "stdin"), "/dev/null\n");
}

TEST_F(GitIndexesTest, ARepositoryWhoseConfigBlocksCostsOnlyItsOwnLimit) {
    const std::string first = repository("first", {".env"});
    const std::string stuck = repository("stuck", {".env"});
    const std::string second = repository("second", {"app/.env"});
    const std::string fifo = dir / "config-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // This has to be the last git command run in this repository: from now on, git reading its
    // configuration opens the FIFO and blocks until a writer appears.
    git(stuck, "config include.path " + quote(fifo));

    GitIndexes indexes;
    std::atomic<bool> stuckReturned = false;
    // The other thread fills its own list, because the main thread passes notices to its calls at
    // the same time.
    std::vector<std::string> stuckNotices;
    std::thread asker([&] {
        EXPECT_FALSE(indexes.isTracked(stuck + "/.env", control, stuckNotices));
        stuckReturned = true;
    });
    // A writer can open the FIFO only once git has it open for reading; held open and silent,
    // it keeps git waiting until the time limit.
    FileDescriptor writer;
    // With O_NONBLOCK, opening a FIFO for writing fails while no reader has it open, so this
    // polls. It also ends once the call has returned, so a git that never reads the FIFO cannot
    // leave it looping.
    while (!writer && !stuckReturned) {
        writer = FileDescriptor(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        std::this_thread::sleep_for(10ms);
    }
    if (!writer) {
        // FAIL returns from the test, and destroying a thread that was not joined would end the
        // whole program.
        asker.join();
        FAIL() << "git never opened the included FIFO";
    }

    EXPECT_TRUE(indexes.isTracked(first + "/.env", control, notices));
    EXPECT_TRUE(indexes.isTracked(second + "/app/.env", control, notices));
    EXPECT_FALSE(indexes.isTracked(second + "/other.env", control, notices));
    EXPECT_TRUE(notices.empty());
    // Both answers came while git still waited for the stuck repository's configuration.
    EXPECT_FALSE(stuckReturned);

    asker.join();
    EXPECT_EQ(stuckNotices, std::vector<std::string>{noticeFor(stuck)});
    // One call for each repository; the one that ran into its limit counts too.
    EXPECT_EQ(indexes.gitCalls(), 3u);
}

TEST_F(GitIndexesTest, MissingGitGivesOneNoticePerRepository) {
    const std::string first = fakeRepository("first");
    // A folder name that is not UTF-8 is shown with a replacement character.
    const std::string second = fakeRepository("r\xFF"
                                              "epo");

    GitIndexes indexes(GitTool{"/nonexistent/git"});
    for (const std::string& repo : {first, second}) {
        for (const char* file : {"/.env", "/a/.env", "/b.env"}) {
            EXPECT_FALSE(indexes.isTracked(repo + file, control, notices));
        }
    }
    const std::vector<std::string> expected = {noticeFor(first), noticeFor(dir / "r\xEF\xBF\xBD"
                                                                                 "epo")};
    EXPECT_EQ(notices, expected);
    // A git that could not be started is not counted, unlike one that ran and failed.
    EXPECT_EQ(indexes.gitCalls(), 0u);
}

TEST_F(GitIndexesTest, UnusableAnswersGiveANoticeAndNothingTracked) {
    struct Case {
        const char* name;
        std::string script;
    };
    // Each script first prints a well-formed a.env, so a reader that ignored the exit status, the
    // signal or the bad byte would report it as tracked. The last case exits with 0, and its
    // single invalid name, the byte 0xFF, spoils the whole listing.
    const std::vector<Case> cases = {
        {"non-zero exit", "printf 'a.env\\0'; exit 1"},
        {"killed by a signal", "printf 'a.env\\0'; kill -KILL $$"},
        {"not UTF-8", "printf 'a.env\\0\\377\\0'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repo = fakeRepository(c.name);
        GitIndexes indexes(GitTool{fakeGit(std::string(c.name) + ".sh", c.script)});
        std::vector<std::string> caseNotices;
        EXPECT_FALSE(indexes.isTracked(repo + "/a.env", control, caseNotices));
        // The failure is remembered: a second question adds neither a notice nor a call.
        EXPECT_FALSE(indexes.isTracked(repo + "/b.env", control, caseNotices));
        EXPECT_EQ(caseNotices, std::vector<std::string>{noticeFor(repo)});
        EXPECT_EQ(indexes.gitCalls(), 1u);
    }

    // Real git refusing a ".git" file that points nowhere.
    const std::string broken = dir.mkdir("broken");
    dir.write("broken/.git", "gitdir: /nonexistent\n");
    GitIndexes indexes;
    EXPECT_FALSE(indexes.isTracked(broken + "/.env", control, notices));
    EXPECT_EQ(notices, std::vector<std::string>{noticeFor(broken)});
}

TEST_F(GitIndexesTest, ReadsOutputLargerThanOnePipeBuffer) {
    const std::string repo = fakeRepository("repo");
    // Each name takes 18 bytes and a NUL, so 20000 of them make 380000 bytes, well above the usual
    // 64 KiB of a Linux pipe. Git would block on a full pipe unless it is read while git runs. The
    // numbers end at 19999, so 20000 is absent.
    const std::string script = fakeGit(
        "many.sh",
        "i=0\nwhile [ $i -lt 20000 ]; do printf 'dir/file-%05d.env\\0' $i; i=$((i+1)); done");
    GitIndexes indexes(GitTool{script});
    EXPECT_TRUE(indexes.isTracked(repo + "/dir/file-00000.env", control, notices));
    EXPECT_TRUE(indexes.isTracked(repo + "/dir/file-12345.env", control, notices));
    EXPECT_TRUE(indexes.isTracked(repo + "/dir/file-19999.env", control, notices));
    EXPECT_FALSE(indexes.isTracked(repo + "/dir/file-20000.env", control, notices));
    EXPECT_TRUE(notices.empty());
}

TEST_F(GitIndexesTest, GitThatDoesNotFinishIsKilledAtTheDeadline) {
    struct Case {
        const char* name;
        std::string script;
    };
    // exec keeps the process id, so the id written down is that of the sleep. A partial listing
    // must not be used, and in the last case the output ends at once while the process lives on,
    // so the deadline has to cover the wait for its exit too.
    const std::vector<Case> cases = {
        {"silent", "exec sleep 30"},
        {"partial output", "printf 'a.env\\0'; exec sleep 30"},
        {"closed output", "printf 'a.env\\0'; exec >&-; exec sleep 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string repo = fakeRepository(c.name);
        const std::string pidFile = dir / (std::string(c.name) + ".pid");
        const std::string script =
            fakeGit(std::string(c.name) + ".sh", "echo $$ > " + quote(pidFile) + "\n" + c.script);
        GitIndexes indexes(GitTool{script, 300ms});
        std::vector<std::string> caseNotices;
        EXPECT_FALSE(indexes.isTracked(repo + "/a.env", control, caseNotices));
        EXPECT_EQ(caseNotices, std::vector<std::string>{noticeFor(repo)});
        // Checked right after the answer, so killing and reaping belong to the call itself.
        EXPECT_TRUE(processGone(pidFile));
    }
}

TEST_F(GitIndexesTest, StopEndsARunningGit) {
    const std::string repo = fakeRepository("repo");
    const std::string pidFile = dir / "git.pid";
    const std::string script =
        fakeGit("hang.sh", "echo $$ > " + quote(pidFile) + "\nprintf 'a.env\\0'\nexec sleep 30");
    // The limit is longer than the sleep. Without the stop, the script would end normally after 30
    // seconds and a.env would count as tracked, so the false below can only come from the stop.
    GitIndexes indexes(GitTool{script, 60'000ms});
    std::thread stopper([this] {
        std::this_thread::sleep_for(100ms);
        control.cancel();
    });
    EXPECT_FALSE(indexes.isTracked(repo + "/a.env", control, notices));
    stopper.join();
    EXPECT_EQ(notices, std::vector<std::string>{noticeFor(repo)});
    EXPECT_TRUE(processGone(pidFile));
}

TEST_F(GitIndexesTest, StopBeforeTheCallGivesANotice) {
    const std::string repo = fakeRepository("repo");
    const std::string script = fakeGit("quick.sh", "printf 'a.env\\0'");
    control.cancel();
    GitIndexes indexes(GitTool{script});
    // The script would list a.env at once, so false shows that a stop made beforehand wins over a
    // quick answer.
    EXPECT_FALSE(indexes.isTracked(repo + "/a.env", control, notices));
    EXPECT_EQ(notices, std::vector<std::string>{noticeFor(repo)});
}

} // namespace
} // namespace korvanta
