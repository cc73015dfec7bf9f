#pragma once

#include <QMenu>
#include <QPointer>

#include <functional>
#include <utility>

class QAction;
class QWidgetAction;

// A context menu made of the main menu's own actions, as the browser's and
// the large view's panes show them. Copied items keep the main menu's
// commands, so choosing one runs what the main menu runs. A submenu is
// copied as a new menu of the same title holding the same actions; an item
// that is a widget of its own (the spacing slider) is shown in one menu at a
// time: the context menu borrows it from the main menu and gives it back
// when it goes. While the menu is up, its copies of the Open With and Share
// submenus are registered with the application delegate, which fills them
// as they open. Main thread only.
class QVContextMenu : public QMenu {
public:
    // Puts a menu up at `globalPos` and returns once it has closed
    // (QMenu::exec by default).
    using Presenter = std::function<void(QMenu* menu, const QPoint& globalPos)>;

    explicit QVContextMenu(const QString& title, QWidget* parent = nullptr);
    ~QVContextMenu() override;

    // Adds `item` to `menu`: the action itself, or for a submenu a copy,
    // which is answered (null for a plain action).
    static QMenu* addItem(QMenu* menu, QAction* item);
    // The action's "tag" property (0 without one).
    static int tagOf(const QAction* action);
    // The main window's menu action (top-level tag, item tag), and the menu
    // of a top-level item of its menu bar; null without them.
    static QAction* mainMenuAction(int topTag, int itemTag);
    static QMenu* mainTopMenu(int topTag);

    // Adds copies of the main menu's items (top-level tag, item tag; a
    // top-level tag of 0 is a separator) as `provider` finds them; missing
    // ones are left out. Answers the copy of the submenu of `openWithItem`.
    using ActionProvider = std::function<QAction*(int topTag, int itemTag)>;
    QMenu* addMainMenuItems(const QList<std::pair<int, int>>& items, const ActionProvider& provider,
                            std::pair<int, int> openWithItem);
    // Adds copies of every item of `source`; answers the copy of the
    // submenu `shareMenu` (without one: of the item tagged `shareTag`).
    QMenu* addItemsOfMenu(const QMenu* source, const QMenu* shareMenu, int shareTag);

    // Shows the menu with `openWith` and `share` (copies in it, or null)
    // registered with the delegate until it closes.
    void popUp(const QPoint& globalPos, QMenu* openWith, QMenu* share, const Presenter& presenter = {});

private:
    void borrow(QWidgetAction* action);

    struct Borrowed {
        QPointer<QMenu> owner;
        QPointer<QAction> before;
        QPointer<QWidgetAction> action;
    };
    QList<Borrowed> m_borrowed;
};
