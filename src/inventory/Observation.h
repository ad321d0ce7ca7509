#pragma once

#include "inventory/Risk.h"
#include "records/Uuid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanta {

// What every observation of one file shares; a report holds it once per file.
struct ObservedFile {
    // The file as the scanner reached it (not resolved); Linux path bytes.
    std::string path = {};
    // SHA-256 of the whole file as read; empty until the file has been read completely.
    std::string fingerprint = {};
    // The folder an observation's `findingFingerprint` is relative to: the root of the Git
    // repository that holds the file, or else the first scan root that contains it (its
    // folder, for a root that is a file). Absolute, no trailing slash.
    std::string findingBase = {};

    bool operator==(const ObservedFile&) const = default;
};

// An observation's risks in the order they were found, each at most once, held inline.
class RiskList {
public:
    RiskList() = default;
    RiskList(std::initializer_list<Risk> risks);
    RiskList(const std::vector<Risk>& risks); // NOLINT: converts like the list it replaces

    const Risk* begin() const noexcept { return items_.data(); }
    const Risk* end() const noexcept { return items_.data() + size_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    bool contains(Risk risk) const noexcept;
    // Appends the risk unless the list holds it already.
    void push_back(Risk risk);

    bool operator==(const RiskList& other) const noexcept;
    bool operator==(const std::vector<Risk>& other) const noexcept;

private:
    std::array<Risk, risks::all.size()> items_{};
    std::uint8_t size_ = 0;
};

// One literal assignment found by a scan. It never holds the assignment's value.
struct Observation {
    Observation() = default;
    Observation(std::string name, std::string source, std::size_t line, RiskList risks = {},
                std::string fingerprint = {}, std::optional<Uuid> valueGroup = std::nullopt);
    Observation(std::string name, std::shared_ptr<const ObservedFile> file, std::size_t line);

    std::string name;
    std::shared_ptr<const ObservedFile> file;
    std::size_t line = 0;
    RiskList risks;
    std::optional<Uuid> valueGroup;
    // A value-free identifier that stays the same when lines move, on another machine or when
    // the repository is scanned from elsewhere: lower-case hex SHA-256 of the file's path
    // relative to `findingBase()`, NUL, the name, NUL, and the decimal count of assignments of
    // that name in the file up to this one. What reports print as the observation's
    // fingerprint; `fingerprint()` is only for verifying an import.
    std::string findingFingerprint = {};

    // The parts of `file`; empty without one.
    const std::string& source() const noexcept;
    const std::string& fingerprint() const noexcept;
    const std::string& findingBase() const noexcept;

    // source + ":" + line + ":" + name, e.g. "/work/app/.env:3:API_TOKEN".
    std::string id() const;
    bool hasRisk(Risk risk) const noexcept { return risks.contains(risk); }
    // Appends the risk unless the observation already carries it.
    void addRisk(Risk risk) { risks.push_back(risk); }

    // Compares what the files say, not where they are held.
    bool operator==(const Observation& other) const;
};

} // namespace korvanta
