#pragma once

#include "gui/SearchField.h"
#include "model/AppModel.h"

#include <QObject>
#include <QPointer>

class QKeyEvent;

namespace korvanta::gui {

// Ctrl+F anywhere in the application focuses the main window's search field. The key is left
// alone while the variable editor, the launch editor or any other modal dialog (an alert, a file
// chooser, the password prompt) is open, so it reaches that dialog rather than a window behind
// it; any other modifier with it (Shift, Alt, Meta) makes it a different key.
class FindShortcut : public QObject {
    Q_OBJECT
public:
    // Watches every key of the application until it is destroyed.
    FindShortcut(AppModel& model, QObject* parent);
    // The field to use when no visible main window holds one.
    void setFallback(SearchField* field);

    static bool isFindKey(const QKeyEvent& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppModel& model_;
    QPointer<SearchField> fallback_;
};

// Focuses and selects the search field of the visible main window (object name "main"), or else
// `fallback` while it still exists.
void focusSearch(SearchField* fallback);

} // namespace korvanta::gui
