/*
 * Works out the group values of one photo at a time, inserts the photo into a working tree and
 * hands copies of that tree to the main thread. pushImageFileItem is the path of a photo:
 * buildGroupDataArray comes first because it also sets sort data, and the insertion in
 * QVGroupTreeDataSource comes last. Positions gather on the side in one mutex-guarded list that a
 * background operation empties, and thread-local state lets a hold delay its start.
 * publishWorkGroupItemArray copies the tree and passes it through the queue of the target, from
 * which deliveries on the main thread take it.
 */
#include "model/QVGroupTreeBuilder.h"
#include "core/QVDatabase.h"
#include "core/QVStringExt.h"
#include "core/QVUtilitiesMetadata.h"
#include "model/QVDuplidateGroupData.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVGroupTreePublicationQueue.h"
#include "model/QVModelServices.h"
#include "platform/MainThread.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include <QDateTime>
#include <QPointer>

#include <mutex>

namespace {

// A catalogue column as stored: NULL and a missing column are the null object.
QVariant storedColumn(const QVariantMap& row, const QString& key)
{
    const QVariant v = row.value(key);
    return platform::isAbsent(v) ? platform::null() : v;
}

// An absent number becomes zero and not the null object, so a photo without a stored value falls
// into the same group as one stored with 0.
QVariant numberOrZero(const QVariantMap& row, const QString& key)
{
    const QVariant v = row.value(key);
    return platform::isAbsent(v) ? QVariant(qint64(0)) : QVariant(v.toLongLong());
}

// Gives the null object both when the type is absent and when no extension is known for it, so the
// two cases share one group.
QVariant extensionOfType(const QVariantMap& row)
{
    const QVariant type = row.value(QStringLiteral("UTIType"));
    if (platform::isAbsent(type))
        return platform::null();
    const QString extension = QVStringExt::utiToExtention(type.toString());
    return extension.isEmpty() ? platform::null() : QVariant(extension);
}

} // namespace

bool QVGroupTreeBuilder::isDuplicateGrouping(const QVariantList& groupTypes)
{
    // Type 65 counts only when it stands alone: [65] gives true, while [65, 5] and an empty list
    // give false.
    return groupTypes.size() == 1 && groupTypes.first().toInt() == 65;
}

QVariantList QVGroupTreeBuilder::buildGroupDataArray(const QVImageFileItem::Ptr& item, const QVariantMap& row,
                                                     const QString& folderPath, const QVariantList& groupTypes,
                                                     qint32 sortType, QVDatabase* db,
                                                     QVFolderMetadataRows* folderRows)
{
    // Set before the loop because the case for type 6 reuses this value instead of deriving the
    // extension a second time.
    if (sortType == 5)
        item->setSortData(extensionOfType(row));
    QVariantList data;
    data.reserve(groupTypes.size());
    for (const QVariant& typeValue : groupTypes) {
        switch (typeValue.toInt()) {
        case 1:
        case 2:
            // modifiedDate() is in seconds with a fraction, so 1.5 becomes 1500 milliseconds.
            data.append(QDateTime::fromMSecsSinceEpoch(qint64(item->modifiedDate() * 1000.0)));
            break;
        case 5:
            data.append(folderPath);
            break;
        case 6:
            data.append(sortType == 5 ? item->sortData() : extensionOfType(row));
            break;
        case 7:
            // The size is unsigned, so it is capped at INT64_MAX before the cast; a larger value
            // would otherwise turn negative and land in the wrong bucket.
            data.append(QVGroupItem::sizeBucket(qint64(std::min<quint64>(item->fileSize(), INT64_MAX))));
            break;
        case 8: {
            const QSizeF size = item->imageSize();
            // The bucket is chosen by the pixel area: 4000 by 3000 gives 12000000.
            data.append(QVGroupItem::sizeBucket(qint64(size.width() * size.height())));
            break;
        }
        case 9:
            data.append(storedColumn(row, QStringLiteral("ImageDPI")));
            break;
        case 10:
            data.append(storedColumn(row, QStringLiteral("ColorModel")));
            break;
        case 11:
            data.append(numberOrZero(row, QStringLiteral("FileFlag")));
            break;
        case 12:
            data.append(numberOrZero(row, QStringLiteral("FileStars")));
            break;
        case 13:
            data.append(QVUtilitiesMetadata::tagIdStringToTagString(row.value(QStringLiteral("Tag")), db, true));
            break;
        case 65:
            // This value carries nothing of the photo itself; the insertion receives the photo
            // through its context instead.
            data.append(QVDuplidateGroupData::toVariant(QVDuplidateGroupData::duplidateGroupData()));
            break;
        default:
            // A type without a case here, such as 14, still takes a slot, so that entry i of the
            // data keeps belonging to entry i of groupTypes.
            data.append(platform::null());
            break;
        }
    }
    // Runs after the loop because it is given the list with a slot for each level. What it returns
    // becomes the sort data for sort type 4 alone.
    const QVariant taken = item->loadGroupAndSortData(data, groupTypes, sortType, db, folderRows);
    if (sortType == 4)
        item->setSortData(taken);
    return data;
}

