/*
 * Checks the photos of the shown tree against the disk and brings tree and catalogue in line with
 * what it finds. The run first walks the tree, dropping gone photos and collecting changed ones,
 * then reads the changed files again and rewrites their rows. The items are refreshed on the main
 * thread, and photos whose group or sort position no longer fits are handed to a separate regroup
 * operation. Rows of gone folders and photos are removed last. The tree comes from the shared work
 * array in the dictionary, and cancellation is tested between the steps.
 */
#include "scan/QVCheckFileItemExistAttachOperation.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVStringExt.h"
#include "core/QVUtilitiesMetadata.h"
#include "model/QVGroupTreeDataSource.h"
#include "model/QVModelServices.h"
#include "platform/Guarded.h"
#include "platform/MainThread.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "scan/QVGroupItemChainArray.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanSteps.h"
#include "scan/QVUpdateFileItemOperation.h"

#include <QDateTime>
#include <QHash>


namespace {

using Hook = QVCheckFileItemExistAttachOperation::EnqueueAttachOperation;
// [photo, image file property record] of each photo read again.
using RefreshList = QList<QPair<QVImageFileItem::Ptr, QVariantMap>>;

platform::Guarded<Hook>& enqueueHook()
{
    // Made on first use and shared by the setter and the main-thread block that reads it, hence
    // the guard.
    static platform::Guarded<Hook> hook;
    return hook;
}

QVariant orNull(const QVariant& value) { return platform::isAbsent(value) ? platform::null() : value; }

QVariant numberOrZero(const QVariant& value)
{
    return QVariant(platform::isAbsent(value) ? qint64(0) : value.toLongLong());
}

double secondsOf(const QVariant& value) { return platform::isAbsent(value) ? 0.0 : value.toDouble(); }

QVariant extensionOf(const QVariant& typeIdentifier)
{
    if (platform::isAbsent(typeIdentifier))
        return platform::null();
    const QString extension = QVStringExt::utiToExtention(typeIdentifier.toString());
    // An identifier without a known extension gives the same null as a missing identifier.
    return extension.isEmpty() ? platform::null() : QVariant(extension);
}

// A place level holds the cached address of the position, as the push step
// stores it: none without a position, the null object while unknown.
QVariant placeValue(const QVariant& value)
{
    // The null object is tested as well, so a null position counts as no position rather than as
    // an unknown address.
    if (!value.canConvert<QVLocation>() || platform::isNull(value))
        return QVariant();
    const QVariant address = QVModelServices::addressForLocation(value.value<QVLocation>());
    return address.isValid() ? address : platform::null();
}

// Whether a modified photo must leave its place: one of its group values or
// its position among the leaf's photos changed with the new record.
class GroupTest {
public:
    explicit GroupTest(const QVScanContext& context) : m_context(context) {}

