#include "gui/DemoSettings.h"

#include "support/TempDir.h"

#include <QFileDialog>
#include <QSettings>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace korvanta::testing {
namespace {

// Points the user's configuration folder at `folder` for one test, then back.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& folder) {
        if (const char* value = std::getenv("XDG_CONFIG_HOME")) {
            saved_ = value;
        }
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        use();
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    ~ConfigHome() {
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        use();
    }

private:
    static void use() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    std::optional<std::string> saved_;
};

// The file dialog keeps its history in Qt's own settings file when it goes away. In demo mode
// that file stays out of the user's configuration folder; afterwards it lands there again,
// which shows the check would see it.
TEST(DemoSettingsTest, TheFileDialogsHistoryStaysOutOfTheUsersConfiguration) {
    TempDir config;
    const ConfigHome home(config.path());
    const std::filesystem::path written = config / "QtProject.conf";
    {
        const gui::DemoSettings demo;
        QFileDialog dialog(nullptr, "Choose", QString::fromStdString(config.path()));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    EXPECT_FALSE(std::filesystem::exists(written));
    EXPECT_TRUE(std::filesystem::is_empty(config.path()));
    {
        QFileDialog dialog(nullptr, "Choose", QString::fromStdString(config.path()));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    }
    EXPECT_TRUE(std::filesystem::exists(written));
}

} // namespace
} // namespace korvanta::testing