namespace {

// Locations waiting for their address check, and whether a background
// operation is on its way to take them: a scan pushing thousands of photos
// queues one operation, not one a photo.
struct PendingAddressChecks {
    // Guards both fields below, which scanning threads and the background operation share.
    std::mutex mutex;
    QList<QVLocation> locations;
    // True from the moment an operation is queued until that operation finds the list empty.
    bool scheduled = false;
};

PendingAddressChecks& pendingAddressChecks()
{
    static PendingAddressChecks* pending = new PendingAddressChecks; // used by background work until the end
    return *pending;
}

// Open holds of this thread, and whether a location waits for their end.
thread_local int t_addressHolds = 0;
thread_local bool t_addressesHeld = false;

// Checks the waiting locations off the calling thread, unless a check is on
// its way already.
void scheduleAddressChecks()
{
    PendingAddressChecks& pending = pendingAddressChecks();
    {
        const std::lock_guard lock(pending.mutex);
        if (pending.scheduled || pending.locations.isEmpty())
            return;
        // Set under the same lock as the test above, so two threads cannot both queue an
        // operation.
        pending.scheduled = true;
    }
    platform::OperationQueue::globalBackground()->addOperation([] {
        PendingAddressChecks& pending = pendingAddressChecks();
        for (;;) {
            QList<QVLocation> locations;
            {
                const std::lock_guard lock(pending.mutex);
                // Taking the whole list at once lets the lookups below run without the lock, so a
                // scan adding positions does not wait for them.
                locations.swap(pending.locations);
                if (locations.isEmpty()) {
                    // Cleared under the lock that saw the list empty. A position added before that
                    // is taken by this loop, and one added after it finds the flag false and can
                    // queue a new operation; with a gap between the two steps a position could be
                    // left waiting.
                    pending.scheduled = false;
                    return;
                }
            }
            for (const QVLocation& each : std::as_const(locations))
                if (!QVModelServices::addressForLocation(each).isValid())
                    QVModelServices::requestAddress(each);
        }
    });
}

// One delivery takes one waiting publication to the data source; the next
// one, when more wait, comes after whatever the main thread has queued
// meanwhile.
void postPublicationDelivery(const std::shared_ptr<QVGroupTreePublicationQueue>& queue, QVGroupTreeDataSource* target)
{
    // Becomes null when the data source is destroyed, so a delivery that runs late does nothing.
    const QPointer<QVGroupTreeDataSource> receiver(target);
    platform::performOnMainThreadInDefaultMode(
        [queue, receiver] {
            bool more = false;
            const std::optional<QVGroupTreeDataSource::Publication> publication = queue->take(more);
            if (!receiver)
                return;
            // Posted before this publication is applied, so the next delivery is already queued
            // while the receiver works.
            if (more)
                postPublicationDelivery(queue, receiver);
            if (publication)
                receiver->groupItemArrayDidFinish(*publication);
        },
        target);
}

} // namespace

void QVGroupTreeBuilder::ensureAddressForLocation(const QVLocation& location)
{
    {
        // The inner block releases the mutex before scheduleAddressChecks locks it again;
        // std::mutex is not recursive, so holding it across that call would deadlock.
        PendingAddressChecks& pending = pendingAddressChecks();
        const std::lock_guard lock(pending.mutex);
        pending.locations.append(location);
    }
    if (t_addressHolds > 0)
        t_addressesHeld = true;
    else
        scheduleAddressChecks();
}