    // Goes down the chain's levels and stops at the first one whose value no longer matches its
    // node. Levels the base record can answer are compared at once, the others after a single
    // metadata load. If the groups all still fit, the photo's sort position decides.
    bool mustRegroup(const QVImageFileItem::Ptr& item, const QVGroupItem::Chain& chain, const QVariantMap& base) const
    {
        QVDatabase* db = m_context.database.get();
        const double modified = secondsOf(base.value(QStringLiteral("ModificationDate")));
        const qint64 fileSize = base.value(QStringLiteral("FileSize")).toLongLong();
        const double width = base.value(QStringLiteral("ImageWidth")).toDouble();
        const double height = base.value(QStringLiteral("ImageHeight")).toDouble();
        QVariantList types;
        QVariantList values;
        QList<qsizetype> fromMetadata;
        for (qsizetype k = 0; k < chain.size(); ++k) {
            const qint32 type = chain.at(k)->data()->type();
            types.append(type);
            QVariant value;
            switch (type) {
            case 1:
            case 2:
                // The record holds seconds and Qt wants milliseconds: 1700000000.5 becomes
                // 1700000000500.
                value = QDateTime::fromMSecsSinceEpoch(qint64(modified * 1000.0));
                break;
            case 5:
            case 6:
                // These two types are not compared. The empty entry keeps values and types at the
                // same index, which the metadata load and the loop after it rely on.
                values.append(QVariant());
                continue;
            case 7:
                value = QVGroupItem::sizeBucket(fileSize);
                break;
            case 8:
                // Compares buckets of the pixel count, so 4000 by 3000 is looked up as 12000000; a
                // new image size within the same bucket does not move the photo.
                value = QVGroupItem::sizeBucket(qint64(width * height));
                break;
            case 9:
                value = orNull(base.value(QStringLiteral("ImageDPI")));
                break;
            case 10:
                value = orNull(base.value(QStringLiteral("ColorModel")));
                break;
            case 11:
                value = numberOrZero(base.value(QStringLiteral("FileFlag")));
                break;
            case 12:
                value = numberOrZero(base.value(QStringLiteral("FileStars")));
                break;
            case 13:
                value = QVUtilitiesMetadata::tagIdStringToTagString(base.value(QStringLiteral("Tag")), db, true);
                break;
            case 65:
                // This type is not tested at all: a changed photo under such a level is regrouped.
                return true;
            default:
                // The base record has no answer for the remaining types. A null holds the place
                // and the index is noted, so that the value can be compared once it has been
                // loaded.
                values.append(platform::null());
                fromMetadata.append(k);
                continue;
            }
            // Appended before the comparison to keep the list in step with types.
            values.append(value);
            if (differs(*chain.at(k), type, value))
                return true;
        }
        QVariant taken;
        // The load runs once for all noted levels, and is skipped when neither a level nor the
        // sort needs it. Sort type 4 needs it even without such levels, since the returned value
        // serves as the sort key below.
        if (!fromMetadata.isEmpty() || m_context.sortType == 4) {
            taken = item->loadGroupAndSortData(values, types, m_context.sortType, db);
            for (const qsizetype k : std::as_const(fromMetadata)) {
                const qint32 type = types.at(k).toInt();
                // Type 14 is compared by the address of its position, the form in which the tree
                // holds it, not by the position itself.
                if (differs(*chain.at(k), type, type == 14 ? placeValue(values.at(k)) : values.at(k)))
                    return true;
            }
        }
        // With sort type 0 the position is not compared, so matching groups are enough to stay.
        if (m_context.sortType == 0)
            return false;
        const QVImageFileItem::Ptr probe =
            QVImageFileItem::imageFileItemWithId(0, 0, item->fileName(), quint64(std::max<qint64>(0, fileSize)), modified);
        probe->setImageSize(QSizeF(width, height));
        probe->setStar(item->star());
        probe->setFlagged(item->flagged());
        // The key the push step would give the photo now.
        probe->setSortData(m_context.sortType == 5 ? extensionOf(base.value(QStringLiteral("UTIType"))) : taken);
        return item->sortCompare(*probe, QVariant(m_context.sortType)) != 0;
    }

private:
    bool differs(const QVGroupItem& node, qint32 type, const QVariant& value) const
    {
        // Builds a parentless node for the new value and lets the tree's own comparison judge it:
        // 0 means the same group. The test thus follows the tree's rules instead of comparing raw
        // values.
        const QVGroupItem::Ptr probe = QVGroupItem::groupItemWithParent(nullptr, type, value);
        const QVariantMap order{
            {QStringLiteral("isAscending"), QVGroupItem::isAscendingWithGroupType(type, m_context.groupOrderDict)}};
        return node.sortCompare(*probe, order) != 0;
    }

