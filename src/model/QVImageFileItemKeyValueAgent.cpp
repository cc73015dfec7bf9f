/*
 * Answers a smart filter's attribute keys for one photo by reading the item, querying a metadata
 * table, or turning the key itself into a number. A key enters through valueForKey, which strips
 * an optional prefix and leaves the lookup to plainValueForKey. That method tries the specially
 * handled attributes first, then the plain stored columns, and last the size forms. Its branches
 * meet in one final check that turns an absent value into an invalid QVariant. An item has to be
 * set first, since without one each plain lookup answers none.
 */
#include "model/QVImageFileItemKeyValueAgent.h"

#include "core/QVDatabase.h"
#include "core/QVStringExt.h"
#include "core/QVUtilities.h"
#include "model/QVCriterionNumberText.h"
#include "model/QVImageFileItem.h"
#include "model/QVModelServices.h"
#include "model/QVPredicateCompareAgent.h"
#include "platform/Null.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace {

enum class Source { Exif, ExifAux, Tiff, Iptc };

// The keys answered by the stored value of one metadata row.
const QHash<QString, Source>& storedKeys()
{
    // Built on first use and only read afterwards. The key doubles as the column name in its
    // table, so a key added here needs a column of exactly that name. LensModel, ISOSpeedRatings
    // and Flash are left out because plainValueForKey converts them or looks in two tables.
    static const QHash<QString, Source> keys = [] {
        QHash<QString, Source> k;
        for (const char* key : {"Make", "Model"})
            k.insert(QString::fromLatin1(key), Source::Tiff);
        for (const char* key : {"FocalLength", "FNumber", "ExposureTime", "ExposureMode", "ExposureProgram",
                                "MeteringMode", "WhiteBalance", "Contrast", "Saturation", "Sharpness"})
            k.insert(QString::fromLatin1(key), Source::Exif);
        k.insert(QStringLiteral("FocusDistance"), Source::ExifAux);
        for (const char* key :
             {"ObjectName", "Headline", "Caption_Abstract", "Writer_Editor", "Keywords", "StarRating",
              "SubjectReference", "Byline", "BylineTitle", "CiAdrExtadr", "CiAdrCity", "CiAdrRegion", "CiAdrPcode",
              "CiAdrCtry", "CiTelWork", "CiEmailWork", "CiUrlWork", "CopyrightNotice", "UsageTerms",
              "ObjectAttributeReference", "Scene", "SubLocation", "City", "Province_State",
              "Country_PrimaryLocationName", "Country_PrimaryLocationCode", "OriginalTransmissionReference",
              "SpecialInstructions", "Source", "Credit"})
            k.insert(QString::fromLatin1(key), Source::Iptc);
        return k;
    }();
    return keys;
}

// The stored value of one column of the photo's row in a metadata table;
// none without a row or for NULL.
QVariant storedValue(QVDatabase* db, qint64 fileId, Source source, const QString& column)
{
    if (!db)
        return {};
    QVariant row;
    switch (source) {
    case Source::Exif:
        row = db->exifDataWithFileIdAndFields(fileId, {column});
        break;
    case Source::ExifAux:
        row = db->exifAuxDataWithFileIdAndFields(fileId, {column});
        break;
    case Source::Tiff:
        row = db->tiffDataWithFileIdAndFields(fileId, {column});
        break;
    case Source::Iptc:
        row = db->iptcDataWithFileIdAndFields(fileId, {column});
        break;
    }
    // A missing row gives an empty list, and value(0) on that is an invalid QVariant, so no
    // separate check is needed.
    const QVariant value = row.toList().value(0);
    return platform::isAbsent(value) ? QVariant() : value;
}

QVariant dateOfSeconds(double seconds)
{
    // The seconds count from 1970 in UTC. Rounding keeps the nearest millisecond where a cast
    // would cut it off: 1.2346 s becomes 1235 ms, not 1234.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), QTimeZone::utc());
}

} // namespace

QVariant QVImageFileItemKeyValueAgent::valueForKey(const QString& key) const
{
    // The prefix is removed once, so "QV?-FileSize" wraps the plain value of "FileSize". A missing
    // value is wrapped too.
    static const QString wrapPrefix = QStringLiteral("QV?-");
    if (key.startsWith(wrapPrefix))
        return QVPredicateCompareAgent(plainValueForKey(key.mid(wrapPrefix.size()))).toVariant();
    return plainValueForKey(key);
}

bool QVImageFileItemKeyValueAgent::performCustomSelector(const QString& selector, const QVariant& receiver,
                                                         const QVariant& argument) const
{
    // The receiver is meant to be the wrapper that valueForKey made for a prefixed key; the
    // agent's own item and connection play no part.
    return QVPredicateCompareAgent::performCustomSelector(selector, receiver, argument);
}

