/*
 * Prints a scan report as a table for people or as one JSON object for programs. The table needs
 * the whole report before its first row: one pass measures the columns, another counts how often a
 * value group occurs, and the rows then follow by severity. The JSON keeps the report's own order
 * and needs no such preparation. Neither shows a value: the table says at most how many places
 * share it, the JSON gives a group identifier and a fingerprint. Widths are computed on the same
 * converted text that is printed, which keeps the columns aligned.
 */
#include "cli/ScanOutput.h"

#include "cli/JsonWriter.h"
#include "inventory/Severity.h"
#include "inventory/ValueShapes.h"
#include "records/Hex.h"
#include "records/Utf8.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace korvanta::cli {
namespace {

// These caps limit the padding, not the text: a longer name or location is printed in full and
// pushes the rest of its own row to the right.
constexpr std::size_t kMaxNameWidth = 40;
constexpr std::size_t kMaxLocationWidth = 60;
// Its 19 characters set the column's width. A count of 100 needs 20, so that row alone shifts by
// one.
constexpr std::string_view kWidestValue = "Shared in 10 places";
// The severity column is as wide as its header, which is wider than "medium".
constexpr std::string_view kWidestSeverity = "Severity";
constexpr std::string_view kNameHeader = "Name";
constexpr std::string_view kLocationHeader = "Location";

// Value groups that hold two or more observations, with their sizes, sorted by identifier.
using GroupSizes = std::vector<std::pair<Uuid, std::size_t>>;

// Sorting puts equal identifiers side by side, so each group is one run that can be counted by its
// ends. For the groups B, A, A the sorted list is A, A, B: A is kept with 2 and B is dropped.
// Observations without a group are left out. The result stays sorted, which the binary search in
// writeValueColumn depends on.
GroupSizes sharedGroups(const ScanReport& report) {
    std::vector<Uuid> groups;
    groups.reserve(report.observations.size());
    for (const auto& observation : report.observations) {
        if (observation.valueGroup) {
            groups.push_back(*observation.valueGroup);
        }
    }
    std::sort(groups.begin(), groups.end());
    GroupSizes sizes;
    for (auto first = groups.begin(); first != groups.end();) {
        // The end of the run that starts at `first`. It lies at least one past `first`, so the
        // loop always advances.
        const auto last = std::upper_bound(first, groups.end(), *first);
        const auto count = static_cast<std::size_t>(last - first);
        if (count >= 2) {
            sizes.emplace_back(*first, count);
        }
        first = last;
    }
    return sizes;
}

void writeRiskColumn(std::ostream& out, const Observation& observation, const KnownFinding& known) {
    // Leaves before the format and the template note, so a row without risks shows the dash alone.
    if (observation.risks.empty()) {
        out << "\u2014";
        return;
    }
    const char* separator = "";
    for (const Risk risk : observation.risks) {
        out << separator << risks::title(risk);
        // `known` may be an empty function, when there is nothing to compare with, and must be
        // tested before it is called. The mark belongs to a single risk, so one row can mix known
        // and new ones.
        if (known && known(observation, risk)) {
            out << " (known)";
        }
        separator = ", ";
    }
    // What the value looks like, never anything of the value itself.
    if (observation.format != ValueShapes::kNone) {
        out << " \u00b7 " << ValueShapes::formatName(observation.format);
    }
    if (observation.inTemplate) {
        out << " \u00b7 a real key in a template file";
    }
}

std::size_t digits(std::size_t number) {
    // Starts at 1 so that 0 counts as one digit. 120 is divided to 12 and then to 1, which gives
    // 3.
    std::size_t count = 1;
    for (; number >= 10; number /= 10) {
        ++count;
    }
    return count;
}

// Printable ASCII is its own terminal text; everything else goes through utf8::toTerminalText.
bool printableAscii(std::string_view text) {
    // Bytes of 0x80 and above fail whether char is signed or not: as negative numbers they are
    // below 0x20, as positive ones above 0x7E.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The columns the bytes take as terminal text (wide characters two, combining marks none),
// without keeping that text.
std::size_t terminalWidth(std::string_view bytes) {
    // For printable ASCII one byte is one column, so the common case needs no converted copy.
    return printableAscii(bytes) ? bytes.size() : utf8::displayWidth(utf8::toTerminalText(bytes));
}

// Takes the same two paths as terminalWidth. If one changes without the other, the measured and
// the printed widths drift apart.
void writeTerminalText(std::ostream& out, std::string_view bytes) {
    if (printableAscii(bytes)) {
        out << bytes;
    } else {
        out << utf8::toTerminalText(bytes);
    }
}

// Fills a cell of `shown` columns up to `columns`, then the two spaces between cells.
void pad(std::ostream& out, std::size_t shown, std::size_t columns) {
    static constexpr std::string_view kSpaces = "                                ";
    // Taking the larger of the two first keeps the unsigned subtraction from wrapping when a cell
    // is too wide. A cell of 4 in a column of 40 gets 38 spaces, one of 45 gets just the 2
    // separating ones. The loop writes them in pieces no longer than kSpaces.
    for (std::size_t missing = std::max(shown, columns) - shown + 2; missing > 0;) {
        const std::size_t part = std::min(missing, kSpaces.size());
        out << kSpaces.substr(0, part);
        missing -= part;
    }
}

void writeValueColumn(std::ostream& out, const Observation& observation, const GroupSizes& sizes) {
    std::size_t count = 0;
    if (observation.valueGroup) {
        // Finds the place where the identifier would stand, so the equality test below is needed.
        // A group with a single observation is not in `sizes`, and its count stays 0.
        const auto found = std::lower_bound(sizes.begin(), sizes.end(), *observation.valueGroup,
                                            [](const std::pair<Uuid, std::size_t>& entry,
                                               const Uuid& id) { return entry.first < id; });
        if (found != sizes.end() && found->first == *observation.valueGroup) {
            count = found->second;
        }
    }
    const std::string text = count >= 2 ? "Shared in " + std::to_string(count) + " places"
                                        : std::string("Value: hidden");
    out << text;
    // The text is plain ASCII, so its size is its width.
    pad(out, text.size(), kWidestValue.size());
}

// The file relative to the first root that contains it; a root that is the file gives its name.
std::string_view relativePath(std::string_view source, const std::vector<std::string>& roots) {
    // The result is a view into `source` and must not outlive it. The order of the roots matters:
    // with "/a" before "/a/b", the file "/a/b/.env" reads "b/.env". No root may be empty, because
    // its last character is read; parseScanArguments refuses empty paths.
    for (const auto& root : roots) {
        if (source == root) {
            return source.substr(source.rfind('/') + 1);
        }
        // The separator test keeps "/a/bc/.env" out of the root "/a/b", although the text starts
        // the same. A root that ends in a slash, such as "/", already includes its separator, so
        // "/etc/x" becomes "etc/x" with nothing more to skip.
        const bool inside = source.size() > root.size() && source.starts_with(root) &&
                            (root.back() == '/' || source[root.size()] == '/');
        if (inside) {
            return source.substr(root.size() + (root.back() == '/' ? 0 : 1));
        }
    }
    return source;
}

struct ColumnWidths {
    std::size_t name = 0;
    std::size_t location = 0;
};

// What every row needs besides its observation.
struct ScanRow {
    ColumnWidths widths;
    GroupSizes sizes;
    const std::vector<std::string>& roots;
    const KnownFinding& known;
};

// Columns are measured on the text as printed, escapes included, in one pass that keeps none
// of it.
ColumnWidths measure(const ScanReport& report, const std::vector<std::string>& roots) {
    // Starting from the headers keeps a column at least as wide as its title.
    ColumnWidths widths{kNameHeader.size(), kLocationHeader.size()};
    for (const auto& observation : report.observations) {
        widths.name =
            std::max(widths.name, std::min(kMaxNameWidth, terminalWidth(observation.name)));
        const std::size_t location =
            terminalWidth(relativePath(observation.source(), roots)) + 1 + digits(observation.line);
        widths.location = std::max(widths.location, std::min(kMaxLocationWidth, location));
    }
    return widths;
}

// Uses the same widths and the same padding as writeRow, in the same order of columns. The last
// column is not padded in either.
void writeHeader(std::ostream& out, const ColumnWidths& widths) {
    static constexpr std::string_view kValueHeader = "Value";
    static constexpr std::string_view kSeverityHeader = "Severity";
    out << kNameHeader;
    pad(out, kNameHeader.size(), widths.name);
    out << kLocationHeader;
    pad(out, kLocationHeader.size(), widths.location);
    out << kValueHeader;
    pad(out, kValueHeader.size(), kWidestValue.size());
    out << kSeverityHeader;
    pad(out, kSeverityHeader.size(), kWidestSeverity.size());
    out << "Risks\n";
}

void writeRow(std::ostream& out, const Observation& observation, const ScanRow& row) {
    writeTerminalText(out, observation.name);
    pad(out, terminalWidth(observation.name), row.widths.name);
    const std::string_view relative = relativePath(observation.source(), row.roots);
    writeTerminalText(out, relative);
    out << ':' << observation.line;
    pad(out, terminalWidth(relative) + 1 + digits(observation.line), row.widths.location);
    writeValueColumn(out, observation, row.sizes);
    const std::string_view severity = severities::name(severities::of(observation));
    out << severity;
    pad(out, severity.size(), kWidestSeverity.size());
    writeRiskColumn(out, observation, row.known);
    out << '\n';
}

// "1 file", "2 files".
std::string counted(std::uint64_t number, std::string_view noun) {
    // Adds a plain "s", so it suits only nouns with a regular plural. Zero gives "0 files".
    return std::to_string(number) + " " + std::string(noun) + (number == 1 ? "" : "s");
}

void writeSummary(std::ostream& out, const ScanReport& report) {
    out << counted(report.observations.size(), "assignment") << " \u00b7 "
        << counted(report.filesScanned, "file");
    if (report.filesNotRead > 0) {
        out << " \u00b7 " << counted(report.filesNotRead, "file") << " not read in full";
    }
    out << "    ";
    // A stopped scan shows no exclusion counts, which would cover only the part it reached. A
    // complete one ends like "1 file / 0 folders excluded · 2 symlinks skipped".
    if (report.cancelled) {
        out << "Stopped \u00b7 partial results\n";
    } else {
        out << counted(report.excludedFiles, "file") << " / "
            << counted(report.excludedDirectories, "folder") << " excluded \u00b7 "
            << counted(report.symbolicLinksSkipped, "symlink") << " skipped\n";
    }
}

// A path that is not UTF-8 reads with U+FFFD in its text; its exact bytes follow in hex.
void writePathBytes(JsonWriter& json, std::string_view path) {
    if (!utf8::isValid(path)) {
        json.key("pathBytes").string(hex::encode(path));
    }
}

// The observations, highest severity first, then by file and line.
std::vector<const Observation*> bySeverity(const ScanReport& report) {
    // The severity is worked out once per observation and kept beside it, since the comparison
    // needs it many times.
    std::vector<std::pair<Severity, const Observation*>> ranked;
    ranked.reserve(report.observations.size());
    for (const auto& observation : report.observations) {
        ranked.emplace_back(severities::of(observation), &observation);
    }
    // Relies on the Severity values rising from least to most severe. Lines compare as numbers, so
    // 9 comes before 12, and the stable sort leaves assignments on the same line in the report's
    // order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        const int file = a.second->source().compare(b.second->source());
        return file != 0 ? file < 0 : a.second->line < b.second->line;
    });
    // The pointers lead into the report's own list, which must stay alive and unchanged while they
    // are used.
    std::vector<const Observation*> sorted;
    sorted.reserve(ranked.size());
    for (const auto& [severity, observation] : ranked) {
        sorted.push_back(observation);
    }
    return sorted;
}

