// How long the GUI thread can go without running its event loop while the model works in the
// background: a 10 ms timer ticks on the GUI thread, and the longest gap between two ticks is
// measured once with nothing else running (the floor: timer slack and scheduling) and once
// while the model scans a 200,000-entry tree and prunes a 100,000-event activity log at the
// same time. Every result the workers hand back is applied on the GUI thread, so it shows up
// in the gap.
//
// A report of 200,000 observations reaching the Variables page is measured the same way: the
// window's model and page (offscreen) scan a tree of 200,000 assignments, and the longest gap
// covers the report's hand-over to the page and the first paint. How long the page takes the
// report (from the report's arrival to the last of its handlers) and one search keystroke up
// to the next paint are timed on their own, also in the GUI thread's processor time (the
// *_cpu_ms counters), which a busy machine does not inflate.
//
// The trees come from bench/make-tree.py and bench/make-observations.py (KORVANTA_BENCH_TREE
// names an existing entry tree); the log and the settings go to a temporary folder, removed at
// the end.

#include "FixedPanel.h"
#include "LogFixture.h"
#include "PageOverTree.h"
#include "TempFolder.h"
#include "vault/MemoryVault.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <time.h>
#include <vector>

namespace {

using bench::runEventLoopUntil;
using bench::threadCpuNanoseconds;
using korvanta::AppEnvironment;
using korvanta::AppModel;
using korvanta::Timestamp;

constexpr int kLogEvents = 100000;
constexpr int kObservations = 200000;
constexpr auto kRetention = std::chrono::hours(24 * 7);

// Records the gaps between the ticks of a 10 ms timer until stopped.
class TickRecorder {
public:
    TickRecorder() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            gaps_.push_back(static_cast<double>(now - last_) / 1e6);
            last_ = now;
        });
    }
    void start() {
        gaps_.clear();
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longest() const { return gaps_.empty() ? 0 : *std::ranges::max_element(gaps_); }
    double percentile(double fraction) const {
        if (gaps_.empty()) {
            return 0;
        }
        std::vector<double> sorted = gaps_;
        std::ranges::sort(sorted);
        return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
    }
    std::size_t ticks() const { return gaps_.size(); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    std::vector<double> gaps_;
};

void report(benchmark::State& state, const TickRecorder& ticks) {
    state.counters["longest_gap_ms"] = ticks.longest();
    state.counters["p99_gap_ms"] = ticks.percentile(0.99);
    state.counters["ticks"] = static_cast<double>(ticks.ticks());
}

std::string benchmarkTree(const TempFolder& scratch) {
    if (const char* given = std::getenv("KORVANTA_BENCH_TREE")) {
        return given;
    }
    const std::string tree = scratch.path() + "/tree";
    const std::string command =
        "python3 '" KORVANTA_MAKE_TREE "' '" + tree + "' --entries 200000 >/dev/null";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("could not generate the benchmark tree");
    }
    return tree;
}

void BM_GuiTickGapIdle(benchmark::State& state) {
    TickRecorder ticks;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        ticks.start();
        runEventLoopUntil([&] { return elapsed.elapsed() >= 3000; });
        ticks.stop();
    }
    report(state, ticks);
}

void BM_GuiTickGapWhileScanningAndPruning(benchmark::State& state) {
    const TempFolder scratch("korvanta-responsiveness");
    const std::string tree = benchmarkTree(scratch);
    FixedPanel panel(tree);
    TickRecorder ticks;
    int run = 0;
    for (auto _ : state) {
        // A fresh log of 100,000 events one second apart. At start-up nothing has expired; then
        // the clock moves so that the retention cut falls in the middle, and the cleanup
        // removes half of the events and rewrites the other half.
        const std::string stateHome = scratch.path() + "/state" + std::to_string(run++);
        std::filesystem::create_directories(stateHome + "/Korvanta");
        std::filesystem::permissions(stateHome + "/Korvanta", std::filesystem::perms::owner_all);
        bench::writeLog(stateHome + "/Korvanta", bench::logBytes(kLogEvents));
        AppEnvironment environment;
        environment.vault = std::make_unique<korvanta::MemoryVault>();
        environment.auditDirectory = stateHome + "/Korvanta";
        auto now = std::make_shared<Timestamp>(bench::base() + kRetention);
        environment.clock = [now] {
            return *now;
        };
        environment.sourcePanel = &panel;
        AppModel model(std::move(environment));
        runEventLoopUntil([&] { return !model.maintainingActivity(); });
        *now += std::chrono::seconds(kLogEvents / 2);

        QElapsedTimer elapsed;
        elapsed.start();
        ticks.start();
        model.chooseSources();
        model.maintainActivity(korvanta::CleanupTiming::now);
        runEventLoopUntil([&] { return !model.scanning() && !model.maintainingActivity(); });
        ticks.stop();
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        if (model.report().filesScanned == 0 || model.events().size() >= kLogEvents) {
            state.SkipWithError("the scan or the cleanup did not do its work");
        }
    }
    report(state, ticks);
}

