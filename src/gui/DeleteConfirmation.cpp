/*
 * Builds the question in the constructor and leaves showing it to the caller, who reads the answer
 * from confirmed() once the dialog has finished.
 */
#include "gui/DeleteConfirmation.h"

#include "gui/PageText.h"

#include <QPushButton>

namespace korvanta::gui {

DeleteConfirmation::DeleteConfirmation(const VariableMetadata& record, QWidget* parent)
    : QMessageBox(parent) {
    setObjectName("deleteConfirmation");
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    const QString title =
        QStringLiteral("Delete ") + shownText(record.name) + QStringLiteral(" from the vault?");
    setWindowTitle(title);
    setText(title);
    setInformativeText(QStringLiteral(
        "This removes only the saved vault entry. Source files, running processes, and the "
        "credential at its provider are unchanged."));
    usePlainText(*this);
    deleteButton_ = addButton(QStringLiteral("Delete Variable"), QMessageBox::DestructiveRole);
    deleteButton_->setObjectName("deleteVariableButton");
    QPushButton* cancel = addButton(QMessageBox::Cancel);
    cancel->setObjectName("cancelDeleteButton");
    // Enter and Escape both lead to Cancel, and so does closing the window, so none of them makes
    // confirmed() true.
    setDefaultButton(cancel);
    setEscapeButton(cancel);
}

} // namespace korvanta::gui
