/*
 * Implements the settings interface by opening a QSettings object for each call and handing it to
 * the storedSettings functions, which do the type checks and conversions.
 */
#include "settings/QtSettingsStore.h"

#include "settings/StoredSettings.h"

#include <QSettings>
#include <memory>

namespace korvanta {
namespace {

constexpr const char* kOrganization = "Korvanta";
constexpr const char* kApplication = "Korvanta";

QSettings openSettings() {
    // QSettings cannot be copied; returning it this way builds it directly in the caller.
    return QSettings(QString::fromLatin1(kOrganization), QString::fromLatin1(kApplication));
}

} // namespace

std::optional<std::vector<std::string>> QtSettingsStore::textList(std::string_view key) const {
    return storedSettings::readTextList(openSettings(), key);
}

void QtSettingsStore::setTextList(std::string_view key, const std::vector<std::string>& list) {
    // The write functions take a non-const reference, which a temporary cannot bind to, so the
    // object needs a name here.
    QSettings settings = openSettings();
    storedSettings::writeTextList(settings, key, list);
}

std::optional<std::int64_t> QtSettingsStore::integer(std::string_view key) const {
    return storedSettings::readInteger(openSettings(), key);
}

void QtSettingsStore::setInteger(std::string_view key, std::int64_t value) {
    QSettings settings = openSettings();
    storedSettings::writeInteger(settings, key, value);
}

SettingsService userSettings() {
    return SettingsService(std::make_unique<QtSettingsStore>());
}

} // namespace korvanta
