/*
 * Represents one photo of the catalogue: its file facts, its thumbnail and rendered images, and
 * the values by which it is filtered, grouped and sorted. Catalogue values are looked up by file
 * id when asked for, while images stay in the object. The name, sort data and images share m_lock,
 * which is released before the database or the model services are called; sizes and the vector
 * answer are atomics. loadGroupAndSortData returns the capture date that sortCompare reads for
 * order 4 once it is set as sort data.
 */
#include "model/QVImageFileItem.h"

#include "core/QVDatabase.h"
#include "core/QVFileIdentity.h"
#include "core/QVUtilitiesMetadata.h"
#include "core/QVImages.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "model/QVGroupItem.h"
#include "model/QVGroupType.h"
#include "model/QVImageFileItemKeyValueAgent.h"
#include "model/QVCriterionNumberText.h"
#include "model/QVFolderMetadataRows.h"
#include "model/QVModelServices.h"
#include "model/QVValueCompare.h"
#include "platform/FileAttributes.h"
#include "platform/OwnChangeRegistry.h"
#include "platform/Null.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

// An empty folder means the folder is unknown, so the path is empty too and not a bare file name.
// The folder "/" gives "/a.jpg", without a second slash.
QString appendComponent(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return {};
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QVImageFileItem::QVImageFileItem(qint64 fileId, qint64 folderId, const QString& fileName, quint64 fileSize,
                                 double modifiedDate)
    : m_fileId(fileId)
    , m_folderId(folderId)
    , m_fileSize(fileSize)
    , m_modifiedDate(modifiedDate)
    , m_fileName(fileName)
{
}

QVImageFileItem::~QVImageFileItem()
{
    // A photo destroyed while selected takes itself off the shared count, which would otherwise
    // stay one too high.
    if (m_isSelected.load(std::memory_order_relaxed))
        s_selectedItemCount.fetch_sub(1, std::memory_order_relaxed);
}

QVImageFileItem::Ptr QVImageFileItem::imageFileItemWithId(qint64 fileId, qint64 folderId, const QString& fileName,
                                                          quint64 fileSize, double modifiedDate)
{
    // The item must be owned by a shared pointer, since the thumbnail methods call
    // shared_from_this, which throws for an object without such an owner.
    return std::make_shared<QVImageFileItem>(fileId, folderId, fileName, fileSize, modifiedDate);
}

// ---- Fields --------------------------------------------------------------

QString QVImageFileItem::fileName() const
{
    // Answers a copy made under the lock, so the caller's text does not change when the photo is
    // renamed.
    const std::lock_guard lock(m_lock);
    return m_fileName;
}

void QVImageFileItem::setFileName(const QString& fileName)
{
    const std::lock_guard lock(m_lock);
    m_fileName = fileName;
}

QSizeF QVImageFileItem::imageSize() const
{
    return QSizeF(m_imageWidth.load(std::memory_order_relaxed), m_imageHeight.load(std::memory_order_relaxed));
}

void QVImageFileItem::setImageSize(const QSizeF& size)
{
    m_imageWidth.store(size.width(), std::memory_order_relaxed);
    m_imageHeight.store(size.height(), std::memory_order_relaxed);
}

QVariant QVImageFileItem::sortData() const
{
    const std::lock_guard lock(m_lock);
    return m_sortData;
}

void QVImageFileItem::setSortData(const QVariant& sortData)
{
    const std::lock_guard lock(m_lock);
    m_sortData = sortData;
}

// ---- Paths -----------------------------------------------------------------

QString QVImageFileItem::filePath(QVDatabase* db) const
{
    if (!db)
        return {};
    return appendComponent(db->pathOfFolderId(m_folderId), fileName());
}

// Tells whether the file now found at `path` belongs to another photo than this one. The catalogue
// row is checked first, then the file's recorded identity and the register of own changes, and
// only then are other photos searched for a claim.
bool QVImageFileItem::isOtherPhotosFile(QVDatabase* db, const QString& path, const platform::FileAttributes& file) const
{
    if (!db)
        return false;
    const QVariantList row =
        db->imageFileDataWithIdAndFields(m_fileId, {QStringLiteral("FolderId"), QStringLiteral("FileName")}).toList();
    // A photo whose row is gone, or is recorded under another folder or name, no longer owns this
    // path. A missing row gives an empty list and so fails the size test.
    if (row.size() != 2 || row.at(0).toLongLong() != m_folderId || row.at(1).toString() != fileName())
        return true;
    if (QVFileIdentity::isRecordedFile(*db, m_fileId, file) || platform::OwnChangeRegistry::shared()->isOwnChange(path))
        return false;
    const qint64 own = m_fileId;
    // The lambda singles out this photo's own id; an answer other than 0 is taken as another
    // photo's claim.
    return QVFileIdentity::claimant(*db, path, file, [own](qint64 fileId) { return fileId == own; }) != 0;
}

// A cached path is answered even without a database. Only paths that were found are stored, so a
// folder that could not be resolved is looked up again next time.
QString QVImageFileItem::folderPath(QVDatabase* db, FolderCache& folderCache) const
{
    const auto it = folderCache.constFind(m_folderId);
    if (it != folderCache.constEnd())
        return it.value();
    const QString path = db ? db->pathOfFolderId(m_folderId) : QString();
    if (!path.isEmpty())
        folderCache.insert(m_folderId, path);
    return path;
}

QString QVImageFileItem::filePath(QVDatabase* db, FolderCache& folderCache) const
{
    return appendComponent(folderPath(db, folderCache), fileName());
}

// ---- Thumbnail ---------------------------------------------------------------

QByteArray QVImageFileItem::thumbnailData(QVDatabase* thumbDb) const
{
    return thumbDb ? thumbDb->thumbnailDataWithFileId(m_fileId, qint64(fileSize()), modifiedDate()) : QByteArray();
}

bool QVImageFileItem::isThumbnailExist(QVDatabase* thumbDb) const
{
    return thumbDb && thumbDb->hasThumbnailWithFileId(m_fileId, qint64(fileSize()), modifiedDate());
}

// Stale means that a thumbnail row exists for the file id, but none is found for the present size
// and modification date together, as after the file was edited. A photo with no row at all is not
// stale.
bool QVImageFileItem::isThumbnailStale(QVDatabase* thumbDb) const
{
    return thumbDb && !isThumbnailExist(thumbDb)
        && thumbDb->thumbnailDataWithFileIdAndFields(m_fileId, {QStringLiteral("FileId")}).isValid();
}

// Empty data gives a null image. `colorSpace` matters only with `preload`, where the image is
// redrawn for it; if the redraw fails, the plain decoded image is answered, so a readable
// thumbnail is not lost.
QImage QVImageFileItem::decodeThumbnail(const QByteArray& data, bool preload, const QColorSpace& colorSpace)
{
    if (data.isEmpty())
        return {};
    const QImage decoded = QVUtilities::dataToCGImageRef(data);
    if (decoded.isNull() || !preload)
        return decoded;
    const QImage redrawn = QVUtilities::preloadedImageRef(decoded, colorSpace);
    return redrawn.isNull() ? decoded : redrawn;
}

QImage QVImageFileItem::loadThumbnail(QVDatabase* thumbDb, bool preload, const QColorSpace& colorSpace) const
{
    return decodeThumbnail(thumbnailData(thumbDb), preload, colorSpace);
}

QImage QVImageFileItem::thumbnailImage() const
{
    const std::lock_guard lock(m_lock);
    return m_thumbnail;
}

// Answers the thumbnail in memory, or loads, keeps and announces one. Reading and decoding run
// outside the lock so that other users of the photo are not held up; two threads may therefore
// both decode, and the later image stays.
QImage QVImageFileItem::thumbnailImageWithDatabase(QVDatabase* thumbDb, const QVImageBrowserIndex* index)
{
    {
        const std::lock_guard lock(m_lock);
        if (!m_thumbnail.isNull())
            return m_thumbnail;
    }
    const QImage image = loadThumbnail(thumbDb, true, QVModelServices::mainWindowColorSpace());
    if (image.isNull())
        return {};
    {
        const std::lock_guard lock(m_lock);
        m_thumbnail = image;
    }
    QVModelServices::pushThumbnail(shared_from_this(), index);
    // The field is read again, so the answer is what the photo holds by now, which is a null image
    // if clearThumbnailRef ran in between.
    return thumbnailImage();
}

// Leaves the photo as it was: a thumbnail loaded here is neither stored nor passed to
// pushThumbnail.
QImage QVImageFileItem::thumbnailImage_NoBuffer_NoPreload(QVDatabase* thumbDb) const
{
    const QImage cached = thumbnailImage();
    return cached.isNull() ? loadThumbnail(thumbDb, false) : cached;
}

// Takes an image decoded elsewhere. The first one wins: when a thumbnail is already there the new
// one is dropped, nothing is pushed and the answer is false.
bool QVImageFileItem::applyPreloadThumbnail(const QImage& image, const QVImageBrowserIndex* index)
{
    {
        const std::lock_guard lock(m_lock);
        if (!m_thumbnail.isNull())
            return false;
        m_thumbnail = image;
    }
    QVModelServices::pushThumbnail(shared_from_this(), index);
    return true;
}

void QVImageFileItem::clearThumbnailRef()
{
    const std::lock_guard lock(m_lock);
    m_thumbnail = QImage();
}

// ---- Catalogue facts ---------------------------------------------------------

QVariant QVImageFileItem::catalogueValue(QVDatabase* db, const QString& column) const
{
    // A missing database, a missing row and a NULL column all give an invalid variant, which the
    // callers turn into 0, false or an empty text. A caller that must tell 0 from absent has to
    // test the variant itself.
    if (!db)
        return {};
    const QVariantList row = db->imageFileDataWithIdAndFields(m_fileId, {column}).toList();
    if (row.isEmpty() || platform::isAbsent(row.at(0)))
        return {};
    return row.at(0);
}

QString QVImageFileItem::utiTypeWithDatabase(QVDatabase* db) const
{
    const QVariant value = catalogueValue(db, QStringLiteral("UTIType"));
    return value.isValid() ? value.toString() : QString();
}

double QVImageFileItem::creationDateWithDatabase(QVDatabase* db) const
{
    return catalogueValue(db, QStringLiteral("CreationDate")).toDouble();
}

QVariant QVImageFileItem::dpiWithDatabase(QVDatabase* db) const
{
    return catalogueValue(db, QStringLiteral("ImageDPI"));
}

QString QVImageFileItem::colorModelWithDatabase(QVDatabase* db) const
{
    const QVariant value = catalogueValue(db, QStringLiteral("ColorModel"));
    return value.isValid() ? value.toString() : QString();
}

QVariant QVImageFileItem::colorSyncProfileWithDatabase(QVDatabase* db) const
{
    return catalogueValue(db, QStringLiteral("ColorSyncProfile"));
}

bool QVImageFileItem::flaggedWithDatabase(QVDatabase* db) const
{
    return catalogueValue(db, QStringLiteral("FileFlag")).toLongLong() != 0;
}

quint64 QVImageFileItem::starRatingWithDatabase(QVDatabase* db) const
{
    return catalogueValue(db, QStringLiteral("FileStars")).toULongLong();
}

QString QVImageFileItem::tagsWithDatabase(QVDatabase* db) const
{
    const QVariant value = catalogueValue(db, QStringLiteral("Tag"));
    return value.isValid() ? value.toString() : QStringLiteral("");
}

// The Tag column holds ids in one text; the names are looked up only when there are some.
QString QVImageFileItem::tagNamesWithDatabase(QVDatabase* db) const
{
    const QString ids = tagsWithDatabase(db);
    return ids.isEmpty() ? QString() : QVUtilitiesMetadata::tagIdStringToTagString(ids, db, false);
}

std::optional<QVLocation> QVImageFileItem::locationWithDatabase(QVDatabase* db, QVFolderMetadataRows* rows) const
{
    return gpsPosition(db, false, rows);
}

std::optional<QVLocation> QVImageFileItem::numericLocationWithDatabase(QVDatabase* db,
                                                                       QVFolderMetadataRows* rows) const
{
    return gpsPosition(db, true, rows);
}

// Common part of the two location readers. Only a missing row, or with `requireNumbers` a
// coordinate that is no number, gives no location.
std::optional<QVLocation> QVImageFileItem::gpsPosition(QVDatabase* db, bool requireNumbers,
                                                       QVFolderMetadataRows* rows) const
{
    static const QStringList columns{QStringLiteral("LatitudeRef"), QStringLiteral("Latitude"),
                                     QStringLiteral("LongitudeRef"), QStringLiteral("Longitude")};
    const QVariantMap row = QVFolderMetadataRows::firstRow(db, QStringLiteral("GPS"), columns, m_fileId, rows);
    if (row.isEmpty())
        return std::nullopt;
    const QVariant latitude = row.value(columns.at(1));
    const QVariant longitude = row.value(columns.at(3));
    if (requireNumbers && !(QVCriterionNumberText::isNumber(latitude) && QVCriterionNumberText::isNumber(longitude)))
        return std::nullopt;
    return signedLocation(row.value(columns.at(0)), latitude, row.value(columns.at(2)), longitude);
}

QVLocation QVImageFileItem::signedLocation(const QVariant& latitudeRef, const QVariant& latitude,
                                           const QVariant& longitudeRef, const QVariant& longitude)
{
    // The columns hold magnitudes, the reference letters the side: 33.9 with "S" becomes -33.9,
    // and 70.6 with "W" becomes -70.6. Any other reference, or none, leaves the value as it is.
    double lat = latitude.toDouble();
    double lon = longitude.toDouble();
    if (latitudeRef.toString().compare(QLatin1String("s"), Qt::CaseInsensitive) == 0)
        lat = -lat;
    if (longitudeRef.toString().compare(QLatin1String("w"), Qt::CaseInsensitive) == 0)
        lon = -lon;
    return QVLocation(lat, lon);
}

QVLocation QVImageFileItem::locationFromGPSColumns(const QVariantMap& columns)
{
    const auto column = [&](const char* name) { return columns.value(QLatin1String(name)); };
    return signedLocation(column("LatitudeRef"), column("Latitude"), column("LongitudeRef"), column("Longitude"));
}

QSizeF QVImageFileItem::displaySize() const
{
    return QVUtilities::rotateSize(imageSize(), rotateAngle());
}

// ---- Render cache --------------------------------------------------------------

void QVImageFileItem::addImage(const Images& image, double scale)
{
    // Adds a rendered image, or a null one as the mark of a failed render. The same image is not
    // stored twice, nor is a second one for a scale: with an image at 0.5 present, both another
    // image and a failure at 0.5 are ignored.
    bool vectorDrop = false;
    {
        const std::lock_guard lock(m_lock);
        if (!m_imageArray)
            m_imageArray.emplace();
        for (const CacheEntry& entry : *m_imageArray) {
            if (image && entry.image == image)
                return;
            // A failure marker gives way to a real image of its scale: a
            // later decode that succeeded is kept, not done again and again.
            if (entry.scale == scale && (entry.image || !image))
                return;
        }
        // Reached with a marker of this scale only when a real image came, as a second marker has
        // already returned above.
        m_imageArray->removeIf([scale](const CacheEntry& entry) { return !entry.image && entry.scale == scale; });
        // Older renders need to go only if there are some and a real image replaces them.
        vectorDrop = !m_imageArray->isEmpty() && image;
    }
    // isVector() may ask the catalogue: outside the lock.
    if (vectorDrop && isVector()) {
        // A vector photo keeps only the latest render of each kind, so the old ones of the same
        // kind go before the new one is added. The two clear methods take the lock themselves,
        // hence it is not held here.
        if (image->isFitIn())
            clearFitInImage();
        else
            clearUnFitInImages();
    }
    const std::lock_guard lock(m_lock);
    m_imageArray->append({image, scale});
}

// Picks the smallest render at or above `scale`, else the largest below it. With renders at 0.25,
// 0.5 and 1.0, a request for 0.4 gets the one at 0.5 and is matched; a request for 2.0 gets the
// one at 1.0, matched only if the photo is a vector.
QVImageFileItem::Images QVImageFileItem::appropriateImageForScale(double scale, bool* matched,
                                                                  bool* hasNullImage) const
{
    if (matched)
        *matched = false;
    if (hasNullImage)
        *hasNullImage = false;
    Images upper;
    Images lower;
    {
        const std::lock_guard lock(m_lock);
        if (!m_imageArray)
            return {};
        double upperScale = 10000.0;
        double lowerScale = -10000.0;
        for (const CacheEntry& entry : *m_imageArray) {
            if (!entry.image) {
                // Reported whatever scale the failed render had.
                if (hasNullImage)
                    *hasNullImage = true;
            } else if (entry.scale >= scale) {
                if (entry.scale < upperScale) {
                    upper = entry.image;
                    upperScale = entry.scale;
                }
            } else if (entry.scale > lowerScale) {
                lower = entry.image;
                lowerScale = entry.scale;
            }
        }
    }
    if (upper) {
        if (matched)
            *matched = true;
        return upper;
    }
    // The cast is needed because isVector stores its answer in the object. The call stands after
    // the locked block, since it may query the catalogue.
    if (lower && matched)
        *matched = const_cast<QVImageFileItem*>(this)->isVector();
    return lower;
}

void QVImageFileItem::clearUnFitInImages()
{
    const std::lock_guard lock(m_lock);
    // Failure markers have no image and stay in the list; the same holds for clearFitInImage.
    if (m_imageArray)
        m_imageArray->removeIf([](const CacheEntry& e) { return e.image && !e.image->isFitIn(); });
}

void QVImageFileItem::clearFitInImage()
{
    const std::lock_guard lock(m_lock);
    if (m_imageArray)
        m_imageArray->removeIf([](const CacheEntry& e) { return e.image && e.image->isFitIn(); });
}

bool QVImageFileItem::isVector()
{
    // A negative value means not asked yet; afterwards 0 or 1 is answered without a query. Threads
    // that ask at the same moment may each run the query.
    const int cached = m_isVector.load(std::memory_order_acquire);
    if (cached >= 0)
        return cached == 1;
    bool answer = false;
    if (QVDatabase* db = QVModelServices::mainFileDb()) {
        const QVariantList row = db->imageFileDataWithIdAndFields(m_fileId, {QStringLiteral("UTIType")}).toList();
        if (row.size() == 1 && !platform::isAbsent(row.at(0)))
            answer = QVModelServices::isVectorType(row.at(0).toString());
    }
    m_isVector.store(answer ? 1 : 0, std::memory_order_release);
    return answer;
}

// ---- Filtering ---------------------------------------------------------------------

bool QVImageFileItem::isMatchedForSearchString(const QString& searchString, quint64 filter,
                                               const platform::PredicatePtr& smartFilterPredicate, QVDatabase* db,
                                               quint32 searchFlag) const
{
    // All conditions set in `filter` must hold: 1 asks for the flag, 2 for at least one star and 8
    // for the smart filter, so 3 lets through only flagged photos with stars. Tests on the photo's
    // own fields come before those that may read the catalogue.
    if ((filter & 1) && !flagged())
        return false;
    if ((filter & 2) && star() == 0)
        return false;
    // `searchFlag` says where to look, 1 in the file name and 2 in the tag names; with 3 one hit
    // in either is enough. With 0 the search text is ignored and excludes nothing.
    if (!searchString.isEmpty() && searchFlag != 0) {
        bool found = (searchFlag & 1) && QVStringExt::isMatchedForSearchString(fileName(), searchString);
        // Tag names cost queries, so they are fetched only if the name did not match.
        if (!found && (searchFlag & 2) && db) {
            const QString names = tagNamesWithDatabase(db);
            found = !names.isEmpty() && QVStringExt::isMatchedForSearchString(names, searchString);
        }
        if (!found)
            return false;
    }
    // Without a predicate the bit 8 has no effect and the photo passes, whereas
    // isMatchedForPredicate answers false for a null predicate.
    if ((filter & 8) && smartFilterPredicate)
        return isMatchedForPredicate(smartFilterPredicate, db);
    return true;
}

bool QVImageFileItem::isMatchedForPredicate(const platform::PredicatePtr& predicate, QVDatabase* db) const
{
    if (!predicate)
        return false;
    const QVImageFileItemKeyValueAgent agent(this, db);
    return predicate->evaluateWithObject(agent);
}

// ---- Group values from the metadata tables ------------------------------------------

namespace {

// One group level to fill: the table column to read, the place in the group data it goes to, and
// the group type number.
struct Level {
    QString column;
    qsizetype index;
    qint32 type;
};

// Each entry is a triple of column, index and type, such as ["Make", 1, 15]; entries of another
// length are skipped.
QList<Level> levelsOf(const QVariantList& list)
{
    QList<Level> levels;
    for (const QVariant& entry : list) {
        const QVariantList triple = entry.toList();
        if (triple.size() == 3)
            levels.append({triple.at(0).toString(), qsizetype(triple.at(1).toULongLong()), triple.at(2).toInt()});
    }
    return levels;
}

bool isDateLevel(qint32 type) { return type == QVGroupType::CaptureYear || type == QVGroupType::CaptureMonth; }

// Stores a column value into a level: NULL and blank texts leave it alone.
void storeLevelValue(QVariantList& groupData, qsizetype index, const QVariant& value)
{
    // An index outside the group data is ignored, so the list never grows here.
    if (index < 0 || index >= groupData.size() || platform::isAbsent(value))
        return;
    if (value.typeId() == QMetaType::QString) {
        const QString text = QVStringExt::removeNewline(value.toString());
        if (QVStringExt::isEmptyOrWhitespace(text))
            return;
        groupData[index] = text;
        return;
    }
    groupData[index] = value;
}

} // namespace

// Fills the levels whose values lie in the metadata tables, one table after the other; each helper
// writes only to the indexes of its own levels and leaves the rest as the caller set them. `rows`
// is handed on to each table read. Only the Exif step has a sort value to return.
QVariant QVImageFileItem::loadGroupAndSortData(QVariantList& groupData, const QVariantList& groupTypes,
                                               qint32 sortType, QVDatabase* db, QVFolderMetadataRows* rows) const
{
    const QVariant taken = loadExifGroupAndSortData(groupData, QVGroupItem::exifTypeForGroupType(groupTypes),
                                                    sortType, db, rows);
    const QString fileId = QStringLiteral("FileId");
    loadOtherGroupData(groupData, QVGroupItem::exifAuxiliaryTypeForGroupType(groupTypes), QStringLiteral("ExifAux"),
                       fileId, db, rows);
    loadOtherGroupData(groupData, QVGroupItem::tiffTypeForGroupType(groupTypes), QStringLiteral("Tiff"), fileId, db,
                       rows);
    loadOtherGroupData(groupData, QVGroupItem::iptcTypeForGroupType(groupTypes), QStringLiteral("IPTC"), fileId, db,
                       rows);
    loadGPSGroupData(groupData, QVGroupItem::gpsTypeForGroupType(groupTypes), db, rows);
    return taken;
}

// Reads all needed columns in one go, then fills each level from that row. The answer is the
// capture date for sort type 4 and invalid for the other sort types.
QVariant QVImageFileItem::loadExifGroupAndSortData(QVariantList& groupData, const QVariantList& exifLevels,
                                                   qint32 sortType, QVDatabase* db,
                                                   QVFolderMetadataRows* rows) const
{
    const QList<Level> levels = levelsOf(exifLevels);
    const QString original = QStringLiteral("DateTimeOriginal");
    const QString digitized = QStringLiteral("DateTimeDigitized");
    const bool hasDateLevel = std::any_of(levels.begin(), levels.end(), [](const Level& l) { return isDateLevel(l.type); });
    QStringList columns;
    for (const Level& level : levels)
        columns.append(level.column);
    // A date level is counted on to name the original date as its own column, the key it has in
    // the group type table, so only the digitized date is added for it. Sorting by capture date
    // without such a level needs both.
    if (hasDateLevel || sortType == 4)
        columns.append(digitized);
    if (!hasDateLevel && sortType == 4)
        columns.append(original);
    // Nothing to group or sort by in this table, so no query is made.
    if (columns.isEmpty())
        return {};
    // The modification date is in seconds and is rounded to whole milliseconds: 1700000000.25
    // becomes 1700000000250.
    const QVariant modified = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(modifiedDate() * 1000.0)),
                                                             QTimeZone::utc());
    // Year and month levels together name the same column twice.
    columns.removeDuplicates();
    const QVariantMap row = QVFolderMetadataRows::firstRow(db, QStringLiteral("Exif"), columns, m_fileId, rows);
    // The date of a date level: the original date, else the digitized one
    // when the original is NULL; the modification date when neither parses.
    auto dateTaken = [&]() -> QVariant {
        if (row.isEmpty())
            return modified;
        QVariant text = row.value(original);
        // Only an absent original brings in the digitized text; an original that is present but
        // does not parse leads to the modification date.
        if (platform::isAbsent(text))
            text = row.value(digitized);
        if (platform::isAbsent(text))
            return modified;
        const QDateTime date = QVStringExt::exifDate(text.toString());
        return date.isValid() ? QVariant(date) : modified;
    };
    for (const Level& level : levels) {
        // A date level is filled even when the photo has no Exif row, as dateTaken then gives the
        // modification date. Other levels keep their value in that case.
        if (isDateLevel(level.type)) {
            if (level.index >= 0 && level.index < groupData.size())
                groupData[level.index] = dateTaken();
        } else if (!row.isEmpty()) {
            storeLevelValue(groupData, level.index, row.value(level.column));
        }
    }
    return sortType == 4 ? dateTaken() : QVariant();
}

