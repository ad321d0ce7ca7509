#include "gui/DemoSettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace korvanta::gui {
namespace {

void useFolder(const QString& folder) {
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder);
    }
}

} // namespace

DemoSettings::DemoSettings() {
    // Without a folder of its own nothing can be written at all: no folder can be made there.
    useFolder(folder_.isValid() ? folder_.path() : QStringLiteral("/dev/null/korvanta"));
}

DemoSettings::~DemoSettings() {
    useFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace korvanta::gui
