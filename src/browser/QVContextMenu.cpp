/*
 * Builds a pop-up menu out of actions that stay owned by the main menu. Items are looked up by tag
 * or taken from a source menu, and each goes through addItem(), which shares plain actions and
 * rebuilds submenus. Widget items are moved over by borrow(), which notes their old place, and the
 * destructor puts them back there. popUp() comes last, with the submenu copies that the adding
 * calls returned.
 */
#include "browser/QVContextMenu.h"

#include "core/QVAppDelegate.h"
#include "core/QVAppDelegateMainWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidgetAction>

QVContextMenu::QVContextMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
}

QVContextMenu::~QVContextMenu()
{
    // Last borrowed goes back first, since an item's noted neighbour may have been borrowed after
    // it. From a menu A, B, C with A and B taken in that order, B returns before C and then A
    // before B; the other way round A would find no B and land at the end.
    for (auto it = m_borrowed.crbegin(); it != m_borrowed.crend(); ++it) {
        if (!it->action)
            continue;
        removeAction(it->action);
        // A null position makes insertAction() append, which serves an item that was last as well
        // as one whose neighbour has since left the menu. If the owner is gone, the action just
        // leaves this menu.
        if (it->owner)
            it->owner->insertAction(it->before && it->owner->actions().contains(it->before) ? it->before.data()
                                                                                              : nullptr,
                                    it->action);
    }
}

void QVContextMenu::borrow(QWidgetAction* action)
{
    // The list is a copy, so taking the action out of a menu inside the loop does not disturb the
    // iteration.
    for (QObject* object : action->associatedObjects()) {
        auto* owner = qobject_cast<QMenu*>(object);
        if (!owner || owner == this)
            continue;
        // The neighbour has to be read before the removal, as the action's index is lost
        // afterwards.
        const QList<QAction*> items = owner->actions();
        const qsizetype at = items.indexOf(action);
        m_borrowed.append({owner, at + 1 < items.size() ? items.at(at + 1) : nullptr, action});
        owner->removeAction(action);
    }
}

QMenu* QVContextMenu::addItem(QMenu* menu, QAction* item)
{
    QMenu* submenu = item->menu<QMenu*>();
    if (!submenu) {
        auto* widgetItem = qobject_cast<QWidgetAction*>(item);
        // Inside a copied submenu `menu` is a plain QMenu that could not give the widget back, so
        // nothing is borrowed there.
        auto* context = dynamic_cast<QVContextMenu*>(menu);
        if (widgetItem && widgetItem->defaultWidget() && context)
            context->borrow(widgetItem);
        menu->addAction(item);
        return nullptr;
    }
    // The copy is a child of `menu` and is deleted with it. Title, icon and enabled state are
    // taken as they are now and do not follow later changes.
    QMenu* copy = menu->addMenu(item->icon(), item->text());
    copy->setObjectName(submenu->objectName().isEmpty() ? item->objectName() : submenu->objectName());
    copy->menuAction()->setObjectName(item->objectName());
    copy->menuAction()->setProperty("tag", item->property("tag"));
    copy->menuAction()->setEnabled(item->isEnabled());
    // Nested submenus are copied by recursion, while the plain actions inside are the same objects
    // as in the source.
    for (QAction* inner : submenu->actions()) {
        if (inner->isSeparator())
            copy->addSeparator();
        else
            addItem(copy, inner);
    }
    return copy;
}

int QVContextMenu::tagOf(const QAction* action) { return action ? action->property("tag").toInt() : 0; }

QAction* QVContextMenu::mainMenuAction(int topTag, int itemTag)
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    return delegate && delegate->mainWindow() ? delegate->mainWindow()->menuAction(topTag, itemTag) : nullptr;
}

QMenu* QVContextMenu::mainTopMenu(int topTag)
{
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    QMainWindow* window = delegate && delegate->mainWindow() ? delegate->mainWindow()->window() : nullptr;
    if (!window)
        return nullptr;
    for (QAction* top : window->menuBar()->actions())
        if (tagOf(top) == topTag)
            return top->menu<QMenu*>();
    return nullptr;
}

QMenu* QVContextMenu::addMainMenuItems(const QList<std::pair<int, int>>& items, const ActionProvider& provider,
                                       std::pair<int, int> openWithItem)
{
    QMenu* openWith = nullptr;
    for (const auto& [top, item] : items) {
        if (top == 0) {
            addSeparator();
            continue;
        }
        QAction* action = provider ? provider(top, item) : nullptr;
        if (!action)
            continue;
        QMenu* copy = addItem(this, action);
        // Both tags must match. The result stays null when that item is missing or has no submenu.
        if (std::pair(top, item) == openWithItem)
            openWith = copy;
    }
    return openWith;
}

QMenu* QVContextMenu::addItemsOfMenu(const QMenu* source, const QMenu* shareMenu, int shareTag)
{
    QMenu* share = nullptr;
    if (!source)
        return share;
    for (QAction* action : source->actions()) {
        if (action->isSeparator()) {
            addSeparator();
            continue;
        }
        QMenu* copy = addItem(this, action);
        // A given menu is matched by identity and the tag is then ignored; the tag counts only
        // when `shareMenu` is null.
        const bool isShare = shareMenu ? action->menu<QMenu*>() == shareMenu : tagOf(action) == shareTag;
        if (copy && isShare)
            share = copy;
    }
    return share;
}

void QVContextMenu::popUp(const QPoint& globalPos, QMenu* openWith, QMenu* share, const Presenter& presenter)
{
    // The copies must be registered before the menu shows, because they are filled while it is
    // open. A presenter therefore has to block until the menu closes: the registration is dropped
    // as soon as it returns, before the copies can be deleted with this menu.
    QVAppDelegate* delegate = QVAppDelegate::defaultAppDelegate();
    if (delegate) {
        delegate->setContextOpenWithMenu(openWith);
        delegate->setContextShareMenu(share);
    }
    if (presenter)
        presenter(this, globalPos);
    else
        exec(globalPos);
    if (delegate) {
        delegate->setContextShareMenu(nullptr);
        delegate->setContextOpenWithMenu(nullptr);
    }
}
