/*
 * Bounds what waits between the scan and the main thread. put appends a publication or swaps it
 * for the newest copy of the same tree, and take empties the list from the front. One mutex guards
 * the list together with the delivery flag, so both sides agree on who posts next.
 */
#include "model/QVGroupTreePublicationQueue.h"

namespace {

// A flag a replaced publication asked for stays asked for.
void carryFlag(QVariant& flag, const QVariant& replaced)
{
    if (replaced.toBool() && !flag.toBool())
        flag = true;
}

} // namespace

// Later matches overwrite `newest`, so it ends at the last one; without a match it is left
// untouched.
qsizetype QVGroupTreePublicationQueue::waitingOf(const QVGroupTreeDataSource::WorkArray& workGroupItemArray,
                                                qsizetype* newest) const
{
    qsizetype sameTree = 0;
    for (qsizetype i = 0; i < m_waiting.size(); ++i) {
        if (m_waiting.at(i).workGroupItemArray != workGroupItemArray)
            continue;
        ++sameTree;
        if (newest)
            *newest = i;
    }
    return sameTree;
}

bool QVGroupTreePublicationQueue::isFull(const QVGroupTreeDataSource::WorkArray& workGroupItemArray) const
{
    const std::lock_guard lock(m_mutex);
    return waitingOf(workGroupItemArray, nullptr) >= waitingPerTree;
}

bool QVGroupTreePublicationQueue::put(Publication publication)
{
    std::optional<Publication> replaced;
    bool post = false;
    {
        const std::lock_guard lock(m_mutex);
        qsizetype newest = -1;
        // With A1, B1, A2 waiting, a new A3 takes out A2 and goes to the end: A1, B1, A3.
        if (waitingOf(publication.workGroupItemArray, &newest) >= waitingPerTree) {
            replaced = m_waiting.takeAt(newest);
            carryFlag(publication.updateScrollCapture, replaced->updateScrollCapture);
            carryFlag(publication.updateSelect, replaced->updateSelect);
        }
        m_waiting.append(std::move(publication));
        post = !m_deliveryPosted;
        m_deliveryPosted = true;
    }
    // The replaced copy is freed here, outside the lock.
    return post;
}

std::optional<QVGroupTreePublicationQueue::Publication> QVGroupTreePublicationQueue::take(bool& more)
{
    const std::lock_guard lock(m_mutex);
    std::optional<Publication> taken;
    if (!m_waiting.isEmpty())
        taken = m_waiting.takeFirst();
    more = !m_waiting.isEmpty();
    // While others wait the flag stays set and put answers false, so the caller must post again.
    m_deliveryPosted = more;
    return taken;
}

qsizetype QVGroupTreePublicationQueue::waitingCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting.size();
}
