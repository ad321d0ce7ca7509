#include "gui/SheetPresenter.h"

#include "gui/LaunchEditor.h"
#include "gui/TextStyle.h"
#include "gui/VariableEditor.h"

#include <QMessageBox>

namespace korvanta::gui {

SheetPresenter::SheetPresenter(AppModel& model, QWidget* window)
    : QObject(window), model_(model), window_(window) {
    connect(&model_, &AppModel::editorChanged, this, &SheetPresenter::sync);
    connect(&model_, &AppModel::showingLaunchChanged, this, &SheetPresenter::sync);
    connect(&model_, &AppModel::errorChanged, this, &SheetPresenter::syncAlert);
    // What the model already asks for waits for the event loop, so it appears over the shown
    // window.
    QMetaObject::invokeMethod(this, &SheetPresenter::sync, Qt::QueuedConnection);
}

bool SheetPresenter::sheetOpen() const {
    return model_.editor().has_value() || model_.showingLaunch();
}

void SheetPresenter::sync() {
    syncEditor();
    syncLaunch();
    syncAlert();
}

void SheetPresenter::syncEditor() {
    const auto& request = model_.editor();
    if (editor_ && (!request || request->id != editorRequest_)) {
        discard(editor_);
        editor_ = nullptr;
    }
    if (request && !editor_) {
        auto* sheet = new VariableEditor(model_, *request, window_);
        editor_ = sheet;
        editorRequest_ = request->id;
        present(sheet, [this] {
            editor_ = nullptr;
            model_.setEditor(std::nullopt);
        });
    }
}

void SheetPresenter::syncLaunch() {
    if (launch_ && !model_.showingLaunch()) {
        discard(launch_);
        launch_ = nullptr;
    }
    if (model_.showingLaunch() && !launch_) {
        auto* sheet = new LaunchEditor(model_, window_);
        launch_ = sheet;
        present(sheet, [this] {
            launch_ = nullptr;
            model_.setShowingLaunch(false);
        });
    }
}

void SheetPresenter::present(QDialog* sheet, std::function<void()> finished) {
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this, sheet, finished = std::move(finished)] {
        sheet->deleteLater();
        finished();
        syncAlert();
    });
    sheet->open();
}

// Closes a dialog the model no longer asks for, without its closing reaching the model.
void SheetPresenter::discard(QDialog* dialog) {
    disconnect(dialog, nullptr, this, nullptr);
    dialog->reject();
    dialog->deleteLater();
}

void SheetPresenter::syncAlert() {
    const auto& error = model_.error();
    if (!error || sheetOpen()) {
        if (alert_) {
            discard(alert_);
            alert_ = nullptr;
        }
        return;
    }
    const QString message = shownText(*error);
    // The system's words for the cause, when there are any, are the alert's details.
    const QString reason = shownText(model_.errorReason());
    if (alert_) {
        alert_->setInformativeText(message);
        alert_->setDetailedText(reason);
        // A box whose informative text was empty makes a new label for it.
        usePlainText(*alert_);
        return;
    }
    const QString title = QStringLiteral("Unable to complete operation");
    auto* alert = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, window_);
    alert->setObjectName(QStringLiteral("alert"));
    alert->setInformativeText(message);
    alert->setDetailedText(reason);
    usePlainText(*alert);
    alert->setEscapeButton(QMessageBox::Ok);
    alert->setWindowModality(Qt::WindowModal);
    alert_ = alert;
    // Closing it by any means clears the error.
    connect(alert, &QDialog::finished, this, [this, alert] {
        alert->deleteLater();
        alert_ = nullptr;
        model_.clearError();
    });
    alert->open();
}

} // namespace korvanta::gui
