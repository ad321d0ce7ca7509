/*
 * Reads and writes the scan settings and source paths through an optional store. Reads fall back
 * to a default for each setting on its own, and without a store writes do nothing.
 */
#include "services/SettingsService.h"

#include "scanner/ScanOptions.h"

#include <utility>

namespace korvanta {

SettingsService::SettingsService(std::unique_ptr<SettingsStore> store) : store_(std::move(store)) {}

FilePatterns SettingsService::filePatterns() const {
    FilePatterns patterns{ScanOptions::defaultIncludes(), ScanOptions::defaultExcludes()};
    if (!store_) {
        return patterns;
    }
    // Only a missing list keeps the default; a stored empty list is present and replaces it.
    if (auto includes = store_->textList(storedSettings::kIncludedFilePatterns)) {
        patterns.includes = std::move(*includes);
    }
    if (auto excludes = store_->textList(storedSettings::kExcludedFilePatterns)) {
        patterns.excludes = std::move(*excludes);
    }
    return patterns;
}

std::int64_t SettingsService::retentionDays() const {
    // A missing setting becomes 0 and so shares the path of values below one: 0 and -3 both give
    // 7, while 30 stays 30.
    const std::int64_t days =
        store_ ? store_->integer(storedSettings::kActivityRetentionDays).value_or(0) : 0;
    return days < 1 ? kDefaultRetentionDays : days;
}

std::vector<std::string> SettingsService::sourcePaths() const {
    if (!store_) {
        return {};
    }
    return store_->textList(storedSettings::kSourcePaths).value_or(std::vector<std::string>{});
}

// Writes the number of days as given; the lower limit is applied by retentionDays() on reading.
void SettingsService::storeScanSettings(const FilePatterns& patterns, std::int64_t retentionDays) {
    if (!store_) {
        return;
    }
    store_->setTextList(storedSettings::kIncludedFilePatterns, patterns.includes);
    store_->setTextList(storedSettings::kExcludedFilePatterns, patterns.excludes);
    store_->setInteger(storedSettings::kActivityRetentionDays, retentionDays);
}

void SettingsService::storeSourcePaths(const std::vector<std::string>& paths) {
    if (store_) {
        store_->setTextList(storedSettings::kSourcePaths, paths);
    }
}

} // namespace korvanta
