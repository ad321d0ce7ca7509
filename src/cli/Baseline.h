#pragma once

#include "inventory/Risk.h"
#include "scanner/ScanReport.h"
#include "services/Failure.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvanta::cli {

// One accepted finding. The rule and the value-free fingerprint identify it; the name and the
// file (relative to the fingerprint's base) are there for people, and to tell whether this
// scan read the file. Nothing here derives from a value.
struct BaselineEntry {
    std::string file;
    std::string name;
    std::string rule;
    std::string fingerprint;

    auto operator<=>(const BaselineEntry&) const = default;
};

// A baseline that cannot be read or is not one. The message names the file and the problem,
// never the file's content.
class BaselineError : public ReadableError {
public:
    using ReadableError::ReadableError;
};

// Whether a risk of the observation goes into baselines and SARIF. A file tracked by Git is
// judged by what Git holds: Git keeps no permission bits but the executable one, so the
// checkout's mode says nothing about the repository and "shared file access" is left out.
bool reportedRisk(const Observation& observation, Risk risk);

// The file an observation stands in, relative to its finding base, as text.
std::string baseRelativeFile(const Observation& observation);

// The files this scan read completely and reported (not those read ahead of a stop), each as
// its path relative to the finding base the scan gave its access (the base its observations
// carry, if it has any), mapped to that base.
std::map<std::string, std::string> scannedFiles(const ScanReport& report);

// A baseline entry whose file this scan read without finding it there any more.
struct FixedFinding {
    BaselineEntry entry;
    // The absolute folder the entry's file is relative to in this scan.
    std::string base;
};

// The findings a team has accepted, kept as a JSON file beside their code.
class Baseline {
public:
    // Every finding of the report: one entry per risk of each observation.
    static Baseline of(const ScanReport& report);
    // Reads a file that write() produced. Throws BaselineError.
    static Baseline read(const std::string& path);
    // Replaces `path` atomically with a file of mode 0600. Throws AuditError on failure.
    void write(const std::string& path) const;

    // Matches by the value-free fingerprint and the rule's family; a risk about the file itself
    // (tracked, shared access) is known when any finding of that assignment is (Baseline.cpp).
    bool contains(const Observation& observation, Risk risk) const;
    // The entries whose file this scan read (see scannedFiles) but which no finding of the
    // report matches any more, and those whose file no longer exists inside one of `roots`
    // (the scan's absolute roots): a deleted file's secrets are gone from it too.
    std::vector<FixedFinding> fixed(const ScanReport& report,
                                    const std::map<std::string, std::string>& scannedFiles,
                                    const std::vector<std::string>& roots = {}) const;
    // Sorted by file, name, rule and fingerprint, without duplicates.
    const std::set<BaselineEntry>& entries() const noexcept { return entries_; }

private:
    void add(BaselineEntry entry);

    std::set<BaselineEntry> entries_;
    std::set<std::pair<Risk, FindingFingerprint>> keys_;
    std::set<FindingFingerprint> fingerprints_;
};

} // namespace korvanta::cli
