/*
 * Decides whether two photos have the same contents by comparing MD5 digests that are obtained as
 * late as possible. The compare method takes both photos and the database connection from a
 * context map, settles on file size first, and calls obtainDigest only when size has not decided.
 * That method prefers the digest in the catalogue row and otherwise hashes the file and writes the
 * result back. The halves are published through the digestStored bit, so a reader has to check the
 * flag before it uses them.
 */
#include "model/QVDuplidateGroupData.h"

#include "core/QVDatabase.h"
#include "core/QVFileIdentity.h"
#include "model/QVImageFileItem.h"
#include "model/QVValueCompare.h"
#include "platform/Null.h"



bool QVDuplidateGroupData::getMD5(quint64* md5_1, quint64* md5_2) const
{
    const bool stored = flag() & digestStored;
    if (md5_1)
        *md5_1 = stored ? this->md5_1() : 0;
    if (md5_2)
        *md5_2 = stored ? this->md5_2() : 0;
    return stored;
}

void QVDuplidateGroupData::setMD5(quint64 md5_1, quint64 md5_2)
{
    storeDigest(md5_1, md5_2);
}

void QVDuplidateGroupData::storeDigest(quint64 md5_1, quint64 md5_2) const
{
    m_md5_1.store(md5_1, std::memory_order_relaxed);
    m_md5_2.store(md5_2, std::memory_order_relaxed);
    // The release order pairs with the acquire load in flag(): whoever sees digestStored also sees
    // both halves stored above. Setting the bit first could let a reader take zeros for a digest.
    m_flag.fetch_or(digestStored, std::memory_order_release);
}

bool QVDuplidateGroupData::digestOfFile(const QString& path, quint64* md5_1, quint64* md5_2)
{
    const std::optional<std::pair<quint64, quint64>> digest = QVFileIdentity::digestOfFile(path);
    if (!digest)
        return false;
    *md5_1 = digest->first;
    *md5_2 = digest->second;
    return true;
}

void QVDuplidateGroupData::obtainDigest(const QVImageFileItem& item, QVDatabase* db) const
{
    if (!db)
        return;
    const QVariantList row =
        db->imageFileDataWithIdAndFields(item.fileId(), {QStringLiteral("MD5_1"), QStringLiteral("MD5_2")}).toList();
    // A null in either column, as forgetStoredDigest leaves them, means there is no usable digest
    // and the file is hashed.
    if (row.size() == 2 && !platform::isNull(row.at(0)) && !platform::isNull(row.at(1))) {
        // The cast keeps the bit pattern, so a half of 2^63 or more that is read as a negative
        // number comes back unchanged.
        storeDigest(quint64(row.at(0).toLongLong()), quint64(row.at(1).toLongLong()));
        return;
    }
    quint64 half1 = 0;
    quint64 half2 = 0;
    if (!digestOfFile(item.filePath(db), &half1, &half2))
        return;
    storeDigest(half1, half2);
    db->updateImageFileWithId(item.fileId(), QVariantMap{{QStringLiteral("MD5_1"), QVariant::fromValue(half1)},
                                                         {QStringLiteral("MD5_2"), QVariant::fromValue(half2)}});
}

bool QVDuplidateGroupData::forgetStoredDigest(QVDatabase* db, qint64 fileId)
{
    return db && db->updateImageFileWithId(fileId, QVariantMap{{QStringLiteral("MD5_1"), platform::null()},
                                                               {QStringLiteral("MD5_2"), platform::null()}});
}

int QVDuplidateGroupData::compare(const QVDuplidateGroupData& other, const QVariantMap& context) const
{
    const QVImageFileItem::Ptr self = QVImageFileItem::fromVariant(context.value(QStringLiteral("selfImageFileItem")));
    const QVImageFileItem::Ptr item = QVImageFileItem::fromVariant(context.value(QStringLiteral("imageFileItem")));
    QVDatabase* db = databaseFromVariant(context.value(QStringLiteral("PushDatabase")));
    // Files of different size cannot have equal contents, so nothing is read or hashed for them.
    if (self && item && self->fileSize() != item->fileSize())
        return self->fileSize() > item->fileSize() ? 1 : -1;
    if (!(flag() & digestStored) && self)
        obtainDigest(*self, db);
    if (!(flag() & digestStored))
        return -1;
    if (!(other.flag() & digestStored) && item)
        other.obtainDigest(*item, db);
    if (!(other.flag() & digestStored))
        return 1;
    const int first = QVValueCompare::threeWay(md5_1(), other.md5_1());
    return first != 0 ? first : QVValueCompare::threeWay(md5_2(), other.md5_2());
}

QVariant QVDuplidateGroupData::toVariant(const Ptr& data)
{
    return QVariant::fromValue(data);
}

QVDuplidateGroupData::Ptr QVDuplidateGroupData::fromVariant(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<Ptr>())
        return {};
    return value.value<Ptr>();
}

QVariant QVDuplidateGroupData::databaseVariant(QVDatabase* db)
{
    return QVariant::fromValue(db);
}

QVDatabase* QVDuplidateGroupData::databaseFromVariant(const QVariant& value)
{
    // The exact type is required, so a missing context entry gives a null pointer, which
    // obtainDigest accepts.
    if (value.metaType() != QMetaType::fromType<QVDatabase*>())
        return nullptr;
    return value.value<QVDatabase*>();
}