// A model and a shown Variables page over a tree of 200,000 assignments in 250 files, shared by
// the benchmarks below and scanned again by each publishing run.
class ObservationWindow : public bench::PageOverTree {
public:
    ObservationWindow() : PageOverTree("korvanta-observations", generate) {}

    // Scans the tree and waits for the report and the next paint.
    void scan() {
        PageOverTree::scan();
        paint();
        if (model().report().observations.size() != kObservations ||
            page().inventory().rowCount() != kObservations) {
            throw std::runtime_error("the page does not show every assignment");
        }
    }

private:
    static void generate(const std::string& tree) {
        const std::string command = "python3 '" KORVANTA_MAKE_OBSERVATIONS "' '" + tree +
                                    "' --observations " + std::to_string(kObservations) +
                                    " >/dev/null";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("could not generate the observation tree");
        }
    }
};

void BM_GuiTickGapPublishingObservations(benchmark::State& state) {
    ObservationWindow& window = bench::windowOnce<ObservationWindow>();
    window.model().setSearch({});
    TickRecorder ticks;
    double update = 0;
    double updateCpu = 0;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        ticks.start();
        window.scan();
        ticks.stop();
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        update = std::max(update, static_cast<double>(window.lastUpdate()) / 1e6);
        updateCpu = std::max(updateCpu, static_cast<double>(window.lastUpdateCpu()) / 1e6);
        longest = std::max(longest, ticks.longest());
    }
    report(state, ticks);
    state.counters["longest_gap_ms"] = longest;
    state.counters["page_update_ms"] = update;
    state.counters["page_update_cpu_ms"] = updateCpu;
}

void BM_SearchKeystrokeOverObservations(benchmark::State& state) {
    ObservationWindow& window = bench::windowOnce<ObservationWindow>();
    if (window.model().report().observations.empty()) {
        window.scan();
    }
    // Typing a name and deleting it again, one character at a time.
    const std::vector<std::string> texts = bench::typingAndDeleting("stripe_secret_12");
    std::size_t next = 0;
    qint64 slowest = 0;
    qint64 slowestFilter = 0;
    qint64 slowestFilterCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuNanoseconds();
        window.model().setSearch(texts[next++ % texts.size()]);
        const qint64 filtered = timer.nsecsElapsed();
        slowestFilterCpu = std::max(slowestFilterCpu, threadCpuNanoseconds() - cpu);
        const qint64 total = filtered + window.paint();
        slowest = std::max(slowest, total);
        slowestFilter = std::max(slowestFilter, filtered);
        state.SetIterationTime(static_cast<double>(total) / 1e9);
    }
    state.counters["slowest_ms"] = static_cast<double>(slowest) / 1e6;
    state.counters["slowest_filter_ms"] = static_cast<double>(slowestFilter) / 1e6;
    state.counters["slowest_filter_cpu_ms"] = static_cast<double>(slowestFilterCpu) / 1e6;
    window.model().setSearch({});
}

BENCHMARK(BM_GuiTickGapIdle)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GuiTickGapWhileScanningAndPruning)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_GuiTickGapPublishingObservations)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_SearchKeystrokeOverObservations)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(32)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The model keeps its settings under XDG_CONFIG_HOME; keep the user's untouched.
    const TempFolder config("korvanta-responsiveness-config");
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::sharedWindow<ObservationWindow>().reset();
    return 0;
}
