// The labelled set: every assignment line of the fixtures says what the scan must make of it,
// and the scan of a real tree must agree line by line.
#include "inventory/Severity.h"
#include "inventory/ValueShapes.h"
#include "scanner/RecordPipeline.h"
#include "scanner/SourceScanner.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace korvanta {
namespace {

using korvanta::testing::TempDir;

constexpr std::string_view kLabel = " # expect: ";

// What a line of a fixture must yield: no observation (listed == false), or one that is a
// credential or not, with a format's name or none.
struct Expected {
    bool listed = true;
    bool credential = false;
    std::string format;
};

struct Labelled {
    // The fixture without its labels, line for line.
    std::string text;
    std::map<std::size_t, Expected> lines;
};

Labelled readLabelled(const std::string& name, bool templateFile) {
    std::ifstream in(std::string(KORVANTA_FIXTURES_DIR) + "/labelled/" + name);
    EXPECT_TRUE(in.good()) << name;
    Labelled labelled;
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        const std::size_t at = line.rfind(kLabel);
        if (at == std::string::npos) {
            labelled.text += line + "\n";
            continue;
        }
        const std::string label = line.substr(at + kLabel.size());
        labelled.text += line.substr(0, at) + "\n";
        Expected expected;
        expected.credential = label.starts_with("secret");
        expected.format = expected.credential && label.size() > 7 ? label.substr(7) : "";
        // A template lists nothing but credentials by format.
        expected.listed = !templateFile || !expected.format.empty();
        labelled.lines[number] = expected;
    }
    return labelled;
}

ScanReport scanTree(const TempDir& dir) {
    ScanControl control;
    const ScanOptions options{{}, ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    return SourceScanner::scan({dir.path()}, options, control, nullptr, nullptr);
}

// Names and format names only: the fixtures' values never reach a failure message.
TEST(DetectionTest, LabelledSetIsJudgedLineByLine) {
    const std::vector<std::pair<std::string, bool>> fixtures{
        {"app.env", false}, {".bashrc", false}, {".env.example", true}};
    TempDir dir;
    std::map<std::string, Labelled> byPath;
    for (const auto& [name, templateFile] : fixtures) {
        Labelled labelled = readLabelled(name, templateFile);
        byPath[dir.write(name, labelled.text)] = std::move(labelled);
    }
    const ScanReport report = scanTree(dir);
    EXPECT_TRUE(report.notices.empty());
    std::map<std::string, std::map<std::size_t, const Observation*>> found;
    for (const Observation& observation : report.observations) {
        found[observation.source()][observation.line] = &observation;
    }
    std::size_t checked = 0;
    for (const auto& [path, labelled] : byPath) {
        for (const auto& [line, expected] : labelled.lines) {
            const auto at = found[path].find(line);
            const std::string where = path.substr(path.rfind('/') + 1) + ":" + std::to_string(line);
            ASSERT_EQ(at != found[path].end(), expected.listed) << where;
            if (!expected.listed) {
                continue;
            }
            const Observation& observation = *at->second;
            EXPECT_EQ(observation.hasRisk(Risk::plaintext), expected.credential)
                << where << " " << observation.name;
            EXPECT_EQ(ValueShapes::formatName(observation.format), expected.format)
                << where << " " << observation.name;
            ++checked;
        }
        EXPECT_EQ(found[path].size(), static_cast<std::size_t>(std::count_if(
                                          labelled.lines.begin(), labelled.lines.end(),
                                          [](const auto& entry) { return entry.second.listed; })))
            << path;
    }
    EXPECT_GE(checked, 70u);
}

// The public parser fixtures hold settings, quoting tricks and a public key, but no credential
// format: none may be judged one by its value.
TEST(DetectionTest, PublicFixturesHoldNoCredentialFormat) {
    TempDir dir;
    std::size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KORVANTA_FIXTURES_DIR) + "/external")) {
        if (entry.path().extension() == ".env") {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            dir.write(entry.path().stem().string() + "/.env", text.str());
            ++files;
        }
    }
    ASSERT_GE(files, 7u);
    const ScanReport report = scanTree(dir);
    ASSERT_FALSE(report.observations.empty());
    for (const Observation& observation : report.observations) {
        EXPECT_EQ(ValueShapes::formatName(observation.format), "") << observation.name;
        if (observation.name.view().ends_with("PUBLIC_KEY")) {
            EXPECT_FALSE(observation.hasRisk(Risk::plaintext)) << observation.name;
        }
    }
}

