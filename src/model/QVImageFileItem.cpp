#include "model/QVImageFileItem.h"

#include "core/QVDatabase.h"
#include "core/QVImages.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "model/QVImageFileItemKeyValueAgent.h"
#include "model/QVModelServices.h"
#include "model/QVValueCompare.h"
#include "platform/Null.h"

#include <QDir>

namespace {

bool isNil(const QVariant& value) { return !value.isValid() || platform::isNull(value); }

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

QVImageFileItem::~QVImageFileItem() = default;

QVImageFileItem::Ptr QVImageFileItem::imageFileItemWithId(qint64 fileId, qint64 folderId, const QString& fileName,
                                                          quint64 fileSize, double modifiedDate)
{
    return std::make_shared<QVImageFileItem>(fileId, folderId, fileName, fileSize, modifiedDate);
}

// ---- Fields --------------------------------------------------------------

QString QVImageFileItem::fileName() const
{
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
    const std::lock_guard lock(m_lock);
    return m_imageSize;
}

void QVImageFileItem::setImageSize(const QSizeF& size)
{
    const std::lock_guard lock(m_lock);
    m_imageSize = size;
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
    if (!thumbDb)
        return {};
    const QVariant row = thumbDb->thumbnailDataWithFileIdAndFields(m_fileId, {QStringLiteral("Data")});
    const QVariant data = row.toList().value(0);
    return isNil(data) ? QByteArray() : data.toByteArray();
}

bool QVImageFileItem::isThumbnailExist(QVDatabase* thumbDb) const
{
    return thumbDb && thumbDb->thumbnailDataWithFileIdAndFields(m_fileId, {QStringLiteral("FileId")}).isValid();
}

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
    return thumbnailImage();
}

QImage QVImageFileItem::thumbnailImage_NoBuffer_NoPreload(QVDatabase* thumbDb) const
{
    const QImage cached = thumbnailImage();
    return cached.isNull() ? loadThumbnail(thumbDb, false) : cached;
}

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
    if (!db)
        return {};
    const QVariantList row = db->imageFileDataWithIdAndFields(m_fileId, {column}).toList();
    if (row.isEmpty() || isNil(row.at(0)))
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

QString QVImageFileItem::tagNamesWithDatabase(QVDatabase* db) const
{
    const QString ids = tagsWithDatabase(db);
    if (ids.isEmpty())
        return {};
    QStringList names;
    for (const QString& id : ids.split(QLatin1Char(','))) {
        const QString name = db->tagWithTagId(id.trimmed().toLongLong());
        if (!name.isEmpty())
            names.append(name);
    }
    return names.isEmpty() ? QStringLiteral("") : names.join(QLatin1Char(','));
}

std::optional<QVLocation> QVImageFileItem::locationWithDatabase(QVDatabase* db) const
{
    if (!db)
        return std::nullopt;
    QVDatabaseResultSet rows = db->executeQuery(
        QStringLiteral("select LatitudeRef,Latitude,LongitudeRef,Longitude from GPS where FileId = ?"), {m_fileId});
    if (!rows.next())
        return std::nullopt;
    QVLocation location{rows.value(1).toDouble(), rows.value(3).toDouble()};
    if (rows.value(0).toString().compare(QLatin1String("s"), Qt::CaseInsensitive) == 0)
        location.latitude = -location.latitude;
    if (rows.value(2).toString().compare(QLatin1String("w"), Qt::CaseInsensitive) == 0)
        location.longitude = -location.longitude;
    rows.close();
    return location;
}

QSizeF QVImageFileItem::displaySize() const
{
    return QVUtilities::rotateSize(imageSize(), rotateAngle());
}

// ---- Render cache --------------------------------------------------------------

void QVImageFileItem::addImage(const Images& image, double scale)
{
    bool vectorDrop = false;
    {
        const std::lock_guard lock(m_lock);
        if (!m_imageArray)
            m_imageArray.emplace();
        for (const CacheEntry& entry : *m_imageArray) {
            if ((image && entry.image == image) || entry.scale == scale)
                return;
        }
        vectorDrop = !m_imageArray->isEmpty() && image;
    }
    // isVector() may ask the catalogue: outside the lock.
    if (vectorDrop && isVector()) {
        if (image->isFitIn())
            clearFitInImage();
        else
            clearUnFitInImages();
    }
    const std::lock_guard lock(m_lock);
    m_imageArray->append({image, scale});
}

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
    if (lower && matched)
        *matched = const_cast<QVImageFileItem*>(this)->isVector();
    return lower;
}

void QVImageFileItem::clearUnFitInImages()
{
    const std::lock_guard lock(m_lock);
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
    const int cached = m_isVector.load(std::memory_order_acquire);
    if (cached >= 0)
        return cached == 1;
    bool answer = false;
    if (QVDatabase* db = QVModelServices::mainFileDb()) {
        const QVariantList row = db->imageFileDataWithIdAndFields(m_fileId, {QStringLiteral("UTIType")}).toList();
        if (row.size() == 1 && !isNil(row.at(0)))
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
    if ((filter & 1) && !flagged())
        return false;
    if ((filter & 2) && star() == 0)
        return false;
    if (!searchString.isEmpty() && searchFlag != 0) {
        bool found = (searchFlag & 1) && QVStringExt::isMatchedForSearchString(fileName(), searchString);
        if (!found && (searchFlag & 2) && db) {
            const QString names = tagNamesWithDatabase(db);
            found = !names.isEmpty() && QVStringExt::isMatchedForSearchString(names, searchString);
        }
        if (!found)
            return false;
    }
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

// ---- Ordering ------------------------------------------------------------------------

int QVImageFileItem::sortCompare(const QVSortCompare& other, const QVariant& context) const
{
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
        if (isNil(a) || isNil(b))
            return -2;
        return QVValueCompare::standardCompare(a.toString(), b.toString());
    }
    case 6: {
        auto pixels = [](const QSizeF& s) { return quint64(s.width() * s.height()); };
        return QVValueCompare::threeWay(pixels(imageSize()), pixels(o->imageSize()));
    }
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
    if (value.metaType() != QMetaType::fromType<Ptr>())
        return {};
    return value.value<Ptr>();
}
