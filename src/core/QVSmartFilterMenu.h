#pragma once

#include <QVariantList>

#include <functional>

class QAction;
class QMenu;

// The entries of a smart-filter menu, appended to a menu each time it
// opens: one entry per saved filter (checked when it is the selected one),
// then "New Smart Filter...", and the "Edit Smart Filter" and "Remove Smart
// Filter" submenus ("No Smart Filter", disabled, while there are none).
// Each entry with a command carries [command, name] as its data, command
// one of "select", "new", "edit", "remove", "remove all", and reports its
// choice to `clicked`. Entries and submenus belong to the menu. Main thread
// only.
struct QVSmartFilterMenu {
    using Clicked = std::function<void(QAction* item)>;

    // Appends the entries for `records` ({"name", "isSelected",
    // "predicate"}); answers the entry of the selected filter, or null.
    static QAction* loadSmartFilterMenu(QMenu* menu, const QVariantList& records, const Clicked& clicked);
    // Takes out of `menu` every item after the first `keep`; the entries
    // made here are deleted with their submenus, other items only leave.
    static void removeItemsAfter(QMenu* menu, int keep);
};
