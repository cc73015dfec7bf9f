/*
 * Turns image tag dictionaries into column dictionaries and stored rows back into dictionaries.
 * Forward, one shared loop does the mapping for the five kinds, which differ in the key rule, the
 * treatment of nested dictionaries and the shortening of keywords. Backward, a row is paired by
 * index with the schema's column names. For several photos, the dictionary of the first row comes
 * first and the others are merged into it one at a time, with the null object marking
 * disagreement. Keyword ids are resolved through the database handed in.
 */
#include "core/QVUtilitiesMetadata.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseSchema.h"
#include "core/QVStringExt.h"
#include "platform/VariantKind.h"
#include "platform/Null.h"

#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using KeyRule = QString (*)(const QString&);

bool isNumber(const QVariant& value)
{
    return platform::isNumberValue(value, true);
}

bool isReal(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool isText(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isList(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isPresent(const QVariant& value)
{
    return !platform::isAbsent(value);
}

// Plain decimal text of a real that reads back to the same value; an
// exponent only for very large or very small magnitudes.
QString realText(double value)
{
    // Zero is tested by itself because it would fail the lower bound and fall into the exponent
    // form. So 0.005 gives "0.005", while 1e-7 lies below 1e-6 and gives "1e-07".
    const double magnitude = std::fabs(value);
    const bool ordinary = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e16);
    return QString::number(value, ordinary ? 'f' : 'g', QLocale::FloatingPointShortest);
}

QString elementText(const QVariant& element)
{
    // The order of these tests matters: a real must reach realText() before the general number
    // test, and a bool must be caught first because QVariant's own text for it is "true" or
    // "false", not "1" or "0".
    if (isText(element))
        return element.toString();
    if (isReal(element))
        return realText(element.toDouble());
    if (element.metaType().id() == QMetaType::Bool)
        return element.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(element))
        return element.toString();
    // Nested containers have no plain text in QVariant, so they are written as compact JSON; an
    // inner list of 1 and 2 becomes "[1,2]".
    if (isList(element) || element.metaType().id() == QMetaType::QVariantMap)
        return QString::fromUtf8(QJsonDocument::fromVariant(element).toJson(QJsonDocument::Compact));
    return element.toString();
}

enum class Nesting { KeepValue, Flatten };

// Runs each tag name through `rule` and stores the value under the resulting column. `nesting`
// decides whether a dictionary value is kept whole or spread into the result, and both options are
// passed down to nested levels.
QVariantMap mapProperties(const QVariantMap& properties, KeyRule rule, Nesting nesting,
                          bool shortenKeywords)
{
    QVariantMap columns;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const QString column = rule(it.key());
        // A null name, not merely an empty one, is the rules' signal to drop the tag.
        if (column.isNull())
            continue;
        const QVariant& value = it.value();
        if (isList(value)) {
            const QVariantList elements = value.toList();
            if (elements.isEmpty())
                continue;
            // Keywords are recognised by the tag name before the rule is applied, and elements
            // that are not texts are joined unshortened.
            const bool keywords = shortenKeywords && it.key() == QLatin1String("Keywords");
            QStringList texts;
            for (const QVariant& element : elements) {
                const QString text = elementText(element);
                texts << (keywords && isText(element) ? QVStringExt::keywordString(text) : text);
            }
            // A list of 5 and 2.8 is stored as the single text "5,2.8".
            columns.insert(column, texts.join(QLatin1Char(',')));
        } else if (nesting == Nesting::Flatten
                   && value.metaType().id() == QMetaType::QVariantMap) {
            // The nested dictionary's own column name is not used here, except that a null one has
            // already dropped it whole. Its entries go into the same result, where a later insert
            // replaces an earlier one: maps run in key order, so with "A" holding {"B": 1} and a
            // top-level "B" of 2, the result is 2.
            const QVariantMap nested =
                mapProperties(value.toMap(), rule, nesting, shortenKeywords);
            for (auto n = nested.constBegin(); n != nested.constEnd(); ++n)
                columns.insert(n.key(), n.value());
        } else {
            columns.insert(column, value);
        }
    }
    return columns;
}

