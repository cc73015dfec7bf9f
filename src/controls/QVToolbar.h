#pragma once

#include <QToolBar>

class QMenu;
class QVToolbar;

// What a toolbar asks of its owner: the item objects it shows, supplied by
// identifier (items are made once by the owner and moved in and out of the
// toolbar, never created here), and the validation of the visible items.
// The validation runs in three passes so that the owner reads its state
// once per run: the selection each item needs (0 nothing, 1 one
// representative photo, 2 all selected photos; the largest asked for is
// taken, and the first 2 ends the pass), a begin with that need, each
// visible item, an end.
class QVToolbarDelegate {
public:
    virtual ~QVToolbarDelegate() = default;

    virtual QAction* toolbarItemForItemIdentifier(QVToolbar* toolbar, const QString& identifier) = 0;

    virtual int toolbarItemSelectStatus(QAction* item) { Q_UNUSED(item); return 0; }
    virtual void beginValidateToolbarItem(QVToolbar* toolbar, int selectionStatus)
    {
        Q_UNUSED(toolbar);
        Q_UNUSED(selectionStatus);
    }
    // The item's enabled state; unchanged by default.
    virtual bool validateToolbarItem(QAction* item) { return item->isEnabled(); }
    virtual void endValidateToolbarItem(QVToolbar* toolbar) { Q_UNUSED(toolbar); }
};

// The main window's toolbar. Its visibility and display mode are the user's
// settings: a change of either is written at once ("ShowHideToolbar", YES
// while hidden; "ToolbarDisplayMode") and synchronised, a setting to the
// value it has writes nothing. Items carry an identifier (their object
// name) and are inserted and removed by identifier and index. Its context
// menu offers the display modes and hiding. Main thread only.
class QVToolbar : public QToolBar {
    Q_OBJECT
public:
    // The display modes: the platform's default, icon and label, icon only,
    // label only.
    enum DisplayMode { DisplayModeDefault = 0, DisplayModeIconAndLabel = 1, DisplayModeIconOnly = 2,
                       DisplayModeLabelOnly = 3 };

    explicit QVToolbar(const QString& identifier, QWidget* parent = nullptr);

    QVToolbarDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVToolbarDelegate* delegate) { m_delegate = delegate; }

    // Shown or hidden by the user's choice (not by its window's state).
    bool isToolbarVisible() const;
    void setVisible(bool visible) override;
    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode);

    static QString itemIdentifier(const QAction* item);
    static void setItemIdentifier(QAction* item, const QString& identifier);

    // The items in order, and the first with `identifier` (or null).
    QList<QAction*> items() const { return actions(); }
    QAction* itemWithIdentifier(const QString& identifier) const;
    // Puts the delegate's item for `identifier` at `index` (at the end past
    // the last); nothing when the delegate supplies none or it is shown.
    void insertItemWithItemIdentifier(const QString& identifier, int index);
    void removeItemAtIndex(int index);
    // The widget that shows an item (its view), or null.
    QWidget* viewOfItem(QAction* item) const { return widgetForAction(item); }

    // Runs the delegate's three-pass validation over the visible items.
    void validateVisibleItems();

    // The context menu: "Icon and Text", "Icon Only", "Text Only", "Hide
    // Toolbar", "Use Small Size", in that order.
    QMenu* contextMenu() const { return m_contextMenu; }
    // Hides the toolbar for a while (full screen) without that counting as
    // the user's choice; showing it again brings it back only when the
    // user's choice is to show it.
    void setTemporarilyHidden(bool hidden);
    bool isTemporarilyHidden() const { return m_temporarilyHidden; }

private:
    void updateContextMenu();

    QVToolbarDelegate* m_delegate = nullptr;
    int m_displayMode = DisplayModeDefault;
    QMenu* m_contextMenu = nullptr;
    bool m_temporarilyHidden = false;
    bool m_visibleBeforeHiding = true;
};
