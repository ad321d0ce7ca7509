#include "cli/Baseline.h"

#include "audit/PrivateExport.h"
#include "cli/FindingRules.h"
#include "posix/FileDescriptor.h"
#include "records/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvanta::cli {
namespace {

constexpr int kFormatVersion = 1;
// Far above any real baseline (a finding takes about 150 bytes), and a bound on what a planted
// file can make us hold.
constexpr off_t kMaxBytes = off_t{64} * 1024 * 1024;

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
    throw BaselineError("baseline " + utf8::toTerminalText(path) + " " + problem);
}

std::string relativeTo(const std::string& path, const std::string& base) {
    if (base.empty() || base == "/") {
        return path.starts_with('/') ? path.substr(1) : path;
    }
    if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/') {
        return path.substr(base.size() + 1);
    }
    return path;
}

bool isFingerprint(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string slurp(const std::string& path) {
    // Non-blocking, so that a FIFO in its place cannot stall the scan before it starts.
    const posix::FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        fail(path, std::string("cannot be read: ") + std::strerror(errno) + ".");
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fail(path, "is not a regular file.");
    }
    if (status.st_size > kMaxBytes) {
        fail(path, "is larger than 64 MiB.");
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail(path, std::string("cannot be read: ") + std::strerror(errno) + ".");
        }
        if (count == 0) {
            return bytes;
        }
        if (bytes.size() + static_cast<std::size_t>(count) > static_cast<std::size_t>(kMaxBytes)) {
            fail(path, "is larger than 64 MiB.");
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

BaselineEntry entryAt(const nlohmann::json& finding, std::size_t index, const std::string& path) {
    const auto text = [&](const char* key) -> std::string {
        const auto field = finding.find(key);
        if (field == finding.end() || !field->is_string()) {
            fail(path, "is malformed: finding " + std::to_string(index + 1) + " has no \"" + key +
                           "\" text.");
        }
        return field->get<std::string>();
    };
    if (!finding.is_object()) {
        fail(path, "is malformed: finding " + std::to_string(index + 1) + " is not an object.");
    }
    BaselineEntry entry{text("file"), text("name"), text("rule"), text("fingerprint")};
    if (!findingRules::fromId(entry.rule)) {
        fail(path, "is malformed: finding " + std::to_string(index + 1) + " has an unknown rule.");
    }
    if (!isFingerprint(entry.fingerprint)) {
        fail(path, "is malformed: finding " + std::to_string(index + 1) +
                       " has a fingerprint that is not 64 lower-case hex digits.");
    }
    return entry;
}

// Limits a planted file cannot pass: nesting (a real baseline nests three deep) and values (a
// finding holds five), each checked as the parser meets it, so a file of brackets stops at
// once instead of building a tree of millions of levels.
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxFindings = 1000000;
constexpr std::size_t kMaxValues = 8 * kMaxFindings;

// What stopped a parse early; the parser's own failure is reported as invalid JSON.
struct ParseLimit {
    std::string problem;
};

// Watches the parser's events: depth, value count and duplicate keys in any object.
class BoundedParse {
public:
    bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth > kMaxDepth) {
            throw ParseLimit{"is malformed: it nests deeper than " + std::to_string(kMaxDepth) +
                             " levels."};
        }
        if (event != Event::key && event != Event::object_end && event != Event::array_end &&
            ++values_ > kMaxValues) {
            throw ParseLimit{"is malformed: it holds more than " + std::to_string(kMaxFindings) +
                             " findings."};
        }
        if (event == Event::object_start) {
            keys_.emplace_back();
        } else if (event == Event::object_end && !keys_.empty()) {
            keys_.pop_back();
        } else if (event == Event::key && !keys_.empty() &&
                   !keys_.back().insert(parsed.get<std::string>()).second) {
            throw ParseLimit{"is malformed: an object names the same key twice."};
        }
        return true;
    }

private:
    std::size_t values_ = 0;
    std::vector<std::set<std::string>> keys_;
};

