#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {

// Where the user's settings are kept between runs (the window's settings file). Reads answer
// nothing when a key is missing or holds a value of another type; what counts as a usable value
// beyond its type is SettingsService's to decide.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<std::vector<std::string>> textList(std::string_view key) const = 0;
    virtual void setTextList(std::string_view key, const std::vector<std::string>& list) = 0;
    // Also a whole number stored as decimal text.
    virtual std::optional<std::int64_t> integer(std::string_view key) const = 0;
    virtual void setInteger(std::string_view key, std::int64_t value) = 0;
};

// The keys of the settings file, shared with the window's earlier versions byte for byte.
namespace storedSettings {

inline constexpr const char* kIncludedFilePatterns = "includedFilePatterns";
inline constexpr const char* kExcludedFilePatterns = "excludedFilePatterns";
inline constexpr const char* kActivityRetentionDays = "activityRetentionDays";
inline constexpr const char* kSourcePaths = "sourcePaths";

} // namespace storedSettings

} // namespace korvanta
