#pragma once

#include "inventory/Observation.h"

#include <memory>
#include <string>
#include <utility>

namespace korvanta::testing {

// An observation as the scanner leaves it, with its value-free fingerprint and the folder that
// fingerprint is relative to.
inline Observation finding(std::string name, std::string source, std::size_t line, RiskList risks,
                           std::string fingerprint, std::string base) {
    auto file =
        std::make_shared<const ObservedFile>(ObservedFile{std::move(source), "", std::move(base)});
    Observation found(std::move(name), std::move(file), line);
    found.risks = risks;
    found.findingFingerprint =
        FindingFingerprint::fromHex(fingerprint).value_or(FindingFingerprint{});
    return found;
}

} // namespace korvanta::testing
