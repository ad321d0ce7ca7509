#pragma once

#include "model/AppModel.h"

#include <condition_variable>
#include <mutex>

namespace korvanta::testing {

// Holds a scan after its first file until released, so a test can look at the window while the
// model is scanning. Release it before the model goes away: the model waits for its scan.
class HeldScan {
public:
    HeldScan() = default;
    HeldScan(const HeldScan&) = delete;
    HeldScan& operator=(const HeldScan&) = delete;
    ~HeldScan() { release(); }

    void attach(AppEnvironment& environment) {
        environment.scanAccessObserver = [this](const SourceAccess&) {
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return free_; });
        };
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

} // namespace korvanta::testing
