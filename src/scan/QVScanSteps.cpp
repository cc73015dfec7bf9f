/*
 * Supplies the steps the scan passes share: reading a new or changed file into a record, writing
 * that record's rows, reading a folder's rows back, making photo items, and queueing thumbnail
 * work. A record is a map of sub-dictionaries such as "baseProperty" and "exifProperty"; the read
 * functions fill it, and `insertMetadataRows` and `rewriteImageFile` consume it. Keyword ids and
 * held thumbnail builds sit in thread-local state governed by counted scopes, so an open scope
 * affects its own thread only.
 */
#include "scan/QVScanSteps.h"

#include "core/QVAliasManager.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "core/QVPictureFingerprint.h"
#include "core/QVUtilitiesImage.h"
#include "core/QVUtilitiesMetadata.h"
#include "model/QVDuplidateGroupData.h"
#include "platform/FileAttributes.h"
#include "platform/ImageOrientation.h"
#include "platform/ImageSource.h"
#include "platform/ImageSourceFormat.h"
#include "platform/Null.h"
#include "platform/OperationQueue.h"
#include "platform/TypeIdentifier.h"
#include "scan/QVBuildThumbOperation.h"
#include "scan/QVRemoveThumbOperation.h"
#include "scan/QVScanAttachOperation.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanWorkTreePhotos.h"
#include "scan/QVThumbnailDecodeAhead.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>

namespace {

// Gives column dictionaries a single form of "no value", the platform's null.
QVariant orNull(const QVariant& value) { return platform::isAbsent(value) ? platform::null() : value; }

QVariant typeIdentifierOf(const QString& path)
{
    const QString type = platform::TypeIdentifier::identifierForPath(path);
    return type.isEmpty() ? platform::null() : QVariant(type);
}

// The property dictionaries the record keeps, converted to column
// dictionaries. `iptc` receives the converted IPTC dictionary (empty when
// the file has none); answers the TIFF orientation's angle, or nullopt.
std::optional<double> addMetadataRecords(const QVariantMap& properties, QVariantMap& record, QVariantMap* iptc)
{
    // A sub-dictionary counts only when its value really is a map. Otherwise its key stays out of
    // the record, and `insertMetadataRows` writes no row for it.
    const auto sub = [&](const char* key) { return properties.value(QLatin1String(key)); };
    if (const QVariant exif = sub("{Exif}"); exif.metaType().id() == QMetaType::QVariantMap)
        record.insert(QStringLiteral("exifProperty"), QVUtilitiesMetadata::databaseDictFromExifPropDict(exif.toMap()));
    if (const QVariant aux = sub("{ExifAux}"); aux.metaType().id() == QMetaType::QVariantMap)
        record.insert(QStringLiteral("exifAuxProperty"),
                      QVUtilitiesMetadata::databaseDictFromExifAuxPropDict(aux.toMap()));
    std::optional<double> angle;
    if (const QVariant tiff = sub("{TIFF}"); tiff.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap columns = QVUtilitiesMetadata::databaseDictFromTiffPropDict(tiff.toMap());
        record.insert(QStringLiteral("tiffProperty"), columns);
        // Read from the converted columns, not the raw TIFF dictionary, so the angle agrees with
        // the orientation that is stored. Without an orientation the angle stays unset, and the
        // caller picks the default.
        const QVariant orientation = columns.value(QStringLiteral("Orientation"));
        if (!platform::isAbsent(orientation))
            angle = QVUtilitiesImage::orientationToAngle(static_cast<qint32>(orientation.toLongLong()));
    }
    if (const QVariant iptcProperties = sub("{IPTC}"); iptcProperties.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap columns = QVUtilitiesMetadata::databaseDictFromIPTCPropDict(iptcProperties.toMap());
        record.insert(QStringLiteral("iptcProperty"), columns);
        *iptc = columns;
    }
    if (const QVariant gps = sub("{GPS}"); gps.metaType().id() == QMetaType::QVariantMap)
        record.insert(QStringLiteral("gpsProperty"), QVUtilitiesMetadata::databaseDictFromGPSPropDict(gps.toMap()));
    return angle;
}

void addImageColumns(const QVariantMap& properties, QVariantMap& base)
{
    // The size of the pixels the readers answer, which the catalogue's angle
    // turns: a transposed orientation (5, 7) comes with its sides swapped.
    quint64 width = properties.value(QStringLiteral("PixelWidth")).toULongLong();
    quint64 height = properties.value(QStringLiteral("PixelHeight")).toULongLong();
    const int orientation = properties.value(QStringLiteral("Orientation")).toInt();
    // For example, 4000 x 6000 pixels with orientation 5 are stored as width 6000 and height 4000,
    // while orientation 1 keeps 4000 x 6000.
    if (platform::ImageOrientation::isTransposed(orientation))
        std::swap(width, height);
    base.insert(QStringLiteral("ImageWidth"), QVariant::fromValue<quint64>(width));
    base.insert(QStringLiteral("ImageHeight"), QVariant::fromValue<quint64>(height));
    base.insert(QStringLiteral("ImageDPI"), orNull(properties.value(QStringLiteral("DPIWidth"))));
    base.insert(QStringLiteral("ColorModel"), orNull(properties.value(QStringLiteral("ColorModel"))));
    base.insert(QStringLiteral("ColorSyncProfile"), orNull(properties.value(QStringLiteral("ProfileName"))));
    base.insert(QStringLiteral("RatingPercentTags"),
                orNull(properties.value(QLatin1String(platform::ImageSource::ratingPercentTagsKey))));
}

// The columns `folderRowsQuery` selects. FolderId is not among them, which is why `photoItem`
// takes the folder id as an argument. A column that `photoItem` reads must be listed here, or it
// comes out as zero or empty.
const char* const kRowColumns[] = {"Id",         "FileName",    "FileSize",   "ModificationDate", "UTIType",
                                   "ImageWidth", "ImageHeight", "ImageDPI",   "ColorModel",       "RotateAngle",
                                   "Tag",        "FileStars",   "FileFlag"};

// The result is pasted into the SQL text, so it comes only from this fixed set of names. Types 3
// and 4 share a column, the direction being a separate argument; an unknown type gives an empty
// name and the query gets no "order by".
QString sortColumn(qint32 sortType)
{
    switch (sortType) {
    case 1:
        return QStringLiteral("FileName");
    case 2:
        return QStringLiteral("FileSize");
    case 3:
    case 4:
        return QStringLiteral("ModificationDate");
    case 5:
        return QStringLiteral("UTIType");
    case 6:
        return QStringLiteral("ImageWidth");
    default:
        return QString();
    }
}

} // namespace

