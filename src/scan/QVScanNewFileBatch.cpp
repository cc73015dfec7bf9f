/*
 * Takes the waiting new-file records through two stages: one transaction that inserts them all,
 * then a loop that turns each into a photo item, tests it and pushes it into the working tree. The
 * "fileId" put into a record by the first stage is what lets the second show it. Both entry points
 * work on the scan's shared record list, hold back thumbnail requests while they run, and end by
 * handing the list to the background to be freed.
 */
#include "scan/QVScanNewFileBatch.h"

#include "core/QVDatabase.h"
#include "platform/OperationQueue.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanSteps.h"
#include "scan/QVScanWorkTreePhotos.h"

namespace {

const QString kFileId = QStringLiteral("fileId");

// The record's photo, when it passes the show test: grouped and pushed
// into the working tree, with a thumbnail build.
bool showRecord(const QVScanContext& context, const QVariantMap& record, quint32 searchFlags)
{
    const QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
    const qint64 fileId = record.value(kFileId).toLongLong();
    const QVImageFileItem::Ptr item =
        QVScanSteps::photoItem(base, fileId, base.value(QStringLiteral("FolderId")).toLongLong(),
                               static_cast<quint64>(base.value(QStringLiteral("FileSize")).toLongLong()),
                               base.value(QStringLiteral("ModificationDate")).toDouble());
    // The match test runs first, so `markShown` is asked only about photos that pass it. A false
    // answer from either stops the photo before it is pushed or given a build.
    if (!item->isMatchedForSearchString(context.searchString, context.filter, context.smartFilterPredicate,
                                        context.database.get(), searchFlags)
        || !QVScanWorkTreePhotos::markShown(context.workGroupItemArray, fileId))
        return false;
    item->setRotateAngle(base.value(QStringLiteral("RotateAngle")).toDouble());
    if (context.workGroupItemArray) {
        // The record holds what its GPS row was made of.
        const QVariant gps = record.value(QStringLiteral("gpsProperty"));
        const std::optional<QVLocation> location =
            gps.isValid() ? std::optional(QVImageFileItem::locationFromGPSColumns(gps.toMap())) : std::nullopt;
        // The location goes in as an optional inside an optional: the outer one is filled even
        // without GPS data, so the builder receives an explicit "no location".
        QVGroupTreeBuilder::pushImageFileItem(item, base, record.value(QStringLiteral("parentFolderPath")).toString(),
                                              context.pushStep(), *context.workGroupItemArray,
                                              std::make_optional(location));
    }
    QVScanSteps::requestThumbnail(context, {fileId, qint64(item->fileSize()), item->modifiedDate()},
                                  record.value(QStringLiteral("imageImporter")).value<QVScanSteps::Importer>(),
                                  item->imageSize(), false, false);
    return true;
}

} // namespace

bool QVScanNewFileBatch::shouldInsertBatch(qsizetype pendingCount, double now, double lastPushTime,
                                           bool isPushedImageFile, bool isLastOpenedFile)
{
    // With 201 pending the answer is true whatever the time. With 200 pending and 1.5 s since the
    // last push it is true before the first publication (limit 1.0) and false after it (limit
    // 2.0), unless this is the last opened file.
    if (pendingCount > batchLimit)
        return true;
    if (pendingCount < 1)
        return false;
    return isLastOpenedFile || now - lastPushTime > (isPushedImageFile ? 2.0 : 1.0);
}

