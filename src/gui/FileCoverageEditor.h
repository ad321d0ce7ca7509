#pragma once

#include "model/AppModel.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QShowEvent;

namespace korvanta::gui {

// The editor of the file-name rules a scan follows: include and exclude patterns, one per line.
// Edits stay in the editor until Apply hands both lists to the model; the fields are refilled
// from the model when the editor appears and whenever the model's lists change.
class FileCoverageEditor : public QWidget {
    Q_OBJECT
public:
    enum class Layout { sideBySide, stacked };

    FileCoverageEditor(AppModel& model, Layout layout, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLayout* buildFields(Layout layout);
    QPlainTextEdit* patternField(const char* name, const QString& accessibleName);
    void loadRules();
    void restoreDefaults();
    void save();
    void showMessage(const QString& text);
    void showScanState();

    AppModel& model_;
    QPlainTextEdit* includes_ = nullptr;
    QPlainTextEdit* excludes_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* scanningNote_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace korvanta::gui
