/*
 * Checks both ends of the scan command without starting the program: how argument words become
 * roots, file patterns, a format and a thread count, and how a report is written as text and as
 * JSON. The argument tests go through one helper that fixes the working directory and captures the
 * error text. The output tests mostly fill a ScanReport by hand and look for parts of what is
 * written. Only the last test runs a real scan, because it compares fingerprints that the scanner
 * computes.
 */
#include "cli/ScanCommand.h"

#include "cli/ScanOutput.h"
#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvanta::cli {
namespace {

using korvanta::testing::TempDir;

// The patterns a test passes as the stored ones.
const FilePatterns kStored{{"*.conf", ".env"}, {"local.conf"}};

// The JSON report as written, read back.
nlohmann::json toJson(const ScanReport& report) {
    // parse throws on malformed JSON and on invalid UTF-8, so each test that reads a field through
    // this helper also checks that the whole report is well formed.
    std::ostringstream out;
    writeJson(out, report);
    return nlohmann::json::parse(out.str());
}

// Parses as if started in /home/dev/work, so that the expected absolute paths can be written out.
// errors is replaced on each call, also after a success, and never collects text from earlier
// calls.
std::optional<ScanArguments> parse(std::vector<std::string> args, std::string& errors,
                                   const FilePatterns& defaults = {
                                       ScanOptions::defaultIncludes(),
                                       ScanOptions::defaultExcludes()}) {
    std::ostringstream err;
    auto parsed = parseScanArguments(args, "/home/dev/work", defaults, err);
    errors = err.str();
    return parsed;
}

TEST(ScanArguments, DefaultsScanTheCurrentFolderWithTheDefaultPatterns) {
    std::string errors;
    const auto parsed = parse({}, errors);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->roots, std::vector<std::string>{"/home/dev/work"});
    EXPECT_EQ(parsed->format, ScanFormat::table);
    EXPECT_EQ(parsed->options.includedFilePatterns, ScanOptions::defaultIncludes());
    EXPECT_EQ(parsed->options.excludedFilePatterns, ScanOptions::defaultExcludes());
    EXPECT_TRUE(parsed->options.excludedDirectoryNames.empty());
}

TEST(ScanArguments, PatternOptionsReplaceTheirDefaultList) {
    std::string errors;
    // Mixes both spellings on purpose. The first --include drops the default list and the second
    // adds to the new one, so the result is exactly the two given patterns in their order.
    const auto parsed = parse({"--include", "*.conf", "--include=.env", "--exclude-generated",
                               "--json", "--exclude", "secret.conf"},
                              errors);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->options.includedFilePatterns, (std::vector<std::string>{"*.conf", ".env"}));
    EXPECT_EQ(parsed->options.excludedFilePatterns, std::vector<std::string>{"secret.conf"});
    EXPECT_EQ(parsed->options.excludedDirectoryNames, ScanOptions::generatedDirectoryNames());
    EXPECT_EQ(parsed->format, ScanFormat::json);

    // A list no option replaces is the stored one; a replaced one ignores it.
    const auto onlyExcludes = parse({"--exclude", "x"}, errors, kStored);
    ASSERT_TRUE(onlyExcludes);
    EXPECT_EQ(onlyExcludes->options.includedFilePatterns, kStored.includes);
    EXPECT_EQ(onlyExcludes->options.excludedFilePatterns, std::vector<std::string>{"x"});
    const auto onlyIncludes = parse({"--include", "y"}, errors, kStored);
    ASSERT_TRUE(onlyIncludes);
    EXPECT_EQ(onlyIncludes->options.includedFilePatterns, std::vector<std::string>{"y"});
    EXPECT_EQ(onlyIncludes->options.excludedFilePatterns, kStored.excludes);
}

TEST(ScanArguments, PathsBecomeAbsoluteLexicallyAndKeepTheirOrder) {
    std::string errors;
    // Dots are resolved on the text alone: "../up" becomes /home/dev/up, and "/abs/x/../y" becomes
    // /abs/y whether or not x exists. After "--" the word --json is a path, which is why the
    // format is still table.
    const auto parsed = parse({"b/./c/", "../up", "/abs/x/../y", "--", "--json", "."}, errors);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->roots,
              (std::vector<std::string>{"/home/dev/work/b/c", "/home/dev/up", "/abs/y",
                                        "/home/dev/work/--json", "/home/dev/work"}));
    EXPECT_EQ(parsed->format, ScanFormat::table);
}

