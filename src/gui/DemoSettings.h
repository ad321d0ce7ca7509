#pragma once

#include <QTemporaryDir>

namespace korvanta::gui {

// While it lives, every per-user settings file, Qt's own included (the file dialog's history in
// QtProject.conf), goes to a private folder of its own that is removed with it: demo mode
// leaves the user's configuration as it found it. GUI thread only, one at a time.
class DemoSettings {
public:
    DemoSettings();
    ~DemoSettings();
    DemoSettings(const DemoSettings&) = delete;
    DemoSettings& operator=(const DemoSettings&) = delete;

private:
    QTemporaryDir folder_;
};

} // namespace korvanta::gui
