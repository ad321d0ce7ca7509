#include "scanner/ScanControl.h"

namespace korvanta {

void ScanControl::cancel() {
    std::lock_guard guard(lock_);
    stopped_ = true;
}

bool ScanControl::cancelled() const {
    std::lock_guard guard(lock_);
    return stopped_;
}

} // namespace korvanta