QVGroupTreeBuilder::AddressRequestHold::AddressRequestHold()
{
    // The count belongs to the thread, so a hold has to end on the thread where it began.
    ++t_addressHolds;
}

QVGroupTreeBuilder::AddressRequestHold::~AddressRequestHold()
{
    // Holds may nest: with two open, the end of the inner one lowers the count to 1 and returns,
    // and the end of the outer one reaches 0 and starts the check.
    if (--t_addressHolds > 0 || !t_addressesHeld)
        return;
    t_addressesHeld = false;
    scheduleAddressChecks();
}

void QVGroupTreeBuilder::pushImageFileItem(const QVImageFileItem::Ptr& item, const QVariantMap& row,
                                           const QString& folderPath, const Step& step, QVGroupItem::List& work,
                                           const std::optional<std::optional<QVLocation>>& knownLocation)
{
    QVGroupTreeDataSource::PushArgs args;
    args.groupDataArray = buildGroupDataArray(item, row, folderPath, step.groupTypeArray, step.sortType, step.database,
                                              step.folderRows);
    // With a place level the insertion looks up the address itself and asks for a missing one, so
    // the early request below would be a second one for the same photo.
    bool hasPlaceLevel = false;
    for (const QVariant& type : step.groupTypeArray)
        hasPlaceLevel = hasPlaceLevel || type.toInt() == 14;
    if (!hasPlaceLevel) {
        // The outer optional tells whether the position is known and the inner one whether there
        // is a position. An outer value holding nothing inside therefore skips both the query and
        // the request.
        if (const std::optional<QVLocation> location =
                knownLocation ? *knownLocation : item->locationWithDatabase(step.database, step.folderRows))
            ensureAddressForLocation(*location);
    }
    args.imageFileItem = item;
    args.workGroupItemArray = &work;
    args.groupTypeArray = step.groupTypeArray;
    args.sortType = step.sortType;
    args.descendingSort = step.descendingSort;
    args.pushDatabase = step.database;
    args.groupOrderDict = step.groupOrderDict;
    QVGroupTreeDataSource::pushImageFileItemToWorkGroupItemArray(args);
}

void QVGroupTreeBuilder::publishWorkGroupItemArray(const std::shared_ptr<QVGroupItem::List>& work,
                                                   const QVariantList& groupTypes, const QVariantMap& operationDict,
                                                   QVGroupTreeDataSource* target)
{
    if (!work)
        return;
    if (!target)
        target = QVGroupTreeDataSource::mainDataSource();
    if (!target)
        return;
    QVGroupTreeDataSource::Publication publication;
    // The working tree goes along as an identity: the receiver compares it with its current one to
    // drop trees of an earlier scan.
    publication.workGroupItemArray = work;
    if (isDuplicateGrouping(groupTypes)) {
        QVGroupItem::List shown;
        for (const QVGroupItem::Ptr& node : *work) {
            // A group with no photo list or a single photo has no duplicate to show. It stays in
            // the working tree, where a later photo can still join it.
            if (node->imageFiles() && node->imageFiles()->size() >= 2)
                shown.append(node);
        }
        // Copies are published because the scan goes on changing the working nodes while the main
        // thread shows these.
        publication.groupItemArray = QVGroupItem::copiesOfList(shown);
    } else {
        publication.groupItemArray = QVGroupItem::copiesOfList(*work);
    }
    publication.updateScrollCapture = operationDict.value(QStringLiteral("UpdateScrollCapture"));
    publication.updateSelect = operationDict.value(QStringLiteral("UpdateSelect"));
    const std::shared_ptr<QVGroupTreePublicationQueue> queue = target->publicationQueue();
    // A delivery is posted only when put() asks for one; after that, deliveries repost themselves
    // while more publications wait.
    if (queue->put(std::move(publication)))
        postPublicationDelivery(queue, target);
}

bool QVGroupTreeBuilder::isWindowBehind(const std::shared_ptr<QVGroupItem::List>& work, QVGroupTreeDataSource* target)
{
    if (!target)
        target = QVGroupTreeDataSource::mainDataSource();
    return work && target && target->publicationQueue()->isFull(work);
}