void QVImageFileItem::loadOtherGroupData(QVariantList& groupData, const QVariantList& levels,
                                         const QString& tableName, const QString& fileIdName, QVDatabase* db,
                                         QVFolderMetadataRows* rows) const
{
    // Only these three tables, keyed by FileId, are served; any other name leaves the group data
    // unchanged.
    static const QStringList tables{QStringLiteral("ExifAux"), QStringLiteral("Tiff"), QStringLiteral("IPTC")};
    if (!tables.contains(tableName) || fileIdName != QLatin1String("FileId"))
        return;
    const QList<Level> list = levelsOf(levels);
    QStringList columns;
    for (const Level& level : list)
        columns.append(level.column);
    columns.removeDuplicates();
    const QVariantMap row = QVFolderMetadataRows::firstRow(db, tableName, columns, m_fileId, rows);
    if (row.isEmpty())
        return;
    for (const Level& level : list) {
        QVariant value = row.value(level.column);
        // Types 15 and 16 are the camera's Make and Model. A text "N/A" there, in any case, counts
        // as no value, so the level keeps what it had.
        const bool camera = level.type == 15 || level.type == 16;
        if (camera && value.typeId() == QMetaType::QString
            && value.toString().compare(QLatin1String("N/A"), Qt::CaseInsensitive) == 0)
            continue;
        storeLevelValue(groupData, level.index, value);
    }
}

