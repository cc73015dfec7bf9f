#pragma once

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>

namespace larkspin::test {

// The titles of a menu's items, separators as "-".
inline QStringList menuTitles(const QMenu* menu)
{
    QStringList list;
    for (const QAction* item : menu->actions())
        list.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return list;
}

// The menu's first item titled `title`, or null.
inline QAction* menuItemTitled(const QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions())
        if (item->text() == title)
            return item;
    return nullptr;
}

} // namespace larkspin::test