FileRecordSet records(const std::vector<std::pair<std::string, std::string>>& assignments,
                      bool tracked = false) {
    ValueGrouper grouper;
    auto file = std::make_shared<ObservedFile>(ObservedFile{"/tmp/x/.env", {}, "/tmp/x"});
    RecordPipeline pipeline(grouper, file, tracked, nullptr);
    std::size_t line = 0;
    for (const auto& [name, value] : assignments) {
        pipeline.add(name, value, ++line);
    }
    return pipeline.finish();
}

// A private key handed over as one multi-line value, as the parser does for a quoted value or
// a bare key block, is one finding named by its key type.
TEST(DetectionTest, MultiLinePrivateKeyIsOneFinding) {
    std::string body;
    for (int i = 0; i < 6; ++i) {
        body += "MIIEFAKEowIBAAKCAQEAx9" + std::to_string(i) +
                "kLmNoPqRsTuVwXyZ0123456789abcdefABCDEF\n";
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PRIVATE_KEY_BLOCK",
         "-----BEGIN OPENSSH PRIVATE KEY-----\n" + body + "-----END OPENSSH PRIVATE KEY-----"},
        {"deploy_key", "-----BEGIN EC PRIVATE KEY-----\n" + body + "-----END EC PRIVATE KEY-----"},
        {"TLS_KEY", "-----BEGIN PRIVATE KEY-----\n...\n-----END PRIVATE KEY-----"},
    };
    const FileRecordSet made = records(cases);
    ASSERT_EQ(made.found.size(), 3u);
    EXPECT_EQ(ValueShapes::formatName(made.found[0].format), "OpenSSH private key");
    EXPECT_EQ(ValueShapes::formatName(made.found[1].format), "EC private key");
    EXPECT_TRUE(made.found[0].hasRisk(Risk::plaintext));
    EXPECT_TRUE(made.found[1].hasRisk(Risk::plaintext));
    // A BEGIN line around a placeholder holds no key: it is judged by its name only.
    EXPECT_EQ(ValueShapes::formatName(made.found[2].format), "");
}

// An AWS secret or a Twilio secret counts beside its key id, before or after it, and only a
// few lines away; the id that was grouped already hands its group to the secrets.
TEST(DetectionTest, KeyIdsAndSecretsPairUpNearby) {
    const std::string awsId = "AKIAFAKERISVT7YSZYBO";
    const std::string awsSecret = "FAKEPkLO1G4b9ihzlpqwz88jkJPaJkYm+hNfj4sx";
    const std::string twilioId = "AC82e2af146b4ce8a57f05e6a890bd4a45";
    const std::string twilioSecret = "3e18b898842bb0d99e5fe7af917b3be2";
    std::vector<std::pair<std::string, std::string>> lines{
        {"B", awsSecret}, {"A", awsId}, {"C", "x"},          {"D", "y"},
        {"E", twilioId},  {"F", "z"},   {"G", twilioSecret},
    };
    for (int i = 0; i < 6; ++i) {
        lines.emplace_back("PAD" + std::to_string(i), "plain-setting");
    }
    lines.emplace_back("FAR", "FAKEPkLO1G4b9ihzlpqwz88jkJPaJkYm+hNfj4sz");
    lines.emplace_back("LONE_SID", "AC00e2af146b4ce8a57f05e6a890bd4a45");
    const FileRecordSet made = records(lines);
    const auto credential = [&](std::size_t i) {
        return made.found[i].hasRisk(Risk::plaintext);
    };
    EXPECT_TRUE(credential(0));
    EXPECT_TRUE(credential(1));
    EXPECT_FALSE(credential(2));
    EXPECT_TRUE(credential(4));
    EXPECT_TRUE(credential(6));
    EXPECT_FALSE(credential(lines.size() - 2)) << "too far from any key id";
    EXPECT_FALSE(credential(lines.size() - 1)) << "an account id alone";
    EXPECT_EQ(ValueShapes::formatName(made.found[0].format), "AWS secret access key");
    EXPECT_EQ(made.groups[0], kNoGroup);
    EXPECT_FALSE(made.secretGroups.empty());
}

