#include "scan/QVScanWorkTreePhotos.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace {

struct Record {
    std::weak_ptr<QList<std::shared_ptr<QVGroupItem>>> tree;
    QSet<qint64> shown;
};

std::mutex g_mutex;
QHash<const void*, Record> g_records;

// The record of `tree`, made the first time; the records of trees gone are
// dropped on the way. (Under g_mutex.)
QSet<qint64>* recordOf(const QVWorkGroupItemArray& tree)
{
    if (!tree)
        return nullptr;
    g_records.removeIf([](const auto& entry) { return entry.value().tree.expired(); });
    Record& record = g_records[tree.get()];
    // (A tree emptied holds no photo, whatever was pushed into it before.)
    if (record.tree.lock() != tree || tree->isEmpty()) {
        record.tree = tree;
        record.shown.clear();
    }
    return &record.shown;
}

} // namespace

bool QVScanWorkTreePhotos::markShown(const QVWorkGroupItemArray& tree, qint64 fileId)
{
    const std::lock_guard lock(g_mutex);
    QSet<qint64>* shown = recordOf(tree);
    if (!shown)
        return true;
    if (shown->contains(fileId))
        return false;
    shown->insert(fileId);
    return true;
}

bool QVScanWorkTreePhotos::wasShown(const QVWorkGroupItemArray& tree, qint64 fileId)
{
    const std::lock_guard lock(g_mutex);
    const QSet<qint64>* shown = recordOf(tree);
    return shown && shown->contains(fileId);
}

void QVScanWorkTreePhotos::forget(const QVWorkGroupItemArray& tree, const QSet<qint64>& fileIds)
{
    const std::lock_guard lock(g_mutex);
    if (QSet<qint64>* shown = recordOf(tree))
        shown->subtract(fileIds);
}