QVariant QVImageFileItemKeyValueAgent::plainValueForKey(const QString& key) const
{
    // Without an item even the size forms, which need no photo, are answered with none.
    const QVImageFileItem* item = m_imageFileItem;
    if (!item)
        return {};
    QVariant value;
    if (key == QLatin1String("ModificationDate")) {
        value = dateOfSeconds(item->modifiedDate());
    } else if (key == QLatin1String("FileName")) {
        value = item->fileName();
    } else if (key == QLatin1String("FileSize")) {
        value = qint64(item->fileSize());
    } else if (key == QLatin1String("UTIType")) {
        // A null QString would still make a valid QVariant, so it is held back here.
        const QString type = item->utiTypeWithDatabase(m_db);
        if (!type.isNull())
            value = type;
    } else if (key == QLatin1String("ImageDPI")) {
        value = item->dpiWithDatabase(m_db);
    } else if (key == QLatin1String("Tag")) {
        const QString names = m_db ? item->tagNamesWithDatabase(m_db) : QString();
        if (!names.isNull())
            value = names;
    } else if (key == QLatin1String("FileStars")) {
        value = quint64(item->starRatingWithDatabase(m_db));
    } else if (key == QLatin1String("Flagged")) {
        value = item->flagged();
    } else if (key == QLatin1String("ImageSize")) {
        // The pixel count is one number, so it compares with the "Pixels-", "K-" and "M-" forms:
        // 6000 by 4000 gives 24000000.
        const QSizeF size = item->imageSize();
        value = quint64(size.width() * size.height());
    } else if (key == QLatin1String("FileLocation")) {
        value = placeText();
    } else if (key == QLatin1String("LensModel")) {
        // The EXIF row wins; the auxiliary table is queried only when that row has no lens.
        value = storedValue(m_db, item->fileId(), Source::Exif, key);
        if (!value.isValid())
            value = storedValue(m_db, item->fileId(), Source::ExifAux, key);
    } else if (key == QLatin1String("Date Taken")) {
        value = dateTaken();
    } else if (key == QLatin1String("ISOSpeedRatings")) {
        // Text is parsed to a number so that values compare by size and not by characters, where
        // "1600" would come before "400".
        const QVariant stored = storedValue(m_db, item->fileId(), Source::Exif, key);
        if (stored.isValid())
            value = QVCriterionNumberText::isNumber(stored) ? stored.toDouble()
                                                             : QVCriterionNumberText::leadingDecimal(stored.toString());
    } else if (key == QLatin1String("Flash")) {
        // Only the lowest bit counts, which makes the answer a yes or no: 25 gives true, 24 gives
        // false.
        const QVariant stored = storedValue(m_db, item->fileId(), Source::Exif, key);
        if (stored.isValid())
            value = (stored.toULongLong() & 1) != 0;
    } else if (const auto it = storedKeys().constFind(key); it != storedKeys().constEnd()) {
        value = storedValue(m_db, item->fileId(), it.value(), key);
    } else {
        value = sizeFormValue(key);
    }
    return platform::isAbsent(value) ? QVariant() : value;
}

QVariant QVImageFileItemKeyValueAgent::placeText() const
{
    // No position gives none, while a position without a known address gives an empty, non-null
    // text, so the two cases stay distinct.
    const std::optional<QVLocation> position = m_imageFileItem->numericLocationWithDatabase(m_db);
    if (!position)
        return {};
    const QVLocation location = *position;
    const QVariant address = QVModelServices::addressForLocation(location);
    if (!address.isValid()) {
        // An invalid address means none is at hand, so one is requested, but this evaluation goes
        // on with the empty text. A null address, handled below, triggers no request.
        QVModelServices::requestAddress(location);
        return QStringLiteral("");
    }
    if (platform::isNull(address))
        return QStringLiteral("");
    const QString text = QVUtilities::longLocationStringForAddressDictionary(address);
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant QVImageFileItemKeyValueAgent::dateTaken() const
{
    const QVariant row = m_db ? m_db->exifDataWithFileIdAndFields(
                                    m_imageFileItem->fileId(),
                                    {QStringLiteral("DateTimeOriginal"), QStringLiteral("DateTimeDigitized")})
                              : QVariant();
    // The values follow the order of the requested fields, so index 0 is the original date and
    // index 1 the digitised one.
    const QVariantList values = row.toList();
    QVariant text = values.value(0);
    if (platform::isAbsent(text))
        text = values.value(1);
    if (!platform::isAbsent(text)) {
        // An original date that is present but does not parse leads to the modification date, not
        // to the digitised one.
        const QDateTime date = QVStringExt::exifDate(text.toString());
        if (date.isValid())
            return date;
    }
    return dateOfSeconds(m_imageFileItem->modifiedDate());
}

QVariant QVImageFileItemKeyValueAgent::sizeFormValue(const QString& key)
{
    // The unit stands before the first dash and the number after it, with an underscore as decimal
    // point. "KB-1_5" becomes 1.5 * 1024 = 1536, and "M-0_5" becomes 524288.
    const QStringList parts = key.split(QLatin1Char('-'));
    if (parts.size() < 2)
        return {};
    const QString unit = parts.at(0);
    QString number = parts.at(1);
    number.replace(QLatin1Char('_'), QLatin1Char('.'));
    double factor = 0;
    if (unit == QLatin1String("Bytes") || unit == QLatin1String("Pixels"))
        return QVCriterionNumberText::leadingInteger(number);
    if (unit == QLatin1String("KB") || unit == QLatin1String("K"))
        factor = 1024.0;
    else if (unit == QLatin1String("MB") || unit == QLatin1String("M"))
        factor = 1024.0 * 1024.0;
    else
        return {};
    const double bytes = std::trunc(QVCriterionNumberText::leadingDecimal(number) * factor);
    // The limit lies just below the largest qint64, about 9.22e18, because casting a double beyond
    // that range is undefined.
    constexpr double limit = 9.2e18;
    return qint64(std::clamp(bytes, -limit, limit));
}