nlohmann::json parseBounded(const std::string& bytes, const std::string& path) {
    try {
        return nlohmann::json::parse(bytes, BoundedParse(), false);
    } catch (const ParseLimit& limit) {
        fail(path, limit.problem);
    }
}

// Entries hold a known rule and a fingerprint of 64 hex digits, or none for an observation that
// had none.
std::pair<Risk, FindingFingerprint> keyOf(const BaselineEntry& entry) {
    return {*findingRules::fromId(entry.rule),
            FindingFingerprint::fromHex(entry.fingerprint).value_or(FindingFingerprint{})};
}

} // namespace

std::map<std::string, std::string> scannedFiles(const ScanReport& report) {
    std::map<std::string, std::string> files;
    for (const auto& access : report.accesses) {
        if (access.succeeded && !access.beyondStop) {
            files.emplace(utf8::toDisplayText(relativeTo(access.path, access.findingBase)),
                          access.findingBase);
        }
    }
    return files;
}

std::string baseRelativeFile(const Observation& observation) {
    return utf8::toDisplayText(relativeTo(observation.source(), observation.findingBase()));
}

Baseline Baseline::of(const ScanReport& report) {
    Baseline baseline;
    for (const auto& observation : report.observations) {
        for (const Risk risk : observation.risks) {
            baseline.add({baseRelativeFile(observation), utf8::toDisplayText(observation.name),
                          std::string(findingRules::id(risk)),
                          observation.findingFingerprint.hex()});
        }
    }
    return baseline;
}

Baseline Baseline::read(const std::string& path) {
    const std::string bytes = slurp(path);
    const nlohmann::json document = parseBounded(bytes, path);
    if (document.is_discarded()) {
        fail(path, "is not valid JSON.");
    }
    const auto version = document.is_object() ? document.find("korvantaBaseline") : document.end();
    if (version == document.end() || !version->is_number_integer() || *version != kFormatVersion) {
        fail(path, "is not a Korvanta baseline (version " + std::to_string(kFormatVersion) +
                       " expected).");
    }
    const auto findings = document.find("findings");
    if (findings == document.end() || !findings->is_array()) {
        fail(path, "is malformed: it has no \"findings\" list.");
    }
    if (findings->size() > kMaxFindings) {
        fail(path,
             "is malformed: it holds more than " + std::to_string(kMaxFindings) + " findings.");
    }
    Baseline baseline;
    for (std::size_t i = 0; i < findings->size(); ++i) {
        baseline.add(entryAt((*findings)[i], i, path));
    }
    return baseline;
}

void Baseline::write(const std::string& path) const {
    nlohmann::ordered_json findings = nlohmann::ordered_json::array();
    for (const auto& entry : entries_) {
        findings.push_back({{"rule", entry.rule},
                            {"fingerprint", entry.fingerprint},
                            {"name", entry.name},
                            {"file", entry.file}});
    }
    const nlohmann::ordered_json document = {{"korvantaBaseline", kFormatVersion},
                                             {"findings", std::move(findings)}};
    PrivateExport::write(document.dump(2) + "\n", path);
}

bool Baseline::contains(const Observation& observation, Risk risk) const {
    return keys_.contains(std::pair(risk, observation.findingFingerprint));
}

std::vector<FixedFinding>
Baseline::fixed(const ScanReport& report,
                const std::map<std::string, std::string>& scannedFiles) const {
    std::set<std::pair<Risk, FindingFingerprint>> present;
    for (const auto& observation : report.observations) {
        for (const Risk risk : observation.risks) {
            present.emplace(risk, observation.findingFingerprint);
        }
    }
    std::vector<FixedFinding> gone;
    for (const auto& entry : entries_) {
        const auto file = scannedFiles.find(entry.file);
        if (file != scannedFiles.end() && !present.contains(keyOf(entry))) {
            gone.push_back({entry, file->second});
        }
    }
    return gone;
}

void Baseline::add(BaselineEntry entry) {
    keys_.insert(keyOf(entry));
    entries_.insert(std::move(entry));
}

} // namespace korvanta::cli