bool isKind(const QString& kind)
{
    static const QStringList kinds{QStringLiteral("Exif"), QStringLiteral("ExifAux"),
                                   QStringLiteral("IPTC"), QStringLiteral("Tiff"),
                                   QStringLiteral("GPS")};
    return kinds.contains(kind);
}

// An unknown kind yields no columns without asking the schema, so callers' loops over the columns
// simply do nothing.
QStringList columnsOfKind(const QString& kind)
{
    return isKind(kind) ? QVDatabaseSchema::metadataColumnNames(kind) : QStringList();
}

// Equality used by the merge. Two values of different sorts, such as the number 2 and the text
// "2", are different, and so are two lists, even with equal content.
bool sameValue(const QVariant& current, const QVariant& other)
{
    if (isNumber(current) && isNumber(other)) {
        // One real is enough to compare as doubles, so 2 equals 2.0. Two integers are compared as
        // 64-bit values, since a double cannot hold every integer above 2^53.
        if (isReal(current) || isReal(other))
            return current.toDouble() == other.toDouble();
        return current.toLongLong() == other.toLongLong();
    }
    if (isText(current) && isText(other))
        return current.toString().compare(other.toString(), Qt::CaseInsensitive) == 0;
    return false;
}

// Leading decimal digits (after blanks and a sign) as a 64-bit integer; 0
// when there are none.
qint64 leadingInteger(const QString& text)
{
    // For " 12abc", `i` stops at 1 and `end` at 3, so "12" is converted. A lone sign or a number
    // beyond 64 bits fails to convert and gives 0.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    qsizetype end = i;
    if (end < text.size() && (text.at(end) == QLatin1Char('-') || text.at(end) == QLatin1Char('+')))
        ++end;
    while (end < text.size() && text.at(end) >= QLatin1Char('0') && text.at(end) <= QLatin1Char('9'))
        ++end;
    return text.mid(i, end - i).toLongLong();
}

} // namespace

// ---- Key rules -------------------------------------------------------------

QString QVUtilitiesMetadata::databaseKeyFromExifKey(const QString& key)
{
    // This is a list of exclusions: a tag not named here keeps its name, whether or not the schema
    // has such a column.
    static const QStringList dropped{
        QStringLiteral("ISOSpeed"), QStringLiteral("ISOSpeedLatitudeyyy"),
        QStringLiteral("ISOSpeedLatitudezzz"), QStringLiteral("RecommendedExposureIndex"),
        QStringLiteral("SensitivityType"), QStringLiteral("StandardOutputSensitivity")};
    return dropped.contains(key) ? QString() : key;
}

QString QVUtilitiesMetadata::databaseKeyFromExifAuxKey(const QString& key)
{
    static const QString table = QStringLiteral("ExifAux");
    // Works the other way round from the Exif rule: a tag passes when the table has its column.
    // `FileId` is refused by name first, so a tag so called cannot supply the row's id.
    return key != QLatin1String("FileId") && QVDatabaseSchema::hasColumn(table, key) ? key : QString();
}

QString QVUtilitiesMetadata::databaseKeyFromTiffKey(const QString& key)
{
    return key;
}