namespace {

// Process-wide and only ever raised, so two readings that differ mean an edit was started in
// between.
std::atomic<quint64> g_drainedEdits{0};

} // namespace

void QVScanSteps::drainAttachQueue(const QVAppDelegateAttachListPtr& attachList, platform::Operation& owner)
{
    if (!attachList)
        return;
    // The list is taken as a whole, so the loop runs over a fixed snapshot, and an edit attached
    // while it runs waits for the next drain. The second argument tells the snapshot's last entry:
    // with three edits it is false, false, true.
    const QVAppDelegateAttachList::OperationList snapshot = attachList->takeAll();
    for (qsizetype i = 0; i < snapshot.size(); ++i) {
        if (owner.isCancelled())
            return;
        if (snapshot.at(i)) {
            // Counted before it runs: a walk that looks in between sees the change.
            ++g_drainedEdits;
            snapshot.at(i)->runWithOwnerNSOperation(owner, i == snapshot.size() - 1);
        }
    }
}

quint64 QVScanSteps::drainedEditCount()
{
    return g_drainedEdits;
}

QVImporterProgressBlock QVScanSteps::cancelCheckBlock(const platform::Operation& owner)
{
    // The block keeps a bare pointer, so the owner has to outlive each read it is given to. The
    // progress value is ignored; the answer is only whether the owner was cancelled.
    const platform::Operation* operation = &owner;
    return [operation](double) { return operation->isCancelled(); };
}

quint64 QVScanSteps::clampedStarRating(const QVariant& rating)
{
    if (platform::isAbsent(rating))
        return 0;
    // Clamped while still signed: -1 becomes 0, where a direct unsigned conversion would make it
    // huge. A rating of 7 becomes 5.
    return static_cast<quint64>(std::clamp<qint64>(rating.toLongLong(), 0, 5));
}

