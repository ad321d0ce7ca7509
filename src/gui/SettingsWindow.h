/*
 * Declares a tabbed settings widget that keeps its AppModel by reference, so the model must
 * outlive the window. The Qt widget classes are only declared, which is enough for pointers.
 */
#pragma once

#include "model/AppModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTabWidget;

namespace korvanta::gui {

// The settings window: retention, file coverage and storage facts.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildGeneralTab();
    QWidget* buildScanningTab();
    QWidget* buildActivityTab();
    QWidget* buildRetentionStatus(QWidget* parent);
    void chooseAppearance(const QString& appearance);
    void loadDays();
    void saveRetention();
    void showActivityState();
    void fitTabs();

    AppModel& model_;
    // The widget pointers start null, so a method that uses one relies on that control having been
    // built before.
    QTabWidget* tabs_ = nullptr;
    QWidget* activityTab_ = nullptr;
    QComboBox* appearance_ = nullptr;
    QLineEdit* days_ = nullptr;
    QPushButton* applyRetention_ = nullptr;
    QWidget* cleaning_ = nullptr;
    QLabel* activityMessage_ = nullptr;
    QLabel* retentionError_ = nullptr;
};

} // namespace korvanta::gui