    const QVScanContext& m_context;
};

// Reads each modified photo again and queues its new thumbnail. A photo
// whose file gives no properties is left out: its rows and its place stay
// as they are, and a later check or scan tries again.
RefreshList rereadModifiedFiles(const QVGroupItemChainArray& modified, const QVScanContext& context,
                                const QVScanEnvironment& environment, platform::Operation& owner)
{
    RefreshList refreshed;
    QVDatabase& db = *context.database;
    for (const QVGroupItem::Chain& chain : modified) {
        for (const QVImageFileItem::Ptr& item : chain.last()->imageFiles().value_or(QVGroupItem::ImageList())) {
            // The list so far is returned; the caller tests for cancellation again before using
            // it.
            if (owner.isCancelled())
                return refreshed;
            // The flag, rotation, stars and tag are passed in from the item and the database along
            // with the path, so the new record is made with the values the photo already has.
            QVScanSteps::ChangedFile file;
            file.fileId = item->fileId();
            file.path = item->filePath(&db);
            file.folderId = item->folderId();
            file.fileName = item->fileName();
            file.fileFlag = item->flagged();
            file.rotateAngle = item->rotateAngle();
            file.fileStars = QVariant::fromValue<quint64>(item->star());
            const QString tag = db.tagWithFileId(item->fileId());
            file.tag = tag.isEmpty() ? QVariant() : QVariant(tag);
            bool readable = false;
            const std::optional<QVariantMap> record =
                QVScanSteps::rereadImageFileProperties(file, owner, db, environment, &readable);
            // No record ends the whole pass, whereas an unreadable file skips just that photo.
            // Photos read before the end are still returned and, unless the run was cancelled,
            // written by the caller.
            if (!record)
                return refreshed;
            if (!readable)
                continue;
            refreshed.append({item, *record});
            const QVariantMap base = record->value(QStringLiteral("baseProperty")).toMap();
            const QVScanSteps::Importer importer = environment.imageImporterManager
                ? environment.imageImporterManager->imageImporterForImageURL(file.path)
                : QVScanSteps::Importer();
            // Carries the new size and date, so the thumbnail is requested for the file as it is
            // now.
            const QVScanSteps::ThumbnailOf photo{item->fileId(), base.value(QStringLiteral("FileSize")).toLongLong(),
                                                 base.value(QStringLiteral("ModificationDate")).toDouble()};
            QVScanSteps::requestThumbnail(context, photo, importer,
                                          QSizeF(base.value(QStringLiteral("ImageWidth")).toDouble(),
                                                 base.value(QStringLiteral("ImageHeight")).toDouble()),
                                          false, true);
        }
    }
    return refreshed;
}

// Leaves in the chains only the photos whose group or sort position
// changed; photos without a new record keep their place too. Answers NO
// when the owner was cancelled meanwhile.
bool keepPhotosToRegroup(QVGroupItemChainArray& modified, const RefreshList& refreshed, const QVScanContext& context,
                         const platform::Operation& owner)
{
    // Keyed by address, which works because the chains and the refresh list share the same photo
    // objects. The list also keeps them alive after they are removed from a chain.
    QHash<const QVImageFileItem*, qsizetype> recordIndex;
    for (qsizetype i = 0; i < refreshed.size(); ++i)
        recordIndex.insert(refreshed.at(i).first.get(), i);
    const GroupTest test(context);
    // Neither loop advances in its header, because a removal moves the next entry into the current
    // index. With photos A, B and C of which only B moves, A is removed at 0, B is kept at 0, and
    // C is removed at 1.
    for (qsizetype c = 0; c < modified.size();) {
        QVGroupItem::Chain& chain = modified[c];
        QVGroupItem::ImageList& photos = *chain.last()->imageFiles();
        for (qsizetype p = 0; p < photos.size();) {
            // Leaves the chains partly filtered, so they must not be used after a false answer.
            if (owner.isCancelled())
                return false;
            // A photo without a new record gets -1 and is therefore dropped from the chain, which
            // leaves it where it is in the tree.
            const qsizetype index = recordIndex.value(photos.at(p).get(), -1);
            const bool regroup = index >= 0
                && test.mustRegroup(photos.at(p), chain,
                                    refreshed.at(index).second.value(QStringLiteral("baseProperty")).toMap());
            if (regroup)
                ++p;
            else
                photos.removeAt(p);
        }
        if (photos.isEmpty())
            modified.removeAt(c);
        else
            ++c;
    }
    return true;
}

// The regroup request of the photos left in the chains.
QVariantMap regroupDictionary(const QVariantMap& check, const QVScanContext& context,
                              const QVGroupItemChainArray& modified)
{
    QVariantMap request;
    // Copied as they stand, so the regroup works on the same tree and database with the same
    // grouping, sorting and attached operations as this check. Absent keys stay absent.
    for (const char* key : {"Database", "GroupTypeArray", "WorkGroupItemArray", "SortType", "DescendingSort", "Filter",
                            "AttachOperationArray", "GroupOrderDict"}) {
        const QString name = QLatin1String(key);
        if (check.contains(name))
            request.insert(name, check.value(name));
    }
    request.insert(QStringLiteral("UpdateFileItemArray"), QVariant::fromValue(modified));
    request.insert(QStringLiteral("UpdateScrollCapture"), true);
    if (context.smartFilterPredicate)
        request.insert(QStringLiteral("SmartFilterPredicate"), check.value(QStringLiteral("SmartFilterPredicate")));
    if (!context.searchString.isEmpty())
        request.insert(QStringLiteral("SearchString"), context.searchString);
    return request;
}

} // namespace

QVCheckFileItemExistAttachOperation::QVCheckFileItemExistAttachOperation(QVariantMap dictionary)
    : QVScanAttachOperation(std::move(dictionary))
{
}

std::shared_ptr<QVCheckFileItemExistAttachOperation>
QVCheckFileItemExistAttachOperation::checkFileItemExistAttachOperationWithDictionary(const QVariantMap& dictionary)
{
    return std::make_shared<QVCheckFileItemExistAttachOperation>(dictionary);
}

