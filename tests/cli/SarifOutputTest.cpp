// The SARIF log and the streaming JSON writer under it, checked against the published SARIF
// 2.1.0 schema with an independent validator (python3-jsonschema).
#include "cli/SarifOutput.h"

#include "cli/FindingFixture.h"
#include "cli/JsonWriter.h"
#include "support/KorvantaProcess.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvanta::cli {
namespace {

using korvanta::testing::TempDir;

const std::string kFingerprintA(64, 'a');
const std::string kFingerprintB(64, 'b');

// Runs the schema validator on `document`; returns its exit status and fills `report` with
// what it printed.
int validate(const std::string& document, std::string& report) {
    TempDir folder;
    const std::string file = folder.write("log.sarif", document);
    const std::string script =
        "import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "log = json.load(open(sys.argv[2], encoding='utf-8'))\n"
        "errors = list(jsonschema.Draft4Validator(schema).iter_errors(log))\n"
        "for error in errors: print(list(error.absolute_path), error.message[:200])\n"
        "sys.exit(1 if errors else 0)\n";
    const auto result = korvanta::testing::finishKorvanta(
        korvanta::testing::startKorvanta(
            "/usr/bin/python3",
            {"-c", script, KORVANTA_FIXTURES_DIR "/sarif/sarif-schema-2.1.0.json", file}, {},
            folder),
        folder);
    report = result.out + result.err;
    return result.status;
}

// Two observations in two bases, with names and paths an attacker could plant.
ScanReport hostileReport() {
    ScanReport report;
    report.observations = {
        testing::finding("API_TOKEN", "/w/app dir/%20#x/.env", 3, {Risk::plaintext, Risk::tracked},
                         kFingerprintA, "/w/app dir"),
        testing::finding("N\"\\\x1b[2J\xff\U000E0041", "/other/\xfe:.env", 1, {Risk::permissions},
                         kFingerprintB, "/other"),
    };
    report.notices = {"/other/x.env: 2 unsupported or non-literal lines.", "Tab\there \x01"};
    report.cancelled = true;
    return report;
}

TEST(SarifOutput, HostileNamesAndPathsStillGiveASchemaValidLog) {
    std::ostringstream out;
    writeSarif(out, hostileReport());
    std::string problems;
    EXPECT_EQ(validate(out.str(), problems), 0) << problems;

    const auto log = nlohmann::json::parse(out.str());
    const auto& run = log["runs"][0];
    const auto& results = run["results"];
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]["ruleId"], "KV001");
    EXPECT_EQ(results[0]["level"], "error");
    EXPECT_EQ(results[1]["ruleId"], "KV003");
    EXPECT_EQ(results[2]["ruleId"], "KV004");
    // A result's level is its observation's severity: a tracked credential is high, a shared
    // file without one low.
    EXPECT_EQ(results[1]["level"], "error");
    EXPECT_EQ(results[2]["level"], "note");
    EXPECT_EQ(results[0]["properties"]["severity"], "high");
    EXPECT_EQ(results[0]["properties"]["security-severity"], "8.0");
    EXPECT_EQ(results[2]["properties"]["severity"], "low");
    EXPECT_EQ(results[2]["properties"]["security-severity"], "2.0");
    const auto& location = results[0]["locations"][0]["physicalLocation"];
    EXPECT_EQ(location["artifactLocation"]["uri"], "%2520%23x/.env");
    EXPECT_EQ(location["region"]["startLine"], 3);
    EXPECT_EQ(results[0]["partialFingerprints"]["korvantaFinding/v1"], kFingerprintA);
    EXPECT_FALSE(results[0].contains("baselineState"));
    // One base per finding base, named where the results use it, without its local path.
    const auto& bases = run["originalUriBaseIds"];
    ASSERT_EQ(bases.size(), 2u);
    const auto& other = results[2]["locations"][0]["physicalLocation"]["artifactLocation"];
    // The exact bytes of a name that is not UTF-8, each percent-encoded.
    EXPECT_EQ(other["uri"], "%FE%3A.env");
    EXPECT_NE(location["artifactLocation"]["uriBaseId"], other["uriBaseId"]);
    for (const auto& [id, base] : bases.items()) {
        EXPECT_FALSE(base.contains("uri")) << id;
        EXPECT_TRUE(base["description"]["text"].is_string()) << id;
    }
    // Nor do the notices name the bases: their paths are relative like the results'.
    EXPECT_EQ(out.str().find("/w/app"), std::string::npos) << "a local path reached the log";
    EXPECT_EQ(out.str().find("/other"), std::string::npos) << "a local path reached the log";
    EXPECT_EQ(results[2]["message"]["text"], "Shared file access: N\"\\\x1b[2J\uFFFD\U000E0041");
    EXPECT_NE(out.str().find("\uFFFD\\udb40\\udc41\""), std::string::npos) << out.str();

    const auto& invocation = run["invocations"][0];
    EXPECT_FALSE(invocation["executionSuccessful"]);
    ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 2u);
    EXPECT_EQ(invocation["toolExecutionNotifications"][0]["message"]["text"],
              "x.env: 2 unsupported or non-literal lines.");
    EXPECT_EQ(invocation["toolExecutionNotifications"][1]["message"]["text"], "Tab\there \x01");
}

