#pragma once

// Activity logs of a chosen size for the benchmarks, written straight to disk.

#include "audit/AuditEvent.h"
#include "audit/AuditLog.h"
#include "posix/FileDescriptor.h"
#include "records/Dates.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {

using korvanta::AuditAction;
using korvanta::AuditEvent;
using korvanta::Timestamp;

// A typical "Source read" event: an absolute path as subject and the scan's fixed phrase.
inline AuditEvent sourceRead(std::int64_t index, Timestamp when) {
    return AuditEvent::make(AuditAction::sourceRead,
                            "/home/developer/projects/service-" + std::to_string(index % 997) +
                                "/config/.env.production",
                            "Environment inventory scan", 4242, when);
}

inline Timestamp base() {
    return korvanta::fromReferenceSeconds(757382400.0);
}

// The log bytes of `count` events one second apart, starting at base().
inline std::string logBytes(std::int64_t count) {
    std::string bytes;
    for (std::int64_t i = 0; i < count; ++i) {
        bytes += korvanta::encodeLine(sourceRead(i, base() + std::chrono::seconds(i)));
    }
    return bytes;
}

inline void writeLog(const std::string& directory, const std::string& bytes) {
    const std::string path = directory + "/audit.jsonl";
    korvanta::posix::FileDescriptor fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd ||
        ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("could not write the benchmark log");
    }
}

} // namespace bench
