#pragma once

#include "services/SettingsStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvanta {

// The file-name patterns of a scan that names none of its own.
struct FilePatterns {
    std::vector<std::string> includes;
    std::vector<std::string> excludes;

    bool operator==(const FilePatterns&) const = default;
};

// The settings of the window's Settings screen and its chosen sources, as the window and the
// command line both read them: a stored value counts only when it is present and of the right
// type, and a retention below one day counts as missing; otherwise the built-in default applies.
class SettingsService {
public:
    static constexpr std::int64_t kDefaultRetentionDays = 7;

    // Without a store (demo mode) nothing is read or written: every read gives the default.
    explicit SettingsService(std::unique_ptr<SettingsStore> store = nullptr);

    FilePatterns filePatterns() const;
    std::int64_t retentionDays() const;
    // Absolute paths in the order chosen; none exists when nothing usable is stored.
    std::vector<std::string> sourcePaths() const;

    void storeScanSettings(const FilePatterns& patterns, std::int64_t retentionDays);
    void storeSourcePaths(const std::vector<std::string>& paths);

private:
    std::unique_ptr<SettingsStore> store_;
};

} // namespace korvanta