TEST(SarifOutput, OneRulePerRiskWithStableIdsTitlesAndGuidance) {
    std::ostringstream out;
    writeSarif(out, ScanReport{});
    std::string problems;
    EXPECT_EQ(validate(out.str(), problems), 0) << problems;
    const auto log = nlohmann::json::parse(out.str());
    EXPECT_EQ(log["version"], "2.1.0");
    EXPECT_EQ(log["runs"][0]["tool"]["driver"]["informationUri"], "man:korvanta(1)");
    const auto& rules = log["runs"][0]["tool"]["driver"]["rules"];
    const std::vector<std::tuple<std::string, Risk, std::string>> expected = {
        {"KV001", Risk::plaintext, "error"},     {"KV002", Risk::publicSecret, "error"},
        {"KV003", Risk::tracked, "error"},       {"KV004", Risk::permissions, "warning"},
        {"KV005", Risk::secretAlias, "warning"},
    };
    ASSERT_EQ(rules.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, risk, level] = expected[i];
        EXPECT_EQ(rules[i]["id"], id);
        EXPECT_EQ(rules[i]["shortDescription"]["text"], risks::title(risk));
        EXPECT_EQ(rules[i]["help"]["text"], risks::guidance(risk));
        EXPECT_EQ(rules[i]["defaultConfiguration"]["level"], level);
    }
    EXPECT_TRUE(log["runs"][0]["results"].empty());
    EXPECT_TRUE(log["runs"][0]["invocations"][0]["executionSuccessful"]);
}

TEST(SarifOutput, BaselineStatesMarkKnownNewAndFixedFindings) {
    ScanReport report;
    report.observations = {
        testing::finding("KNOWN", "/r/.env", 1, {Risk::plaintext}, kFingerprintA, "/r"),
        testing::finding("FRESH", "/r/.env", 2, {Risk::plaintext}, kFingerprintB, "/r")};
    ScanReport earlier;
    earlier.observations = {report.observations[0]};
    const Baseline known = Baseline::of(earlier);
    const std::vector<FixedFinding> fixed = {
        {{".env", "GONE", "KV002", std::string(64, 'c')}, "/r"}};
    const BaselineComparison comparison{known, fixed};
    std::ostringstream out;
    writeSarif(out, report, &comparison);
    std::string problems;
    EXPECT_EQ(validate(out.str(), problems), 0) << problems;

    const auto results = nlohmann::json::parse(out.str())["runs"][0]["results"];
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]["baselineState"], "unchanged");
    EXPECT_EQ(results[1]["baselineState"], "new");
    EXPECT_EQ(results[2]["baselineState"], "absent");
    // A fixed finding is a note at its file, never an open error without a place; a known
    // plaintext secret in a private, untracked file is a medium finding: a warning.
    EXPECT_EQ(results[0]["level"], "warning");
    EXPECT_EQ(results[2]["level"], "note");
    EXPECT_EQ(results[2]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], ".env");
    EXPECT_EQ(results[2]["ruleId"], "KV002");
    EXPECT_EQ(results[2]["ruleIndex"], 1);
    EXPECT_EQ(results[2]["message"]["text"], "Public secret name: GONE");
    EXPECT_EQ(results[2]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], ".env");
}

TEST(JsonWriter, NestsContainersAndEscapesEveryText) {
    std::ostringstream out;
    JsonWriter json(out);
    json.beginObject().key("k\"\n").string("a\x01\\\xc3\x28\u202e\u00a0\U0001F600\x7f");
    json.key("empty").beginArray().endArray();
    json.key("list").beginArray().number(18446744073709551615u).boolean(false);
    json.beginObject().endObject().endArray();
    json.endObject();
    json.finish();
    const auto parsed = nlohmann::json::parse(out.str());
    EXPECT_EQ(parsed["k\"\n"], "a\x01\\\uFFFD(\u202e\u00a0\U0001F600\x7f");
    // What a terminal would act on is escaped; other text stays as it is.
    EXPECT_NE(out.str().find("\\u202e\u00a0\U0001F600\\u007f"), std::string::npos) << out.str();
    EXPECT_TRUE(parsed["empty"].empty());
    EXPECT_EQ(parsed["list"][0].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(parsed["list"][1], false);
    EXPECT_TRUE(parsed["list"][2].is_object());
    EXPECT_EQ(out.str().back(), '\n');
}

// Escapes above U+FFFF are surrogate pairs that an independent reader turns back into the same
// code points (Python keeps a lone surrogate as it is, and then cannot encode it); what needs no
// escape stays raw UTF-8.
TEST(JsonWriter, EscapesOutsideTheBasicPlaneReadBackAsTheSameText) {
    const std::string text = "tag\U000E0041\U000E007F emoji\U0001F600\u200D\U0001F308\uFE0F "
                             "\U0001BCA0\U0010FFFF\u202E";
    std::ostringstream out;
    JsonWriter(out).beginArray().string(text).endArray().finish();
    EXPECT_NE(out.str().find("tag\\udb40\\udc41\\udb40\\udc7f emoji\U0001F600\u200D"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(nlohmann::json::parse(out.str())[0], text);

    TempDir folder;
    const std::string file = folder.write("strings.json", out.str());
    const std::string script = "import json, sys\n"
                               "text = json.load(open(sys.argv[1], encoding='utf-8'))[0]\n"
                               "sys.stdout.buffer.write(text.encode('utf-8'))\n";
    const auto result = korvanta::testing::finishKorvanta(
        korvanta::testing::startKorvanta("/usr/bin/python3", {"-c", script, file}, {}, folder),
        folder);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, text);
}

} // namespace
} // namespace korvanta::cli
