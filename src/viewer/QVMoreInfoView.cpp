/*
 * Builds, measures and paints the labelled rows of one metadata table taken from the container's
 * merged dictionaries. The static rowsOfType() turns dictionaries into rows. Both the update
 * methods, which derive the view's height from the row count, and paintEvent(), which draws those
 * rows, go through it, so height and drawing agree as long as updateInfo() runs after the type or
 * the dictionaries change. The place text is the one result held between the two: updateGPS()
 * stores it in m_place and rows() reads it. The dictionaries themselves are fetched from the
 * enclosing container at each use.
 */
#include "viewer/QVMoreInfoView.h"

#include "viewer/QVInfoDrawing.h"
#include "viewer/QVInfoScrollView.h"
#include "viewer/QVMoreInfoContainerView.h"
#include "viewer/QVViewerEnvironment.h"

#include "core/QVUtilities.h"
#include "model/QVGroupItem.h"
#include "platform/Localized.h"
#include "platform/Null.h"
#include "scan/QVGeoManager.h"

#include <QPainter>

#include <cmath>

namespace {

using Style = QVInfoDrawing::Style;

// The merged table an EXIF row is read from; rowsOfType() maps each value to one of its three
// dictionaries.
enum class Source { Exif, ExifAux, Tiff };

// Where each row of the EXIF list takes its value.
Source exifSource(int row)
{
    // The numbers are positions in exifKeys(), so a key inserted or removed there shifts the cases
    // after it. The key name could not serve instead, because two names occur twice:
    // LensSerialNumber at row 37 falls to the default and is read from the EXIF table, while row
    // 38 reads the same name from the auxiliary one.
    switch (row) {
    case 0:  // Make
    case 1:  // Model
        return Source::Tiff;
    case 4:  // LensModel, when the EXIF data has none
    case 14: // FocusDistance
    case 17: // FlashCompensation
    case 36: // SerialNumber
    case 38: // LensSerialNumber
    case 39: // LensID
    case 41: // LensInfo
        return Source::ExifAux;
    default: return Source::Exif;
    }
}

// A table that is not there gives an empty map, so lookups in it yield invalid values and
// therefore no rows.
QVariantMap dictionaryNamed(const QVariantMap& moreInfoDict, const QString& name)
{
    return moreInfoDict.value(name).toMap();
}

bool isType(const QString& type, const QString& name) { return type.compare(name, Qt::CaseInsensitive) == 0; }

// The GPS keys shown with their reference key as one row, by the index of
// the reference key.
enum class Combined { None, Degrees, NumberAndUnit };

// The indices are those of reference keys in gpsKeys(): 5 is LatitudeRef, 15 is DestDistanceRef,
// 21 is SpeedRef. Other reference keys, such as AltitudeRef at 3 or TrackRef at 23, get None and
// so a row of their own.
Combined combinedAt(int index)
{
    switch (index) {
    case 5:
    case 7:
    case 9:
    case 11: return Combined::Degrees;
    case 15:
    case 21: return Combined::NumberAndUnit;
    default: return Combined::None;
    }
}

// Position of Longitude in gpsKeys(), after whose row the place row goes; it has to move with the
// key.
constexpr int kLongitudeValueIndex = 8;

} // namespace

