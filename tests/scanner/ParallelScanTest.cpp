// A scan spread over several threads gives exactly the report of a scan on one thread, order
// included, on trees with everything a walk can meet.
#include "posix/FileDescriptor.h"
#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

// Folders several levels deep with environment files holding shared values, generated and
// vendored folders, links of every kind, pipes named like environment files, files with lines
// that need a shell, unreadable folders and files, and repositories that git cannot answer
// for.
void plantTree(const TempDir& dir) {
    std::mt19937 random(20261216);
    const auto pick = [&random](int below) {
        return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    for (int top = 0; top < 12; ++top) {
        const std::string base = "tree/t" + std::to_string(top);
        if (top % 4 == 0) {
            dir.mkdir(base + "/.git");
        }
        for (int mid = 0; mid < 6; ++mid) {
            const std::string folder = base + "/m" + std::to_string(mid);
            for (int leaf = 0; leaf < 4; ++leaf) {
                const std::string deep = folder + "/l" + std::to_string(leaf);
                for (int file = 0; file < 6; ++file) {
                    dir.write(deep + "/src" + std::to_string(file) + ".c", "int x;\n");
                }
                if (pick(3) == 0) {
                    dir.write(deep + "/.env",
                              "API_TOKEN=shared" + std::to_string(pick(4)) +
                                  "\nPORT=" + std::to_string(pick(3)) + "\nNEXT_PUBLIC_KEY=shared" +
                                  std::to_string(pick(4)) + "\n",
                              pick(2) == 0 ? 0600 : 0644);
                }
            }
            dir.write(folder + "/.env.local",
                      "A=1\nB=$(whoami)\nexport SECRET_KEY='s" + std::to_string(pick(5)) + "'\n");
            dir.write(folder + "/node_modules/pkg/.env", "VENDORED_TOKEN=v\n");
            dir.write(folder + "/.env.example", "EXAMPLE=1\n");
            dir.symlink(dir / (folder + "/.env.local"), folder + "/linked.env");
            dir.symlink(dir / base, folder + "/loop");
            dir.symlink(dir / "missing", folder + "/dangling.env");
        }
        ::mkfifo((dir / (base + "/pipe.env")).c_str(), 0600);
        dir.write(base + "/locked/.env", "LOCKED=1\n");
        ::chmod((dir / (base + "/locked")).c_str(), 0);
        dir.write(base + "/closed.env", "CLOSED=1\n", 0);
    }
}

ScanReport scanWith(const std::vector<std::string>& roots, unsigned threads) {
    ScanOptions options{
        {"node_modules"}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    options.threads = threads;
    ScanControl control;
    return SourceScanner::scan(roots, options, control, nullptr, nullptr,
                               GitTool{"/nonexistent/git", std::chrono::milliseconds(2000)});
}

// Everything of a report that does not differ from run to run by design: group identifiers
// become the order in which each group first appears, and timestamps are left out.
std::vector<std::string> canonical(const ScanReport& report) {
    std::vector<std::string> lines;
    std::map<Uuid, std::size_t> groups;
    for (const auto& observation : report.observations) {
        std::string group = "-";
        if (observation.valueGroup) {
            group = std::to_string(
                groups.try_emplace(*observation.valueGroup, groups.size()).first->second);
        }
        std::string risks;
        for (const Risk risk : observation.risks) {
            risks += std::to_string(static_cast<int>(risk)) + ",";
        }
        lines.push_back("observation " + observation.id() + " " + risks + " " + group + " " +
                        observation.fingerprint() + " " + observation.findingFingerprint.hex() +
                        " " + observation.findingBase());
    }
    for (const auto& notice : report.notices) {
        lines.push_back("notice " + notice);
    }
    for (const auto& access : report.accesses) {
        lines.push_back("access " + access.path + (access.succeeded ? " read" : " failed"));
    }
    lines.push_back(
        "counts " + std::to_string(report.filesScanned) + " " +
        std::to_string(report.entriesExamined) + " " + std::to_string(report.excludedFiles) + " " +
        std::to_string(report.excludedDirectories) + " " +
        std::to_string(report.symbolicLinksSkipped) + " " + std::to_string(report.rootsFailed) +
        " " + (report.cancelled ? "cancelled" : "complete"));
    return lines;
}

// Points at the first difference rather than printing both reports whole.
void expectSameReport(const std::vector<std::string>& actual,
                      const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        ASSERT_EQ(actual[i], expected[i]) << "line " << i;
    }
    EXPECT_EQ(actual.size(), expected.size());
}

TEST(ParallelScan, EveryThreadCountAndRunGivesTheOneThreadReport) {
    TempDir dir;
    plantTree(dir);
    // Overlapping roots, a root inside a generated folder and a missing root.
    const std::vector<std::string> roots = {dir / "tree/t3/m1", dir / "tree",
                                            dir / "tree/t0/m0/node_modules", dir / "tree/t5",
                                            dir / "missing"};
    const std::vector<std::string> expected = canonical(scanWith(roots, 1));
    ASSERT_GT(expected.size(), 200u);
    for (const unsigned threads : {1U, 2U, 3U, 8U, 8U}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        expectSameReport(canonical(scanWith(roots, threads)), expected);
    }
}

// More than 2 MiB, so that its records are made on a second thread while it is read: repeated
// names, values shared with a smaller file, public secrets, empty values, lines that need a
// shell, multi-line values and a key block.
std::string largeEnvironmentFile() {
    std::string text;
    for (int i = 0; i < 90000; ++i) {
        switch (i % 9) {
        case 0:
            text += "export API_TOKEN_" + std::to_string(i % 400) + "=shared-" +
                    std::to_string(i % 300) + "\n";
            break;
        case 1:
            text +=
                "HOST_" + std::to_string(i % 1000) + "=shared-" + std::to_string(i % 500) + "\n";
            break;
        case 2:
            text += "NEXT_PUBLIC_URL=shared-" + std::to_string(i % 700) + "\n";
            break;
        case 3:
            text += "EMPTY_SECRET=\n# comment " + std::to_string(i) + "\n";
            break;
        case 4:
            text += "SHELL_LINE=$(whoami)\n";
            break;
        case 5:
            text += "MULTI=\"first\nsecond " + std::to_string(i) + "\"\n";
            break;
        case 6:
            text += i % 900 == 6 ? "-----BEGIN PRIVATE KEY-----\nAAAA=\n-----END PRIVATE KEY-----\n"
                                 : "PLAIN='single " + std::to_string(i % 97) + "'\n";
            break;
        default:
            text += "A_NAME_LONGER_THAN_THIRTY_ONE_BYTES_" + std::to_string(i % 5) + "=v" +
                    std::to_string(i) + "\n";
        }
    }
    return text;
}

TEST(ParallelScan, ALargeFileMadeBesideItsReadingGivesTheOneThreadReport) {
    TempDir dir;
    const std::string large = largeEnvironmentFile();
    ASSERT_GT(large.size(), std::size_t{2} << 20);
    dir.write("big/.env", large, 0644);
    dir.write("big/other/.env.local", "ALIAS=shared-7\nVITE_KEY=shared-8\n");
    const std::vector<std::string> roots = {dir / "big"};
    const ScanReport one = scanWith(roots, 1);
    std::set<Risk> risks;
    for (const auto& observation : one.observations) {
        risks.insert(observation.risks.begin(), observation.risks.end());
    }
    EXPECT_EQ(risks, (std::set<Risk>{Risk::publicSecret, Risk::permissions, Risk::plaintext,
                                     Risk::secretAlias}));
    ASSERT_GT(one.observations.size(), 60000u);
    const std::vector<std::string> expected = canonical(one);
    for (const unsigned threads : {2U, 8U}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        expectSameReport(canonical(scanWith(roots, threads)), expected);
    }
}

// A wrapper that records each call before running the real git.
std::string countingGit(const TempDir& dir) {
    const std::string script = dir / "git";
    std::ofstream(script) << "#!/bin/sh\necho call >>'" << (dir / "calls") << "'\n"
                          << "exec /usr/bin/git \"$@\"\n";
    ::chmod(script.c_str(), 0700);
    return script;
}

TEST(ParallelScan, EachRepositoryIsAskedOnceWhateverTheThreads) {
    TempDir dir;
    for (const std::string repository : {"one", "two"}) {
        const std::string root = dir / ("tree/" + repository);
        dir.mkdir("tree/" + repository);
        ASSERT_EQ(testing::run("git init -q '" + root + "'"), 0);
        for (int folder = 0; folder < 16; ++folder) {
            dir.write("tree/" + repository + "/f" + std::to_string(folder) + "/.env",
                      "TRACKED_TOKEN=1\n");
        }
        ASSERT_EQ(testing::run("git -C '" + root + "' add -A"), 0);
    }
    const std::string git = countingGit(dir);
    ScanOptions options{{}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    options.threads = 8;
    ScanControl control;
    const ScanReport report =
        SourceScanner::scan({dir / "tree"}, options, control, nullptr, nullptr, GitTool{git});

    ASSERT_EQ(report.observations.size(), 32u);
    for (const auto& observation : report.observations) {
        EXPECT_TRUE(observation.hasRisk(Risk::tracked)) << observation.id();
    }
    std::ifstream calls(dir / "calls");
    std::size_t count = 0;
    for (std::string line; std::getline(calls, line);) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
}

// The kernel's own account of which files had their contents read: inotify reports every read
// of a file in a watched folder, whichever thread made it.
class ReadWatch {
public:
    explicit ReadWatch(const std::vector<std::string>& folders)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_TRUE(fd_.valid());
        for (const auto& folder : folders) {
            const int watch = ::inotify_add_watch(fd_.get(), folder.c_str(), IN_ACCESS);
            EXPECT_GE(watch, 0) << folder;
            folders_[watch] = folder;
        }
    }

    std::set<std::string> filesRead() const {
        std::set<std::string> read;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(fd_.get(), buffer, sizeof buffer);
            if (count <= 0) {
                return read;
            }
            for (ssize_t at = 0; at < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                EXPECT_EQ(event->mask & IN_Q_OVERFLOW, 0u) << "events were lost";
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
                    read.insert(folders_.at(event->wd) + "/" + event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    posix::FileDescriptor fd_;
    std::map<int, std::string> folders_;
};

TEST(ParallelScan, StopDeliversTheAccessOfEveryFileReadInWalkOrder) {
    TempDir dir;
    std::vector<std::string> folders;
    for (int folder = 0; folder < 8; ++folder) {
        const std::string name = "tree/f" + std::to_string(folder);
        for (const std::string file : {".env", ".env.a", ".env.b", ".env.c", ".env.d", "x.env"}) {
            dir.write(name + "/" + file, "TOKEN_" + std::to_string(folder) + "=v\n");
        }
        folders.push_back(dir / name);
    }
    std::vector<std::string> walkOrder;
    for (const auto& access : scanWith({dir / "tree"}, 1).accesses) {
        walkOrder.push_back(access.path);
    }
    ASSERT_EQ(walkOrder.size(), 48u);

    for (const unsigned threads : {2U, 4U}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const ReadWatch watch(folders);
        ScanOptions options{{}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
        options.threads = threads;
        ScanControl control;
        std::vector<std::string> delivered;
        const ScanReport report = SourceScanner::scan(
            {dir / "tree"}, options, control, nullptr,
            [&](const SourceAccess& access) {
                delivered.push_back(access.path);
                if (delivered.size() == 3) {
                    // A slow append: the workers read ahead meanwhile, then the log stops
                    // the scan.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    control.cancel();
                }
            },
            GitTool{"/nonexistent/git", std::chrono::milliseconds(2000)});

        const std::set<std::string> read = watch.filesRead();
        EXPECT_TRUE(report.cancelled);
        ASSERT_GT(read.size(), 3u) << "the workers read ahead of the stop";
        for (const auto& path : read) {
            EXPECT_NE(std::find(delivered.begin(), delivered.end(), path), delivered.end())
                << path << " was read but its access was not delivered";
        }
        std::vector<std::string> recorded;
        for (const auto& access : report.accesses) {
            recorded.push_back(access.path);
        }
        EXPECT_EQ(recorded, delivered);
        // Files read beyond the stop are only recorded as reads; the report ends at the stop.
        const auto reported = std::count_if(
            report.accesses.begin(), report.accesses.end(),
            [](const SourceAccess& access) { return access.succeeded && !access.beyondStop; });
        EXPECT_EQ(static_cast<std::uint64_t>(reported), report.filesScanned);
        EXPECT_EQ(report.filesScanned, 3u);
        EXPECT_TRUE(report.accesses.back().beyondStop);
        // Walk order: the delivered files come in the order of the whole walk.
        auto next = walkOrder.begin();
        for (const auto& path : delivered) {
            next = std::find(next, walkOrder.end(), path);
            ASSERT_NE(next, walkOrder.end()) << path << " is out of walk order";
        }
    }
}

} // namespace
} // namespace korvanta
