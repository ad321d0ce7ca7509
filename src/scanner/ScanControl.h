#pragma once

#include <atomic>
#include <exception>

namespace korvanta {

// The stop flag shared by a scan and the thread that may stop it. Once stopped, it stays
// stopped; every scan gets a new one.
class ScanControl {
public:
    void cancel();
    bool cancelled() const;

private:
    // Read at every entry by every walking thread, so a lock-free flag.
    std::atomic<bool> stopped_ = false;
};

// Raised by a read that observed a stop request.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

} // namespace korvanta