// While no hook is set, changed photos are still refreshed, but their regroup request is dropped.
void QVCheckFileItemExistAttachOperation::setEnqueueAttachOperation(EnqueueAttachOperation hook)
{
    enqueueHook().set(std::move(hook));
}

// Runs the whole check on the owner's thread and posts the item refresh to the main thread.
// Without a work array or a database it does nothing.
void QVCheckFileItemExistAttachOperation::runWithOwnerNSOperation(platform::Operation& owner, bool isLast)
{
    (void)isLast; // the check publishes by its own rule
    const QVScanContext context = QVScanContext::fromDictionary(dictionary());
    if (!context.workGroupItemArray || !context.database)
        return;
    // A reference into the shared array: groups removed here disappear for its other holders too.
    QVGroupItem::List& work = *context.workGroupItemArray;
    QVDatabase& db = *context.database;
    const QVScanEnvironment environment = QVScanEnvironment::current();

    // The walk: gone and unreadable photos leave the tree, changed ones are
    // collected; a large removal shows progress every 100 photos.
    QList<qint64> removedFileIds;
    QVGroupItemChainArray modified;
    QList<qint64> goneFolderIds;
    QVGroupItem::FolderPathList existFolderPaths;
    qsizetype publishedRemovals = 0;
    // The index stays put when an emptied group is removed, since the next one moves into its
    // place.
    for (qsizetype i = 0; i < work.size() && !owner.isCancelled();) {
        const QVGroupItem::Ptr group = work.at(i);
        group->checkFileItemExist(removedFileIds, modified, goneFolderIds, existFolderPaths, &db);
        if (group->isEmptyNode())
            work.removeAt(i);
        else
            ++i;
        // Tested after each group, not each photo. If three groups lose 60, 50 and 20 photos, the
        // second brings the total to 110 and publishes; the third adds only 20, which the check
        // after the loop publishes.
        if (removedFileIds.size() - publishedRemovals > 100) {
            context.publish(dictionary());
            publishedRemovals = removedFileIds.size();
        }
    }
    if (owner.isCancelled())
        return;
    if (removedFileIds.size() > publishedRemovals)
        context.publish(dictionary());

    // Changed files: read again, rewritten, refreshed in place and, when
    // their place changed, regrouped after the refresh.
    RefreshList refreshed = rereadModifiedFiles(modified, context, environment, owner);
    // A photo without a readable file is not in the list, so neither its row nor its item is
    // touched.
    if (!owner.isCancelled() && !refreshed.isEmpty()) {
        for (auto& [item, record] : refreshed) {
            if (owner.isCancelled())
                break;
            // Rows are written before the refresh is posted, so the regroup that follows it finds
            // the new values in the database.
            QVScanSteps::rewriteImageFile(db, item->fileId(), record);
        }
        // Must run before the refresh is posted: it compares the items' old sort values with the
        // new record, and refreshed items would no longer show a difference. It also trims the
        // chains to the photos that go into the request.
        if (!owner.isCancelled() && keepPhotosToRegroup(modified, refreshed, context, owner)) {
            const QVariantMap request =
                modified.isEmpty() ? QVariantMap() : regroupDictionary(dictionary(), context, modified);
            // The block may run after this method has returned, so it captures copies. The refresh
            // comes before the enqueue, so the regroup starts from up-to-date items. An empty
            // request means that no photo has to move.
            platform::performOnMainThreadInDefaultMode([refreshed, request] {
                if (QVGroupTreeDataSource* source = QVGroupTreeDataSource::mainDataSource())
                    source->refreshImageFileItemWithPropertyArray(refreshed);
                if (request.isEmpty())
                    return;
                if (const Hook enqueue = enqueueHook().get())
                    enqueue(QVUpdateFileItemOperation::updateFileItemOperationWithDictionary(request));
            });
        }
    }

    // Gone folders and removed photos leave both catalogues.
    if (owner.isCancelled())
        return;
    if (goneFolderIds.isEmpty() && removedFileIds.isEmpty())
        return;
    QList<qint64> given;
    // Takes what the walk collected and can stop midway through the callback. It returns the ids
    // it removed and fills a second list for the marks below.
    const QList<qint64> removed = QVScanCatalogueRemoval::removeRows(db, environment, goneFolderIds, removedFileIds,
                                                                     [&owner] { return owner.isCancelled(); }, &given);
    if (owner.isCancelled())
        return;
    // Uses the ids returned by the removal rather than those found by the walk, so thumbnails
    // follow the catalogue rows.
    QVScanSteps::requestThumbnailRemoval(context, removed);
    QVScanLeftMarks::showGiven(context, given);
}
