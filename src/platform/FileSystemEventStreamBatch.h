#pragma once

#include "platform/FileSystemEventStream.h"

#include <QHash>
#include <QPair>

#include <vector>

namespace platform {

// The events of one delivery being collected: one event per path and kind
// (file, folder, link, and the special root-changed and must-scan events
// each on their own), whose flags gather every change seen at that path,
// kept in the order the paths first changed.
class FileSystemEventStreamBatch {
public:
    // Answers whether this was the first event of the batch.
    // `movedFrom`: the old path of a move to `path` (the latest one kept).
    bool add(const QString& path, quint32 flags, qint64 receivedMs, const QString& movedFrom = QString());
    bool isEmpty() const { return m_events.empty(); }
    void clear();
    // The events, numbered on from `lastEventId` (which is advanced); the
    // batch is empty afterwards.
    QList<FileSystemEvent> take(quint64& lastEventId);

private:
    struct Pending {
        QString path;
        quint32 flags;
        qint64 receivedMs;
        QString movedFrom;
    };
    std::vector<Pending> m_events;
    QHash<QPair<QString, quint32>, qsizetype> m_index;
};

} // namespace platform
