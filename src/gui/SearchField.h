#pragma once

#include "model/AppModel.h"

#include <QLineEdit>
#include <functional>

class QAbstractItemView;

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
    // The table that shows the results: Down moves into it, and Escape in an empty field goes
    // back to it.
    void setResults(std::function<QAbstractItemView*()> results);

protected:
    // Escape clears the search first, then leaves the field.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool enterResults(bool firstRow);

    AppModel& model_;
    std::function<QAbstractItemView*()> results_;
};

// The form in which the window's search compares texts: lowered by the rules of the user's
// locale, so a search finds a text whatever the letter case of either.
QString searchKey(const QString& text);
// Whether `text` contains the search whose key is `key` (an empty key is in every text).
bool matchesSearch(const QString& text, const QString& key);

} // namespace korvanta::gui