// Trivial values form no group, so a switch under a secret name links nothing; a secret's
// value still links the other names that hold it.
TEST(DetectionTest, OnlySecretValuesSpread) {
    TempDir dir;
    dir.write("a/.env", "DEBUG_TOKEN=true\nAPI_PASSWORD=1\nSESSION_SECRET=disabled\n"
                        "STRIPE_KEY=sk_live_FAKENTbkN2IGH5EP2AAUgjZ6\n");
    dir.write(
        "b/.env",
        "VERBOSE=true\nWORKERS=1\nFEATURE=disabled\nBILLING=sk_live_FAKENTbkN2IGH5EP2AAUgjZ6\n"
        "COPY=Fake-Shared-Pass-19\n");
    dir.write("c/.env", "DB_PASSWORD=Fake-Shared-Pass-19\n");
    const ScanReport report = scanTree(dir);
    std::map<std::string, const Observation*> byName;
    for (const Observation& observation : report.observations) {
        byName[observation.name] = &observation;
    }
    for (const std::string name :
         {"VERBOSE", "WORKERS", "FEATURE", "DEBUG_TOKEN", "API_PASSWORD"}) {
        EXPECT_FALSE(byName.at(name)->valueGroup) << name;
        EXPECT_FALSE(byName.at(name)->hasRisk(Risk::secretAlias)) << name;
    }
    EXPECT_TRUE(byName.at("BILLING")->hasRisk(Risk::plaintext));
    EXPECT_EQ(byName.at("BILLING")->valueGroup, byName.at("STRIPE_KEY")->valueGroup);
    EXPECT_TRUE(byName.at("COPY")->hasRisk(Risk::secretAlias));
    EXPECT_FALSE(byName.at("COPY")->hasRisk(Risk::plaintext));
}

// A finding's severity follows its file: medium in a private untracked file, high once others
// may read it or it is in a template, low for settings in a shared file.
TEST(DetectionTest, SeverityFollowsTheFile) {
    TempDir dir;
    dir.write("private/.env", "GH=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\nPORT=1\n", 0600);
    dir.write("shared/.env", "GH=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\nPORT=1\n", 0644);
    dir.write("shared/.env.sample", "GH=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\nPORT=1\n", 0600);
    dir.write("public/.env", "NEXT_PUBLIC_API_KEY=fake-public-key-19\n", 0600);
    const ScanReport report = scanTree(dir);
    std::map<std::string, std::vector<Severity>> bySource;
    for (const Observation& observation : report.observations) {
        const std::string& source = observation.source();
        bySource[source.substr(dir.path().size() + 1)].push_back(severities::of(observation));
    }
    EXPECT_EQ(bySource["private/.env"], (std::vector{Severity::medium, Severity::none}));
    EXPECT_EQ(bySource["shared/.env"], (std::vector{Severity::high, Severity::low}));
    EXPECT_EQ(bySource["shared/.env.sample"], (std::vector{Severity::high}));
    EXPECT_EQ(bySource["public/.env"], (std::vector{Severity::high}));
}

} // namespace
} // namespace korvanta