TEST(ScanArguments, ThreadsOptionSetsTheThreadCount) {
    // 0 is the value when no option sets a count. It cannot be requested: "--threads 0" is among
    // the usage errors below.
    const std::vector<std::pair<std::vector<std::string>, unsigned>> cases = {
        {{}, 0}, {{"--threads", "1"}, 1}, {{"--threads=8"}, 8}, {{"--threads", "3", "x"}, 3}};
    for (const auto& [args, threads] : cases) {
        std::string errors;
        const auto parsed = parse(args, errors);
        ASSERT_TRUE(parsed) << errors;
        EXPECT_EQ(parsed->options.threads, threads);
    }
}

TEST(ScanArguments, UsageErrorsExplainThemselves) {
    // 0 and 9 lie just outside the accepted range, whose ends 1 and 8 are tested above. "-1", " 2"
    // and "008" are spellings that a lenient number parser would accept, and the lone empty word
    // is rejected as a path.
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"}, {"--include"},      {"--exclude"},      {""},
        {"--threads"},    {"--threads", "0"}, {"--threads", "9"}, {"--threads=x"},
        {"--threads=-1"}, {"--threads= 2"},   {"--threads=008"},  {"--threads="}};
    for (const auto& args : bad) {
        std::string errors;
        EXPECT_FALSE(parse(args, errors));
        EXPECT_NE(errors.find("Usage: korvanta scan"), std::string::npos);
    }
}

TEST(ScanOutput, LocationIsRelativeToTheFirstRootThatHoldsTheFile) {
    struct Case {
        std::vector<std::string> roots;
        std::string source;
        std::string expected;
    };
    // When two roots hold the file, the first one wins: /w/app before /w gives ".env:3", not
    // "app/.env:3". A root matches by whole path components, so /w/a does not hold /w/ab/.env and
    // the full path is shown. A root that is the file itself yields its name, and a byte that is
    // not UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {{"/w"}, "/w/app/.env", "app/.env:3"},    {{"/w/app", "/w"}, "/w/app/.env", ".env:3"},
        {{"/w/a"}, "/w/ab/.env", "/w/ab/.env:3"}, {{"/w/one.env"}, "/w/one.env", "one.env:3"},
        {{"/"}, "/etc/.env", "etc/.env:3"},       {{"/w"}, "/w/bad\xff/.env", "bad\uFFFD/.env:3"},
    };
    for (const auto& c : cases) {
        Observation observation{"NAME", c.source, 3, {}, {}, {}};
        EXPECT_EQ(location(observation, c.roots), c.expected) << c.source;
    }
}