// The order is both the display order and what exifSource() counts by, from 0 for Make, so the two
// must be edited together.
const QStringList& QVMoreInfoView::exifKeys()
{
    // Split once, on first use, at each single space; a doubled space would put an empty key into
    // the list and shift the rows behind it.
    static const QStringList keys = QStringLiteral(
        "Make Model LensMake LensModel LensModel FocalLength FocalLenIn35mmFilm FNumber ExposureTime "
        "ExposureBiasValue ExposureMode ExposureProgram ISOSpeedRatings MeteringMode FocusDistance Flash "
        "FlashEnergy FlashCompensation DateTimeOriginal DateTimeDigitized WhiteBalance BrightnessValue Contrast "
        "Saturation Sharpness ImageUniqueID PixelXDimension PixelYDimension ComponentsConfiguration "
        "CompressedBitsPerPixel ColorSpace UserComment ExifVersion MakerNote CameraOwnerName BodySerialNumber "
        "SerialNumber LensSerialNumber LensSerialNumber LensID LensSpecification LensInfo SpectralSensitivity "
        "OECF ShutterSpeedValue ApertureValue MaxApertureValue SubjectDistance LightSource SubjectArea "
        "SubsecTime SubsecTimeOriginal SubsecTimeDigitized FlashPixVersion SpatialFrequencyResponse "
        "FocalPlaneXResolution FocalPlaneYResolution FocalPlaneResolutionUnit SubjectLocation ExposureIndex "
        "SensingMethod FileSource SceneType CFAPattern CustomRendered DigitalZoomRatio SceneCaptureType "
        "GainControl DeviceSettingDescription SubjectDistRange Gamma")
                                          .split(QLatin1Char(' '));
    return keys;
}

// These keys are looked up by name, so their order decides just the order of display. Make and
// Model also appear in the EXIF list, which reads them from this same table.
const QStringList& QVMoreInfoView::tiffKeys()
{
    static const QStringList keys =
        QStringLiteral("Make Model Software HostComputer Artist Copyright DocumentName ImageDescription DateTime "
                       "XResolution YResolution ResolutionUnit Orientation Compression WhitePoint "
                       "PhotometricInterpretation PrimaryChromaticities TransferFunction")
            .split(QLatin1Char(' '));
    return keys;
}

// Display order; as with the TIFF keys, rowsOfType() depends on no position in this list.
const QStringList& QVMoreInfoView::iptcKeys()
{
    static const QStringList keys =
        QStringLiteral("ObjectName Headline Caption_Abstract Writer_Editor Keywords StarRating SubjectReference "
                       "Byline BylineTitle CiAdrExtadr CiAdrCity CiAdrRegion CiAdrPcode CiAdrCtry CiTelWork "
                       "CiEmailWork CiUrlWork CopyrightNotice UsageTerms ObjectAttributeReference Scene SubLocation "
                       "City Province_State Country_PrimaryLocationName Country_PrimaryLocationCode "
                       "OriginalTransmissionReference SpecialInstructions Source Credit")
            .split(QLatin1Char(' '));
    return keys;
}

// A reference key that is combined with its value must stand directly before it, since
// rowsOfType() takes the next key as the value. combinedAt() and kLongitudeValueIndex hold
// positions in this list and have to follow a change of order.
const QStringList& QVMoreInfoView::gpsKeys()
{
    static const QStringList keys =
        QStringLiteral("GPSVersion TimeStamp DateStamp AltitudeRef Altitude LatitudeRef Latitude LongitudeRef "
                       "Longitude DestLatitudeRef DestLatitude DestLongitudeRef DestLongitude DestBearingRef "
                       "DestBearing DestDistanceRef DestDistance Satellites Status MeasureMode DOP SpeedRef Speed "
                       "TrackRef Track ImgDirectionRef ImgDirection MapDatum ProcessingMethod AreaInformation "
                       "Differential")
            .split(QLatin1Char(' '));
    return keys;
}

QVMoreInfoView::QVMoreInfoView(QWidget* parent) : QWidget(parent) {}

// ---- Rows -------------------------------------------------------------------------------------

QString QVMoreInfoView::degreesText(const QVariant& reference, const QVariant& value)
{
    // Each int() cuts off the fraction, and the remainder times 60 gives the next smaller unit.
    // For 48.8583 that is 48 degrees, 0.8583 * 60 = 51.498, so 51 minutes, and 0.498 * 60 = 29.88,
    // printed as 29.9 seconds. A missing value counts as 0.
    const double x = value.isValid() ? value.toDouble() : 0.0;
    const int d = int(x);
    const double m = (x - d) * 60;
    const int n = int(m);
    const double s = (m - n) * 60;
    const QString degrees =
        platform::formatString(QStringLiteral("%d\u00B0 %d\u00B4 %.1f\u02DD"), {d, n, s});
    // Without a reference the suffix is empty, but the space in the format below stays.
    const QString suffix = reference.isValid() ? platform::localized(reference.toString()) : QString();
    return platform::formatString(QStringLiteral("%@ %@"), {degrees, suffix});
}