namespace {

// The keyword ids of this thread's open cache scope.
struct TagIdCache {
    // Scopes may nest, so they are counted. The cache serves a single database at a time, since
    // ids from one mean nothing in another.
    int scopes = 0;
    QVDatabase* db = nullptr;
    QHash<QString, qint64> ids;
};
thread_local TagIdCache t_tagIds;

// The key of a keyword as the catalogue's lookup compares it (NOCASE folds
// ASCII letters only).
QString tagKey(const QString& keyword)
{
    // "Sky" and "SKY" both give "sky", while "É" and "é" stay apart. Folding more than the
    // catalogue does would hand one keyword the id of another.
    QString key = keyword;
    for (QChar& c : key)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return key;
}

qint64 tagIdFor(QVDatabase& db, const QString& keyword)
{
    TagIdCache& cache = t_tagIds;
    // The first database used inside the scope claims the cache. Calls for a different one go
    // straight to its tables and leave the cache alone.
    if (cache.scopes > 0 && !cache.db)
        cache.db = &db;
    const bool cached = cache.scopes > 0 && cache.db == &db;
    QString key;
    if (cached) {
        key = tagKey(keyword);
        if (const auto it = cache.ids.constFind(key); it != cache.ids.cend())
            return *it;
    }
    // An id of 0 means none: a keyword not found is added, and if that gives 0 too, the caller
    // leaves the keyword out.
    qint64 id = db.findTagIdByTag(keyword);
    if (id == 0)
        id = db.insertTag(keyword);
    // An id added inside a transaction may yet be rolled back.
    if (cached && id != 0 && !db.inTransaction())
        cache.ids.insert(key, id);
    return id;
}

} // namespace

QVScanSteps::TagIdCacheScope::TagIdCacheScope()
{
    ++t_tagIds.scopes;
}

QVScanSteps::TagIdCacheScope::~TagIdCacheScope()
{
    // Only the outermost scope empties the cache. The database is forgotten along with the ids, so
    // the next scope may serve another one.
    if (--t_tagIds.scopes == 0) {
        t_tagIds.db = nullptr;
        t_tagIds.ids.clear();
    }
}

// Answers true only on evidence: the file opened, gave some bytes, and they match no known format.
// A file that cannot be opened, or is empty, answers false, so false does not mean that it holds
// an image.
bool QVScanSteps::holdsNoImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(platform::ImageSourceFormat::headSize);
    return !head.isEmpty() && !platform::ImageSourceFormat::detect(head, QFileInfo(path).suffix()).isValid();
}

bool QVScanSteps::leadsOutOfRoots(const QVScanEnvironment& environment, const QString& path)
{
    // `canonicalFilePath` resolves links and is empty when the target does not exist, so a
    // dangling link counts as leading out.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return true;
    // Without the root manager there is nothing to compare with, and the path is not reported as
    // leading out.
    if (!environment.aliasManager)
        return false;
    QString relative;
    return !environment.aliasManager->appropriateAliasObjectForPath(target, &relative, false);
}

// Turns a comma-separated keyword text into the comma-separated ids kept in the Tag column, adding
// keywords the catalogue lacks. With ids 4 and 9 for them, "sky,,sea" becomes "4,9": the empty
// part is skipped.
QString QVScanSteps::tagTextForKeywords(QVDatabase& db, const QString& keywords)
{
    QStringList ids;
    for (const QString& keyword : keywords.split(QLatin1Char(','))) {
        if (keyword.isEmpty())
            continue;
        if (const qint64 id = tagIdFor(db, keyword); id != 0)
            ids.append(QString::number(id));
    }
    return ids.join(QLatin1Char(','));
}

void QVScanSteps::releaseInBackground(QVariantList& values)
{
    if (values.isEmpty())
        return;
    // Freed inside the block: the operation itself may end on this thread.
    platform::OperationQueue::globalBackground()->addOperation(
        [values = std::move(values)]() mutable { const QVariantList freed = std::move(values); });
    // A moved-from list has no promised content, so it is set to an empty one that the caller can
    // go on filling.
    values = QVariantList();
}

// Does the part of a new file's record that needs no database, so it can run ahead of time through
// `newFilePreparation`. Keywords therefore stay text here; `readImageFileProperties` turns them
// into ids. Columns that depend on the folder row or the listing are added there as well.
QVScanSteps::NewFileConversion QVScanSteps::convertNewFileProperties(const QString& path, const QVariantMap& properties)
{
    NewFileConversion conversion;
    QVariantMap iptc;
    const std::optional<double> angle = addMetadataRecords(properties, conversion.metadata, &iptc);
    conversion.hasIPTC = conversion.metadata.contains(QStringLiteral("iptcProperty"));
    if (conversion.hasIPTC) {
        conversion.stars = clampedStarRating(iptc.value(QStringLiteral("StarRating")));
        const QVariant keywords = iptc.value(QStringLiteral("Keywords"));
        if (!platform::isAbsent(keywords))
            conversion.keywords = keywords.toString();
    }
    const std::optional<platform::FileAttributes> attributes = platform::FileAttributes::of(path);
    QVariantMap& columns = conversion.columns;
    columns.insert(QStringLiteral("CreationDate"), attributes ? attributes->creationDateObject() : platform::null());
    columns.insert(QStringLiteral("UTIType"), typeIdentifierOf(path));
    addImageColumns(properties, columns);
    // A file without an orientation starts unturned, at 0.
    columns.insert(QStringLiteral("RotateAngle"), angle.value_or(0.0));
    // When the file cannot be fingerprinted both values stay unset, and `identityOf` records them
    // as null.
    if (const std::optional<QVFileIdentity::Fingerprint> fingerprint = QVFileIdentity::fingerprintsOfFile(path)) {
        conversion.fingerprint = fingerprint->ends;
        conversion.middleFingerprint = fingerprint->middle;
    }
    conversion.picture = QVPictureFingerprint::ofFile(path);
    return conversion;
}

