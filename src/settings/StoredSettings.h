#pragma once

#include "services/SettingsStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QSettings;

namespace korvanta::storedSettings {

// QSettings' INI files keep no types: a one-element string list reads back as a plain string,
// an empty one as an invalid value and a number as text. writeTextList stores lists so that
// they read back as lists (one element as a typed variant list), which lets readTextList treat
// a plain string as the wrong type.

// The stored list, or nothing when the key is missing or holds anything but a list of texts.
std::optional<std::vector<std::string>> readTextList(const QSettings& settings,
                                                     std::string_view key);
void writeTextList(QSettings& settings, std::string_view key, const std::vector<std::string>& list);

// The stored integer (also when written as decimal text), or nothing when missing or not one.
std::optional<std::int64_t> readInteger(const QSettings& settings, std::string_view key);
void writeInteger(QSettings& settings, std::string_view key, std::int64_t value);

} // namespace korvanta::storedSettings
