#pragma once

#include "model/AppModel.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QDialog;
class QMessageBox;
class QWidget;

namespace korvanta::gui {

// Presents what the model asks for over the main window: the variable editor while `editor`
// holds a request, the launch editor while `showingLaunch` is true, and the alert "Unable to
// complete operation" while `error` is set and neither sheet is open (the sheets show errors
// themselves). Closing a sheet or the alert clears what opened it; when the model withdraws a
// request, the dialog closes without touching the model again.
class SheetPresenter : public QObject {
    Q_OBJECT
public:
    SheetPresenter(AppModel& model, QWidget* window);

    bool sheetOpen() const;

private:
    void sync();
    void syncEditor();
    void syncLaunch();
    void syncAlert();
    void present(QDialog* sheet, std::function<void()> finished);
    void discard(QDialog* dialog);

    AppModel& model_;
    QWidget* window_;
    QPointer<QDialog> editor_;
    Uuid editorRequest_;
    QPointer<QDialog> launch_;
    QPointer<QMessageBox> alert_;
};

} // namespace korvanta::gui
