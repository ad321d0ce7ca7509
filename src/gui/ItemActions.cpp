/*
 * Ties menu actions to a page's current item and to the buttons that do the same work. The actions
 * registered here share one list, from which a context menu is built at each request, and a right
 * click settles the current row and the focus before that menu opens. A link object hung on an
 * action presses the button it follows and copies the button's enabled and shown state back to the
 * action.
 */
#include "gui/ItemActions.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QEvent>
#include <QMenu>
#include <QScrollArea>

namespace korvanta::gui {
namespace {

// Visibility is measured against the button's own window: a hidden container inside it rules the
// button out, while the window itself being hidden does not.
bool pressable(const QWidget* button) {
    return button != nullptr && button->isEnabled() && button->isVisibleTo(button->window());
}

// Keeps an action in step with the one button it stands for; it lives as the action's child.
class ButtonLink : public QObject {
public:
    explicit ButtonLink(QAction* action) : QObject(action), action_(action) {
        setObjectName(QStringLiteral("buttonLink"));
        // The state is checked again at the moment of triggering; with no button the cast gives
        // null and nothing happens.
        connect(action, &QAction::triggered, this, [this] {
            if (auto* button = qobject_cast<QAbstractButton*>(button_); pressable(button)) {
                button->click();
            }
        });
    }

    // The earlier button is let go first, or its destruction would later clear the pointer to the
    // new one. Following nullptr ends in an update that disables the action.
    void follow(QAbstractButton* button) {
        if (button_) {
            button_->removeEventFilter(this);
            disconnect(button_, nullptr, this, nullptr);
        }
        button_ = button;
        if (button) {
            button->installEventFilter(this);
            connect(button, &QObject::destroyed, this, [this] {
                button_.clear();
                update();
            });
        }
        update();
    }

protected:
    // The two ToParent events cover a button whose own visibility changes while an ancestor is
    // hidden. The filter only watches: the base returns false, so the button still gets the event.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            update();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void update() { action_->setEnabled(pressable(button_)); }

    QAction* action_;
    // A plain widget pointer: a button being destroyed is only a widget by then, and its last
    // hide event still arrives here.
    QPointer<QWidget> button_;
};

} // namespace

ItemActions::ItemActions(QWidget* page) : QObject(page), page_(page) {}

QAction* ItemActions::add(const QString& title, const char* name, const QKeySequence& shortcut) {
    return addOnRows(page_, title, name, shortcut);
}

// The page owns the action even when another widget carries it, and the shortcut context limits
// the key to `rows` and its children.
QAction* ItemActions::addOnRows(QWidget* rows, const QString& title, const char* name,
                                const QKeySequence& shortcut) {
    auto* action = new QAction(title, page_);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    rows->addAction(action);
    actions_.append(action);
    return action;
}

void ItemActions::useAsContextMenu(QAbstractItemView* rows) {
    rows->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click on empty space opens the menu for the current row, or no menu if there is none. The
    // point is in viewport coordinates, hence the mapping through the viewport.
    connect(rows, &QWidget::customContextMenuRequested, this, [this, rows](const QPoint& at) {
        const QModelIndex index = rows->indexAt(at);
        if (index.isValid()) {
            rows->setCurrentIndex(index);
        } else if (!rows->currentIndex().isValid()) {
            return;
        }
        rows->setFocus(Qt::PopupFocusReason);
        popUp(rows->viewport()->mapToGlobal(at));
    });
}

void ItemActions::useAsContextMenu(QWidget* item) {
    item->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(item, &QWidget::customContextMenuRequested, this, [this, item](const QPoint& at) {
        item->setFocus(Qt::PopupFocusReason);
        popUp(item->mapToGlobal(at));
    });
}

// `popup` returns at once, so the menu lives on the heap and deletes itself on closing; the
// actions stay with the page.
void ItemActions::popUp(const QPoint& global) {
    auto* menu = new QMenu(page_);
    menu->setObjectName(QStringLiteral("itemContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(actions_);
    menu->popup(global);
}

// An action keeps a single link, reused on later calls. ButtonLink has no meta-object of its own,
// so the lookup relies on the object name.
void followButton(QAction* action, QAbstractButton* button) {
    auto* link =
        action->findChild<ButtonLink*>(QStringLiteral("buttonLink"), Qt::FindDirectChildrenOnly);
    if (!link) {
        link = new ButtonLink(action);
    }
    link->follow(button);
}

void focusInto(QScrollArea* pane) {
    if (!pane || !pane->widget()) {
        return;
    }
    for (QWidget* part : pane->widget()->findChildren<QWidget*>()) {
        // The test is on the tab bit, so a widget with StrongFocus qualifies and one with only
        // ClickFocus is passed over.
        if ((part->focusPolicy() & Qt::TabFocus) && part->isVisibleTo(pane) && part->isEnabled()) {
            part->setFocus(Qt::TabFocusReason);
            pane->ensureWidgetVisible(part);
            return;
        }
    }
}

} // namespace korvanta::gui
