#pragma once

// A model and a shown Variables page (offscreen) over a generated tree in a temporary folder,
// as the window's benchmarks time them: how long the page takes a new report, in wall time and
// in the GUI thread's processor time, and one paint of the whole page.

#include "FixedPanel.h"
#include "TempFolder.h"
#include "gui/VariablesPage.h"
#include "model/AppModel.h"
#include "vault/MemoryVault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

namespace bench {

// Nanoseconds of processor time the calling thread has used: on a busy machine the GUI
// thread's own work, apart from the time it waited for a processor.
inline qint64 threadCpuNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs the event loop until `done`, looking again at least every 5 ms.
inline void runEventLoopUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

class PageOverTree {
public:
    // `writeTree` fills the folder it is given; the log and the settings go beside it.
    PageOverTree(const std::string& scratchName,
                 const std::function<void(const std::string& tree)>& writeTree)
        : scratch_(scratchName) {
        const std::string tree = scratch_.path() + "/tree";
        writeTree(tree);
        const std::string log = scratch_.path() + "/state/Korvanta";
        std::filesystem::create_directories(log);
        std::filesystem::permissions(log, std::filesystem::perms::owner_all);
        panel_ = std::make_unique<FixedPanel>(tree);
        korvanta::AppEnvironment environment;
        environment.vault = std::make_unique<korvanta::MemoryVault>();
        environment.auditDirectory = log;
        environment.sourcePanel = panel_.get();
        model_ = std::make_unique<korvanta::AppModel>(std::move(environment));
        // Connected before the page and after it: the page's handlers run in between.
        QObject::connect(model_.get(), &korvanta::AppModel::reportChanged, [this] {
            reportArrived_ = clock_.nsecsElapsed();
            reportArrivedCpu_ = threadCpuNanoseconds();
        });
        page_ = std::make_unique<korvanta::gui::VariablesPage>(*model_);
        QObject::connect(model_.get(), &korvanta::AppModel::reportChanged, [this] {
            pageUpdated_ = clock_.nsecsElapsed();
            pageUpdatedCpu_ = threadCpuNanoseconds();
        });
        page_->resize(1160, 720);
        page_->show();
        clock_.start();
    }

    korvanta::AppModel& model() { return *model_; }
    korvanta::gui::VariablesPage& page() { return *page_; }

    // Scans the tree and waits for the report.
    void scan() {
        model_->chooseSources();
        runEventLoopUntil([this] { return !model_->scanning(); });
    }
    // Paints the whole page once, as the next frame would; answers the nanoseconds it took.
    qint64 paint() {
        QElapsedTimer timer;
        timer.start();
        const QPixmap frame = page_->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        return timer.nsecsElapsed();
    }
    // Nanoseconds the page spent taking in the last report.
    qint64 lastUpdate() const { return pageUpdated_ - reportArrived_; }
    // The GUI thread's processor time in the same span.
    qint64 lastUpdateCpu() const { return pageUpdatedCpu_ - reportArrivedCpu_; }

private:
    TempFolder scratch_;
    std::unique_ptr<FixedPanel> panel_;
    std::unique_ptr<korvanta::AppModel> model_;
    std::unique_ptr<korvanta::gui::VariablesPage> page_;
    QElapsedTimer clock_;
    qint64 reportArrived_ = 0;
    qint64 pageUpdated_ = 0;
    qint64 reportArrivedCpu_ = 0;
    qint64 pageUpdatedCpu_ = 0;
};

// One window of type T shared by all benchmarks of a program, made on first use. Main destroys
// it (`sharedWindow<T>().reset()`) while the application still exists: widgets must go before
// the QApplication does.
template <typename T>
std::unique_ptr<T>& sharedWindow() {
    static std::unique_ptr<T> shared;
    return shared;
}

template <typename T>
T& windowOnce() {
    auto& shared = sharedWindow<T>();
    if (!shared) {
        shared = std::make_unique<T>();
    }
    return *shared;
}

// The searches of typing `word` and deleting it again, one character at a time, the empty one
// last.
inline std::vector<std::string> typingAndDeleting(const std::string& word) {
    std::vector<std::string> texts;
    for (std::size_t length = 1; length <= word.size(); ++length) {
        texts.push_back(word.substr(0, length));
    }
    for (std::size_t length = word.size() - 1; length > 0; --length) {
        texts.push_back(word.substr(0, length));
    }
    texts.emplace_back();
    return texts;
}

} // namespace bench
