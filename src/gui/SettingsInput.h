#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanta::gui::settingsInput {

// The label of the automatic rescan, which Settings and the Sources page both offer.
inline constexpr const char* kAutoScanLabel = "Rescan every minute while the app is open";

// The text without leading and trailing spaces and tabs; line breaks stay.
QString trimSpacesAndTabs(const QString& text);

// Ten years: a longer retention is almost surely a typing slip.
inline constexpr std::int64_t kMaximumRetentionDays = 3650;

// The retention field's number of days: an optional sign and decimal digits, surrounded by
// nothing but spaces and tabs, from 1 to kMaximumRetentionDays. Anything else gives nothing.
std::optional<std::int64_t> retentionDays(const QString& text);

// One pattern per line: split at every line break, trimmed of spaces and tabs, without empty
// lines and later repeats, in the order of first appearance.
std::vector<std::string> patterns(const QString& text);

// Patterns name files, never folders: no "/" and no NUL in any of them, and at least one
// include.
bool acceptablePatterns(const std::vector<std::string>& includes,
                        const std::vector<std::string>& excludes);

// The lines of an editor holding `list`.
QString joinedLines(const std::vector<std::string>& list);

} // namespace korvanta::gui::settingsInput
