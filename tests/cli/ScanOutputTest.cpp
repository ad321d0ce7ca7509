// The scan's table and JSON report, written as they are produced: a report with names, paths
// and notices an attacker could plant gives exactly the bytes the earlier whole-document
// builders gave, and nothing a terminal would act on.
#include "cli/ScanOutput.h"

#include "cli/FindingFixture.h"
#include "cli/JsonWriter.h"
#include "cli/TerminalJson.h"
#include "inventory/ValueShapes.h"
#include "records/Hex.h"
#include "records/Utf8.h"
#include "support/HostileText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace korvanta::cli {
namespace {

using korvanta::testing::finding;
using korvanta::testing::kHostileNames;
using korvanta::testing::unsafeCodePoint;

Uuid group(std::uint8_t seed) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(seed);
    return Uuid::fromRandomBytes(bytes.data());
}

Observation grouped(Observation observation, std::optional<Uuid> valueGroup) {
    observation.valueGroup = valueGroup;
    return observation;
}

// Rows that stretch and cap both columns, escapes counted as printed, a root that is a file, a
// file outside every root, shared, single and missing value groups.
ScanReport tableReport() {
    ScanReport report;
    report.observations = {
        grouped(finding("API_TOKEN", "/r/app/.env", 3, {Risk::plaintext, Risk::tracked},
                        std::string(64, 'a'), "/r"),
                group(1)),
        grouped(finding("COPY", "/r/app/.env", 4, {Risk::secretAlias}, std::string(64, 'b'), "/r"),
                group(1)),
        grouped(finding("TOKEN\x1b[2J\xff", "/r/d\xc3\xa9j\xc3\xa0/\xe2\x80\xae.env", 12, {},
                        std::string(64, 'c'), "/r"),
                group(2)),
        finding(std::string(45, 'L'), "/s/file.env", 1, {Risk::permissions}, std::string(64, 'd'),
                "/s"),
        finding("X", "/elsewhere/" + std::string(70, 'p') + "/.env", 100000, {},
                std::string(64, 'e'), "/elsewhere"),
    };
    report.notices = {"/r/app/.env: 1 unsupported or non-literal lines.", "tab\there\x7f"};
    report.filesScanned = 3;
    report.entriesExamined = 17;
    report.excludedFiles = 2;
    report.excludedDirectories = 1;
    report.symbolicLinksSkipped = 5;
    return report;
}

TEST(ScanOutputTable, ColumnsFitTheEscapedTextAndKnownRisksAreMarked) {
    const std::vector<std::string> roots = {"/r", "/s/file.env"};
    const auto known = [](const Observation& o, Risk risk) {
        return o.name == "API_TOKEN" && risk == Risk::plaintext;
    };
    // A header row; after the value column, the severity in a column as wide as its header;
    // rows go highest severity first, then by file and line.
    const std::string hidden = "Value: hidden" + std::string(8, ' ');
    const std::string noSeverity(10, ' ');
    const std::string widest(std::string(45, 'L') + "  file.env:1" + std::string(52, ' ') + hidden +
                             "low       Shared file access\n");
    const std::string outside("X" + std::string(41, ' ') + "/elsewhere/" + std::string(70, 'p') +
                              "/.env:100000  " + hidden + noSeverity + "\u2014\n");
    // The first three rows alone: the escaped name and path set both columns.
    const std::string narrow =
        "Name           Location            Value                Severity  Risks\n"
        "API_TOKEN      app/.env:3          Shared in 2 places   high      Plaintext secret "
        "(known), Tracked by Git\n"
        "COPY           app/.env:4          Shared in 2 places   medium    Shares a secret-like "
        "value\n"
        "TOKEN\\x1b[2J\uFFFD  d\u00e9j\u00e0/\\u202e.env:12  " +
        hidden + noSeverity +
        "\u2014\n"
        "\n"
        "3 assignments \u00b7 3 files    Stopped \u00b7 partial results\n";
    // Every row: both columns at their widest.
    const std::string capped =
        "Name" + std::string(38, ' ') + "Location" + std::string(54, ' ') +
        "Value                Severity  Risks\n"
        "API_TOKEN" +
        std::string(33, ' ') + "app/.env:3" + std::string(52, ' ') +
        "Shared in 2 places   high      Plaintext secret (known), Tracked by Git\n"
        "COPY" +
        std::string(38, ' ') + "app/.env:4" + std::string(52, ' ') +
        "Shared in 2 places   medium    Shares a secret-like value\n" + widest + outside +
        "TOKEN\\x1b[2J\uFFFD" + std::string(29, ' ') + "d\u00e9j\u00e0/\\u202e.env:12" +
        std::string(44, ' ') + hidden + noSeverity + "\u2014\n" +
        "\n"
        "2 scan notices\n"
        "  /r/app/.env: 1 unsupported or non-literal lines.\n"
        "  tab\\x09here\\x7f\n"
        "\n"
        "5 assignments \u00b7 3 files    2 files / 1 folder excluded \u00b7 5 symlinks skipped\n";

    ScanReport first = tableReport();
    first.observations.resize(3);
    first.notices.clear();
    first.cancelled = true;
    ScanReport single;
    single.filesScanned = 1;
    single.filesNotRead = 1;
    single.excludedFiles = 1;
    single.symbolicLinksSkipped = 1;
    const std::vector<std::pair<ScanReport, std::string>> cases = {
        {first, narrow},
        {tableReport(), capped},
        {ScanReport{}, "0 assignments \u00b7 0 files    0 files / 0 folders excluded \u00b7 0 "
                       "symlinks skipped\n"},
        {single, "0 assignments \u00b7 1 file \u00b7 1 file not read in full    1 file / 0 "
                 "folders excluded \u00b7 1 symlink skipped\n"}};
    for (const auto& [report, expected] : cases) {
        std::ostringstream out;
        writeText(out, report, roots, known);
        EXPECT_EQ(out.str(), expected);
    }
}