TEST(ScanOutput, TextShowsRowsNoticesAndSummaryButNoValue) {
    ScanReport report;
    // Two observations carry this same group and are therefore reported as shared in 2 places. The
    // third gets a group of its own, so its row says only that the value is hidden.
    const Uuid shared = Uuid::random();
    report.observations = {
        {"API_TOKEN", "/w/.env", 1, {Risk::plaintext, Risk::permissions}, "f", shared},
        {"OTHER", "/w/sub/.env", 4, {}, "f", shared},
        {"SOLO", "/w/sub/.env", 5, {}, "f", Uuid::random()},
    };
    report.filesScanned = 2;
    report.excludedFiles = 1;
    report.symbolicLinksSkipped = 3;
    report.notices = {"/w/sub/.env: 2 unsupported or non-literal lines."};
    std::ostringstream out;
    writeText(out, report, {"/w"});
    const std::string text = out.str();
    EXPECT_NE(text.find("API_TOKEN  .env:1"), std::string::npos) << text;
    EXPECT_NE(text.find("Shared in 2 places   high      Plaintext secret, Shared file access"),
              std::string::npos)
        << text;
    // Columns are padded to their widest entry plus two spaces. API_TOKEN has 9 characters, so the
    // 4 of SOLO are followed by 7 spaces; a change to the names above changes this text too.
    EXPECT_NE(text.find("SOLO       sub/.env:5  Value: hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("1 scan notice\n  /w/sub/.env: 2 unsupported"), std::string::npos);
    // The first number counts observations, not risks: there are three rows although the first one
    // alone has two risks. The file count comes from filesScanned.
    EXPECT_NE(text.find("3 assignments \u00b7 2 files"), std::string::npos);
    EXPECT_NE(text.find("1 file / 0 folders excluded \u00b7 3 symlinks skipped"),
              std::string::npos);

    // Only this flag changes between the two outputs. The report still holds 3 skipped links, so
    // their absence from the second text is due to the cancellation.
    report.cancelled = true;
    std::ostringstream stopped;
    writeText(stopped, report, {"/w"});
    EXPECT_NE(stopped.str().find("Stopped \u00b7 partial results"), std::string::npos);
    EXPECT_EQ(stopped.str().find("symlinks skipped"), std::string::npos);
}

TEST(ScanOutput, JsonCarriesEveryReportField) {
    ScanReport report;
    // The byte 0xff cannot appear in JSON, which has to be valid UTF-8, so it is written as U+FFFD
    // in the source and also in the id, which joins source, line and name with colons. The missing
    // value group has to come out as null.
    report.observations = {{"A", "/w/\xff.env", 2, {Risk::tracked}, "abc", std::nullopt}};
    report.accesses = {{"/w/\xff.env", true, fromReferenceSeconds(0)}};
    // Reference seconds count from 2001-01-01T00:00:00Z. The 60.9 shows that fractions are cut
    // off, not rounded: the result is 00:01:00, where rounding would give 00:01:01.
    report.completedAt = fromReferenceSeconds(60.9);
    const auto json = toJson(report);
    const auto& observation = json["observations"][0];
    EXPECT_EQ(observation["id"], "/w/\uFFFD.env:2:A");
    EXPECT_EQ(observation["source"], "/w/\uFFFD.env");
    EXPECT_EQ(observation["line"], 2);
    EXPECT_EQ(observation["risks"], nlohmann::json::array({"Tracked by Git"}));
    EXPECT_TRUE(observation["valueGroup"].is_null());
    EXPECT_EQ(json["completedAt"], "2001-01-01T00:01:00Z");
    EXPECT_EQ(json["accesses"][0]["timestamp"], "2001-01-01T00:00:00Z");
    EXPECT_EQ(json["accesses"][0]["succeeded"], true);
    // These fields keep their default values in this report, so only their presence is checked.
    for (const char* key :
         {"filesScanned", "entriesExamined", "excludedFiles", "excludedDirectories",
          "symbolicLinksSkipped", "cancelled", "notices"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    EXPECT_NO_THROW((void)json.dump());
}

// The file's SHA-256 with a name and a line would let a short value be guessed offline, so the
// report shows the value-free finding identifier instead.
TEST(ScanOutput, JsonFingerprintIsTheFindingIdNotTheFileHash) {
    TempDir dir;
    dir.write("app/.env", "PIN=1234\n");
    ScanControl control;
    const ScanReport report = SourceScanner::scan(
        {dir / "app"}, {{}, ScanOptions::defaultIncludes(), {}}, control, nullptr, nullptr);
    // Has to be fatal, because the next line takes a reference to the first element.
    ASSERT_EQ(report.observations.size(), 1u);
    const Observation& observation = report.observations[0];
    // Both fingerprints are 64 characters long, so their form does not tell them apart and a
    // mix-up would go unnoticed. The checks below therefore compare the contents.
    ASSERT_EQ(observation.fingerprint().size(), 64u);
    ASSERT_EQ(observation.findingFingerprint.hex().size(), 64u);

    const auto json = toJson(report);

    EXPECT_EQ(json["observations"][0]["fingerprint"], observation.findingFingerprint.hex());
    // Searches the whole document and not just the fingerprint field, so the file hash would also
    // be found under another key.
    EXPECT_EQ(json.dump().find(observation.fingerprint()), std::string::npos);
}

} // namespace
} // namespace korvanta::cli
