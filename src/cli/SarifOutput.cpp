/*
 * Writes a scan as a SARIF log holding one run, streamed through a single JsonWriter whose objects
 * and arrays must be closed in the reverse order of opening. Both entry points sort the rules once
 * and open the log with the same head, which leaves the run object open for them to fill and
 * close. A full log takes its results first, then the base ids, then the invocation. The results
 * come first because writing them is what assigns the base ids listed afterwards. The sorted rule
 * list is shared too: a result refers to its rule by position in it.
 */
#include "cli/SarifOutput.h"

#include "cli/FindingRules.h"
#include "cli/JsonWriter.h"
#include "inventory/ValueShapes.h"

#include <algorithm>
#include <map>
#include <ostream>

#ifndef KORVANTA_VERSION
// The build may define both macros; these defaults let the code compile without them.
#define KORVANTA_VERSION "0.0.0"
#endif
#ifndef KORVANTA_INFORMATION_URI
#define KORVANTA_INFORMATION_URI "man:korvanta(1)"
#endif

namespace korvanta::cli {
namespace {

// Has to name the same SARIF version as the "version" property written by beginRun.
constexpr std::string_view kSchema =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
// The key of the value-free fingerprint in partialFingerprints; the suffix is its version.
constexpr std::string_view kFingerprintKey = "korvantaFinding/v1";

// Works on bytes, so a character of several UTF-8 bytes becomes several escapes: "a b/é" turns
// into "a%20b/%C3%A9". The slash is kept because it separates the path's segments.
std::string percentEncoded(std::string_view bytes) {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed; without the cast a byte above 0x7F could be negative and the shift
        // below would give an index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~' || c == '/';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            // High half first: a space is 0x20, so the digits are '2' and '0'.
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

// The rules in identifier order: a rule's index in this list is its ruleIndex.
std::vector<Risk> rulesInOrder() {
    std::vector<Risk> rules(risks::all.begin(), risks::all.end());
    // Sorting by identifier keeps ruleIndex independent of the order in which risks::all lists the
    // risks.
    std::sort(rules.begin(), rules.end(),
              [](Risk a, Risk b) { return findingRules::id(a) < findingRules::id(b); });
    return rules;
}

// Joins the words of the title, raising the first letter of each: "plain-text key" would become
// "PlainTextKey". Only a to z are raised; other characters are copied unchanged.
std::string ruleName(Risk risk) {
    std::string name;
    bool upper = true;
    for (const char c : risks::title(risk)) {
        if (c == ' ' || c == '-') {
            upper = true;
        } else {
            name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return name;
}

// Writes the rules in the order given, and ruleIndex counts positions in that order, so the
// ResultWriter must be given the same list. On return the run object is again the innermost open
// one.
void writeDriver(JsonWriter& json, const std::vector<Risk>& rules) {
    json.key("tool").beginObject().key("driver").beginObject();
    json.key("name").string("Korvanta");
    json.key("version").string(KORVANTA_VERSION);
    json.key("semanticVersion").string(KORVANTA_VERSION);
    json.key("informationUri").string(KORVANTA_INFORMATION_URI);
    json.key("rules").beginArray();
    for (const Risk risk : rules) {
        json.beginObject();
        json.key("id").string(findingRules::id(risk));
        json.key("name").string(ruleName(risk));
        json.key("shortDescription").beginObject().key("text").string(risks::title(risk));
        json.endObject();
        json.key("fullDescription").beginObject().key("text").string(risks::guidance(risk));
        json.endObject();
        json.key("help").beginObject().key("text").string(risks::guidance(risk)).endObject();
        json.key("defaultConfiguration").beginObject();
        json.key("level").string(findingRules::level(risk)).endObject();
        json.key("properties").beginObject().key("tags").beginArray().string("security");
        json.endArray();
        json.key("security-severity").string(findingRules::securitySeverity(risk));
        // Closes the properties; the next call closes the rule.
        json.endObject();
        json.endObject();
    }
    json.endArray().endObject().endObject();
}

// Where a result stands and what names it.
struct ResultPlace {
    // The views and the reference own nothing, so the strings behind them must outlive the call to
    // write.
    std::string_view name;
    std::string_view file;
    const std::string& base;
    // Zero when no line is known, as for a fixed finding; the region is then left out.
    std::size_t line;
    std::string_view fingerprint;
};

// Streams the results and names each finding base the first time a result uses it.
class ResultWriter {
public:
    // Keeps references to both arguments, which must therefore outlive the writer.
    ResultWriter(JsonWriter& json, const std::vector<Risk>& rules) : json_(json), rules_(rules) {}

    // An empty `baselineState` means no baseline was compared. `observation` is null for a fixed
    // finding, which then gets neither properties nor a severity of its own.
    void write(Risk risk, const ResultPlace& place, std::string_view baselineState,
               const Observation* observation) {
        // Severity::none is only a filler here: without an observation the value is not read.
        const Severity severity =
            observation != nullptr ? severities::of(*observation) : Severity::none;
        json_.beginObject();
        json_.key("ruleId").string(findingRules::id(risk));
        json_.key("ruleIndex").number(ruleIndex(risk));
        // A fixed finding is no open alert: a note at its last known place.
        json_.key("level").string(baselineState == "absent" ? std::string_view("note")
                                  : observation != nullptr  ? findingRules::level(severity)
                                                            : findingRules::level(risk));
        json_.key("message").beginObject();
        json_.key("text").string(std::string(risks::title(risk)) + ": " + std::string(place.name));
        json_.endObject();
        json_.key("locations").beginArray().beginObject();
        json_.key("physicalLocation").beginObject();
        json_.key("artifactLocation").beginObject();
        json_.key("uri").string(relativeUri(place.file));
        // Besides returning the id, baseId registers a new base for writeBases to list later.
        json_.key("uriBaseId").string(baseId(place.base)).endObject();
        // SARIF counts lines from 1, so a startLine of 0 would be invalid.
        if (place.line > 0) {
            json_.key("region").beginObject().key("startLine").number(place.line).endObject();
        }
        json_.endObject().endObject().endArray();
        json_.key("partialFingerprints").beginObject();
        json_.key(kFingerprintKey).string(place.fingerprint).endObject();
        if (!baselineState.empty()) {
            json_.key("baselineState").string(baselineState);
        }
        if (observation != nullptr) {
            writeProperties(severity, *observation);
        }
        json_.endObject();
    }

    // One entry per base, in the order results first used them. The base's path on the
    // scanning machine is left out (it names the user's home folder or a runner's work folder):
    // a consumer resolves the results against its own checkout.
    void writeBases() {
        json_.key("originalUriBaseIds").beginObject();
        for (const auto& [id, base] : order_) {
            json_.key(id).beginObject().key("description").beginObject().key("text");
            json_.string("The repository's top folder, or the scanned folder outside one.");
            json_.endObject().endObject();
        }
        json_.endObject();
    }

private:
    void writeProperties(Severity severity, const Observation& observation) {
        json_.key("properties").beginObject();
        json_.key("severity").string(severities::name(severity));
        json_.key("security-severity").string(findingRules::securitySeverity(severity));
        // The format and template keys are written only when they apply, so a consumer must read a
        // missing key as no known format or no template.
        if (observation.format != ValueShapes::kNone) {
            json_.key("format").string(ValueShapes::formatName(observation.format));
        }
        if (observation.inTemplate) {
            json_.key("templateFile").boolean(true);
        }
        json_.endObject();
    }

    // The position found here is the rule's index in the driver's array. A risk absent from the
    // list would give the list's length, which is no valid index.
    std::size_t ruleIndex(Risk risk) const {
        return static_cast<std::size_t>(std::find(rules_.begin(), rules_.end(), risk) -
                                        rules_.begin());
    }
    const std::string& baseId(const std::string& base) {
        const auto [entry, added] = ids_.try_emplace(base);
        if (added) {
            // try_emplace has already inserted the entry, so the size counts it: the first base
            // becomes BASE1, the second BASE2.
            entry->second = "BASE" + std::to_string(ids_.size());
            order_.emplace_back(entry->second, base);
        }
        // Later insertions do not move a std::map's elements, so the returned reference stays
        // valid.
        return entry->second;
    }

    JsonWriter& json_;
    const std::vector<Risk>& rules_;
    std::map<std::string, std::string> ids_;
    // Kept beside the map because the map iterates by path, not by first use.
    std::vector<std::pair<std::string, std::string>> order_;
};

// Writes one result for each reported risk, so an observation with two of them gives two results
// sharing place and fingerprint. With a null `comparison` the state stays empty and no fixed
// findings follow.
void writeResults(JsonWriter& json, ResultWriter& results, const ScanReport& report,
                  const BaselineComparison* comparison) {
    json.key("results").beginArray();
    for (const auto& observation : report.observations) {
        const std::string file = baseRelativeFile(observation);
        for (const Risk risk : observation.risks) {
            if (!reportedRisk(observation, risk)) {
                continue;
            }
            std::string_view state;
            if (comparison) {
                state = comparison->known.contains(observation, risk) ? "unchanged" : "new";
            }
            const std::string fingerprint = observation.findingFingerprint.hex();
            results.write(
                risk,
                {observation.name, file, observation.findingBase(), observation.line, fingerprint},
                state, &observation);
        }
    }
    if (comparison) {
        for (const auto& [entry, base] : comparison->fixed) {
            // No line and no observation are passed, so the result is a note without region or
            // properties. The rule must be an identifier fromId knows, since its result is
            // dereferenced directly.
            results.write(*findingRules::fromId(entry.rule),
                          {entry.name, entry.file, base, 0, entry.fingerprint}, "absent", nullptr);
        }
    }
    json.endArray();
}

// A notice with the paths under the scan's bases made relative to them, as the results' are:
// an uploaded log names no folder of the scanning machine for the files it read.
std::string relativeNotice(std::string notice, const std::vector<std::string>& bases) {
    for (const auto& base : bases) {
        // The closing slash stops "/w/app" from matching inside "/w/apple/x".
        const std::string prefix = base.ends_with('/') ? base : base + "/";
        for (std::size_t at = notice.find(prefix); at != std::string::npos;
             at = notice.find(prefix, at)) {
            // The search resumes at the same position, where the rest of the text has moved up;
            // each erasure shortens the notice, so the loop ends.
            notice.erase(at, prefix.size());
        }
    }
    return notice;
}

// The finding bases of the files the scan met, longest first so that a nested base goes first.
std::vector<std::string> basesOf(const ScanReport& report) {
    std::vector<std::string> bases;
    // Accesses count as well, so that a base without any finding is still removed from the
    // notices.
    for (const auto& access : report.accesses) {
        if (!access.findingBase.empty()) {
            bases.push_back(access.findingBase);
        }
    }
    for (const auto& observation : report.observations) {
        bases.push_back(observation.findingBase());
    }
    // With "/w/app" before "/w", the path "/w/app/x" shortens to "x"; the other way round it would
    // stop at "app/x". Comparing equal lengths by text puts duplicates side by side, which
    // std::unique needs.
    std::sort(bases.begin(), bases.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
    return bases;
}

void writeInvocation(JsonWriter& json, const ScanReport& report) {
    const std::vector<std::string> bases = basesOf(report);
    json.key("invocations").beginArray().beginObject();
    // A single unread file or failed root makes this false, even though the results found are
    // still written.
    json.key("executionSuccessful")
        .boolean(!report.cancelled && report.rootsFailed == 0 && report.filesNotRead == 0);
    json.key("endTimeUtc").string(iso8601(report.completedAt));
    json.key("toolExecutionNotifications").beginArray();
    for (const auto& notice : report.notices) {
        json.beginObject().key("level").string("warning");
        json.key("message").beginObject().key("text").string(relativeNotice(notice, bases));
        json.endObject().endObject();
    }
    json.endArray().endObject().endArray();
}

// The log's head up to its one run's tool: what every log starts with.
void beginRun(JsonWriter& json, const std::vector<Risk>& rules) {
    json.beginObject();
    json.key("$schema").string(kSchema);
    json.key("version").string("2.1.0");
    json.key("runs").beginArray().beginObject();
    writeDriver(json, rules);
}

} // namespace

// Only encodes: the caller must pass a path already relative to its base, as a leading slash would
// be kept.
std::string relativeUri(std::string_view path) {
    return percentEncoded(path);
}

// Writes a log for a scan that did not run: the results are empty and the reason is the one error
// notification of a failed invocation.
void writeUnrunSarif(std::ostream& out, std::string_view reason) {
    // Shortens only the local view; a reason made of nothing but line breaks ends up empty.
    while (reason.ends_with('\n')) {
        reason.remove_suffix(1);
    }
    const std::vector<Risk> rules = rulesInOrder();
    JsonWriter json(out);
    beginRun(json, rules);
    json.key("results").beginArray().endArray();
    json.key("invocations").beginArray().beginObject();
    json.key("executionSuccessful").boolean(false);
    json.key("toolExecutionNotifications").beginArray().beginObject();
    json.key("level").string("error");
    json.key("message").beginObject().key("text").string(reason).endObject();
    json.endObject().endArray().endObject().endArray();
    // Closes the run, the runs array and the log, which beginRun left open.
    json.endObject().endArray().endObject();
    json.finish();
}

void writeSarif(std::ostream& out, const ScanReport& report, const BaselineComparison* comparison) {
    const std::vector<Risk> rules = rulesInOrder();
    JsonWriter json(out);
    beginRun(json, rules);
    ResultWriter results(json, rules);
    writeResults(json, results, report, comparison);
    // Must follow writeResults; before it no base has an id and the object would be empty.
    results.writeBases();
    writeInvocation(json, report);
    json.endObject().endArray().endObject();
    json.finish();
}

} // namespace korvanta::cli
