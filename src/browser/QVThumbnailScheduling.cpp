/*
 * Builds preload operations and sets the order in which thumbnail work waits. It keeps no state:
 * both queue functions act on the queue they are given. preloadBands replaces the queued preloads,
 * while adjustBuildPriorities only reorders and removes nothing.
 */
#include "browser/QVThumbnailScheduling.h"

#include "browser/QVPreloadThumbnailOperation.h"
#include "core/QVDatabase.h"
#include "scan/QVBuildThumbOperation.h"

#include <QVariantMap>

QVThumbnailScheduling::PreloadOperationPtr QVThumbnailScheduling::preloadOperation(
    const QVPreloadThumbnailObjectArray& objects, const std::shared_ptr<QVDatabase>& db, const QColorSpace& colorSpace)
{
    if (objects.isEmpty())
        return nullptr;
    QVariantMap dictionary;
    // Keys and value types have to match what QVPreloadThumbnailOperation::main reads; without the
    // list under this key it does nothing.
    dictionary.insert(QStringLiteral("PreloadThumbnailObjArray"), QVariant::fromValue(objects));
    dictionary.insert(QStringLiteral("Database"), QVariant::fromValue(db));
    dictionary.insert(QStringLiteral("ColorSpace"), QVariant::fromValue(colorSpace));
    return QVPreloadThumbnailOperation::preloadThumbOperationWithDictionary(dictionary);
}

void QVThumbnailScheduling::preloadBands(
    platform::OperationQueue& queue, double position, double extent, qint64 direction,
    const std::function<PreloadOperationPtr(double from, double to)>& operationForSpan)
{
    // At position 1000 with an extent of 400 the bands are 800 to 1000 and 1400 to 1600.
    PreloadOperationPtr first, second;
    if (direction == -1) {
        first = operationForSpan(position - 0.5 * extent, position);
        second = operationForSpan(position + extent, position + 1.5 * extent);
    } else {
        first = operationForSpan(position + extent, position + 1.5 * extent);
        second = operationForSpan(position - 0.5 * extent, position);
    }
    // With nothing new to read, the preloads already queued are left to go on.
    if (!first && !second)
        return;
    queue.cancelAllOperations();
    for (const auto& operation : {first, second})
        if (operation)
            queue.addOperation(operation);
}

void QVThumbnailScheduling::adjustBuildPriorities(platform::OperationQueue& queue, const QList<Raise>& raises)
{
    if (queue.operationCount() == 0)
        return;
    const bool wasSuspended = queue.isSuspended();
    queue.setSuspended(true);
    for (const auto& operation : queue.operations())
        operation->setQueuePriority(Priority::VeryLow);
    // All equal now: the waiting ones come in the order they were queued.
    const QList<std::shared_ptr<platform::Operation>> operations = queue.operations();
    // Taken by value, since ids are struck off as they match and the caller's list must stay
    // whole.
    for (Raise raise : raises) {
        for (const auto& operation : operations) {
            if (raise.fileIds.isEmpty())
                break;
            const auto* build = dynamic_cast<const QVBuildThumbOperation*>(operation.get());
            // A build passed over leaves its id in the set, so a later build of the same photo can
            // still take the raise.
            if (!build || (raise.skip && operation->queuePriority() == *raise.skip))
                continue;
            if (raise.fileIds.remove(build->fileId()))
                operation->setQueuePriority(raise.priority);
        }
    }
    queue.setSuspended(wasSuspended);
}