// A missing severity, format or value group is written as null, so those keys are present in each
// observation. Only `linkTarget` and `pathBytes` are left out when they do not apply.
void writeObservation(JsonWriter& json, const Observation& observation) {
    json.beginObject();
    json.key("id").string(observation.id());
    json.key("name").string(observation.name);
    json.key("source").string(observation.source());
    writePathBytes(json, observation.source());
    // An observation may have no file record, so the pointer is tested first.
    if (observation.file && !observation.file->linkTarget.empty()) {
        json.key("linkTarget").string(observation.file->linkTarget);
    }
    json.key("line").number(observation.line);
    json.key("risks").beginArray();
    for (const Risk risk : observation.risks) {
        json.string(risks::title(risk));
    }
    json.endArray();
    const Severity severity = severities::of(observation);
    json.key("severity");
    if (severity == Severity::none) {
        json.null();
    } else {
        json.string(severities::name(severity));
    }
    json.key("format");
    if (observation.format == ValueShapes::kNone) {
        json.null();
    } else {
        json.string(ValueShapes::formatName(observation.format));
    }
    json.key("templateFile").boolean(observation.inTemplate);
    json.key("fingerprint").string(observation.findingFingerprint.hex());
    json.key("valueGroup");
    if (observation.valueGroup) {
        json.string(observation.valueGroup->toString());
    } else {
        json.null();
    }
    json.endObject();
}

