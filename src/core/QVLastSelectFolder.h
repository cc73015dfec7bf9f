#pragma once

#include <QString>
#include <QStringList>

// The folders selected when the program last ran ("LastSelectFolder": a
// list of paths, or one path), kept pointing at their folders when those
// are found under a new path: a root renamed or moved (while the program
// ran or while it was closed) or a folder renamed inside a watched root.
class QVLastSelectFolder {
public:
    // The stored paths, in their order (entries that are not text skipped).
    static QStringList paths();

    // Every stored path that is `from` or lies inside it now names the same
    // place under `to`; nothing when none does. Main thread.
    static void followRename(const QString& from, const QString& to);
};
