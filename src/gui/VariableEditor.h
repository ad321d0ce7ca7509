#pragma once

#include "model/AppModel.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvanta::gui {

// The sheet that stores a new variable, replaces a stored value or copies a scanned one.
// It belongs to one editor request: while the model's `editor` holds that request the sheet is
// wanted; when the sheet closes it clears the request, and when the model drops the request
// the sheet closes. The typed value lives only in the masked field and is wiped whenever the
// sheet closes.
class VariableEditor : public QDialog {
    Q_OBJECT
public:
    VariableEditor(AppModel& model, EditorRequest request, QWidget* parent = nullptr);

    const EditorRequest& request() const { return request_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Mode { create, replace, copy };

    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildFields();
    QWidget* buildValueSection();
    QWidget* buildFooter();
    void connectModel();

    // Fills the fields from the request, as every presentation starts.
    void appear();
    void setKind(VariableKind kind);
    VariableKind kind() const;
    EnvironmentScope scope() const;
    bool valid() const;
    void refresh();
    void showError();
    void save();

    AppModel& model_;
    EditorRequest request_;
    Mode mode_;

    QLabel* error_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* project_ = nullptr;
    QComboBox* scope_ = nullptr;
    QButtonGroup* kinds_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLabel* kindNote_ = nullptr;
    QLabel* nameHint_ = nullptr;
    // Says what a name the loader or a shell acts on changes; hidden for other names.
    QLabel* actingNote_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace korvanta::gui
