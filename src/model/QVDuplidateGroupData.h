#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QVDatabase;
class QVImageFileItem;

// The group key of the duplicates level (group type 65): the MD5 digest of
// one photo's file contents as two 64-bit halves, computed at most once and
// kept in the photo's catalogue row ("MD5_1", "MD5_2"). One object is made
// per photo without a digest; a group keeps the object of the photo that
// founded it. Written and read on the scan queue; the halves are atomic so
// that a published copy may be read elsewhere.
class QVDuplidateGroupData {
public:
    using Ptr = std::shared_ptr<QVDuplidateGroupData>;

    static constexpr quint32 digestStored = 4;

    static Ptr duplidateGroupData() { return std::make_shared<QVDuplidateGroupData>(); }

    quint64 md5_1() const { return m_md5_1.load(std::memory_order_relaxed); }
    quint64 md5_2() const { return m_md5_2.load(std::memory_order_relaxed); }
    quint32 flag() const { return m_flag.load(std::memory_order_acquire); }

    // Copies both halves out (0 without a digest); answers whether one is
    // stored.
    bool getMD5(quint64* md5_1, quint64* md5_2) const;
    void setMD5(quint64 md5_1, quint64 md5_2);

    // The duplicate test of an existing group's object (the receiver, photo
    // "selfImageFileItem") against a new photo's object (`other`, photo
    // "imageFileItem"), with the connection "PushDatabase" of `context`:
    // different sizes order by size; else the digests decide, obtained when
    // missing; 0 only for equal digests; -1 when the receiver's digest
    // cannot be had, 1 when only the new one's cannot.
    int compare(const QVDuplidateGroupData& other, const QVariantMap& context) const;
    // Gives this object the digest of `item`'s file: from the catalogue row
    // when both columns are set, else computed from the file and written to
    // the row. Leaves it without a digest when the file cannot be read to its
    // end.
    void obtainDigest(const QVImageFileItem& item, QVDatabase* db) const;

    // Clears the digest kept in a photo's catalogue row, so that it is
    // computed again: a file whose contents changed must not keep the digest
    // of its old contents. Answers whether the row was written.
    static bool forgetStoredDigest(QVDatabase* db, qint64 fileId);

    // The MD5 digest of a whole file read in chunks of 10240 bytes, as two
    // little-endian halves; NO, leaving the halves alone, when the file
    // cannot be opened or a read fails.
    static bool digestOfFile(const QString& path, quint64* md5_1, quint64* md5_2);

    // Carrying objects and connections in QVariants (group values and
    // context dictionaries).
    static QVariant toVariant(const Ptr& data);
    static Ptr fromVariant(const QVariant& value);
    static QVariant databaseVariant(QVDatabase* db);
    static QVDatabase* databaseFromVariant(const QVariant& value);

private:
    void storeDigest(quint64 md5_1, quint64 md5_2) const;

    // The digest fields are a cache: filling them does not change the key.
    mutable std::atomic<quint64> m_md5_1{0};
    mutable std::atomic<quint64> m_md5_2{0};
    mutable std::atomic<quint32> m_flag{0};
};

Q_DECLARE_METATYPE(std::shared_ptr<QVDuplidateGroupData>)
Q_DECLARE_METATYPE(QVDatabase*)
