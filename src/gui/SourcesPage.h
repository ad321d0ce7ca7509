#pragma once

#include "model/AppModel.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace korvanta::gui {

// The Sources page: the chosen folders and files.
class SourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit SourcesPage(AppModel& model, QWidget* parent = nullptr);

private:
    QWidget* buildSourcesSection(QWidget* parent);
    QWidget* buildScanningSection(QWidget* parent);
    QWidget* buildCoverageSection(QWidget* parent);
    QWidget* sourceRow(const std::string& path, QWidget* parent);
    void showSources();
    void showScanState();
    void showToggles();

    AppModel& model_;
    QWidget* sourceList_ = nullptr;
    QVBoxLayout* sourceRows_ = nullptr;
    QCheckBox* autoScan_ = nullptr;
    QCheckBox* excludeGenerated_ = nullptr;
    QLabel* exclusionHelp_ = nullptr;
};

} // namespace korvanta::gui
