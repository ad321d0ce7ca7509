#include "cli/ScanOutput.h"

#include "records/Utf8.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

namespace korvanta::cli {
namespace {

constexpr std::size_t kMaxNameWidth = 40;
constexpr std::size_t kMaxLocationWidth = 60;

std::unordered_map<Uuid, std::size_t> groupSizes(const ScanReport& report) {
    std::unordered_map<Uuid, std::size_t> sizes;
    for (const auto& observation : report.observations) {
        if (observation.valueGroup) {
            ++sizes[*observation.valueGroup];
        }
    }
    return sizes;
}

std::string valueColumn(const Observation& observation,
                        const std::unordered_map<Uuid, std::size_t>& sizes) {
    if (observation.valueGroup) {
        const std::size_t count = sizes.at(*observation.valueGroup);
        if (count >= 2) {
            return "Shared in " + std::to_string(count) + " places";
        }
    }
    return "Hidden";
}

std::string riskColumn(const Observation& observation, const KnownFinding& known) {
    if (observation.risks.empty()) {
        return "\u2014";
    }
    std::string text;
    for (const Risk risk : observation.risks) {
        if (!text.empty()) {
            text += ", ";
        }
        text += risks::title(risk);
        if (known && known(observation, risk)) {
            text += " (known)";
        }
    }
    return text;
}

// Display width of UTF-8 text, counting code points: close enough for padding columns.
std::size_t width(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void pad(std::ostream& out, std::string_view text, std::size_t columns) {
    out << text;
    for (std::size_t w = width(text); w < columns; ++w) {
        out << ' ';
    }
    out << "  ";
}

void writeSummary(std::ostream& out, const ScanReport& report) {
    out << report.observations.size() << " assignments \u00b7 " << report.filesScanned
        << " files    ";
    if (report.cancelled) {
        out << "Stopped \u00b7 partial results\n";
    } else {
        out << report.excludedFiles << " files / " << report.excludedDirectories
            << " folders excluded \u00b7 " << report.symbolicLinksSkipped << " symlinks skipped\n";
    }
}

} // namespace

std::string location(const Observation& observation, const std::vector<std::string>& roots) {
    const std::string& source = observation.source();
    std::string relative = source;
    for (const auto& root : roots) {
        if (source == root) {
            relative = source.substr(source.rfind('/') + 1);
            break;
        }
        const bool inside = source.size() > root.size() && source.starts_with(root) &&
                            (root.back() == '/' || source[root.size()] == '/');
        if (inside) {
            relative = source.substr(root.size() + (root.back() == '/' ? 0 : 1));
            break;
        }
    }
    return utf8::toTerminalText(relative) + ":" + std::to_string(observation.line);
}

void writeText(std::ostream& out, const ScanReport& report, const std::vector<std::string>& roots,
               const KnownFinding& known) {
    const auto sizes = groupSizes(report);
    std::vector<std::string> names;
    std::vector<std::string> locations;
    names.reserve(report.observations.size());
    locations.reserve(report.observations.size());
    std::size_t nameWidth = 0;
    std::size_t locationWidth = 0;
    // Columns are measured on the text as printed, escapes included.
    for (const auto& observation : report.observations) {
        names.push_back(utf8::toTerminalText(observation.name));
        locations.push_back(location(observation, roots));
        nameWidth = std::max(nameWidth, std::min(kMaxNameWidth, width(names.back())));
        locationWidth =
            std::max(locationWidth, std::min(kMaxLocationWidth, width(locations.back())));
    }
    for (std::size_t i = 0; i < report.observations.size(); ++i) {
        const auto& observation = report.observations[i];
        pad(out, names[i], nameWidth);
        pad(out, locations[i], locationWidth);
        pad(out, valueColumn(observation, sizes), std::string_view("Shared in 10 places").size());
        out << riskColumn(observation, known) << "\n";
    }
    if (!report.notices.empty()) {
        out << (report.observations.empty() ? "" : "\n") << report.notices.size()
            << " scan notices\n";
        for (const auto& notice : report.notices) {
            out << "  " << utf8::toTerminalText(notice) << "\n";
        }
    }
    if (!report.observations.empty() || !report.notices.empty()) {
        out << "\n";
    }
    writeSummary(out, report);
}

nlohmann::ordered_json toJson(const ScanReport& report) {
    nlohmann::ordered_json observations = nlohmann::ordered_json::array();
    for (const auto& observation : report.observations) {
        nlohmann::ordered_json risks = nlohmann::ordered_json::array();
        for (const Risk risk : observation.risks) {
            risks.push_back(std::string(risks::title(risk)));
        }
        observations.push_back({
            {"id", utf8::toDisplayText(observation.id())},
            {"name", utf8::toDisplayText(observation.name)},
            {"source", utf8::toDisplayText(observation.source())},
            {"line", observation.line},
            {"risks", std::move(risks)},
            {"fingerprint", observation.findingFingerprint},
            {"valueGroup", observation.valueGroup
                               ? nlohmann::ordered_json(observation.valueGroup->toString())
                               : nlohmann::ordered_json(nullptr)},
        });
    }
    nlohmann::ordered_json accesses = nlohmann::ordered_json::array();
    for (const auto& access : report.accesses) {
        accesses.push_back({{"path", utf8::toDisplayText(access.path)},
                            {"succeeded", access.succeeded},
                            {"timestamp", iso8601(access.timestamp)}});
    }
    nlohmann::ordered_json notices = nlohmann::ordered_json::array();
    for (const auto& notice : report.notices) {
        notices.push_back(utf8::toDisplayText(notice));
    }
    return {
        {"observations", std::move(observations)},
        {"filesScanned", report.filesScanned},
        {"entriesExamined", report.entriesExamined},
        {"excludedFiles", report.excludedFiles},
        {"excludedDirectories", report.excludedDirectories},
        {"symbolicLinksSkipped", report.symbolicLinksSkipped},
        {"cancelled", report.cancelled},
        {"notices", std::move(notices)},
        {"completedAt", iso8601(report.completedAt)},
        {"accesses", std::move(accesses)},
    };
}

} // namespace korvanta::cli
