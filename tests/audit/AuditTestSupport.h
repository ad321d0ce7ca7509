#pragma once

#include "audit/AuditEvent.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace korvanta::testing {

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline struct stat lstatOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

inline mode_t permissionsOf(const std::string& path) {
    return lstatOf(path).st_mode & 07777;
}

inline std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fixed, realistic time: 2025-01-01T00:00:00Z plus `seconds`.
inline Timestamp at(double seconds) {
    return fromReferenceSeconds(757382400.0 + seconds);
}

inline AuditEvent eventAt(double seconds, std::string subject = "Selected sources") {
    return AuditEvent::make(AuditAction::sourceRead, std::move(subject), "Read 3 assignments.",
                            4242, at(seconds));
}

// Runs `body` in a forked child and returns the child's pid. The child leaves with _exit so
// that no test-framework or sanitizer teardown runs twice.
inline pid_t startChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    return pid;
}

// Runs `body` in a forked child and returns its exit code (or 128 + signal).
inline int inChild(const std::function<int()>& body) {
    const pid_t pid = startChild(body);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace korvanta::testing
