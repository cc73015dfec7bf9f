#pragma once

#include <QtGlobal>

// The position of a browser cell: the leaf group's position in the
// browser's list of leaf groups and the photo's position in that group.
// Item -1 stands for the group's header band, -2 (visible ranges only) for
// a line in a group's top or bottom margin; (-1, -3) is no cell at all.
// Positions are ordered by group, then item.
struct QVImageBrowserIndex {
    qint64 group = -1;
    qint64 item = -3;

    // Both fields are 0 or more.
    constexpr bool isValid() const { return group >= 0 && item >= 0; }
    friend constexpr bool operator==(const QVImageBrowserIndex&, const QVImageBrowserIndex&) = default;
    // 1 when `a` comes earlier than `b`, -1 when later, 0 when equal.
    static constexpr qint64 compare(const QVImageBrowserIndex& a, const QVImageBrowserIndex& b)
    {
        if (a.group != b.group)
            return a.group < b.group ? 1 : -1;
        if (a.item != b.item)
            return a.item < b.item ? 1 : -1;
        return 0;
    }
};

// No cell.
inline constexpr QVImageBrowserIndex QVImageBrowserNoIndex{-1, -3};
