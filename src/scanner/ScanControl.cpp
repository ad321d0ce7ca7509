/*
 * Sets and reads a one-way stop flag; the release store pairs with the acquire load, so what a
 * thread wrote before cancel() is visible to one that sees the stop.
 */
#include "scanner/ScanControl.h"

namespace korvanta {

void ScanControl::cancel() {
    stopped_.store(true, std::memory_order_release);
}

bool ScanControl::cancelled() const {
    return stopped_.load(std::memory_order_acquire);
}

} // namespace korvanta
