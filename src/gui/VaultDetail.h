#pragma once

#include "gui/DeleteConfirmation.h"
#include "model/AppModel.h"

#include <QPointer>
#include <QScrollArea>
#include <optional>

class QLabel;
class QPushButton;

namespace korvanta::gui {
class WrappingText;
}

namespace korvanta::gui {

// The side pane of the vault page: everything about one record except its value, which stays
// masked unless the model reveals it (Config records only). From here the user replaces the
// value or deletes the record.
class VaultDetail : public QScrollArea {
    Q_OBJECT
public:
    explicit VaultDetail(AppModel& model, QWidget* parent = nullptr);

    void showRecord(const VariableMetadata& record);
    // The open delete confirmation, if any.
    DeleteConfirmation* confirmation() const { return confirmation_; }

private:
    void buildValueBlock(QWidget* column);
    void buildFacts(QWidget* column);
    void refresh();
    void confirmDelete();
    void announce(const QString& text);

    AppModel& model_;
    VariableMetadata item_;
    QPointer<DeleteConfirmation> confirmation_;

    QLabel* kind_ = nullptr;
    WrappingText* name_ = nullptr;
    WrappingText* revealedValue_ = nullptr;
    QPushButton* hideButton_ = nullptr;
    QLabel* mask_ = nullptr;
    QPushButton* revealButton_ = nullptr;
    QLabel* secretNote_ = nullptr;
    WrappingText* project_ = nullptr;
    QLabel* environment_ = nullptr;
    QLabel* updated_ = nullptr;
    QPushButton* replaceButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    // Says that a value is shown, for how long, and that it is hidden again, on screen and to
    // screen readers; it names the variable, never its value.
    QLabel* revealStatus_ = nullptr;
    bool wasShown_ = false;
    // Set while the reveal or hide button had the focus and is waiting to pass it on.
    bool keepFocus_ = false;
};

} // namespace korvanta::gui