// Wide characters take two columns, a combining mark none and an emoji two: every row's
// location and value columns start at the same column on a terminal.
TEST(ScanOutputTable, ColumnsLineUpByDisplayWidth) {
    const std::string wide = "\xE6\x9D\xB1\xE4\xBA\xAC";                  // two CJK ideographs
    const std::string combining = "CAFE\xCC\x81";                         // E + combining acute
    const std::string emoji = "\xF0\x9F\x94\x91";                         // key emoji
    const std::string fullwidth = "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3"; // fullwidth ABC
    ScanReport report;
    report.observations = {
        finding(wide + "_TOKEN", "/r/" + emoji + "/.env", 1, {}, std::string(64, 'a'), "/r"),
        finding(combining + "_TOKEN", "/r/" + wide + combining + ".env", 2, {},
                std::string(64, 'b'), "/r"),
        finding(emoji + emoji + "_KEY", "/r/" + fullwidth + "/.env", 3, {}, std::string(64, 'c'),
                "/r"),
        finding("PLAIN", "/r/a\xCC\x81\xCC\x88.env", 4, {}, std::string(64, 'd'), "/r"),
    };
    std::ostringstream out;
    writeText(out, report, {"/r"}, [](const Observation&, Risk) { return false; });

    std::istringstream lines(out.str());
    std::set<std::size_t> locations;
    std::set<std::size_t> values;
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const auto value = line.find(rows == 0 ? "Value" : "Value: hidden");
        ASSERT_NE(value, std::string::npos) << line;
        values.insert(utf8::displayWidth(line.substr(0, value)));
        // The location follows the name and at least two spaces.
        const auto nameEnd = line.find("  ");
        const auto location = line.find_first_not_of(' ', nameEnd);
        locations.insert(utf8::displayWidth(line.substr(0, location)));
        ++rows;
    }
    EXPECT_EQ(rows, 5u);
    // Widest name: two ideographs (4 columns) and "_TOKEN", or the accented name: 10 columns;
    // widest location: the ideographs, the accented name and ".env:2": 14 columns.
    EXPECT_EQ(locations, (std::set<std::size_t>{12}));
    EXPECT_EQ(values, (std::set<std::size_t>{12 + 14 + 2}));
}

