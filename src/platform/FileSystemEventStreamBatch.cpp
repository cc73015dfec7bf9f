/*
 * Merges the events of one batch by path and kind, using a vector for their order and a hash from
 * each key to its position there. The two are filled and cleared together, because an index that
 * outlived the vector would point past its end.
 */
#include "platform/FileSystemEventStreamBatch.h"

namespace platform {

namespace {

using Flag = FileSystemEventStream::Flag;

constexpr quint32 kKeyFlags = Flag::ItemIsFile | Flag::ItemIsDir | Flag::ItemIsSymlink | Flag::RootChanged
    | Flag::MustScanSubDirs;

} // namespace

bool FileSystemEventStreamBatch::add(const QString& path, quint32 flags, qint64 receivedMs,
                                     const QString& movedFrom)
{
    const bool first = m_events.empty();
    // Only the kind bits enter the key, so a creation and a later change of one file share an
    // entry, while a file and a folder at the same path stay apart.
    const QPair<QString, quint32> key(path, flags & kKeyFlags);
    const auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        Pending& pending = m_events[static_cast<size_t>(it.value())];
        pending.flags |= flags;
        if (!movedFrom.isEmpty())
            pending.movedFrom = movedFrom;
        return first;
    }
    m_index.insert(key, static_cast<qsizetype>(m_events.size()));
    m_events.push_back({path, flags, receivedMs, movedFrom});
    return first;
}

void FileSystemEventStreamBatch::clear()
{
    m_events.clear();
    m_index.clear();
}

QList<FileSystemEvent> FileSystemEventStreamBatch::take(quint64& lastEventId)
{
    QList<FileSystemEvent> events;
    events.reserve(static_cast<qsizetype>(m_events.size()));
    for (Pending& pending : m_events)
        events.append({++lastEventId, QDateTime::fromMSecsSinceEpoch(pending.receivedMs),
                       std::move(pending.path), pending.flags, std::move(pending.movedFrom)});
    clear();
    return events;
}

} // namespace platform
