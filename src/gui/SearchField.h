#pragma once

#include "model/AppModel.h"

#include <QLineEdit>

namespace korvanta::gui {

// The toolbar's search box. Its text and the model's `search` follow each other: every
// keystroke goes to the model, and a search set by the model (for example when an observation
// is shown) replaces the text.
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(AppModel& model, QWidget* parent = nullptr);

    // Brings the field's window to the front, gives the field the keyboard and selects its text.
    void focusAndSelect();

private:
    AppModel& model_;
};

} // namespace korvanta::gui