void QVImageFileItem::loadGPSGroupData(QVariantList& groupData, const QVariantList& locationLevels,
                                       QVDatabase* db, QVFolderMetadataRows* rows) const
{
    for (const Level& level : levelsOf(locationLevels)) {
        // The strict reader is used, so a photo whose coordinates are not numbers is left without
        // a place and not grouped at 0, 0.
        const std::optional<QVLocation> location = numericLocationWithDatabase(db, rows);
        if (location && level.index >= 0 && level.index < groupData.size())
            groupData[level.index] = QVariant::fromValue(*location);
    }
}

// ---- Ordering ------------------------------------------------------------------------

int QVImageFileItem::sortCompare(const QVSortCompare& other, const QVariant& context) const
{
    // Answers a three-way order, or -2 when the two cannot be compared: another class, an unknown
    // order number, or missing sort data in order 5. Callers must treat -2 apart from "less".
    const auto* o = dynamic_cast<const QVImageFileItem*>(&other);
    if (o == this)
        return 0;
    if (!o)
        return -2;
    switch (context.toInt()) {
    case 1:
        return QVValueCompare::standardCompare(fileName(), o->fileName());
    case 2:
        return QVValueCompare::threeWay(fileSize(), o->fileSize());
    case 3:
        return QVValueCompare::threeWay(modifiedDate(), o->modifiedDate());
    case 4: {
        // Both sources are brought to seconds, so a photo with a capture date can be ordered
        // against one that has only its modification date.
        auto taken = [](const QVImageFileItem& item) {
            const QVariant data = item.sortData();
            if (data.typeId() == QMetaType::QDateTime && data.toDateTime().isValid())
                return double(data.toDateTime().toMSecsSinceEpoch()) / 1000.0;
            return item.modifiedDate();
        };
        return QVValueCompare::threeWay(taken(*this), taken(*o));
    }
    case 5: {
        const QVariant a = sortData();
        const QVariant b = o->sortData();
        // One absent side is enough to make the pair incomparable.
        if (platform::isAbsent(a) || platform::isAbsent(b))
            return -2;
        return QVValueCompare::standardCompare(a.toString(), b.toString());
    }
    case 6: {
        // Compares areas, not shapes: 4000 x 3000 and 3000 x 4000 both give 12000000 and are
        // equal.
        auto pixels = [](const QSizeF& s) { return quint64(s.width() * s.height()); };
        return QVValueCompare::threeWay(pixels(imageSize()), pixels(o->imageSize()));
    }
    // An invalid context converts to 0 and ends here too.
    default:
        return -2;
    }
}

QVariant QVImageFileItem::toVariant(const Ptr& item)
{
    return QVariant::fromValue(item);
}

QVImageFileItem::Ptr QVImageFileItem::fromVariant(const QVariant& value)
{
    // The type must match exactly, so a variant holding something else gives a null pointer
    // without any conversion being tried.
    if (value.metaType() != QMetaType::fromType<Ptr>())
        return {};
    return value.value<Ptr>();
}
