#pragma once

#include "models/Risk.h"
#include "records/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvanta {

// One literal assignment found by a scan. It never holds the assignment's value.
struct Observation {
    std::string name;
    // The file as the scanner reached it (not resolved); Linux path bytes.
    std::string source;
    std::size_t line = 0;
    std::vector<Risk> risks;
    // SHA-256 of the whole file as read; empty until the file has been read completely.
    std::string fingerprint;
    std::optional<Uuid> valueGroup;
    // A value-free identifier that stays the same when lines move, on another machine or when
    // the repository is scanned from elsewhere: lower-case hex SHA-256 of the file's path
    // relative to `findingBase`, NUL, the name, NUL, and the decimal count of assignments of
    // that name in the file up to this one. What reports print as the observation's
    // fingerprint; `fingerprint` above is only for verifying an import.
    std::string findingFingerprint = {};
    // The folder `findingFingerprint` is relative to: the root of the Git repository that holds
    // the file, or else the first scan root that contains it (its folder, for a root that is a
    // file). Absolute, no trailing slash.
    std::string findingBase = {};

    // source + ":" + line + ":" + name, e.g. "/work/app/.env:3:API_TOKEN".
    std::string id() const;
    bool hasRisk(Risk risk) const noexcept;
    // Appends the risk unless the observation already carries it.
    void addRisk(Risk risk);

    bool operator==(const Observation&) const = default;
};

} // namespace korvanta
