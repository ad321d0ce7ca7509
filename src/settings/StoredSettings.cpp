/*
 * Converts between the variants QSettings hands out and the plain types of the settings interface.
 * Reading goes by the variant's type id before converting, so a value of an unexpected type yields
 * nothing instead of whatever Qt would make of it.
 */
#include "settings/StoredSettings.h"

#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace korvanta::storedSettings {
namespace {

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

std::optional<std::vector<std::string>> readTextList(const QSettings& settings,
                                                     std::string_view key) {
    // Must come before the read: a missing key also yields an invalid variant, which below counts
    // as an empty list.
    if (!settings.contains(keyText(key))) {
        return std::nullopt;
    }
    const QVariant value = settings.value(keyText(key));
    std::vector<std::string> list;
    if (!value.isValid()) {
        // How the INI format stores an empty list.
        return list;
    }
    if (value.typeId() == QMetaType::QStringList) {
        for (const QString& text : value.toStringList()) {
            list.push_back(text.toStdString());
        }
        return list;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList()) {
            // One element that is not a string rejects the whole list, so a caller does not get a
            // shortened one.
            if (element.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            list.push_back(element.toString().toStdString());
        }
        return list;
    }
    return std::nullopt;
}

void writeTextList(QSettings& settings, std::string_view key,
                   const std::vector<std::string>& list) {
    QVariantList stored;
    stored.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& text : list) {
        stored.push_back(QString::fromStdString(text));
    }
    settings.setValue(keyText(key), stored);
}

std::optional<std::int64_t> readInteger(const QSettings& settings, std::string_view key) {
    const QVariant value = settings.value(keyText(key));
    // toLongLong would also convert a bool or a double, so the accepted types are listed. Text
    // "30" gives 30, while "30 days" leaves ok false and gives nothing. A missing key ends in the
    // default case.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        if (ok) {
            return number;
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void writeInteger(QSettings& settings, std::string_view key, std::int64_t value) {
    // std::int64_t may be long, for which QVariant has no constructor of its own; the cast picks
    // the qlonglong one.
    settings.setValue(keyText(key), static_cast<qlonglong>(value));
}

} // namespace korvanta::storedSettings
