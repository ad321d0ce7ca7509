// Trees that another process changes while they are walked, and trees deeper than any path the
// kernel resolves: the walk reaches every file by its name relative to its open folder and
// never reads anything outside the tree.
#include "posix/FileDescriptor.h"
#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvanta {
namespace {

namespace fs = std::filesystem;
using korvanta::testing::run;
using korvanta::testing::TempDir;

constexpr const char* kOutsideName = "OUTSIDE_MARKER_7f3a";

// The walk must keep its guarantees on one thread and spread over several.
constexpr unsigned kThreadCounts[] = {1, 2, 8};

ScanReport scanOnce(const std::vector<std::string>& roots, unsigned threads) {
    ScanControl control;
    ScanOptions options{{}, ScanOptions::defaultIncludes(), {}};
    options.threads = threads;
    return SourceScanner::scan(roots, options, control, nullptr, nullptr);
}

// A chain of `depth` folders named "c" below `top`, with a .env at the levels in `files`.
std::string chain(const TempDir& dir, const std::string& top, int depth,
                  const std::vector<int>& files, const std::string& prefix) {
    std::string relative = top;
    for (int level = 0; level <= depth; ++level) {
        if (std::find(files.begin(), files.end(), level) != files.end()) {
            dir.write(relative + "/.env", prefix + std::to_string(level) + "=1\n");
        }
        if (level < depth) {
            relative += "/c";
        }
    }
    dir.mkdir(relative);
    return relative;
}

// Swaps two names of one folder atomically, over and over, until stopped.
class Exchanger {
public:
    struct Pair {
        std::string folder;
        std::string first;
        std::string second;
    };

    explicit Exchanger(const std::vector<Pair>& pairs) {
        for (const auto& pair : pairs) {
            folders_.emplace_back(::open(pair.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        thread_ = std::thread([this, pairs] {
            while (!stop_) {
                for (std::size_t i = 0; i < pairs.size(); ++i) {
                    const int fd = folders_[i].get();
                    if (::renameat2(fd, pairs[i].first.c_str(), fd, pairs[i].second.c_str(),
                                    RENAME_EXCHANGE) == 0) {
                        ++swaps_;
                    }
                }
            }
        });
    }
    Exchanger(const Exchanger&) = delete;
    Exchanger& operator=(const Exchanger&) = delete;
    ~Exchanger() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    long swaps() const { return swaps_; }

private:
    std::vector<posix::FileDescriptor> folders_;
    std::atomic<bool> stop_ = false;
    std::atomic<long> swaps_ = 0;
    std::thread thread_;
};

bool mentionsOutside(const ScanReport& report, const std::string& outside) {
    for (const auto& observation : report.observations) {
        if (observation.name.starts_with(kOutsideName)) {
            return true;
        }
    }
    for (const auto& text : report.notices) {
        if (text.find(outside) != std::string::npos ||
            text.find(kOutsideName) != std::string::npos) {
            return true;
        }
    }
    for (const auto& access : report.accesses) {
        if (access.path.starts_with(outside)) {
            return true;
        }
    }
    return false;
}

// One folder near the top, where folders stay open, and one deep below, where they are read
// whole and opened again, are each exchanged with a symbolic link to an outside tree of the
// same shape while the scan runs.
TEST(HostileTree, FolderSwappedForALinkDuringTheWalkNeverLeadsOutside) {
    TempDir dir;
    constexpr int kDepth = 140;
    const std::vector<int> levels = {0, 1, 129, 131, kDepth};
    const std::string deepParent = chain(dir, "root/a/S", 130, {}, "UNUSED_");
    chain(dir, "root/a/S", kDepth, levels, "INSIDE_");
    chain(dir, deepParent + "/T", 5, {0, 3, 5}, "DEEP_");
    dir.mkdir(deepParent + "/T/side");
    dir.write(deepParent + "/T/side/.env", "SIDE=1\n");
    const std::string outside = dir.mkdir("outside");
    chain(dir, "outside/S", kDepth, levels, kOutsideName);
    chain(dir, "outside/T", 5, {0, 3, 5}, kOutsideName);
    dir.symlink(dir / "outside/S", "root/a/L");
    dir.symlink(dir / "outside/T", deepParent + "/M");
    const std::string root = dir / "root";
    const std::size_t calmFiles = scanOnce({root}, 1).filesScanned;
    ASSERT_EQ(calmFiles, levels.size() + 4);
    for (const unsigned threads : kThreadCounts) {
        ASSERT_EQ(scanOnce({root}, threads).filesScanned, calmFiles) << threads << " threads";
    }

    Exchanger exchanger({{dir / "root/a", "S", "L"}, {dir / deepParent, "T", "M"}});
    std::size_t scans = 0;
    int disturbed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until || scans < 20) {
        const unsigned threads = kThreadCounts[scans % std::size(kThreadCounts)];
        const ScanReport report = scanOnce({root}, threads);
        ++scans;
        disturbed += report.filesScanned != calmFiles || !report.notices.empty() ? 1 : 0;
        ASSERT_FALSE(mentionsOutside(report, outside))
            << "scan " << scans << ", " << threads << " threads";
    }
    exchanger.stop();
    if (exchanger.swaps() == 0) {
        GTEST_SKIP() << "this file system cannot exchange names";
    }
    EXPECT_GT(disturbed, 0) << "the exchanges never met the walk in " << scans << " scans";
}

// Creates `levels` folders, each named with `width` characters, below `top` by names relative
// to the previous one, and writes a .env in the last; the path is longer than PATH_MAX.
std::string deepTree(const std::string& top, int levels, std::size_t width) {
    posix::FileDescriptor folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string path = top;
    for (int level = 0; level < levels; ++level) {
        const std::string name = std::string(width - 3, 'd') + std::to_string(100 + level);
        if (::mkdirat(folder.get(), name.c_str(), 0700) != 0) {
            return {};
        }
        folder = posix::FileDescriptor(
            ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        path += "/" + name;
    }
    const posix::FileDescriptor file(
        ::openat(folder.get(), ".env", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    const std::string_view content = "DEEP_MARKER=1\n";
    if (!file || ::write(file.get(), content.data(), content.size()) !=
                     static_cast<ssize_t>(content.size())) {
        return {};
    }
    return path + "/.env";
}

// std::filesystem cannot remove what it cannot name; rm walks relative to open folders.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { run("rm -rf '" + path + "'"); }
};

TEST(HostileTree, TreeDeeperThanPathMaxIsWalked) {
    TempDir dir;
    const std::string top = dir.mkdir("long");
    const RemovedAtEnd cleanup{top};
    const std::string file = deepTree(top, 24, 250);
    ASSERT_FALSE(file.empty());
    ASSERT_GT(file.size(), static_cast<std::size_t>(PATH_MAX));

    for (const unsigned threads : kThreadCounts) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ScanReport report = scanOnce({top}, threads);

        EXPECT_TRUE(report.notices.empty());
        ASSERT_EQ(report.observations.size(), 1u);
        EXPECT_EQ(report.observations[0].name, "DEEP_MARKER");
        EXPECT_EQ(report.observations[0].source(), file);
        EXPECT_EQ(report.filesScanned, 1u);
    }
}

} // namespace
} // namespace korvanta
