#pragma once

#include "mainwindow/QVSourceListHistory.h"

#include <QList>
#include <QVariantList>

// The back and forward history of the folder selections of the source list,
// one for the whole run (not saved). An entry holds one record per selected
// folder, in selection order: {"AliasId": the root folder's row id,
// "RelativePath": the folder names below the root joined with "/", absent
// for the root itself}. Entries are neither compared nor merged, and the
// list has no bound. Main thread only.
class QVPathHistory : public QVSourceListHistory {
public:
    QVPathHistory() = default;

    // Drops the entries after the current one, appends `entry` and makes it
    // current.
    void pushPathDictionaryArray(const QVariantList& entry) override;
    bool canBack() const override { return m_position > 0; }
    bool canForward() const override { return m_position < qint64(m_pathArray.size()) - 1; }
    // Moves one entry back (forward) and answers it; none (an empty list)
    // when it cannot move, the position staying where it was.
    QVariantList back() override;
    QVariantList forward() override;

    // While not set the source list records nothing.
    bool needPush() const override { return m_needPush; }
    void setNeedPush(bool needPush) override { m_needPush = needPush; }

    // The current entry's index, -1 while empty; the entries, oldest first.
    qint64 position() const { return m_position; }
    const QList<QVariantList>& pathArray() const { return m_pathArray; }

private:
    QList<QVariantList> m_pathArray;
    qint64 m_position = -1;
    bool m_needPush = true;
};
