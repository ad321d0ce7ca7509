#pragma once

#include <csignal>
#include <spawn.h>
#include <system_error>

namespace korvanta::posix {

inline std::error_code systemError(int code) {
    return {code, std::generic_category()};
}

// Owners of the two posix_spawn descriptions. error() holds the init call's result; the
// description is destroyed only when it was initialised.
class FileActions {
public:
    FileActions() noexcept : error_(::posix_spawn_file_actions_init(&actions_)) {}
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (error_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    int error() const noexcept { return error_; }
    posix_spawn_file_actions_t* get() noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    int error_;
};

class SpawnAttributes {
public:
    SpawnAttributes() noexcept : error_(::posix_spawnattr_init(&attributes_)) {}
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (error_ == 0) {
            ::posix_spawnattr_destroy(&attributes_);
        }
    }
    int error() const noexcept { return error_; }
    posix_spawnattr_t* get() noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    int error_;
};

// A child should not inherit the spawning thread's blocked signals or signals this process
// ignores (such as SIGPIPE), which would change how the program behaves.
inline int resetSignals(SpawnAttributes& attributes) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (int error = ::posix_spawnattr_setsigmask(attributes.get(), &none)) {
        return error;
    }
    if (int error = ::posix_spawnattr_setsigdefault(attributes.get(), &all)) {
        return error;
    }
    return ::posix_spawnattr_setflags(attributes.get(),
                                      POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

} // namespace korvanta::posix
