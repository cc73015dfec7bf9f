#include "scan/QVScanWalkEnd.h"

#include "platform/OperationQueue.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanNewFileBatch.h"
#include "scan/QVScanSteps.h"

QVScanWalkEnd::QVScanWalkEnd(platform::Operation& owner, QVariantMap& dictionary)
    : m_owner(owner)
    , m_dictionary(dictionary)
{
}

void QVScanWalkEnd::settle(const std::function<void()>& drain)
{
    const QVScanContext context = QVScanContext::fromDictionary(m_dictionary);
    const QVScanEnvironment environment = QVScanEnvironment::current();
    if (!context.movedAway || !context.database)
        return;
    const auto cancelled = [this] { return m_owner.isCancelled(); };
    QVScanNewFileBatch::insertRemainingImageFiles(context, m_dictionary, m_owner, drain);
    if (cancelled())
        return;
    QList<qint64> given;
    const QList<qint64> removed =
        QVScanCatalogueRemoval::removeRows(*context.database, environment, context.movedAway->folderIds(),
                                           context.movedAway->goneFileIds(), cancelled, &given);
    if (cancelled())
        return;
    QVScanSteps::requestThumbnailRemoval(context, removed);
    QVScanLeftMarks::showGiven(context, given);
}
