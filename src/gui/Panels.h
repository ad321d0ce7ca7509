#pragma once

#include "model/AppModel.h"

#include <QFileDialog>
#include <QPointer>
#include <memory>
#include <string_view>

namespace korvanta::gui {

// The size every file chooser opens at: Qt's own dialog starts small enough to hide the names'
// columns.
inline constexpr QSize kChooserSize(820, 540);

// The open panel for scan sources: folders and files together, several at once, hidden files
// shown, with `message` under the file list. Accepting returns the selection as it stands
// instead of entering a selected folder.
std::unique_ptr<QFileDialog> sourceDialog(QWidget* window, std::string_view title,
                                          std::string_view message);
// The save panel for the activity export, proposing `fileName` in the home folder.
std::unique_ptr<QFileDialog> exportDialog(QWidget* window, std::string_view fileName,
                                          std::string_view message);

// The model's open panel, shown over the main window once it exists.
class DialogSourcePanel final : public SourcePanel {
public:
    void setWindow(QWidget* window) { window_ = window; }
    std::optional<std::vector<std::string>> chooseSources(std::string_view title,
                                                          std::string_view message) override;

private:
    QPointer<QWidget> window_;
};

// The model's save panel, shown over the main window once it exists.
class DialogExportPanel final : public ExportPanel {
public:
    void setWindow(QWidget* window) { window_ = window; }
    std::optional<std::filesystem::path> chooseDestination(std::string_view fileName,
                                                           std::string_view message) override;

private:
    QPointer<QWidget> window_;
};

} // namespace korvanta::gui
