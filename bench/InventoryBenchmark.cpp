// The Variables page over an inventory of 100,000 observations: how long from a new report to
// a drawn table (the page's own work on the report, then one full paint of the page), and how
// long one search keystroke or one filter change takes up to the next paint.
//
// The inventory comes from scanning a generated tree once per new report: 1,000 project
// folders with one 100-line environment file each. Names repeat across projects, a third of
// them are secret-like, values repeat in groups of four and every tenth value is empty. The
// tree, the activity log and the settings live in a temporary folder removed at the end.

#include "PageOverTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using korvanta::AppEnvironment;
using korvanta::AppModel;
using korvanta::gui::VariablesPage;

constexpr int kProjects = 1000;
constexpr int kLinesPerFile = 100;
constexpr std::array kWords{"API_TOKEN", "LOG_LEVEL", "DATABASE_URL",  "PORT",         "SECRET_KEY",
                            "HOST",      "REGION",    "SMTP_PASSWORD", "FEATURE_FLAG", "CACHE_TTL"};

void writeTree(const std::string& root) {
    for (int project = 0; project < kProjects; ++project) {
        const std::string folder = root + "/service-" + std::to_string(project) + "/config";
        std::filesystem::create_directories(folder);
        std::ofstream file(folder + "/.env");
        for (int line = 0; line < kLinesPerFile; ++line) {
            const int serial = project * kLinesPerFile + line;
            file << kWords[static_cast<std::size_t>(line) % kWords.size()] << '_' << line << '=';
            if (line % 10 != 9) {
                file << "fabricated-" << serial % (kProjects * kLinesPerFile / 4);
            }
            file << '\n';
        }
        if (!file) {
            throw std::runtime_error("could not write the benchmark tree");
        }
    }
}

// One model over the scanned tree and one page on it, shared by all benchmarks.
class Inventory : public bench::PageOverTree {
public:
    Inventory() : PageOverTree("korvanta-inventory", writeTree) {
        scan();
        if (model().report().observations.size() != kProjects * kLinesPerFile) {
            throw std::runtime_error("the scan did not find every assignment");
        }
    }
};

void BM_NewReportToDrawnTable(benchmark::State& state) {
    Inventory& shared = bench::windowOnce<Inventory>();
    shared.model().setSearch({});
    double update = 0;
    double drawn = 0;
    for (auto _ : state) {
        shared.scan();
        const qint64 updateTime = shared.lastUpdate();
        const qint64 paintTime = shared.paint();
        update += static_cast<double>(updateTime) / 1e6;
        drawn += static_cast<double>(paintTime) / 1e6;
        state.SetIterationTime(static_cast<double>(updateTime + paintTime) / 1e9);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["update_ms"] = update / runs;
    state.counters["paint_ms"] = drawn / runs;
    state.counters["rows"] = shared.page().inventory().rowCount();
}

void BM_SearchKeystroke(benchmark::State& state) {
    Inventory& shared = bench::windowOnce<Inventory>();
    // Typing a name and deleting it again, one character at a time.
    const std::vector<std::string> texts = bench::typingAndDeleting("smtp_password_17");
    std::size_t next = 0;
    qint64 slowest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        shared.model().setSearch(texts[next++ % texts.size()]);
        const qint64 filtered = timer.nsecsElapsed();
        const qint64 total = filtered + shared.paint();
        slowest = std::max(slowest, total);
        state.SetIterationTime(static_cast<double>(total) / 1e9);
    }
    state.counters["slowest_ms"] = static_cast<double>(slowest) / 1e6;
    shared.model().setSearch({});
}

void BM_FilterChange(benchmark::State& state) {
    Inventory& shared = bench::windowOnce<Inventory>();
    shared.model().setSearch({});
    std::vector<QAbstractButton*> buttons;
    for (const char* name : {"filterNeedsReview", "filterSharedValues", "filterAll"}) {
        auto* button = shared.page().findChild<QAbstractButton*>(name);
        if (button == nullptr) {
            state.SkipWithError("filter button missing");
            return;
        }
        buttons.push_back(button);
    }
    std::size_t next = 0;
    qint64 slowest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        buttons[next++ % buttons.size()]->click();
        const qint64 filtered = timer.nsecsElapsed();
        const qint64 total = filtered + shared.paint();
        slowest = std::max(slowest, total);
        state.SetIterationTime(static_cast<double>(total) / 1e9);
    }
    state.counters["slowest_ms"] = static_cast<double>(slowest) / 1e6;
    buttons.back()->click();
}

BENCHMARK(BM_NewReportToDrawnTable)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(62)->UseManualTime();
BENCHMARK(BM_FilterChange)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The model keeps its settings under XDG_CONFIG_HOME; keep the user's untouched.
    const TempFolder config("korvanta-inventory-config");
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::sharedWindow<Inventory>().reset();
    return 0;
}