platform::ImageSourceReadAhead::Preparation QVScanSteps::newFilePreparation()
{
    return [](const QString& path, const QVariantMap& properties) -> std::shared_ptr<const void> {
        // Handed over as a pointer to const void, which `readImageFileProperties` casts back
        // without a check. The type made here and the type cast to there must stay the same.
        return std::make_shared<const NewFileConversion>(convertNewFileProperties(path, properties));
    };
}

// Reads one new file into a complete record, running waiting edits first. It answers nullopt only
// when the owner was cancelled; a file whose properties come back empty still gives a record, with
// a width and height of 0. Keywords are looked up through `db`, which may add rows, so this part
// cannot move to the workers.
std::optional<QVariantMap> QVScanSteps::readImageFileProperties(const NewFile& file, platform::Operation& owner,
                                                                QVDatabase& db,
                                                                const QVAppDelegateAttachListPtr& attachList,
                                                                bool dontAutoSyncIPTC, QVariantList* released)
{
    QVariantMap record;
    record.insert(QStringLiteral("parentFolderPath"), file.folderPath);
    drainAttachQueue(attachList, owner);
    QVariantMap properties =
        QVImageImporterManager::propertiesAtIndex(0, file.importer, false, cancelCheckBlock(owner));
    // The importer's progress block stops on the same cancel, so the properties may be incomplete
    // here and must not become a record.
    if (owner.isCancelled())
        return std::nullopt;

    // The workers' conversion when it was made from these very properties.
    std::shared_ptr<const NewFileConversion> conversion = std::static_pointer_cast<const NewFileConversion>(
        platform::ImageSourceReadAhead::takePrepared(file.path, properties));
    // With no matching preparation the conversion runs on this thread, with the same function and
    // so the same result.
    if (!conversion)
        conversion = std::make_shared<const NewFileConversion>(convertNewFileProperties(file.path, properties));
    // Only after the conversion, which still reads the properties; they are moved from here on.
    // The caller gets them in its list and decides when they are freed.
    if (released && !properties.isEmpty())
        released->append(QVariant(std::move(properties)));

    for (auto it = conversion->metadata.cbegin(); it != conversion->metadata.cend(); ++it)
        record.insert(it.key(), it.value());
    quint64 stars = 0;
    QString tag;
    // With syncing off, or without IPTC data, the photo starts with 0 stars and no tag, and no
    // keyword is added to the catalogue on its behalf.
    if (conversion->hasIPTC && !dontAutoSyncIPTC) {
        stars = conversion->stars;
        if (conversion->keywords.isValid())
            tag = tagTextForKeywords(db, conversion->keywords.toString());
    }

    QVariantMap base = conversion->columns;
    base.insert(QStringLiteral("FolderId"), QVariant::fromValue<quint64>(static_cast<quint64>(file.folderId)));
    base.insert(QStringLiteral("FileName"), file.fileName);
    base.insert(QStringLiteral("FileSize"), file.fileSize);
    base.insert(QStringLiteral("ModificationDate"), file.modificationDate);
    base.insert(QStringLiteral("FileStars"), QVariant::fromValue<quint64>(stars));
    base.insert(QStringLiteral("FileFlag"), false);
    if (!tag.isEmpty())
        base.insert(QStringLiteral("Tag"), tag);
    record.insert(QStringLiteral("baseProperty"), base);
    record.insert(QStringLiteral("imageImporter"), QVariant::fromValue(file.importer));
    // An inode of 0 stands for an unknown identity. The key is then left out, and
    // `insertMetadataRows` stores none.
    if (file.inode != 0)
        record.insert(QStringLiteral("fileIdentity"),
                      identityOf({file.device, file.inode, file.birthTime, conversion->fingerprint,
                                  conversion->middleFingerprint, conversion->picture}));
    return record;
}

