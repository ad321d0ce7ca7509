/*
 * Watches the application's events through one event filter and turns Ctrl+F into focus on a
 * search field. Qt sends a ShortcutOverride before the key press; the filter claims the first and
 * moves the focus on the second. Events it does not act on go to the base filter, which lets them
 * pass.
 */
#include "gui/FindShortcut.h"

#include <QApplication>
#include <QKeyEvent>

namespace korvanta::gui {

FindShortcut::FindShortcut(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    QApplication::instance()->installEventFilter(this);
}

void FindShortcut::setFallback(SearchField* field) {
    fallback_ = field;
}

bool FindShortcut::isFindKey(const QKeyEvent& key) {
    // Just these four modifiers are compared, so another flag such as KeypadModifier does not
    // prevent a match.
    constexpr Qt::KeyboardModifiers kConsidered =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return key.key() == Qt::Key_F && (key.modifiers() & kConsidered) == Qt::ControlModifier;
}

bool FindShortcut::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isFindKey(*key) || model_.editor() || model_.showingLaunch() ||
        QApplication::activeModalWidget() != nullptr) {
        return QObject::eventFilter(watched, event);
    }
    if (press) {
        focusSearch(fallback_);
    } else {
        // Claiming the override keeps the key from firing a shortcut; the key press that
        // follows is the one acted on.
        key->accept();
    }
    return true;
}

void focusSearch(SearchField* fallback) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->objectName() != QLatin1String("main")) {
            continue;
        }
        // A visible main window without a search field does not end the loop; the fallback is used
        // once no window is left.
        if (auto* field = top->findChild<SearchField*>()) {
            field->focusAndSelect();
            return;
        }
    }
    if (fallback) {
        fallback->focusAndSelect();
    }
}

} // namespace korvanta::gui
