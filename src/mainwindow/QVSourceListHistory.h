#pragma once

#include <QVariantList>

// What the source list and its back and forward command use of the folder
// history: entries of folder selections with a current position and a flag
// that says whether a selection is recorded. An entry is a list of records,
// one per selected folder of a mounted root, in selection order; a record
// is a map with "AliasId" (qint64, the root's catalogue id) and, for a
// folder below its root, "RelativePath" (the folder names below the root
// joined with "/"). Main thread only.
class QVSourceListHistory {
public:
    virtual ~QVSourceListHistory() = default;

    // Drops the entries after the current one, appends `entry` and makes
    // it the current one.
    virtual void pushPathDictionaryArray(const QVariantList& entry) = 0;
    virtual bool canBack() const = 0;
    virtual bool canForward() const = 0;
    // Moves one entry back (forward) and answers it; an empty list, without
    // moving, when it cannot.
    virtual QVariantList back() = 0;
    virtual QVariantList forward() = 0;
    // While NO, the source list records no selection.
    virtual bool needPush() const = 0;
    virtual void setNeedPush(bool value) = 0;
};