// Reads a changed file again and merges it with what its row held: the flag is kept, the turn is
// kept while the orientation is the same, and stars and tag are kept unless they are synced from
// the file. Only a cancelled owner gives nullopt, and then `readable` is not written. An
// unreadable file still gives a record, so callers have to look at `readable` before they rely on
// it.
std::optional<QVariantMap> QVScanSteps::rereadImageFileProperties(const ChangedFile& file, platform::Operation& owner,
                                                                  QVDatabase& db,
                                                                  const QVScanEnvironment& environment,
                                                                  bool* readable)
{
    // Taken before the content is read: if the file changes meanwhile, the record carries the
    // earlier size and date, and a later comparison can still notice the change.
    const std::optional<platform::FileAttributes> attributes = platform::FileAttributes::of(file.path);
    const Importer importer =
        environment.imageImporterManager ? environment.imageImporterManager->imageImporterForImageURL(file.path)
                                         : Importer();
    const QVariantMap properties =
        importer ? QVImageImporterManager::propertiesAtIndex(0, importer, false, cancelCheckBlock(owner))
                 : QVariantMap();
    if (owner.isCancelled())
        return std::nullopt;
    // Without the file's size and date the record cannot stand for it either.
    if (readable)
        *readable = !properties.isEmpty() && attributes.has_value();

    QVariantMap record;
    QVariantMap iptc;
    addMetadataRecords(properties, record, &iptc);
    // The turn the user gave the photo stays unless the file's orientation
    // changed.
    const auto orientationOf = [](const QVariant& value) {
        // A missing orientation counts as 1, so a file without the entry and a row without it
        // compare as equal.
        return platform::isAbsent(value) ? qint32(1) : static_cast<qint32>(value.toLongLong());
    };
    const qint32 orientation =
        orientationOf(record.value(QStringLiteral("tiffProperty")).toMap().value(QStringLiteral("Orientation")));
    // Without a row id there is no stored orientation to ask for, and 1 is assumed.
    const qint32 recorded = orientationOf(
        file.fileId > 0 ? db.tiffDataWithFileIdAndFields(file.fileId, {QStringLiteral("Orientation")}).toList().value(0)
                        : QVariant());
    // If the row recorded 6 and the file still says 6, a user's turn of 180 stays. If the row
    // recorded 1 and the file now says 6, the angle for 6 replaces the user's turn.
    const double angle =
        orientation != recorded ? QVUtilitiesImage::orientationToAngle(orientation) : file.rotateAngle;
    // Without attributes there is no device or inode, so the record gets no identity and the one
    // stored is not overwritten by `insertMetadataRows`.
    if (attributes) {
        const std::optional<QVFileIdentity::Fingerprint> fingerprint = QVFileIdentity::fingerprintsOfFile(file.path);
        record.insert(QStringLiteral("fileIdentity"),
                      identityOf({attributes->device, attributes->inode, attributes->creationDate,
                                  fingerprint ? std::optional(fingerprint->ends) : std::nullopt,
                                  fingerprint ? fingerprint->middle : std::nullopt,
                                  QVPictureFingerprint::ofFile(file.path)}));
    }

    QVariant stars = file.fileStars;
    QVariant tag = file.tag;
    // When syncing, the file decides: no rating in it gives 0 stars and no keywords clear the tag.
    // For an extension that does not pass the test, the row's own stars and tag are kept instead
    // of being cleared.
    if (!environment.dontAutoSyncIPTC && environment.isReadableFileExt(QFileInfo(file.fileName).suffix())) {
        stars = QVariant::fromValue<quint64>(clampedStarRating(iptc.value(QStringLiteral("StarRating"))));
        const QVariant keywords = iptc.value(QStringLiteral("Keywords"));
        tag = platform::isAbsent(keywords) ? QString() : tagTextForKeywords(db, keywords.toString());
    }
    // No tag is written as an explicit null, where a new file's record simply lacks the column,
    // because the row may hold an old tag that has to go.
    if (platform::isAbsent(tag) || tag.toString().isEmpty())
        tag = platform::null();

    QVariantMap base;
    base.insert(QStringLiteral("FolderId"), QVariant::fromValue<quint64>(static_cast<quint64>(file.folderId)));
    base.insert(QStringLiteral("FileName"), file.fileName);
    base.insert(QStringLiteral("FileSize"), attributes ? QVariant(attributes->size) : platform::null());
    base.insert(QStringLiteral("ModificationDate"), attributes ? QVariant(attributes->modificationDate) : platform::null());
    base.insert(QStringLiteral("CreationDate"), attributes ? attributes->creationDateObject() : platform::null());
    base.insert(QStringLiteral("UTIType"), typeIdentifierOf(file.path));
    addImageColumns(properties, base);
    base.insert(QStringLiteral("RotateAngle"), angle);
    base.insert(QStringLiteral("FileStars"), platform::isAbsent(stars) ? QVariant::fromValue<quint64>(0) : stars);
    base.insert(QStringLiteral("FileFlag"), orNull(file.fileFlag));
    base.insert(QStringLiteral("Tag"), tag);
    record.insert(QStringLiteral("baseProperty"), base);
    return record;
}

