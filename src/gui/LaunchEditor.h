#pragma once

#include "model/AppModel.h"

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace korvanta::gui {

class WrappingText;

// The sheet that runs a program with one project's variables. It is wanted while the model's
// `showingLaunch` is set: it closes when the model clears the flag (a started process) and
// clears the flag when it closes. It never closes itself while an authentication is pending.
class LaunchEditor : public QDialog {
    Q_OBJECT
public:
    explicit LaunchEditor(AppModel& model, QWidget* parent = nullptr);

    void reject() override;
    void done(int result) override;

    // The program's arguments: one per line of `text`, empty lines dropped, nothing trimmed.
    static std::vector<std::string> arguments(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Choice { executable, directory };

    QWidget* buildHeader();
    QWidget* buildSettings();
    QWidget* buildDelivery();
    QWidget* buildFooter();
    QPushButton* chooserButton(Choice choice, QWidget* parent);
    void connectModel();

    // Starts again from the initial values, with the first known project chosen.
    void appear();
    // Fills the project picker. `keep` stays chosen even without a record left (nothing is then
    // delivered and the picker shows no choice); without it the first project is chosen.
    void fillProjects(const std::optional<std::string>& keep);
    void choose(Choice choice);
    void setChoice(Choice choice, std::optional<std::string> path);
    std::vector<VariableMetadata> selected() const;
    void refresh();
    void showError();
    void run();

    AppModel& model_;
    std::vector<std::string> projects_;
    std::string project_;
    EnvironmentScope scope_ = EnvironmentScope::development;
    std::optional<std::string> executable_;
    std::optional<std::string> directory_;

    QLabel* error_ = nullptr;
    QComboBox* projectPicker_ = nullptr;
    QComboBox* scopePicker_ = nullptr;
    QPushButton* executableButton_ = nullptr;
    WrappingText* executablePath_ = nullptr;
    QPushButton* directoryButton_ = nullptr;
    QPlainTextEdit* arguments_ = nullptr;
    QLabel* deliveryHeader_ = nullptr;
    QLabel* waitingText_ = nullptr;
    QLabel* delivered_ = nullptr;
    QWidget* waiting_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* run_ = nullptr;
};

} // namespace korvanta::gui
