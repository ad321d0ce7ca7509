#pragma once

#include <QAction>
#include <QList>
#include <QPointer>

class QAbstractButton;
class QAbstractItemView;
class QScrollArea;
class QWidget;

namespace korvanta::gui {

// The actions on the selected item of a page. Each one is reachable three ways: the window's
// Item menu lists them with their shortcuts, the row's context menu holds them all, and a key
// acts on the row itself (Enter opens, Delete deletes).
class ItemActions : public QObject {
    Q_OBJECT
public:
    explicit ItemActions(QWidget* page);

    // An action whose key works while the focus is anywhere on the page.
    QAction* add(const QString& title, const char* name, const QKeySequence& shortcut);
    // An action whose key works only on the rows of `rows` (Enter, Delete), so the page's
    // buttons and text fields keep those keys for themselves.
    QAction* addOnRows(QWidget* rows, const QString& title, const char* name,
                       const QKeySequence& shortcut);
    const QList<QAction*>& actions() const { return actions_; }

    // A right click on a row (or the menu key on the current one) selects that row and opens a
    // menu of every action.
    void useAsContextMenu(QAbstractItemView* rows);
    // The same menu over a widget that stands for one item.
    void useAsContextMenu(QWidget* item);

private:
    void popUp(const QPoint& global);

    QWidget* page_;
    QList<QAction*> actions_;
};

// Makes `action` stand for `button`: triggering it presses the button, and it is enabled only
// while the button is shown and enabled. Following another button (a rebuilt pane) or none
// (nullptr) replaces the earlier one.
void followButton(QAction* action, QAbstractButton* button);

// Gives the keyboard focus to the first part of a side pane that takes it (its first text or
// button) and scrolls the pane to it. Nothing happens without a pane.
void focusInto(QScrollArea* pane);

} // namespace korvanta::gui
