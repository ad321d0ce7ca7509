#include "inventory/NameHeuristics.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvanta {
namespace {

struct Case {
    std::string name;
    bool expected;
};

// Names only; no value is involved, so the names may appear in failure messages.
const std::vector<Case>& secretCases() {
    static const std::vector<Case> cases{
        {"API_TOKEN", true},
        {"db_password", true},
        {"Client_Secret", true},
        {"PASSWD", true},
        {"SSH_PRIVATE_KEY", true},
        {"stripe_api_key", true},
        {"MAPBOXAPIKEY", true},
        {"GOOGLE_CREDENTIALS", true},
        {"DATABASE_URL", true},
        {"sql_connection_string", true},
        {"AWS_ACCESS_KEY_ID", true},
        {"auth", true},
        {"AUTHOR_NAME", true},
        {"OAUTH_REDIRECT_URI", true},
        {"TOKENIZER_PATH", true},
        {"NOSECRETS", true},
        {"API_URL", false},
        {"API", false},
        {"API-KEY", false},
        {"PASS_WORD", false},
        {"PASSWOR", false},
        {"TOKE", false},
        {"AUT", false},
        // Every place of a name is tried, including the last ones and those of a name too long
        // for the short-name buffer, and a marker's first letters alone are not enough.
        {"SSECRET", true},
        {"PAPASSWD", true},
        {"X_AUTH", true},
        {"XAUTH", true},
        {"AU", false},
        {"XX_TOKE", false},
        {"CONNECTION_STRIN", false},
        {"DATABASE_UR", false},
        {"PRIVATE_KE", false},
        {std::string(200, 'A') + "_token", true},
        {std::string(124, 'x') + "AUTH", true},
        {std::string(125, 'x') + "AUTH", true},
        {std::string(127, 'x') + "AU", false},
        {"token" + std::string(300, '_'), true},
        {std::string(300, '_') + "SECRE", false},
        {"DATABASE_HOST", false},
        {"PATH", false},
        {"NODE_ENV", false},
        {"_", false},
        {"", false},
    };
    return cases;
}

const std::vector<Case>& publicCases() {
    static const std::vector<Case> cases{
        {"NEXT_PUBLIC_API_URL", true}, {"vite_token", true},
        {"Vite_Api_Key", true},        {"PUBLIC_URL", true},
        {"REACT_APP_SECRET", true},    {"EXPO_PUBLIC_KEY", true},
        {"nuxt_public_site", true},    {"VITE_", true},
        {"MY_NEXT_PUBLIC_KEY", false}, {"_VITE_TOKEN", false},
        {" VITE_TOKEN", false},        {"VITE", false},
        {"NEXT_PUBLIC", false},        {"NEXTPUBLIC_X", false},
        {"REACTAPP_X", false},         {"PUBLICKEY", false},
        {"API_PUBLIC_", false},        {"", false},
    };
    return cases;
}

TEST(NameHeuristicsTest, SecretMarkersMatchAnywhereIgnoringCase) {
    for (const auto& c : secretCases()) {
        EXPECT_EQ(NameHeuristics::isSecret(c.name), c.expected) << c.name;
    }
}

TEST(NameHeuristicsTest, PublicPrefixesMatchOnlyAtTheStart) {
    for (const auto& c : publicCases()) {
        EXPECT_EQ(NameHeuristics::isPublic(c.name), c.expected) << c.name;
    }
}

// A trailing non-ASCII letter sends the name through full Unicode upper-casing; the answer for
// the ASCII part must not change.
TEST(NameHeuristicsTest, UnicodePathAgreesWithAsciiPath) {
    const std::string eAcute = "\xC3\xA9";
    for (const auto& c : secretCases()) {
        EXPECT_EQ(NameHeuristics::isSecret(c.name + eAcute), c.expected) << c.name;
    }
    for (const auto& c : publicCases()) {
        EXPECT_EQ(NameHeuristics::isPublic(c.name + eAcute), c.expected) << c.name;
    }
}

TEST(NameHeuristicsTest, FullUpperCasingCanCreateMarkers) {
    const std::vector<Case> secret{
        {"pa\xC3\x9Fword", true},         // ß becomes SS: PASSWORD
        {"PA\xC3\x9FWORD", true},         // PAßWORD
        {"pa\xC5\xBF\xC5\xBFword", true}, // long s twice: PASSWORD
        {"\xC5\xBF"
         "ecret",
         true}, // long s: SECRET
        {"cr\xC3\xA9"
         "dential",
         false}, // é stays É: CRÉDENTIAL
        {"credent\xC4\xB1"
         "al",
         true}, // dotless i becomes I: CREDENTIAL
        {"\xD0\x94"
         "B_PASSWORD",
         true},                      // Cyrillic letter before the marker
        {"t\xC3\xB6ken", false},     // TÖKEN
        {"\xEF\xBC\xB4OKEN", false}, // fullwidth T stays fullwidth
    };
    for (const auto& c : secret) {
        EXPECT_EQ(NameHeuristics::isSecret(c.name), c.expected) << c.name;
    }
    const std::vector<Case> exposed{
        {"v\xC4\xB1te_token", true},   // dotless i: VITE_
        {"\xC3\xA9VITE_TOKEN", false}, // a letter before the prefix
        {"PUBL\xC4\xB0"
         "C_URL",
         false}, // İ has no simpler upper case than itself
    };
    for (const auto& c : exposed) {
        EXPECT_EQ(NameHeuristics::isPublic(c.name), c.expected) << c.name;
    }
}

TEST(NameHeuristicsTest, IllFormedUtf8IsJudgedWithoutFailing) {
    const std::vector<Case> secret{
        {"\xFF\xFEPASSWORD", true},
        {"SECRET\xC0", true},
        {"\xC3", false},
        {"TOK\xE2\x82"
         "EN",
         false},
        {"\xED\xA0\x80TOKEN", true}, // an encoded surrogate
    };
    for (const auto& c : secret) {
        EXPECT_EQ(NameHeuristics::isSecret(c.name), c.expected);
    }
    EXPECT_TRUE(NameHeuristics::isPublic("VITE_\xFF"));
    EXPECT_FALSE(NameHeuristics::isPublic("\xFFVITE_X"));
    EXPECT_FALSE(NameHeuristics::isPublic("VIT\xFF"
                                          "E_"));
}

} // namespace
} // namespace korvanta
