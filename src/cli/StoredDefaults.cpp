/*
 * Reads the window's scan patterns and activity retention through QSettings, opened afresh on each
 * call, and fills gaps with built-in defaults.
 */
#include "cli/StoredDefaults.h"

#include "model/StoredSettings.h"
#include "scanner/ScanOptions.h"

#include <QSettings>

namespace korvanta::cli {
namespace {

constexpr int kDefaultRetentionDays = 7;
// The window's settings file: organization and application "Korvanta".
constexpr const char* kOrganization = "Korvanta";
constexpr const char* kApplication = "Korvanta";

} // namespace

FilePatterns storedFilePatterns() {
    const QSettings settings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    // Each list falls back on its own, so stored includes can go with default excludes.
    return {
        storedSettings::readTextList(settings, storedSettings::kIncludedFilePatterns)
            .value_or(ScanOptions::defaultIncludes()),
        storedSettings::readTextList(settings, storedSettings::kExcludedFilePatterns)
            .value_or(ScanOptions::defaultExcludes()),
    };
}

std::int64_t storedRetentionDays() {
    const QSettings settings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
    // Zero stands for a missing value, so one test below covers both cases: missing, 0 and -3 give
    // 7, while 30 stays 30.
    const std::int64_t days =
        storedSettings::readInteger(settings, storedSettings::kActivityRetentionDays).value_or(0);
    return days < 1 ? kDefaultRetentionDays : days;
}

} // namespace korvanta::cli
