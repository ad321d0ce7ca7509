/*
 * Keeps a line edit and the model's search string equal in both directions and routes Down and
 * Escape between the field and a results view. The view is not held here: a callback given to
 * setResults is asked for it at each such key press. The two free functions below give the
 * comparison form used for matching.
 */
#include "gui/SearchField.h"

#include "model/InventoryIndex.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLocale>
#include <utility>

namespace korvanta::gui {
namespace {

constexpr int kWidth = 220;

} // namespace

SearchField::SearchField(AppModel& model, QWidget* parent) : QLineEdit(parent), model_(model) {
    setObjectName(QStringLiteral("searchField"));
    setPlaceholderText(QStringLiteral("Search"));
    setAccessibleName(QStringLiteral("Search"));
    setToolTip(QStringLiteral("Search (Ctrl+F)"));
    setClearButtonEnabled(true);
    setFixedWidth(kWidth);
    setText(QString::fromStdString(model_.search()));
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.setSearch(text.toStdString()); });
    // The comparison stops the echo of the field's own edit: a keystroke sets the model, whose
    // signal comes back here with the same text, and setting that again would move the cursor to
    // the end.
    connect(&model_, &AppModel::searchChanged, this, [this] {
        const QString search = QString::fromStdString(model_.search());
        if (text() != search) {
            setText(search);
        }
    });
}

QString searchKey(const QString& text) {
    // The qualification is needed: an unqualified call would find this function first and recurse
    // without end.
    return korvanta::searchKey(text);
}

// Only `text` is converted here, so `key` must already come from searchKey; a raw "Report" could
// miss a text that is lowered before the comparison.
bool matchesSearch(const QString& text, const QString& key) {
    return searchKey(text).contains(key);
}

void SearchField::setResults(std::function<QAbstractItemView*()> results) {
    results_ = std::move(results);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Down &&
        enterResults(true)) {
        return;
    }
    // Escape is consumed in each case, so it never reaches the base class from here. With text it
    // clears; when empty it moves to the results, or just drops the focus if no view is visible.
    if (event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        if (!text().isEmpty()) {
            clear();
        } else if (!enterResults(false)) {
            clearFocus();
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Gives the results table the keyboard, on its first row when `firstRow` and none is current.
bool SearchField::enterResults(bool firstRow) {
    QAbstractItemView* view = results_ ? results_() : nullptr;
    if (view == nullptr || !view->isVisible()) {
        return false;
    }
    view->setFocus(Qt::OtherFocusReason);
    // A row that is already current is kept, so going back to the table does not lose the user's
    // place.
    if (firstRow && !view->currentIndex().isValid() && view->model()->rowCount() > 0) {
        view->setCurrentIndex(view->model()->index(0, 0));
    }
    return true;
}

void SearchField::focusAndSelect() {
    QWidget* top = window();
    top->raise();
    top->activateWindow();
    setFocus(Qt::ShortcutFocusReason);
    selectAll();
}

} // namespace korvanta::gui