// Writes the rows for whichever sub-dictionaries the record has, stopping at the first failure. It
// opens no transaction: `insertRecords` and `rewriteImageFile` call it inside theirs and roll back
// on false. A record with none of the keys succeeds.
bool QVScanSteps::insertMetadataRows(QVDatabase& db, qint64 fileId, const QVariantMap& record)
{
    const auto sub = [&](const char* key) { return record.value(QLatin1String(key)); };
    bool ok = true;
    if (const QVariant v = sub("exifProperty"); v.isValid())
        ok = db.insertExifWithImageFileId(fileId, v.toMap());
    if (const QVariant v = sub("exifAuxProperty"); ok && v.isValid())
        ok = db.insertExifAuxWithImageFileId(fileId, v.toMap());
    if (const QVariant v = sub("tiffProperty"); ok && v.isValid())
        ok = db.insertTiffWithImageFileId(fileId, v.toMap());
    if (const QVariant v = sub("iptcProperty"); ok && v.isValid())
        ok = db.insertIPTCWithImageFileId(fileId, v.toMap());
    if (const QVariant v = sub("gpsProperty"); ok && v.isValid())
        ok = db.insertGPSWithImageFileId(fileId, v.toMap());
    // At least device, inode and first fingerprint must be there. Later entries may be missing, as
    // `storedIdentityOf` reads them as unset.
    if (const QVariantList v = sub("fileIdentity").toList(); ok && v.size() >= 3)
        ok = db.setFileIdentityWithFileId(fileId, storedIdentityOf(v));
    return ok;
}

QVariantList QVScanSteps::identityOf(const QVDatabase::StoredIdentity& identity)
{
    const auto orNull = [](const auto& value) { return value ? QVariant(*value) : platform::null(); };
    // The order is a contract with `storedIdentityOf`, which reads by index: device, inode,
    // fingerprint, middle fingerprint, birth time, picture. Both have to change together.
    return {QVariant::fromValue(identity.device),   QVariant::fromValue(identity.inode),
            orNull(identity.fingerprint),           orNull(identity.middleFingerprint),
            orNull(identity.birthTime),             orNull(identity.picture)};
}

QVariantList QVScanSteps::identityOf(quint64 device, quint64 inode, const std::optional<qint64>& fingerprint,
                                     const std::optional<qint64>& middleFingerprint)
{
    // Birth time and picture are unknown to this caller and become nulls, so the list still has
    // six entries.
    return identityOf({device, inode, std::nullopt, fingerprint, middleFingerprint, std::nullopt});
}

QVDatabase::StoredIdentity QVScanSteps::storedIdentityOf(const QVariantList& identity)
{
    const auto number = [](const QVariant& value) {
        return platform::isAbsent(value) ? std::nullopt : std::optional<qint64>(value.toLongLong());
    };
    QVDatabase::StoredIdentity stored;
    stored.device = identity.value(0).toULongLong();
    stored.inode = identity.value(1).toULongLong();
    stored.fingerprint = number(identity.value(2));
    stored.middleFingerprint = number(identity.value(3));
    // The birth time is a floating-point number, so it does not go through `number`, which would
    // cut off its fraction.
    if (const QVariant birth = identity.value(4); !platform::isAbsent(birth))
        stored.birthTime = birth.toDouble();
    stored.picture = number(identity.value(5));
    return stored;
}

// Replaces a changed file's row and all its metadata rows in one transaction. The old rows are
// removed first, as the new content may lack a kind the old one had. The steps are chained with
// `&&`, so the first failure skips the rest, the commit included, and everything is rolled back.
bool QVScanSteps::rewriteImageFile(QVDatabase& db, qint64 fileId, QVariantMap& record)
{
    bool written = false;
    if (db.beginTransaction()) {
        // The stored digest belongs to the old content.
        written = db.updateImageFileWithId(fileId, record.value(QStringLiteral("baseProperty")).toMap())
            && QVDuplidateGroupData::forgetStoredDigest(&db, fileId) && db.removeExifWithFileId(fileId)
            && db.removeExifAuxWithFileId(fileId) && db.removeTiffWithFileId(fileId) && db.removeIPTCWithFileId(fileId)
            && db.removeGPSWithFileId(fileId) && insertMetadataRows(db, fileId, record) && db.commit();
        if (!written)
            db.rollback();
    }
    QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
    // Added after the row update has read the base columns, so this key is not passed to it as
    // one. It is set whether or not the write succeeded, so only the return value tells the
    // outcome.
    base.insert(QStringLiteral("update_fileitem"), true);
    record.insert(QStringLiteral("baseProperty"), base);
    return written;
}