QString QVMoreInfoView::numberAndUnitText(const QString& referenceKey, const QVariant& reference,
                                          const QVariant& value)
{
    // A value of 12.5 becomes "12.50", and a missing one "0.00".
    const QString number = platform::formatString(QStringLiteral("%.2f"), {value.isValid() ? value.toDouble() : 0.0});
    const QString unit = reference.isValid() ? QVGroupItem::stringWithDbKey(referenceKey, reference) : QString();
    return platform::formatString(QStringLiteral("%@ %@"), {number, unit});
}

std::optional<QVLocation> QVMoreInfoView::locationOfGPS(const QVariantMap& gps)
{
    const QVariant latitude = gps.value(QStringLiteral("Latitude"));
    const QVariant longitude = gps.value(QStringLiteral("Longitude"));
    const QVariant latitudeRef = gps.value(QStringLiteral("LatitudeRef"));
    const QVariant longitudeRef = gps.value(QStringLiteral("LongitudeRef"));
    // A null object means that the photos differ or that only some have the field. One such field
    // among the four leaves no single position, so the whole location is dropped.
    if (platform::isAbsent(latitude) || platform::isAbsent(longitude) || platform::isNull(latitudeRef)
        || platform::isNull(longitudeRef))
        return std::nullopt;
    bool latitudeOk = false;
    bool longitudeOk = false;
    double lat = latitude.toDouble(&latitudeOk);
    double lon = longitude.toDouble(&longitudeOk);
    if (!latitudeOk || !longitudeOk)
        return std::nullopt;
    // Taking the absolute value first makes the result the same whether the stored number is
    // already signed or not: 33.9 and -33.9 with "S" both give -33.9. The longitude is treated
    // alike for "W".
    if (latitudeRef.toString().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
        lat = -std::abs(lat);
    if (longitudeRef.toString().compare(QLatin1String("W"), Qt::CaseInsensitive) == 0)
        lon = -std::abs(lon);
    return QVLocation(lat, lon);
}

QList<QVMoreInfoView::Row> QVMoreInfoView::rowsOfType(const QString& type, const QVariantMap& moreInfoDict,
                                                     const QVariant& place)
{
    QList<Row> rows;
    // The one gate for plain fields: a field without a value gives an invalid variant and no row,
    // while a multivalue passes and is drawn as such.
    auto add = [&rows](const QString& key, const QVariant& value) {
        if (value.isValid())
            rows.append({key, value});
    };
    if (isType(type, QVMoreInfoContainerView::exifDictionary())) {
        const QString exifName = QVMoreInfoContainerView::exifDictionary();
        const QString auxName = QVMoreInfoContainerView::exifAuxDictionary();
        const QString tiffName = QVMoreInfoContainerView::tiffDictionary();
        // The TIFF table counts here too, because Make and Model come from it: with TIFF data
        // alone the EXIF list can still have those two rows.
        if (!moreInfoDict.contains(exifName) && !moreInfoDict.contains(auxName) && !moreInfoDict.contains(tiffName))
            return rows;
        const QVariantMap exif = dictionaryNamed(moreInfoDict, exifName);
        const QVariantMap aux = dictionaryNamed(moreInfoDict, auxName);
        const QVariantMap tiff = dictionaryNamed(moreInfoDict, tiffName);
        const QStringList& keys = exifKeys();
        for (int row = 0; row < keys.size(); ++row) {
            const QString& key = keys.at(row);
            // contains() is also true for a null object. When the EXIF lens models differ, row 3
            // shows the multivalue and no auxiliary lens model is added beside it.
            if (row == 4 && exif.contains(key))
                continue; // the EXIF data's own lens model stands in row 3
            const Source source = exifSource(row);
            add(key, (source == Source::Tiff ? tiff : source == Source::ExifAux ? aux : exif).value(key));
        }
    } else if (isType(type, QVMoreInfoContainerView::gpsDictionary())) {
        if (!moreInfoDict.contains(QVMoreInfoContainerView::gpsDictionary()))
            return rows;
        const QVariantMap gps = dictionaryNamed(moreInfoDict, QVMoreInfoContainerView::gpsDictionary());
        const QStringList& keys = gpsKeys();
        for (int index = 0; index < keys.size(); ++index) {
            const Combined combined = combinedAt(index);
            if (combined == Combined::None) {
                add(keys.at(index), gps.value(keys.at(index)));
                continue;
            }
            const QString& referenceKey = keys.at(index);
            // Steps the loop past the value key, so the pair makes one row and the value is not
            // listed again by itself. From here on index is that of the value key.
            const QString& valueKey = keys.at(++index);
            const QVariant reference = gps.value(referenceKey);
            const QVariant value = gps.value(valueKey);
            // One differing half is enough to make the pair a multivalue; a number with an
            // uncertain hemisphere or unit would mislead. The row carries the value's label, not
            // the reference's.
            if (platform::isNull(reference) || platform::isNull(value))
                rows.append({valueKey, platform::null()});
            else if (reference.isValid() || value.isValid())
                rows.append({valueKey, combined == Combined::Degrees
                                           ? degreesText(reference, value)
                                           : numberAndUnitText(referenceKey, reference, value)});
            // index was advanced above, so this matches once, right after the longitude pair at 7
            // and 8. An invalid place adds no row.
            if (index == kLongitudeValueIndex)
                add(placeKey(), place);
        }
    } else {
        const bool tiff = isType(type, QVMoreInfoContainerView::tiffDictionary());
        if (!tiff && !isType(type, QVMoreInfoContainerView::iptcDictionary()))
            return rows;
        // The stored type may differ from the dictionary name in case.
        QVariantMap dictionary;
        bool present = false;
        // Goes through the whole map because a lookup by key would be case-sensitive.
        for (auto it = moreInfoDict.constBegin(); it != moreInfoDict.constEnd(); ++it)
            if (isType(it.key(), type)) {
                dictionary = it.value().toMap();
                present = true;
            }
        if (!present)
            return rows;
        for (const QString& key : tiff ? tiffKeys() : iptcKeys())
            add(key, dictionary.value(key));
    }
    return rows;
}

QList<QVMoreInfoView::Row> QVMoreInfoView::rows() const
{
    if (m_selectInfoType.isEmpty())
        return {};
    // m_place is as fresh as the last updateGPS(). The other types ignore it, so a place left from
    // an earlier GPS list does no harm there.
    return rowsOfType(m_selectInfoType, moreInfoDict(), m_place);
}

// ---- Measuring ----------------------------------------------------------------------------------

void QVMoreInfoView::updateInfo()
{
    // An empty type also ends in the last branch, where rowsOfType() finds no match and the height
    // becomes 0.
    if (isType(m_selectInfoType, QVMoreInfoContainerView::exifDictionary()))
        updateExif();
    else if (isType(m_selectInfoType, QVMoreInfoContainerView::gpsDictionary()))
        updateGPS();
    else
        updateWithPropertyKey(m_selectInfoType);
}

void QVMoreInfoView::updateExif()
{
    // The list gets 3 units of extra height below its last row, but an empty list stays at 0.
    const qsizetype count = rowsOfType(QVMoreInfoContainerView::exifDictionary(), moreInfoDict()).size();
    setFrameHeight(count > 0 ? QVInfoDrawing::kRowHeight * double(count) + 3 : 0);
}

void QVMoreInfoView::updateGPS()
{
    const QVariantMap dictionary = moreInfoDict();
    // The place has to be settled before the rows are counted, since it can add one; otherwise the
    // height would be a row short of what paintEvent() draws.
    m_place = placeOfGPS(dictionaryNamed(dictionary, QVMoreInfoContainerView::gpsDictionary()));
    setFrameHeight(QVInfoDrawing::kRowHeight
                   * double(rowsOfType(QVMoreInfoContainerView::gpsDictionary(), dictionary, m_place).size()));
}

void QVMoreInfoView::updateWithPropertyKey(const QString& type)
{
    setFrameHeight(QVInfoDrawing::kRowHeight * double(rowsOfType(type, moreInfoDict()).size()));
}

void QVMoreInfoView::setFrameHeight(double height)
{
    // Keeps the list's own height, which sizeHint() reports, before the scroll view's helper
    // applies it to the widget.
    m_frameHeight = height;
    QVInfoScrollView::setDocumentHeight(this, height);
}

// Rounded up so that a fractional height does not cut the last row.
QSize QVMoreInfoView::sizeHint() const { return QSize(width(), int(std::ceil(m_frameHeight))); }

QVariant QVMoreInfoView::placeOfGPS(const QVariantMap& gps)
{
    const std::optional<QVLocation> location = locationOfGPS(gps);
    // The local shared pointer keeps the manager alive for the whole call.
    const std::shared_ptr<QVGeoManager> geo = QVViewerEnvironment::current().geoManager;
    if (!location || !geo)
        return {};
    const QVariant address = geo->addressDictionaryWithLocation(*location);
    if (!address.isValid()) {
        // Unknown yet: asked once; the answer comes with "ReverseGeoFinished".
        if (geo->hasGeocoder() && m_requestedLocation != location) {
            m_requestedLocation = location;
            geo->addLocationToReverseGeocoding(
                QVLocation::locationWithLatitude(location->latitude(), location->longitude()));
        }
        return {};
    }
    const QString text = QVUtilities::longLocationStringForAddressDictionary(address);
    // An address that yields no text gives an invalid value, and so no place row instead of a
    // blank one.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// ---- Drawing ------------------------------------------------------------------------------------

QVMoreInfoContainerView* QVMoreInfoView::container() const
{
    // Climbs all ancestors because the scroll view's own widgets lie between this view and the
    // container. The result is null while the view is outside one.
    for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget())
        if (auto* found = qobject_cast<QVMoreInfoContainerView*>(parent))
            return found;
    return nullptr;
}

QVariantMap QVMoreInfoView::moreInfoDict() const
{
    // Without a container the empty map makes each list empty, so measuring and painting need no
    // check of their own.
    const QVMoreInfoContainerView* owner = container();
    return owner ? owner->moreInfoDict() : QVariantMap();
}

void QVMoreInfoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds = rect();
    // Comes before the empty message: during a read no type is set yet, and "No Metadata" would be
    // shown for photos that may have some.
    if (m_reading)
        return;
    // No type means nothing to list; the selection count then tells photos without metadata from
    // no photos at all.
    if (m_selectInfoType.isEmpty()) {
        QVInfoDrawing::drawEmptyMessage(painter, bounds,
                                        platform::localized(m_selectCount != 0 ? "No Metadata" : "No Selection"));
        return;
    }
    // Rebuilt at each paint from the container's current dictionaries; the position in the list
    // decides where a row is drawn.
    const QList<Row> list = rows();
    for (int k = 0; k < list.size(); ++k) {
        const Row& row = list.at(k);
        // The line belongs to the boundary above row k, so the first row has none; the half unit
        // puts it just above that boundary.
        if (k > 0)
            QVInfoDrawing::drawSeparator(painter, bounds, QVInfoDrawing::kRowHeight * k - 0.5);
        QVInfoDrawing::drawText(painter, QVGroupItem::descriptionWithDbKey(row.labelKey),
                                QVInfoDrawing::labelRect(bounds, k), Style::Label);
        // The null object has to be caught here, before the value is formatted, and takes a text
        // and style of its own.
        const bool multivalue = platform::isNull(row.value);
        QVInfoDrawing::drawText(painter,
                                multivalue ? QVInfoDrawing::multivalueText()
                                           : QVGroupItem::stringWithDbKey(row.labelKey, row.value),
                                QVInfoDrawing::valueRect(bounds, k), multivalue ? Style::Multivalue : Style::Value);
    }
}
