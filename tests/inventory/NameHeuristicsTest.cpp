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
        // Credential words and pairs, in any case and any split.
        {"API_TOKEN", true},
        {"db_password", true},
        {"Client_Secret", true},
        {"PASSWD", true},
        {"SSH_PRIVATE_KEY", true},
        {"stripe_api_key", true},
        {"API-KEY", true},
        {"apiKey", true},
        {"dbPassword", true},
        {"APIKey", true},
        {"MAPBOXAPIKEY", true},
        {"DBPASSWORD", true},
        {"GOOGLE_CREDENTIALS", true},
        {"sql_connection_string", true},
        {"AWS_ACCESS_KEY_ID", true},
        {"DB_PASS", true},
        {"PG_PASS", true},
        {"MYSQL_PWD", true},
        {"GPG_PASSPHRASE", true},
        {"APP_KEY", true},
        {"DATA_ENCRYPTION_KEY", true},
        {"LIVE_VIEW_SIGNING_SALT", true},
        {"HASH_PEPPER", true},
        {"SECRET_KEY_BASE", true},
        {"API_KEY_PROD", true},
        {"SENTRY_DSN", true},
        {"HTTP_AUTHORIZATION", true},
        {"NGINX_BASIC_AUTH", true},
        {"SLACK_AUTH_TOKEN", true},
        {"KEY", true},
        {"SSECRET", true},
        {"PAPASSWD", true},
        {"PASS_WORD", true},
        // A marker inside another word, or a word that names a property of a credential.
        {"ENABLE_SASLAUTHD", false},
        {"GIT_AUTHOR_EMAIL", false},
        {"AUTHOR_NAME", false},
        {"FUSIONAUTH_APP_MEMORY", false},
        {"OAUTH_REDIRECT_URI", false},
        {"AUTH_PROVIDER", false},
        {"auth", false},
        {"XAUTH", false},
        {"MAX_TOKENS", false},
        {"NUM_TOKENS", false},
        {"JWT_TOKEN_EXPIRATION", false},
        {"ACCESS_TOKEN_EXPIRE_MINUTES", false},
        {"REFRESH_TOKEN_TTL", false},
        {"CORS_ALLOW_CREDENTIALS", false},
        {"WITH_CREDENTIALS", false},
        {"OIDC_TOKEN_URI", false},
        {"DATABASE_URL", false},
        {"PASSWORD_MIN_LENGTH", false},
        {"API_KEY_HEADER", false},
        {"SSH_PRIVATE_KEY_PATH", false},
        {"GOOGLE_APPLICATION_CREDENTIALS_FILE", false},
        {"SECRET_NAME", false},
        {"TOKEN_ENDPOINT", false},
        {"KEY_ID", false},
        {"JWT_ALGORITHM", false},
        {"TOKEN_ISSUER", false},
        {"PASSWORD_RESET_ENABLED", false},
        {"JWT_PUBLIC_KEY", false},
        {"STRIPE_PUBLISHABLE_KEY", false},
        {"TOKENIZER_PATH", false},
        {"PASSPORT_STRATEGY", false},
        {"KEYCLOAK_REALM", false},
        {"PWD", false},
        {"OLDPWD", false},
        {"NOSECRETS", false},
        {"API_URL", false},
        {"API", false},
        {"PASSWOR", false},
        {"TOKE", false},
        // Every word of a name is read, also past the short-name buffer and past the most
        // words kept.
        {std::string(200, 'A') + "_token", true},
        {std::string(124, 'x') + "_AUTH_TOKEN", true},
        {"token" + std::string(300, '_'), true},
        {std::string(300, '_') + "SECRE", false},
        {"A_B_C_D_E_F_G_H_I_J_K_L_M_N_O_P_Q_R_S_T_U_V_W_X_Y_Z_PASSWORD", true},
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

TEST(NameHeuristicsTest, SecretNamesAreJudgedByWords) {
    for (const auto& c : secretCases()) {
        EXPECT_EQ(NameHeuristics::isSecret(c.name), c.expected) << c.name;
    }
}

TEST(NameHeuristicsTest, PublicPrefixesMatchOnlyAtTheStart) {
    for (const auto& c : publicCases()) {
        EXPECT_EQ(NameHeuristics::isPublic(c.name), c.expected) << c.name;
    }
}

// A non-ASCII word in front sends the name through full Unicode upper-casing; the answer for
// the ASCII words must not change (a whole-name rule no longer applies then). A trailing
// non-ASCII letter does the same for the public prefixes.
TEST(NameHeuristicsTest, UnicodePathAgreesWithAsciiPath) {
    const std::string eAcute = "\xC3\xA9";
    for (const auto& c : secretCases()) {
        if (c.name != "PWD") {
            EXPECT_EQ(NameHeuristics::isSecret(eAcute + "_" + c.name), c.expected) << c.name;
        }
    }
    for (const auto& c : publicCases()) {
        EXPECT_EQ(NameHeuristics::isPublic(c.name + eAcute), c.expected) << c.name;
    }
}

// A public name is judged on what follows its framework's prefix; the bare PUBLIC_ prefix is
// read as a word, so PUBLIC_KEY stays a public key.
TEST(NameHeuristicsTest, PublicNamesAreJudgedAfterTheirPrefix) {
    const std::vector<Case> cases{
        {"NEXT_PUBLIC_KEY", true},   {"VITE_API_KEY", true},     {"REACT_APP_SECRET", true},
        {"EXPO_PUBLIC_TOKEN", true}, {"PUBLIC_KEY", false},      {"NEXT_PUBLIC_API_URL", false},
        {"VITE_MAX_TOKENS", false},  {"nuxt_public_pwd", false}, {"NEXT_PUBLIC_DB_PWD", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameHeuristics::isSecret(c.name), c.expected) << c.name;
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
        {"\xFF\xFEPASSWORD", true}, // ill-formed bytes end a word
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
