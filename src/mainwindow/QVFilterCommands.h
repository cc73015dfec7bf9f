#pragma once

#include <QObject>
#include <QVariant>

class QAction;
class QMenu;
class QVAppDelegate;
class QVMainMenu;
class QVMainWindowController;
class QVSegmentedControl;

// The quick filters and the smart filters of the main window: the filter
// control of the toolbar (segments 0 flagged, 1 rated, 2 duplicates view,
// 3 smart filter, 4 the smart-filter menu) and the Filter menu's items
// toggle the application delegate's filter bits (1, 2, 4, 8) and rescan;
// the smart-filter menus (the Filter menu below its first five items, and
// any menu filled by QVAppDelegate::loadSmartFilterMenu) select, create,
// edit and remove the saved filters ("SmartFilters"). A menu choice is
// carried out at the next turn of the event loop, once the menu has
// closed. The controller makes one when it binds its commands and keeps it.
// Main thread only.
class QVFilterCommands : public QObject {
    Q_OBJECT
public:
    // The width segment 3's label is cut to.
    static constexpr double kSmartFilterLabelWidth = 140;
    // The Filter menu's items that stay above the smart-filter entries.
    static constexpr int kFilterMenuFixedItems = 5;

    explicit QVFilterCommands(QVMainWindowController& controller);

    // Connects the Filter menu's items and the toolbar's filter control.
    void bindCommands(QVMainMenu& menu);
    // The view of the toolbar item "filter", or null while the toolbar
    // does not hold it.
    QVSegmentedControl* filterSegmentControl() const;

    // A segment of the filter control (or the Filter menu's items 1..4 as
    // segments 0..3 without a control).
    void doFilter(qint64 segment, QVSegmentedControl* control);
    // The images (and selection) of segments 0..3 follow the filter bits.
    void updateFilterSegmentControl();
    // Segment 3 shows the selected smart filter's name, cut to 140 points;
    // the control is sized to fit.
    void updateFilterSegmentControlSmartFilterText();

    void smartFilterMenuClicked(QAction* item);
    // The entry's [command, name]; anything else does nothing.
    void delayDoSmartFilterMenuClicked(const QVariant& representedObject);
    // The editor sheet for a new filter; saving it switches it on.
    void createSmartFilter();
    // The editor sheet for the filter named `name` exactly.
    void editSmartFilter(const QString& name);
    // Filter bit 8 follows whether a smart filter exists; then the label
    // and a forced scan.
    void updateSmartFilter();

    // The Filter menu rebuilt: its first five items, then the entries.
    void loadFilterMenu();
    // Check marks of the Filter menu's items 1..4.
    void updateMenuItems();

private:
    QVAppDelegate* delegate() const;
    // Writes "Filter" from the delegate and synchronises.
    void writeFilter();
    // The index of the first record named `name` exactly (-1 for none or
    // without a delegate), and the delegate.
    qsizetype recordIndex(const QString& name, QVAppDelegate** delegate) const;
    void selectSmartFilter(const QString& name);
    void removeSmartFilter(const QString& name);
    void removeAllSmartFilters();
    void popUpSmartFilterMenu(QVSegmentedControl* control);

    QVMainWindowController& m_controller;
    QVMainMenu* m_menu = nullptr;
};