// The document as the earlier builder made it: a whole tree, dumped, then made safe for a
// terminal. Kept here only to compare the streamed document with.
std::string treeJson(const ScanReport& report) {
    using Json = nlohmann::ordered_json;
    Json observations = Json::array();
    for (const auto& o : report.observations) {
        Json risks = Json::array();
        for (const Risk risk : o.risks) {
            risks.push_back(std::string(risks::title(risk)));
        }
        Json observation = {{"id", utf8::toDisplayText(o.id())},
                            {"name", utf8::toDisplayText(o.name)},
                            {"source", utf8::toDisplayText(o.source())}};
        if (!utf8::isValid(o.source())) {
            observation["pathBytes"] = hex::encode(o.source());
        }
        observation["line"] = o.line;
        observation["risks"] = std::move(risks);
        // Every risky observation of the report below is a tracked plaintext secret.
        observation["severity"] = o.risks.empty() ? Json(nullptr) : Json("high");
        observation["format"] =
            o.format != 0 ? Json("GitHub personal access token") : Json(nullptr);
        observation["templateFile"] = o.inTemplate != 0;
        observation["fingerprint"] = o.findingFingerprint;
        observation["valueGroup"] = o.valueGroup ? Json(o.valueGroup->toString()) : Json(nullptr);
        observations.push_back(std::move(observation));
    }
    Json accesses = Json::array();
    for (const auto& access : report.accesses) {
        Json entry = {{"path", utf8::toDisplayText(access.path)}};
        if (!utf8::isValid(access.path)) {
            entry["pathBytes"] = hex::encode(access.path);
        }
        entry["succeeded"] = access.succeeded;
        entry["timestamp"] = iso8601(access.timestamp);
        accesses.push_back(std::move(entry));
    }
    Json notices = Json::array();
    for (const auto& notice : report.notices) {
        notices.push_back(utf8::toDisplayText(notice));
    }
    const Json document = {
        {"observations", std::move(observations)},
        {"filesScanned", report.filesScanned},
        {"filesNotRead", report.filesNotRead},
        {"entriesExamined", report.entriesExamined},
        {"excludedFiles", report.excludedFiles},
        {"excludedDirectories", report.excludedDirectories},
        {"symbolicLinksSkipped", report.symbolicLinksSkipped},
        {"cancelled", report.cancelled},
        {"notices", std::move(notices)},
        {"completedAt", iso8601(report.completedAt)},
        {"accesses", std::move(accesses)},
    };
    return terminalJson(document.dump(2)) + "\n";
}

// Every hostile name as a variable name, a folder, a notice and an access, with the controls
// JSON writes in short form and bytes that are not UTF-8.
ScanReport hostileReport() {
    ScanReport report;
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        const std::string& name = kHostileNames[i];
        const std::string path = "/r/" + name + "\xc3/\b\f.env";
        const RiskList risks = i % 2 ? RiskList{Risk::plaintext, Risk::tracked} : RiskList{};
        report.observations.push_back(
            grouped(finding(name + "\"\\\xff", path, i + 1, risks, std::string(64, 'f'), "/r"),
                    i % 3 ? std::optional(group(static_cast<std::uint8_t>(i % 2))) : std::nullopt));
        if (i % 4 == 1) {
            // Format numbers fit the record's seven bits, which ValueShapes checks.
            report.observations.back().format =
                ValueShapes::formatNamed("GitHub personal access token") & 0x7FU;
        }
        report.notices.push_back(path + ": 1 unsupported or non-literal lines.");
        report.accesses.push_back({path, i % 2 == 0, fromReferenceSeconds(8e8 + double(i))});
    }
    report.filesScanned = 18446744073709551615u;
    report.entriesExamined = 7;
    report.cancelled = true;
    return report;
}

TEST(ScanOutputJson, StreamedDocumentIsTheTreeBuiltOneByteForByte) {
    for (const ScanReport& report : {hostileReport(), ScanReport{}}) {
        std::ostringstream out;
        writeJson(out, report);
        EXPECT_EQ(out.str(), treeJson(report));
        const auto unsafe = unsafeCodePoint(out.str());
        EXPECT_FALSE(unsafe) << *unsafe;
        const auto parsed = nlohmann::json::parse(out.str());
        ASSERT_EQ(parsed["observations"].size(), report.observations.size());
        for (std::size_t i = 0; i < report.observations.size(); ++i) {
            EXPECT_EQ(parsed["observations"][i]["name"],
                      utf8::toDisplayText(report.observations[i].name));
        }
    }
}

TEST(ScanOutputJson, StandardEscapesLeaveTextForProgramsAndStillEscapeControls) {
    std::ostringstream out;
    {
        JsonWriter json(out, JsonEscapes::standard);
        json.beginArray().string("a\x01\b\r\x7f\u202e\u200b\xff").null().endArray();
    }
    EXPECT_EQ(out.str(), "[\n  \"a\\u0001\\b\\r\x7f\u202e\u200b\uFFFD\",\n  null\n]")
        << "the destructor hands over what finish() was not called for";
}

} // namespace
} // namespace korvanta::cli
