#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace korvanta::storedSettings {

inline constexpr const char* kIncludedFilePatterns = "includedFilePatterns";
inline constexpr const char* kExcludedFilePatterns = "excludedFilePatterns";
inline constexpr const char* kActivityRetentionDays = "activityRetentionDays";
inline constexpr const char* kSourcePaths = "sourcePaths";

// The settings file of the application: organization and application "Korvanta".
// QSettings' INI files keep no types: a one-element string list reads back as a plain string,
// an empty one as an invalid value and a number as text. writeTextList stores lists so that
// they read back as lists (one element as a typed variant list), which lets readTextList treat
// a plain string as the wrong type.

// The stored list, or nothing when the key is missing or holds anything but a list of texts.
std::optional<std::vector<std::string>> readTextList(const QSettings& settings, const char* key);
void writeTextList(QSettings& settings, const char* key, const std::vector<std::string>& list);

// The stored integer (also when written as decimal text), or nothing when missing or not one.
std::optional<std::int64_t> readInteger(const QSettings& settings, const char* key);

} // namespace korvanta::storedSettings