// Bit 1 of `filter` asks for flagged photos and bit 2 for starred ones. Filter 3 with sort type 2,
// descending, ends in "where FolderId = ? and FileFlag = 1 and FileStars > 0 order by FileSize
// desc". With `unfiltered` both conditions go, but the order stays.
QString QVScanSteps::folderRowsQuery(quint64 filter, qint32 sortType, bool descendingSort, bool unfiltered)
{
    QStringList columns;
    for (const char* column : kRowColumns)
        columns.append(QLatin1String(column));
    QString sql = QStringLiteral("select %1 from ImageFile where FolderId = ?").arg(columns.join(QLatin1Char(',')));
    if (!unfiltered && (filter & 1))
        sql += QStringLiteral(" and FileFlag = 1");
    if (!unfiltered && (filter & 2))
        sql += QStringLiteral(" and FileStars > 0");
    const QString column = sortColumn(sortType);
    if (!column.isEmpty())
        sql += QStringLiteral(" order by %1 %2").arg(column, descendingSort ? QStringLiteral("desc") : QStringLiteral("asc"));
    return sql;
}

QVariantList QVScanSteps::readFolderRows(QVDatabase& db, const QString& query, qint64 folderId,
                                         const platform::Operation& owner)
{
    QVariantList rows;
    QVDatabaseResultSet result = db.executeQuery(query, {folderId});
    // The cancel is checked before each row, so a cancelled read answers the rows fetched so far.
    // The caller has to ask the owner before taking the list as complete.
    while (!owner.isCancelled() && result.next())
        rows.append(result.rowDictionary());
    result.close();
    return rows;
}

QVImageFileItem::Ptr QVScanSteps::photoItem(const QVariantMap& row, qint64 fileId, qint64 folderId, quint64 fileSize,
                                            double modificationDate)
{
    const auto number = [&](const char* key) {
        const QVariant v = row.value(QLatin1String(key));
        return platform::isAbsent(v) ? 0.0 : v.toDouble();
    };
    QVImageFileItem::Ptr item = QVImageFileItem::imageFileItemWithId(
        fileId, folderId, row.value(QStringLiteral("FileName")).toString(), fileSize, modificationDate);
    // A negative star value is raised to 0 before the unsigned conversion, which would otherwise
    // turn it into a huge number.
    item->setStar(static_cast<quint64>(std::max<qint64>(0, static_cast<qint32>(number("FileStars")))));
    item->setFlagged(number("FileFlag") != 0);
    item->setImageSize(QSizeF(number("ImageWidth"), number("ImageHeight")));
    return item;
}

namespace {

// Sets up what both kinds of build request share. The image source is still missing afterwards:
// the caller adds an importer or a path before queueing it.
std::shared_ptr<QVBuildThumbOperation> buildOperation(const QVScanContext& context,
                                                      const QVScanSteps::ThumbnailOf& photo, QSizeF imageSize)
{
    auto operation = std::make_shared<QVBuildThumbOperation>();
    operation->setFileId(photo.fileId);
    operation->setFileSignature(photo.fileSize, photo.modificationDate);
    operation->setDb(context.buildThumbDatabase);
    operation->setImageSize(imageSize);
    operation->setThumbSize(context.buildThumbSize);
    operation->setDecodeAhead(QVThumbnailDecodeAhead::forQueue(context.buildThumbOperationQueue));
    return operation;
}


// The builds held on this thread, and how many holds are open.
struct HeldThumbnailRequests {
    int holds = 0;
    // Each build is kept with its queue, since one hold may cover requests for different queues.
    std::vector<std::pair<std::shared_ptr<platform::OperationQueue>, std::shared_ptr<platform::Operation>>> builds;
};
thread_local HeldThumbnailRequests t_held;

void queueBuild(const std::shared_ptr<platform::OperationQueue>& queue,
                const std::shared_ptr<QVBuildThumbOperation>& operation)
{
    // With no hold open on this thread the build is queued at once. Under a hold it waits, but
    // never beyond the limit: reaching it sends the gathered builds while the hold stays open.
    if (t_held.holds == 0) {
        queue->addOperation(operation);
        return;
    }
    t_held.builds.emplace_back(queue, operation);
    if (t_held.builds.size() >= size_t(QVScanSteps::ThumbnailRequestHold::heldLimit))
        QVScanSteps::flushHeldThumbnailRequests();
}

} // namespace

