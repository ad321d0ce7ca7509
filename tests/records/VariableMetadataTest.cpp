#include "records/VariableMetadata.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvanta {
namespace {

using Json = nlohmann::json;

constexpr const char* kId = "0F8E2B4C-1D3A-4E5F-9A6B-7C8D9E0F1A2B";

VariableMetadata sample() {
    return VariableMetadata{*Uuid::parse(kId),
                            "API_TOKEN",
                            "Shop",
                            EnvironmentScope::production,
                            VariableKind::secret,
                            fromReferenceSeconds(788918400.5),
                            fromReferenceSeconds(788918460.0)};
}

Json sampleJson() {
    return Json{{"id", kId},
                {"name", "API_TOKEN"},
                {"project", "Shop"},
                {"scope", "Production"},
                {"kind", "Secret"},
                {"createdAt", 788918400.5},
                {"updatedAt", 788918460.0}};
}

TEST(VariableMetadataTest, ScopeRawValuesMatchExactly) {
    const std::vector<std::pair<EnvironmentScope, std::string_view>> expected{
        {EnvironmentScope::development, "Development"},
        {EnvironmentScope::preview, "Preview"},
        {EnvironmentScope::production, "Production"}};
    ASSERT_EQ(scopes::all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(scopes::all[i], expected[i].first);
        EXPECT_EQ(scopes::text(expected[i].first), expected[i].second);
        EXPECT_EQ(scopes::parse(expected[i].second), expected[i].first);
    }
    for (const std::string_view text :
         {"development", "PRODUCTION", "Preview ", " Preview", "", "Staging", "Secret"}) {
        EXPECT_EQ(scopes::parse(text), std::nullopt) << text;
    }
}

TEST(VariableMetadataTest, KindRawValuesMatchExactly) {
    ASSERT_EQ(kinds::all.size(), 2u);
    EXPECT_EQ(kinds::all[0], VariableKind::secret);
    EXPECT_EQ(kinds::all[1], VariableKind::config);
    EXPECT_EQ(kinds::text(VariableKind::secret), "Secret");
    EXPECT_EQ(kinds::text(VariableKind::config), "Config");
    EXPECT_EQ(kinds::parse("Secret"), VariableKind::secret);
    EXPECT_EQ(kinds::parse("Config"), VariableKind::config);
    for (const std::string_view text : {"secret", "CONFIG", "Config\n", "", "Production"}) {
        EXPECT_EQ(kinds::parse(text), std::nullopt) << text;
    }
}

TEST(VariableMetadataTest, EncodesCompactJsonInDeclarationOrder) {
    EXPECT_EQ(sample().toJson(),
              std::string("{\"id\":\"") + kId +
                  "\",\"name\":\"API_TOKEN\",\"project\":\"Shop\",\"scope\":\"Production\","
                  "\"kind\":\"Secret\",\"createdAt\":788918400.5,\"updatedAt\":788918460.0}");
}

TEST(VariableMetadataTest, RoundTripsEveryField) {
    auto metadata = sample();
    metadata.id = Uuid::random();
    metadata.name = "_db_password2";
    metadata.project = "  Caf\xC3\xA9 \"quoted\" \\ / \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA  ";
    metadata.scope = EnvironmentScope::development;
    metadata.kind = VariableKind::config;
    const auto decoded = VariableMetadata::fromJson(metadata.toJson());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, metadata);

    for (const auto scope : scopes::all) {
        for (const auto kind : kinds::all) {
            metadata.scope = scope;
            metadata.kind = kind;
            EXPECT_EQ(VariableMetadata::fromJson(metadata.toJson()), metadata);
        }
    }
}

TEST(VariableMetadataTest, DecodesIndependentlyOfKeyOrderAndNumberForm) {
    const auto reordered = std::string("{\"updatedAt\":788918460,\"kind\":\"Secret\",") +
                           "\"createdAt\":788918400.5,\"scope\":\"Production\",\"project\":" +
                           "\"Shop\",\"name\":\"API_TOKEN\",\"id\":\"" + kId + "\"}";
    EXPECT_EQ(VariableMetadata::fromJson(reordered), sample());

    auto json = sampleJson();
    json["createdAt"] = 788918400;
    json["updatedAt"] = -5;
    json["id"] = "0f8e2b4c-1d3a-4e5f-9a6b-7c8d9e0f1a2b";
    const auto decoded = VariableMetadata::fromJson(json.dump(2));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->id, sample().id);
    EXPECT_EQ(decoded->createdAt, fromReferenceSeconds(788918400.0));
    EXPECT_EQ(decoded->updatedAt, fromReferenceSeconds(-5.0));
}

TEST(VariableMetadataTest, RejectsAnyMissingKey) {
    for (const char* key : {"id", "name", "project", "scope", "kind", "createdAt", "updatedAt"}) {
        auto json = sampleJson();
        json.erase(key);
        EXPECT_EQ(VariableMetadata::fromJson(json.dump()), std::nullopt) << "without " << key;
    }
}

TEST(VariableMetadataTest, RejectsWrongTypesAndUnknownRawValues) {
    struct Case {
        const char* key;
        Json value;
    };
    const std::vector<Case> cases{
        {"id", 42},
        {"id", "not-a-uuid"},
        {"id", "0F8E2B4C1D3A4E5F9A6B7C8D9E0F1A2B"},
        {"name", nullptr},
        {"name", Json::array({"API_TOKEN"})},
        {"project", 7},
        {"scope", "development"},
        {"scope", "Staging"},
        {"scope", 0},
        {"kind", "secret"},
        {"kind", true},
        {"createdAt", "788918400.25"},
        {"createdAt", nullptr},
        {"updatedAt", Json::object()},
        {"updatedAt", false},
        {"createdAt", 1e300},
        {"updatedAt", -1e300},
    };
    for (const auto& c : cases) {
        auto json = sampleJson();
        json[c.key] = c.value;
        EXPECT_EQ(VariableMetadata::fromJson(json.dump()), std::nullopt)
            << c.key << " = " << c.value.dump();
    }
}

TEST(VariableMetadataTest, MalformedJsonYieldsNothing) {
    const auto valid = sampleJson().dump();
    for (const std::string& text :
         {std::string(), std::string("{"), std::string("null"), std::string("[]"),
          std::string("\"text\""), valid.substr(0, valid.size() - 1), valid + "}",
          valid + " trailing", std::string("{\"id\":\"\xFF\"}")}) {
        EXPECT_EQ(VariableMetadata::fromJson(text), std::nullopt) << text;
    }
}

TEST(VariableMetadataTest, EqualityComparesEveryField) {
    const auto base = sample();
    EXPECT_EQ(base, sample());
    std::vector<VariableMetadata> variants(7, base);
    variants[0].id = Uuid::random();
    variants[1].name = "API_TOKEN2";
    variants[2].project = "Shop ";
    variants[3].scope = EnvironmentScope::preview;
    variants[4].kind = VariableKind::config;
    variants[5].createdAt += std::chrono::nanoseconds(1);
    variants[6].updatedAt -= std::chrono::seconds(1);
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
    }
}

} // namespace
} // namespace korvanta
