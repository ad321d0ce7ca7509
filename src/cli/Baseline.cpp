#include "cli/Baseline.h"

#include "audit/PrivateExport.h"
#include "cli/FindingRules.h"
#include "posix/FileDescriptor.h"
#include "records/Hex.h"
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

// A file name that is not UTF-8 is kept byte for byte beside its readable form.
std::string fileOf(const nlohmann::json& finding, std::string readable) {
    const auto bytes = finding.find("fileBytes");
    if (bytes != finding.end() && bytes->is_string()) {
        if (auto decoded = hex::decode(bytes->get<std::string>())) {
            return std::move(*decoded);
        }
    }
    return readable;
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
    BaselineEntry entry{fileOf(finding, text("file")), text("name"), text("rule"),
                        text("fingerprint")};
    if (!findingRules::fromId(entry.rule)) {
        fail(path, "is malformed: finding " + std::to_string(index + 1) + " has an unknown rule.");
    }
    if (!isFingerprint(entry.fingerprint)) {
        fail(path, "is malformed: finding " + std::to_string(index + 1) +
                       " has a fingerprint that is not 64 lower-case hex digits.");
    }
    return entry;
}

// Rules are matched by family: "tracked by Git" and "shared file access" both say who else can
// read the file, and which of them a finding carries depends on the machine (the checkout's
// umask, whether the file was staged yet), not on the repository.
Risk familyOf(Risk risk) {
    return risk == Risk::permissions ? Risk::tracked : risk;
}

bool aboutTheFile(Risk risk) {
    return familyOf(risk) == Risk::tracked;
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
    return {familyOf(*findingRules::fromId(entry.rule)),
            FindingFingerprint::fromHex(entry.fingerprint).value_or(FindingFingerprint{})};
}

bool isWithin(const std::string& path, const std::string& folder) {
    return path == folder || folder == "/" ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// The folders an entry's file may be relative to in this scan: the bases of the files it read,
// and for each root the repository that holds it, or else the root itself (its folder, for a
// file), as the scanner chooses a finding's base.
std::vector<std::string> candidateBases(const ScanReport& report,
                                        const std::vector<std::string>& roots) {
    std::set<std::string> bases;
    for (const auto& access : report.accesses) {
        bases.insert(access.findingBase);
    }
    for (const auto& root : roots) {
        struct stat status {};
        std::string folder = root;
        if (::stat(root.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
            folder = root.substr(0, std::max<std::size_t>(1, root.rfind('/')));
        }
        std::string base = folder;
        for (std::string up = folder; !up.empty();) {
            if (::lstat((up == "/" ? std::string("/.git") : up + "/.git").c_str(), &status) == 0) {
                base = up;
                break;
            }
            const auto slash = up.rfind('/');
            up = up == "/" ? std::string() : up.substr(0, std::max<std::size_t>(1, slash));
        }
        bases.insert(base);
    }
    return {bases.begin(), bases.end()};
}

// The base under which `file` stood inside a root and is gone now; nothing when it still
// exists somewhere or never stood inside a root.
std::optional<std::string> baseOfRemovedFile(const std::string& file,
                                             const std::vector<std::string>& bases,
                                             const std::vector<std::string>& roots) {
    std::optional<std::string> removed;
    for (const auto& base : bases) {
        const std::string path = base == "/" ? "/" + file : base + "/" + file;
        if (std::none_of(roots.begin(), roots.end(),
                         [&path](const std::string& root) { return isWithin(path, root); })) {
            continue;
        }
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            return std::nullopt;
        }
        removed = removed.value_or(base);
    }
    return removed;
}

} // namespace

std::map<std::string, std::string> scannedFiles(const ScanReport& report) {
    std::map<std::string, std::string> files;
    for (const auto& access : report.accesses) {
        if (access.succeeded && !access.beyondStop) {
            files.emplace(relativeTo(access.path, access.findingBase), access.findingBase);
        }
    }
    return files;
}

bool reportedRisk(const Observation& observation, Risk risk) {
    return risk != Risk::permissions ||
           std::find(observation.risks.begin(), observation.risks.end(), Risk::tracked) ==
               observation.risks.end();
}

std::string baseRelativeFile(const Observation& observation) {
    return relativeTo(observation.source(), observation.findingBase());
}

Baseline Baseline::of(const ScanReport& report) {
    Baseline baseline;
    for (const auto& observation : report.observations) {
        for (const Risk risk : observation.risks) {
            if (!reportedRisk(observation, risk)) {
                continue;
            }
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
                            {"file", utf8::toDisplayText(entry.file)}});
        if (!utf8::isValid(entry.file)) {
            findings.back()["fileBytes"] = hex::encode(entry.file);
        }
    }
    const nlohmann::ordered_json document = {{"korvantaBaseline", kFormatVersion},
                                             {"findings", std::move(findings)}};
    PrivateExport::write(document.dump(2) + "\n", path);
}

bool Baseline::contains(const Observation& observation, Risk risk) const {
    // A baseline lives in the repository beside the files it names: once it accepts an
    // assignment, who else can read that file (staged, or checked out 0644) is no new finding.
    if (aboutTheFile(risk) && !observation.findingFingerprint.empty()) {
        return fingerprints_.contains(observation.findingFingerprint);
    }
    return keys_.contains(std::pair(familyOf(risk), observation.findingFingerprint));
}

std::vector<FixedFinding> Baseline::fixed(const ScanReport& report,
                                          const std::map<std::string, std::string>& scannedFiles,
                                          const std::vector<std::string>& roots) const {
    std::set<std::pair<Risk, FindingFingerprint>> present;
    for (const auto& observation : report.observations) {
        for (const Risk risk : observation.risks) {
            present.emplace(familyOf(risk), observation.findingFingerprint);
        }
    }
    const std::vector<std::string> bases = candidateBases(report, roots);
    std::vector<FixedFinding> gone;
    for (const auto& entry : entries_) {
        if (present.contains(keyOf(entry))) {
            continue;
        }
        const auto file = scannedFiles.find(entry.file);
        if (file != scannedFiles.end()) {
            gone.push_back({entry, file->second});
        } else if (const auto base = baseOfRemovedFile(entry.file, bases, roots)) {
            gone.push_back({entry, *base});
        }
    }
    return gone;
}

void Baseline::add(BaselineEntry entry) {
    const auto key = keyOf(entry);
    keys_.insert(key);
    fingerprints_.insert(key.second);
    entries_.insert(std::move(entry));
}

} // namespace korvanta::cli