QString QVUtilitiesMetadata::databaseKeyFromIPTCKey(const QString& key)
{
    // Just these names get an underscore, as in "Caption/Abstract" to "Caption_Abstract"; another
    // key containing a slash is returned unchanged.
    static const QStringList slashed{
        QStringLiteral("Caption/Abstract"), QStringLiteral("Writer/Editor"),
        QStringLiteral("Country/PrimaryLocationCode"), QStringLiteral("Country/PrimaryLocationName"),
        QStringLiteral("Province/State")};
    if (slashed.contains(key)) {
        QString column = key;
        return column.replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    return key;
}

QString QVUtilitiesMetadata::databaseKeyFromGPSKey(const QString& key)
{
    return key;
}

// ---- Forward mapping -------------------------------------------------------

QVariantMap QVUtilitiesMetadata::databaseDictFromExifPropDict(const QVariantMap& properties)
{
    return mapProperties(properties, &databaseKeyFromExifKey, Nesting::KeepValue, false);
}

QVariantMap QVUtilitiesMetadata::databaseDictFromExifAuxPropDict(const QVariantMap& properties)
{
    return mapProperties(properties, &databaseKeyFromExifAuxKey, Nesting::KeepValue, false);
}

QVariantMap QVUtilitiesMetadata::databaseDictFromTiffPropDict(const QVariantMap& properties)
{
    return mapProperties(properties, &databaseKeyFromTiffKey, Nesting::KeepValue, false);
}

QVariantMap QVUtilitiesMetadata::databaseDictFromIPTCPropDict(const QVariantMap& properties)
{
    return mapProperties(properties, &databaseKeyFromIPTCKey, Nesting::Flatten, true);
}

QVariantMap QVUtilitiesMetadata::databaseDictFromGPSPropDict(const QVariantMap& properties)
{
    return mapProperties(properties, &databaseKeyFromGPSKey, Nesting::Flatten, false);
}

// ---- Reverse direction -----------------------------------------------------

QVariantMap QVUtilitiesMetadata::propertyDictionaryFromArray(const QVariant& row,
                                                             const QString& propertyType)
{
    QVariantMap dictionary;
    if (!isList(row))
        return dictionary;
    const QVariantList values = row.toList();
    const QStringList columns = columnsOfKind(propertyType);
    // Names and values match by position alone, so the row must follow the schema's column order
    // and start after `FileId`. The shorter of the two lists ends the loop.
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        if (isPresent(values.at(i)))
            dictionary.insert(columns.at(i), values.at(i));
    }
    return dictionary;
}

// Folds one more photo into the result. A missing key means that no photo so far had a value, and
// the null object means that they disagree. With "City" at "Rome", a row saying "rome" leaves
// "Rome", and one saying "Oslo" turns it into null.
void QVUtilitiesMetadata::mergePropertyDictionary(QVariantMap& dictionary, const QVariant& row,
                                                  const QString& propertyType)
{
    if (!isList(row)) {
        // A photo without a row has none of the values, so all those gathered so far become null;
        // the keys stay to show that some photo had them.
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
            it.value() = platform::null();
        return;
    }
    const QVariantList values = row.toList();
    const QStringList columns = columnsOfKind(propertyType);
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString& name = columns.at(i);
        // value() answers an invalid variant past the end, so a short row counts as lacking its
        // last columns.
        const QVariant value = values.value(i);
        const auto current = dictionary.constFind(name);
        if (current == dictionary.constEnd()) {
            // The earlier photos lacked this value, so the new one is recorded as a disagreement
            // rather than taken over.
            if (isPresent(value))
                dictionary.insert(name, platform::null());
            continue;
        }
        // Disagreement is final: a later photo cannot bring a value back.
        if (platform::isNull(current.value()))
            continue;
        if (!isPresent(value) || !sameValue(current.value(), value))
            dictionary.insert(name, platform::null());
    }
}

bool QVUtilitiesMetadata::isSameMetadataValue(const QVariant& value, const QVariant& otherValue)
{
    return sameValue(value, otherValue);
}

// ---- Keyword texts -----------------------------------------------------------

QString QVUtilitiesMetadata::tagIdStringToTagString(const QVariant& tagIdString, QVDatabase* db,
                                                    bool sort)
{
    // An empty but non-null text, so that callers get the same kind of answer whether the input is
    // absent or no id yields a keyword.
    const QString empty = QStringLiteral("");
    if (!isPresent(tagIdString) || !db)
        return empty;
    QStringList texts;
    const QStringList ids = tagIdString.toString().split(QLatin1Char(','));
    for (const QString& id : ids) {
        // Blanks after a comma do no harm, as in "3, 7". An id without digits is looked up as 0,
        // and ids that yield no text leave no gap in the list.
        const QString text = db->tagWithTagId(leadingInteger(id));
        if (!text.isEmpty())
            texts << text;
    }
    if (sort) {
        // The stable sort keeps texts that differ only in case in the order of their ids.
        std::stable_sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
    }
    return texts.isEmpty() ? empty : texts.join(QLatin1Char(','));
}
