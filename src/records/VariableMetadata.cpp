#include "records/VariableMetadata.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace korvanta {
namespace {

using Json = nlohmann::json;

// Seconds since 2001 that a Timestamp can hold (its nanosecond count is a signed 64-bit number,
// about 292 years either side of 1970). A stored date outside this range cannot be represented,
// so the record counts as unreadable instead of overflowing the conversion.
bool representable(double referenceSecondsValue) {
    constexpr double kUnixReferenceEpoch = 978307200.0;
    constexpr double kLimit = 9.2e9;
    const double unix = referenceSecondsValue + kUnixReferenceEpoch;
    return std::isfinite(unix) && unix > -kLimit && unix < kLimit;
}

std::optional<std::string> stringField(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<Timestamp> dateField(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    const auto seconds = found->get<double>();
    if (!representable(seconds)) {
        return std::nullopt;
    }
    return fromReferenceSeconds(seconds);
}

} // namespace

std::string VariableMetadata::toJson() const {
    nlohmann::ordered_json object;
    object["id"] = id.toString();
    object["name"] = name;
    object["project"] = project;
    object["scope"] = std::string(scopes::text(scope));
    object["kind"] = std::string(kinds::text(kind));
    object["createdAt"] = referenceSeconds(createdAt);
    object["updatedAt"] = referenceSeconds(updatedAt);
    // Text that is not valid UTF-8 is written with U+FFFD instead of failing the save.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<VariableMetadata> VariableMetadata::fromJson(std::string_view json) {
    const Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto idText = stringField(object, "id");
    auto name = stringField(object, "name");
    auto project = stringField(object, "project");
    const auto scopeText = stringField(object, "scope");
    const auto kindText = stringField(object, "kind");
    const auto createdAt = dateField(object, "createdAt");
    const auto updatedAt = dateField(object, "updatedAt");
    if (!idText || !name || !project || !scopeText || !kindText || !createdAt || !updatedAt) {
        return std::nullopt;
    }
    const auto id = Uuid::parse(*idText);
    const auto scope = scopes::parse(*scopeText);
    const auto kind = kinds::parse(*kindText);
    if (!id || !scope || !kind) {
        return std::nullopt;
    }
    return VariableMetadata{*id,   std::move(*name), std::move(*project), *scope,
                            *kind, *createdAt,       *updatedAt};
}

} // namespace korvanta
