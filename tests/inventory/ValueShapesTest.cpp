// Values here are fake credentials in the right shape, and their near misses. Failure messages
// name the case, never the value.
#include "inventory/ValueShapes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvanta {
namespace {

struct ShapeCase {
    std::string label;
    std::string value;
    // The format's name, or empty for no match.
    std::string format;
};

TEST(ValueShapesTest, FormatsAndTheirNearMisses) {
    const std::string ghp = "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";
    const std::string jwtHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";
    const std::string key = std::string(70, 'Q');
    const std::vector<ShapeCase> cases{
        {"github", ghp, "GitHub personal access token"},
        {"github one short", ghp.substr(0, ghp.size() - 1), ""},
        {"github one long", ghp + "x", ""},
        {"github punctuation", "ghp_FAKEh2ovX7WCPMXIb9cG6GQKzHr6nK46dXF-", ""},
        {"github filled in", "ghp_" + std::string(36, 'x'), ""},
        {"github your", "ghp_yourTokenHere0000000000000000000000", ""},
        {"aws id", "AKIAFAKERISVT7YSZYBO", "AWS access key id"},
        {"aws documentation example", "AKIAIOSFODNN7EXAMPLE", ""},
        {"aws lower case", "akiafakerisvt7yszybo", ""},
        {"google", "AIzaFAKEB4t5HfV4ZOIVbFuG9vdpSjDUXHiwSvc", "Google API key"},
        {"stripe live", "sk_live_FAKENTbkN2IGH5EP2AAUgjZ6", "Stripe live secret key"},
        {"stripe test", "sk_test_FAKENTbkN2IGH5EP2AAUgjZ6", ""},
        {"openai", "sk-proj-FAKE7uFO8-GnZ_iv6s3SdVDprHTJwNzBZpu80UAYV_Ko", "OpenAI-style API key"},
        {"openai too short", "sk-FAKE7uFO8", ""},
        {"slack", "xoxp-1234567890-FAKEBStrLk6egg", "Slack token"},
        {"slack other letter", "xoxz-1234567890-FAKEBStrLk6egg", ""},
        {"jwt", jwtHeader + ".eyJzdWIiOiJmYWtlIn0.FAKEsig", "JSON Web Token"},
        {"jwt two parts", jwtHeader + ".eyJzdWIiOiJmYWtlIn0", ""},
        // eyJ followed by a header that decodes to JSON without alg or typ.
        {"jwt not a header", "eyJmb28iOiJiYXIifQ.eyJzdWIiOiJmYWtlIn0.FAKEsig", ""},
        {"pem", "-----BEGIN RSA PRIVATE KEY-----\n" + key + "\n-----END RSA PRIVATE KEY-----",
         "RSA private key"},
        {"pem escaped", "-----BEGIN OPENSSH PRIVATE KEY-----\\n" + key, "OpenSSH private key"},
        {"pem public", "-----BEGIN PUBLIC KEY-----\n" + key, ""},
        {"pem dots", "-----BEGIN PRIVATE KEY-----\n...\n-----END PRIVATE KEY-----", ""},
        {"url password", "redis://:FakeRedisPw19@cache:6379", "Password in a URL"},
        {"url user and password", "postgres://app:Fake-19@db/app", "Password in a URL"},
        {"url user only", "postgres://app@db/app", ""},
        {"url empty password", "postgres://app:@db/app", ""},
        {"url placeholder password", "postgres://app:changeme@db/app", ""},
        {"url bracketed password", "postgres://app:<password>@db/app", ""},
        {"url reference password", "postgres://app:${DB_PASS}@db/app", ""},
        {"url at in path", "https://host/path:x@y", ""},
        {"url port only", "https://localhost:5432/app", ""},
        {"plain text", "hello-world-this-is-a-setting", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const ValueShapes::Match found = ValueShapes::match(c.value);
        EXPECT_EQ(ValueShapes::formatName(found.format), c.format) << c.label;
    }
}

TEST(ValueShapesTest, EveryFormatHasANameThatFindsIt) {
    for (ValueShapes::Format format = 1; !ValueShapes::formatName(format).empty(); ++format) {
        const std::string_view name = ValueShapes::formatName(format);
        EXPECT_EQ(ValueShapes::formatName(ValueShapes::formatNamed(name)), name);
    }
    EXPECT_EQ(ValueShapes::formatNamed("no such format"), ValueShapes::kNone);
    EXPECT_EQ(ValueShapes::formatName(255), "");
}

struct PlaceholderCase {
    std::string name;
    std::string value;
    bool placeholder;
};

TEST(ValueShapesTest, PlaceholderTable) {
    const std::vector<PlaceholderCase> cases{
        {"JWT_SECRET", "your-secret-key", true},
        {"ADMIN_PASSWORD", "changeme123", true},
        {"KEYSTORE_PASSWORD", "changeit", true},
        {"DB_PASSWORD", "<postgres-password>", true},
        {"DB_PASSWORD", "{{db_password}}", true},
        {"DB_PASSWORD", "[password]", true},
        {"DB_PASSWORD", "${DB_PASSWORD}", true},
        {"API_TOKEN", "null", true},
        {"API_TOKEN", "None", true},
        {"API_TOKEN", "  ", true},
        {"API_TOKEN", "xxxxxxxx", true},
        {"API_TOKEN", "XXX-XXX", true},
        {"API_TOKEN", "***", true},
        {"API_TOKEN", "\xE2\x80\xA6", true},
        {"API_TOKEN", "TODO", true},
        {"API_TOKEN", "REPLACE_WITH_TOKEN", true},
        {"API_TOKEN", "example", true},
        {"API_TOKEN", "dummy", true},
        {"API_TOKEN", "placeholder", true},
        {"API_TOKEN", "put_your_token_here", true},
        {"API_TOKEN", "my-token-here", true},
        {"API_TOKEN", "api_token", true},
        {"SECRET", "secret", true},
        {"PASSWORD", "password", true},
        {"AUTH_TOKEN", "true", true},
        {"AUTH_TOKEN", "Disabled", true},
        {"SESSION_SECRET", "30m", true},
        {"SESSION_SECRET", "500ms", true},
        {"DB_PASSWORD", "postgres://user:changeme@db/app", true},
        {"REDIS_PASSWORD", "redis://cache:6379", true},
        // Weak passwords still work, so they stay secrets.
        {"MYSQL_ROOT_PASSWORD", "root", false},
        {"MINIO_ROOT_PASSWORD", "minioadmin", false},
        {"WARDEN_PASSWORD", "warden", false},
        {"DB_PASSWORD", "123456", false},
        {"DB_PASSWORD", "test", false},
        {"API_TOKEN", "tok-2719-fake", false},
        {"API_TOKEN", "30minutes", false},
        {"API_TOKEN", "sphere", false},
        {"DB_PASSWORD", "postgres://user:Fake-19@db/app", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueShapes::isPlaceholder(c.name, c.value), c.placeholder)
            << c.name << " case " << &c - cases.data();
    }
}

TEST(ValueShapesTest, TrivialValuesAreShortOrPlaceholders) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"0", true},         {"1", true},         {"true", true},          {"disabled", true},
        {"8080", true},      {"12345", true},     {"604800", true},        {"1234567", true},
        {"30m", true},       {"changeme", true},  {"placeholder", true},   {"short-7", true},
        {"eight-ch", false}, {"12345678", false}, {"Fake-Pass-19", false}, {"minioadmin", false},
    };
    for (const auto& [value, trivial] : cases) {
        EXPECT_EQ(ValueShapes::isTrivial(value), trivial) << "case " << value.size();
    }
}

} // namespace
} // namespace korvanta