QVScanSteps::ThumbnailRequestHold::ThumbnailRequestHold()
{
    ++t_held.holds;
}

QVScanSteps::ThumbnailRequestHold::~ThumbnailRequestHold()
{
    // Inner holds only lower the count; the builds go out when the outermost one closes.
    if (--t_held.holds == 0)
        flushHeldThumbnailRequests();
}

void QVScanSteps::flushHeldThumbnailRequests()
{
    // The list is emptied before any queue is called, so a request made during the flush starts a
    // fresh list instead of changing the one being walked.
    auto builds = std::move(t_held.builds);
    t_held.builds.clear();
    for (size_t begin = 0; begin < builds.size();) {
        size_t end = begin;
        QList<std::shared_ptr<platform::Operation>> run;
        // Neighbouring builds for the same queue go in with one call, and the order of requests is
        // kept. Queues A, A, B, A give three calls: two builds for A, one for B, one for A.
        for (; end < builds.size() && builds[end].first == builds[begin].first; ++end)
            run.append(builds[end].second);
        builds[begin].first->addOperations(run);
        begin = end;
    }
}

void QVScanSteps::requestThumbnail(const QVScanContext& context, const ThumbnailOf& photo, const Importer& importer,
                                   QSizeF imageSize, bool checkExist, bool isRebuild)
{
    if (!context.buildThumbOperationQueue || !importer)
        return;
    const auto operation = buildOperation(context, photo, imageSize);
    operation->setImageImporter(importer);
    operation->setCheckExist(checkExist);
    operation->setIsRebuild(isRebuild);
    queueBuild(context.buildThumbOperationQueue, operation);
}

void QVScanSteps::requestThumbnailUnlessStored(const QVScanContext& context, const ThumbnailOf& photo,
                                               const QString& path, QSizeF imageSize)
{
    if (!context.buildThumbOperationQueue || path.isEmpty())
        return;
    const auto operation = buildOperation(context, photo, imageSize);
    operation->setImagePath(path);
    // This request carries no importer, only the path, and has the operation check for a stored
    // thumbnail first.
    operation->setCheckExist(true);
    queueBuild(context.buildThumbOperationQueue, operation);
}

void QVScanSteps::requestThumbnailRemoval(const QVScanContext& context, const QList<qint64>& fileIds)
{
    // Held builds go to the queue first, so they stand ahead of the removal. Left held, a build
    // for one of these photos would be queued after it and could store the thumbnail again.
    flushHeldThumbnailRequests();
    QVRemoveThumbOperation::queueRemoval(context.buildThumbDatabase, context.buildThumbOperationQueue, fileIds);
}

// Takes the given photos out of the working tree and answers how many were removed. Top-level
// nodes are visited in turn, their matching photos collected from the leaves and removed through
// the node itself. Without ids or without a tree it does nothing and answers 0.
qsizetype QVScanSteps::removeFromWorkTree(const QVScanContext& context, const QSet<qint64>& fileIds)
{
    if (fileIds.isEmpty() || !context.workGroupItemArray)
        return 0;
    qsizetype taken = 0;
    QVGroupItem::List& work = *context.workGroupItemArray;
    for (qsizetype i = 0; i < work.size();) {
        const QVGroupItem::Ptr node = work.at(i);
        QVGroupItem::ImageList photos;
        // A node that answers no leaf array is treated as its own leaf.
        for (const QVGroupItem::Ptr& leaf : node->leafGroupItemArray().value_or(QVGroupItem::List{node}))
            for (const QVImageFileItem::Ptr& item : leaf->imageFiles().value_or(QVGroupItem::ImageList()))
                if (item && fileIds.contains(item->fileId()))
                    photos.append(item);
        if (!photos.isEmpty()) {
            const qsizetype before = photos.size();
            node->removeImageFiles(photos);
            // Counts by how much the call shortened the list: 5 photos before and 2 after add 3.
            taken += before - photos.size();
        }
        // Removing a node moves the next one to index `i`, so the index advances only when the
        // node stays.
        if (node->isEmptyNode())
            work.removeAt(i);
        else
            ++i;
    }
    // Passes on all the ids, including those not found in the tree, so none of them stays marked
    // as shown.
    QVScanWorkTreePhotos::forget(context.workGroupItemArray, fileIds);
    return taken;
}
