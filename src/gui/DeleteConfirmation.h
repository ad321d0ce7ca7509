#pragma once

#include "records/VariableMetadata.h"

#include <QMessageBox>

namespace korvanta::gui {

// Asks before a variable leaves the vault. Window-modal; Cancel is the default, so only an
// explicit "Delete Variable" deletes.
class DeleteConfirmation : public QMessageBox {
    Q_OBJECT
public:
    DeleteConfirmation(const VariableMetadata& record, QWidget* parent);

    QAbstractButton* deleteButton() const { return deleteButton_; }
    // True once the dialog finished through "Delete Variable".
    bool confirmed() const { return clickedButton() == deleteButton_; }

private:
    QAbstractButton* deleteButton_;
};

} // namespace korvanta::gui
