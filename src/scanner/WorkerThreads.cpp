#include "scanner/WorkerThreads.h"

namespace korvanta {

// Plain POSIX threads: starting one needs no dynamic dispatch, which a sanitizer would check
// with a descriptor the process may have run out of.
std::size_t WorkerThreads::start(std::size_t count) {
    threads_.reserve(threads_.size() + count);
    for (std::size_t started = 0; started < count; ++started) {
        pthread_t thread{};
        if (::pthread_create(&thread, nullptr, &WorkerThreads::run, this) != 0) {
            break;
        }
        threads_.push_back(thread);
    }
    return threads_.size();
}

void WorkerThreads::join() noexcept {
    for (const pthread_t thread : threads_) {
        ::pthread_join(thread, nullptr);
    }
    threads_.clear();
}

void* WorkerThreads::run(void* self) {
    static_cast<WorkerThreads*>(self)->loop_();
    return nullptr;
}

} // namespace korvanta
