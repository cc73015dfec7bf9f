#pragma once

#include <QString>
#include <QVariantList>

class QAction;
class QMenu;
class QToolButton;
class QVGroupBackgroundBar;
class QVMainWindowController;
class QVPathControl;
class QWidget;

// The main window's grouping commands: the Group menu with the grouping
// presets (setting "FavoriteGroupArrayArray"), saving and removing them,
// the level edits of the group path bar (add, replace, swap, order,
// remove), and the group bar's path control and menu button. Every change
// of what the browser shows stores the grouping ("GroupTypeArray") and
// forces a scan. Main thread only; the controller's slots forward here.
class QVGroupCommands {
public:
    explicit QVGroupCommands(QVMainWindowController& controller) : m_controller(controller) {}

    // The group bar's pieces: the path control (tag 1) and the menu button
    // (tag 2), wired to the controller.
    static void buildGroupBar(QVMainWindowController& controller, QVGroupBackgroundBar* bar, QVPathControl** pathControl,
                              QToolButton** menuButton);

    // ---- The Group menu -----------------------------------------------------------------
    // A new Group menu from the stored presets, owned by `parent`.
    QMenu* groupMenu(QWidget* parent) const;
    // The stored presets, each a list of group types.
    static QVariantList presets();
    // A preset's title: its levels' names joined by " > ", "All" without levels.
    static QString presetTitle(const QVariantList& preset);
    // Pops the main menu's Group menu up 8 points below the button.
    void groupMenuBtnClicked(QWidget* sender) const;
    // The preset commands by the item's "actionType" (and "actionValue").
    void groupContextMenuClicked(const QAction* sender) const;
    // Enables the Group menu's command items for the window's state.
    void validateGroupMenu(QMenu* menu) const;
    bool validateGroupMenuItem(const QAction* item) const;

    // ---- Level edits ---------------------------------------------------------------------
    // The level command carried by the path menu item (a QVGroupMenuAction).
    void groupMenuClicked(const QAction* sender) const;

    // ---- Refreshes ------------------------------------------------------------------------
    // Hidden in the duplicates view.
    void updateGroupMenuButton() const;
    // The grouping of the next scan.
    void updateGroupPathControl() const;

private:
    // Stores the presets, synchronised, and puts a new Group menu in place.
    void storePresets(const QVariantList& presets) const;
    // `levels` become the grouping, the path bar's levels, and a forced scan.
    void applyGrouping(const QVariantList& levels) const;
    void showLocationAlert() const;

    QVMainWindowController& m_controller;
};