void QVScanNewFileBatch::insertRecords(QVDatabase& db, QVariantList& records, const platform::Operation& owner)
{
    if (records.isEmpty())
        return;
    // The records then stay without "fileId", so `showRecords` passes over them.
    if (!db.beginTransaction())
        return;
    // A new file that the change's settlement found to be a gone photo's
    // takes the marks it left.
    const QVScanLeftMarks::RatingInCatalogue ratingInCatalogue =
        QVScanLeftMarks::ratingInCatalogue(QVScanEnvironment::current());
    // Records with ids are gathered apart and replace the list only after the commit, so no id of
    // a rolled-back row gets out.
    QVariantList inserted;
    inserted.reserve(records.size());
    bool ok = true;
    for (const QVariant& entry : std::as_const(records)) {
        // A cancel is treated like a failed insert: `ok` turns false and the rollback below undoes
        // the rows already written.
        if ((ok = !owner.isCancelled()) == false)
            break;
        QVariantMap record = entry.toMap();
        // Has to come before the insert, which reads the base columns from this same record.
        QVScanLeftMarks::give(db, record, ratingInCatalogue);
        const qint64 fileId = db.insertImageFileWithDictionary(record.value(QStringLiteral("baseProperty")).toMap());
        if ((ok = fileId > 0 && QVScanSteps::insertMetadataRows(db, fileId, record)) == false)
            break;
        record.insert(kFileId, fileId);
        inserted.append(record);
    }
    // After a failure the commit is not tried, because `||` stops at `!ok`.
    if (!ok || !db.commit()) {
        db.rollback();
        records.clear();
        return;
    }
    records = std::move(inserted);
}

qsizetype QVScanNewFileBatch::showRecords(const QVScanContext& context, const QVariantList& records,
                                          const platform::Operation& owner, quint32 searchFlags, const Drain& drain,
                                          const std::function<void()>& afterShown)
{
    qsizetype shown = 0;
    for (const QVariant& entry : records) {
        if (owner.isCancelled())
            break;
        drain();
        const QVariantMap record = entry.toMap();
        if (!record.contains(kFileId) || !showRecord(context, record, searchFlags))
            continue;
        ++shown;
        if (afterShown)
            afterShown();
    }
    return shown;
}

void QVScanNewFileBatch::insertNewImageFileBatch(const QVScanContext& context, QVariantMap& dictionary,
                                                 const platform::Operation& owner, double batchTime,
                                                 const Drain& drain)
{
    if (!context.imageFilePropertyArray || !context.database)
        return;
    QVariantList& records = *context.imageFilePropertyArray;
    // Builds requested below are gathered and reach their queue when the outermost hold closes, or
    // earlier when the held limit is reached.
    const QVScanSteps::ThumbnailRequestHold hold;
    const QVGroupTreeBuilder::AddressRequestHold addressHold;
    drain();
    insertRecords(*context.database, records, owner);

    // Started after the insert, so the time the transaction took does not count towards the
    // publish interval.
    double clock = QVScanContext::now();
    qsizetype sincePublication = 0;
    const auto publish = [&] {
        drain();
        // Published before the flag is set, so the first publication still gets the dictionary
        // without this batch's "IsPushedImageFile".
        context.publish(dictionary);
        dictionary.insert(QStringLiteral("IsPushedImageFile"), true);
        context.setPushTime(batchTime);
        sincePublication = 0;
    };
    showRecords(context, records, owner, batchSearchFlags, drain, [&] {
        ++sincePublication;
        const double now = QVScanContext::now();
        if (now - clock <= publishInterval)
            return;
        clock = now;
        if (!owner.isCancelled())
            publish();
    });
    // Publishes the tail. With photos shown 0.5, 1.0 and 1.6 s after the clock started, the third
    // triggers a publication and resets the count; a fourth at 2.0 s is left for this one.
    if (sincePublication > 0 && !owner.isCancelled())
        publish();
    QVScanSteps::releaseInBackground(records);
}

void QVScanNewFileBatch::insertRemainingImageFiles(const QVScanContext& context, const QVariantMap& dictionary,
                                                   const platform::Operation& owner, const Drain& drain)
{
    // An empty list ends here, so a walk with nothing left over does not publish.
    if (!context.imageFilePropertyArray || !context.database || context.imageFilePropertyArray->isEmpty())
        return;
    QVariantList& records = *context.imageFilePropertyArray;
    const QVScanSteps::ThumbnailRequestHold hold;
    const QVGroupTreeBuilder::AddressRequestHold addressHold;
    insertRecords(*context.database, records, owner);
    const qsizetype shown = showRecords(context, records, owner, remainingSearchFlags, drain, {});
    if (shown > 0 && !owner.isCancelled()) {
        drain();
        context.publish(dictionary);
    }
    QVScanSteps::releaseInBackground(records);
}
