// A scan that could not read everything it was asked to read never exits as if it had: the
// summary, the notices, the exit status and SARIF all say so.
#include "cli/CommandFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace korvanta {
namespace {

using namespace korvanta::clitest;

constexpr const char* kValue = "v4lue-that-must-never-show";

// Runs korvanta with `args` from inside `folder`, which is removed first, as when a shell
// stays in a folder that another program deleted.
Invocation fromRemovedFolder(const std::string& folder, const std::string& args,
                             const TempDir& scratch) {
    const std::string command = "cd '" + folder + "' && rmdir '" + folder + "' && exec '" +
                                KORVANTA_BINARY + "' " + args + " >'" + scratch / "out" + "' 2>'" +
                                scratch / "err" + "' </dev/null";
    const int status = korvanta::testing::run(command);
    return {status, slurp(scratch / "out"), slurp(scratch / "err")};
}

TEST_F(KorvantaCommand, AFileNotReadInFullExitsWithThreeAndSaysWhich) {
    tree.write("app/.env", std::string("# caf\xE9\nAPI_TOKEN=") + kValue + "\n", 0600);
    tree.write("app/sub/.env.local", "HOST=x\n", 0600);
    const auto table = korvanta({"scan", "app"}, tree.path());
    EXPECT_EQ(table.status, 3) << table.out;
    EXPECT_NE(table.out.find("API_TOKEN"), std::string::npos) << "its readable lines are listed";
    EXPECT_NE(table.out.find("app/.env: not valid UTF-8 (1 line skipped)."), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("2 assignments \u00b7 2 files \u00b7 1 file not read in full"),
              std::string::npos)
        << table.out;

    const auto sarif = korvanta({"scan", "--format", "sarif", "app"}, tree.path());
    EXPECT_EQ(sarif.status, 3);
    const auto log = nlohmann::json::parse(sarif.out);
    EXPECT_FALSE(log["runs"][0]["invocations"][0]["executionSuccessful"].get<bool>());

    const auto json = korvanta({"scan", "--json", "app"}, tree.path());
    EXPECT_EQ(nlohmann::json::parse(json.out)["filesNotRead"], 1);
    for (const auto* output : {&table.out, &sarif.out, &json.out}) {
        EXPECT_EQ(output->find(kValue), std::string::npos);
    }
}

TEST_F(KorvantaCommand, ARemovedCurrentFolderIsNeverScannedAsTheRoot) {
    const struct {
        const char* args;
    } cases[]{{"scan"},
              {"scan ."},
              {"activity --export out.json"},
              {"run --project P --scope Development -- /bin/true"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args);
        TempDir scratch;
        const std::string gone = tree.mkdir("gone");
        const auto result = fromRemovedFolder(gone, test.args, scratch);
        EXPECT_EQ(result.status, 3) << result.out << result.err;
        EXPECT_NE(result.err.find("the current folder no longer exists"), std::string::npos)
            << result.err;
        EXPECT_EQ(result.out.find("assignment"), std::string::npos) << result.out;
    }
    // An absolute path needs no current folder.
    tree.write("app/.env", "HOST=x\n", 0600);
    TempDir scratch;
    const auto absolute =
        fromRemovedFolder(tree.mkdir("gone"), "scan '" + tree / "app" + "'", scratch);
    EXPECT_EQ(absolute.status, 0) << absolute.err;
}

TEST_F(KorvantaCommand, ABaselineFindingInARemovedFileIsFixed) {
    tree.write("app/.envrc", std::string("export API_TOKEN=") + kValue + "\n", 0600);
    tree.write("app/.env", "HOST=x\n", 0600);
    const std::string baseline = tree / "baseline.json";
    ASSERT_EQ(korvanta({"scan", "--write-baseline", baseline, "app"}, tree.path()).status, 0);
    std::filesystem::remove(tree / "app/.envrc");

    const auto result = korvanta({"scan", "--baseline", baseline, "app"}, tree.path());
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("Baseline: 0 known, 0 new, 1 fixed"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("fixed  API_TOKEN"), std::string::npos) << result.out;
}

// Two folders whose names differ only in bytes that are not UTF-8 keep their findings apart,
// and every output names each by its exact bytes.
TEST_F(KorvantaCommand, PathsThatAreNotUtf8KeepTheirBytes) {
    tree.write("app/cfg\xff/.env", std::string("API_TOKEN=") + kValue + "-one\n", 0600);
    tree.write("app/cfg\xfe/.env", std::string("API_TOKEN=") + kValue + "-two\n", 0600);
    const auto sarif = korvanta({"scan", "--format", "sarif", "app"}, tree.path());
    const auto log = nlohmann::json::parse(sarif.out);
    std::set<std::string> uris;
    std::set<std::string> fingerprints;
    for (const auto& result : log["runs"][0]["results"]) {
        uris.insert(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]);
        fingerprints.insert(result["partialFingerprints"].begin()->get<std::string>());
    }
    EXPECT_EQ(uris, (std::set<std::string>{"cfg%FE/.env", "cfg%FF/.env"}));
    EXPECT_EQ(fingerprints.size(), 2u);

    const auto json = nlohmann::json::parse(korvanta({"scan", "--json", "app"}, tree.path()).out);
    std::set<std::string> bytes;
    for (const auto& observation : json["observations"]) {
        bytes.insert(observation["pathBytes"].get<std::string>());
    }
    EXPECT_EQ(bytes.size(), 2u);
    for (const auto& hex : bytes) {
        EXPECT_TRUE(hex.ends_with("2f2e656e76")) << "\"/.env\" in hex: " << hex;
    }

    // A baseline keeps both apart too.
    const std::string baseline = tree / "baseline.json";
    ASSERT_EQ(korvanta({"scan", "--write-baseline", baseline, "app"}, tree.path()).status, 0);
    std::filesystem::remove(tree / "app/cfg\xff/.env");
    const auto compared = korvanta({"scan", "--baseline", baseline, "app"}, tree.path());
    EXPECT_NE(compared.out.find("1 known, 0 new, 1 fixed"), std::string::npos) << compared.out;
}

} // namespace
} // namespace korvanta
