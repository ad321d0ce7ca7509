#pragma once

#include "services/SettingsService.h"
#include "services/SettingsStore.h"

namespace korvanta {

// The settings file of the application, QSettings' organization and application "Korvanta"
// ($XDG_CONFIG_HOME/Korvanta/Korvanta.conf). Every read and write opens the settings afresh,
// so a change is on disk when the call returns.
class QtSettingsStore final : public SettingsStore {
public:
    std::optional<std::vector<std::string>> textList(std::string_view key) const override;
    void setTextList(std::string_view key, const std::vector<std::string>& list) override;
    std::optional<std::int64_t> integer(std::string_view key) const override;
    void setInteger(std::string_view key, std::int64_t value) override;
};

// The settings service over this user's settings file, as the window and the command line use it.
SettingsService userSettings();

} // namespace korvanta