// Failed accesses are listed too, told apart by `succeeded`.
void writeAccesses(JsonWriter& json, const std::vector<SourceAccess>& accesses) {
    json.key("accesses").beginArray();
    for (const auto& access : accesses) {
        json.beginObject();
        json.key("path").string(access.path);
        writePathBytes(json, access.path);
        json.key("succeeded").boolean(access.succeeded);
        json.key("timestamp").string(iso8601(access.timestamp));
        json.endObject();
    }
    json.endArray();
}

} // namespace

// The same text as the table's location cell, such as "sub/.env:12", without the padding.
std::string location(const Observation& observation, const std::vector<std::string>& roots) {
    return utf8::toTerminalText(relativePath(observation.source(), roots)) + ":" +
           std::to_string(observation.line);
}

void writeText(std::ostream& out, const ScanReport& report, const std::vector<std::string>& roots,
               const KnownFinding& known) {
    // The row keeps references to `roots` and `known`, so it must not outlive this call.
    const ScanRow row{measure(report, roots), sharedGroups(report), roots, known};
    if (!report.observations.empty()) {
        writeHeader(out, row.widths);
    }
    for (const Observation* observation : bySeverity(report)) {
        writeRow(out, *observation, row);
    }
    if (!report.notices.empty()) {
        // The line break separates the notices from the table and is left out when there is no
        // table above them.
        out << (report.observations.empty() ? "" : "\n")
            << counted(report.notices.size(), "scan notice") << "\n";
        for (const auto& notice : report.notices) {
            out << "  ";
            writeTerminalText(out, notice);
            out << "\n";
        }
    }
    // With neither rows nor notices, the summary is the only line printed.
    if (!report.observations.empty() || !report.notices.empty()) {
        out << "\n";
    }
    writeSummary(out, report);
}

// The observations carry no mark for known findings, as no baseline is passed in. A stopped scan
// gives the same keys as a complete one, and only `cancelled` says that the counts are partial.
void writeJson(std::ostream& out, const ScanReport& report) {
    JsonWriter json(out, JsonEscapes::terminal);
    json.beginObject().key("observations").beginArray();
    for (const auto& observation : report.observations) {
        writeObservation(json, observation);
    }
    json.endArray();
    json.key("filesScanned").number(report.filesScanned);
    json.key("filesNotRead").number(report.filesNotRead);
    json.key("entriesExamined").number(report.entriesExamined);
    json.key("excludedFiles").number(report.excludedFiles);
    json.key("excludedDirectories").number(report.excludedDirectories);
    json.key("symbolicLinksSkipped").number(report.symbolicLinksSkipped);
    json.key("cancelled").boolean(report.cancelled);
    json.key("notices").beginArray();
    for (const auto& notice : report.notices) {
        json.string(notice);
    }
    json.endArray();
    json.key("completedAt").string(iso8601(report.completedAt));
    writeAccesses(json, report.accesses);
    json.endObject();
    json.finish();
}

} // namespace korvanta::cli
