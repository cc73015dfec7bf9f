/*
 * Lets image decodes through a few at a time and passes their results on. A request enters the
 * waiting list in addLoadImageOperation, tryFireOperation moves it to the loading list and the
 * platform queue, and its end comes back to loadImageFinished, which frees the slot and tries the
 * next. The cancel methods differ just in the test they give cancelMatching. Neither list has a
 * lock, so calls have to stay on the main thread.
 */
#include "viewer/QVLoadImageManager.h"

#include "viewer/QVLoadImageOperation.h"

#include "platform/OperationQueue.h"

#include <algorithm>

namespace {

bool containsItem(const QVLoadImageManager::Items& items, const QVImageFileItem::Ptr& item)
{
    return std::any_of(items.cbegin(), items.cend(), [&item](const auto& kept) { return kept.get() == item.get(); });
}

} // namespace

QVLoadImageManager::QVLoadImageManager()
    : m_operationQueue(platform::OperationQueue::create(1))
{
}

QVLoadImageManager::~QVLoadImageManager()
{
    m_operationQueue->cancelAllOperations();
}

void QVLoadImageManager::setMaxConcurrentCount(qint64 count)
{
    if (count == m_maxConcurrentCount)
        return;
    m_maxConcurrentCount = count;
    // The queue's own limit stays at 1 or more, while the manager's count may be 0:
    // tryFireOperation then finds 0 loading >= 0 and starts nothing.
    m_operationQueue->setMaxConcurrentOperationCount(int(std::max<qint64>(1, count)));
}

void QVLoadImageManager::addLoadImageOperation(const OperationPtr& operation, bool atEnd)
{
    if (!operation)
        return;
    operation->setDelegateForManager(weakDelegate());
    // Makes room before the insertion, so the list stays within the bound whichever end the
    // request goes to.
    if (m_waitingArray.size() >= kMaxWaitingCount)
        m_waitingArray.removeFirst();
    if (atEnd)
        m_waitingArray.append(operation);
    else
        m_waitingArray.prepend(operation);
    tryFireOperation();
}

void QVLoadImageManager::tryFireOperation()
{
    if (m_waitingArray.isEmpty() || m_loadingArray.size() >= m_maxConcurrentCount)
        return;
    const OperationPtr operation = m_waitingArray.takeFirst();
    // Listed as loading before the queue gets it, so cancelMatching can reach it from the moment
    // it may run.
    m_loadingArray.append(operation);
    m_operationQueue->addOperation(operation);
}

void QVLoadImageManager::moveLoadImageOperaToHead(const OperationPtr& operation)
{
    // indexOf gives -1 for a request that is not waiting and 0 for one already at the head;
    // neither needs a move.
    const qsizetype at = m_waitingArray.indexOf(operation);
    if (at > 0)
        m_waitingArray.move(at, 0);
}

QVLoadImageManager::OperationPtr QVLoadImageManager::loadImageOperationOfContextObj(const QVImageFileItem::Ptr& item,
                                                                                   double scale,
                                                                                   bool* isLoading) const
{
    for (const OperationPtr& operation : m_loadingArray) {
        // A cancelled loading request stays listed until its end is delivered, but it will hand
        // over no image, so the search passes over it.
        if (operation->scale() == scale && operation->contextObj().get() == item.get() && !operation->isCancelled()) {
            if (isLoading)
                *isLoading = true;
            return operation;
        }
    }
    for (const OperationPtr& operation : m_waitingArray) {
        if (operation->scale() == scale && operation->contextObj().get() == item.get()) {
            if (isLoading)
                *isLoading = false;
            return operation;
        }
    }
    return nullptr;
}

void QVLoadImageManager::cancelMatching(const std::function<bool(const QVLoadImageOperation& operation)>& matches)
{
    // The earlier state is put back at the end, so a queue that was already suspended stays
    // suspended.
    const bool wasSuspended = m_operationQueue->isSuspended();
    m_operationQueue->setSuspended(true);
    // Only loading requests are ever on the queue; one whose decode has
    // finished but not yet been delivered delivers nothing either.
    for (const OperationPtr& operation : std::as_const(m_loadingArray)) {
        if (!matches(*operation))
            continue;
        operation->cancel();
        // A request the queue dropped before it ran still has to end.
        if (operation->isFinished())
            operation->finishOnce();
    }
    m_waitingArray.removeIf([&matches](const OperationPtr& operation) { return matches(*operation); });
    m_operationQueue->setSuspended(wasSuspended);
}

void QVLoadImageManager::cancelAllOperationExceptContextObjs(const Items& items)
{
    cancelMatching([&items](const QVLoadImageOperation& operation) {
        return !containsItem(items, operation.contextObj());
    });
}

void QVLoadImageManager::cancelAllUnFitInOperationExceptContextObjs(const Items& items)
{
    cancelMatching([&items](const QVLoadImageOperation& operation) {
        return !operation.isFitIn() && !containsItem(items, operation.contextObj());
    });
}

void QVLoadImageManager::cancelUnFitInOperationOfContextObj(const QVImageFileItem::Ptr& item, double scale)
{
    // With scale 0.5, the photo's requests at 0.25 and 1.0 go, while one at 0.5 and its fit-in
    // ones stay.
    cancelMatching([&item, scale](const QVLoadImageOperation& operation) {
        return operation.contextObj().get() == item.get() && !operation.isFitIn() && operation.scale() != scale;
    });
}

void QVLoadImageManager::loadImageFinished(QVLoadImageOperation& operation, const QVLoadImageResult& images,
                                           double scale, const QVImageFileItem::Ptr& contextObj, qint64 index)
{
    // The operation stays alive for the whole call: the posted delivery
    // holds it, whatever the receivers do to the lists.
    if (!operation.isCancelled()) {
        for (QVLoadImageDelegate* delegate : operation.delegateArray()) {
            // A receiver may end the life of a later one.
            if (operation.hasDelegate(delegate))
                delegate->loadImageFinished(operation, images, scale, contextObj, index);
        }
    }
    // Done for a cancelled operation too; otherwise its entry would keep the slot. With a maximum
    // of 1 that would stop all further loading.
    m_loadingArray.removeIf([&operation](const OperationPtr& loading) { return loading.get() == &operation; });
    tryFireOperation();
}
