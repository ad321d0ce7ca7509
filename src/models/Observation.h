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

    // source + ":" + line + ":" + name, e.g. "/work/app/.env:3:API_TOKEN".
    std::string id() const;
    bool hasRisk(Risk risk) const noexcept;
    // Appends the risk unless the observation already carries it.
    void addRisk(Risk risk);

    bool operator==(const Observation&) const = default;
};

} // namespace korvanta
