#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>

#include <functional>

class QAction;
class QMainWindow;
class QMenu;

// The main menu of the main window and its one registry of actions: every
// item is a QAction keyed by (top-level tag, item tag), the tags also kept
// in the actions' "tag" property, so that context menus show the same
// actions (titles, shortcuts and enabled state included). A command is bound
// to its item in one place (bind); until then the item is shown disabled.
// Every action also belongs to the window, so that its shortcut works while
// the menu bar is hidden. Main thread only.
class QVMainMenu : public QObject {
    Q_OBJECT
public:
    // The top-level menus, in menu bar order by their tags.
    enum Top { File = 2, Edit = 3, View = 4, Go = 7, Photo = 6, Filter = 8, Group = 5, Help = 9 };

    // One item of the table: item tag 0 is a separator; `keys` holds the
    // key sequences, portable text separated by ";"; a `submenu` item
    // carries a menu of its own (filled by its command's owner), whose
    // items are listed with `parent` set to its item tag.
    struct Item {
        int top;
        int item;
        const char* title;
        const char* command;
        const char* keys = "";
        bool checkable = false;
        bool submenu = false;
        int parent = 0;
    };
    static const QList<Item>& items();
    static QList<int> topTags();

    explicit QVMainMenu(QMainWindow* window);

    QAction* action(int top, int item) const { return m_actions.value({top, item}); }
    // The action with that command name (its object name).
    QAction* actionForCommand(const QString& command) const;
    // The top-level item (whose menu is the menu of `top`).
    QAction* topItem(int top) const { return m_topItems.value(top); }
    QMenu* menu(int top) const;
    // Puts `menu` in place of the menu of `top`, keeping its place and tag.
    void setTopMenu(int top, QMenu* menu);
    QList<QPair<int, int>> keys() const { return m_actions.keys(); }

    // Connects the item to `command` and enables it.
    void bind(int top, int item, std::function<void()> command);
    bool isBound(int top, int item) const { return m_bound.contains({top, item}); }
    // The item with that command is bound (a submenu always is).
    bool isCommandBound(const QString& command) const;
    // The items' validation: an item's enabled state (its title and check
    // mark may be set on the way). Qt fires a shortcut without asking the
    // menu, so with a validator every item is validated just before a key
    // press in the window is matched against the shortcuts, and a bound
    // command asks its item again before it runs (false stops it).
    void setValidator(std::function<bool(QAction* action)> validator);
    // Every item validated now (nothing without a validator).
    void validateItems();

private:
    QMainWindow* m_window;
    QHash<QPair<int, int>, QAction*> m_actions;
    QHash<int, QAction*> m_topItems;
    QList<QPair<int, int>> m_bound;
    std::function<bool(QAction*)> m_validator;
    // The next shortcut override validates the items.
    bool m_armed = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
