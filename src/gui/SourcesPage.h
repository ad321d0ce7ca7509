#pragma once

#include "model/AppModel.h"

#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace korvanta::gui {

class ItemActions;

// The Sources page: the chosen folders and files.
class SourcesPage : public QWidget {
    Q_OBJECT
public:
    explicit SourcesPage(AppModel& model, QWidget* parent = nullptr);
    ~SourcesPage() override;
    // Remove Source, for the source whose row has the keyboard focus.
    const QList<QAction*>& itemActions() const;

private:
    QWidget* buildSourcesSection(QWidget* parent);
    QWidget* buildScanningSection(QWidget* parent);
    QWidget* buildCoverageSection(QWidget* parent);
    QWidget* sourceRow(const std::string& path, QWidget* parent);
    void showSources();
    void showScanState();
    void showToggles();
    void followFocusedRow();

    AppModel& model_;
    QWidget* sourceList_ = nullptr;
    QVBoxLayout* sourceRows_ = nullptr;
    QCheckBox* autoScan_ = nullptr;
    QCheckBox* excludeGenerated_ = nullptr;
    QLabel* exclusionHelp_ = nullptr;
    ItemActions* itemActions_ = nullptr;
    QAction* removeSource_ = nullptr;
};

} // namespace korvanta::gui
