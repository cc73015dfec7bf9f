#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class QVDatabase;

// Class operations of QVUtilities that turn image-property dictionaries into
// catalogue column dictionaries and stored metadata rows back into property
// dictionaries. Kind names are "Exif", "ExifAux", "IPTC", "Tiff" and "GPS",
// compared exactly. Stateless; callable from any thread.
struct QVUtilitiesMetadata {
    // Property dictionary (tag name to value) -> column dictionary (column
    // name to value). Arrays become their elements' texts joined by ","
    // (an empty array leaves the column out); IPTC and GPS nested
    // dictionaries are flattened into the result; IPTC keywords are cut to
    // 64 bytes of UTF-8 first.
    static QVariantMap databaseDictFromExifPropDict(const QVariantMap& properties);
    static QVariantMap databaseDictFromExifAuxPropDict(const QVariantMap& properties);
    static QVariantMap databaseDictFromTiffPropDict(const QVariantMap& properties);
    static QVariantMap databaseDictFromIPTCPropDict(const QVariantMap& properties);
    static QVariantMap databaseDictFromGPSPropDict(const QVariantMap& properties);

    // The column name for a tag name, or a null QString when the tag is
    // dropped.
    static QString databaseKeyFromExifKey(const QString& key);
    static QString databaseKeyFromExifAuxKey(const QString& key);
    static QString databaseKeyFromTiffKey(const QString& key);
    static QString databaseKeyFromIPTCKey(const QString& key);
    static QString databaseKeyFromGPSKey(const QString& key);

    // A metadata row without its leading `FileId` (a QVariantList, or none)
    // -> column name to value; NULL columns are left out. An unknown kind
    // answers an empty dictionary.
    static QVariantMap propertyDictionaryFromArray(const QVariant& row, const QString& propertyType);
    // Merges the row of one more photo (none when it has no row of this
    // kind) into `dictionary`: a value that differs between the photos, or
    // that only some have, becomes the null object.
    static void mergePropertyDictionary(QVariantMap& dictionary, const QVariant& row,
                                        const QString& propertyType);
    // Whether two present metadata values count as the same in a merge:
    // numbers by value, texts without regard to case.
    static bool isSameMetadataValue(const QVariant& value, const QVariant& otherValue);

    // An `ImageFile` "Tag" value (keyword ids joined by ",", none or the null
    // object) -> the keyword texts joined by ",", looked up on `db`, sorted
    // without regard to case when `sort` is set; the empty text when none.
    static QString tagIdStringToTagString(const QVariant& tagIdString, QVDatabase* db, bool sort);
};
