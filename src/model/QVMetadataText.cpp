/*
 * Turns a stored metadata value into display text according to its catalogue key. stringWithDbKey
 * is the centre: it tries the rules for numbers first, then fixed rules for single keys, then the
 * code tables, and falls back to the plain value. The tables hold English entries that are
 * localised at each lookup, so they can be built once and shared. The two rounding methods limit
 * values to two decimals before formatG prints them without trailing zeros.
 */
#include "model/QVMetadataText.h"

#include "model/QVCriterionNumberText.h"
#include "model/QVDBKeyCriterion.h"
#include "platform/Localized.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <limits>
#include <utility>

namespace {

using Codes = QHash<quint64, const char*>;

// Texts for numeric codes, by key and then by code. The codes have gaps, as in MeteringMode from 6
// to 255, so each list is a hash and not an array. The entries are string literals that live as
// long as the program, and they serve as lookup keys for platform::localized, so a changed
// spelling also changes the key.
const QHash<QString, Codes>& enumerations()
{
    static const QHash<QString, Codes> table = [] {
        QHash<QString, Codes> t;
        t.insert(QStringLiteral("ExposureMode"), {{0, "Auto exposure"}, {1, "Manual exposure"}, {2, "Auto bracket"}});
        t.insert(QStringLiteral("ExposureProgram"),
                 {{0, "Not defined"}, {1, "Manual"}, {2, "Normal program"}, {3, "Aperture priority"},
                  {4, "Shutter priority"}, {5, "Creative program"}, {6, "Action program"}, {7, "Portrait mode"},
                  {8, "Landscape mode"}});
        t.insert(QStringLiteral("MeteringMode"),
                 {{0, "Unknown"}, {1, "Average"}, {2, "CenterWeightedAveragem"}, {3, "Spot"}, {4, "MultiSpot"},
                  {5, "Pattern"}, {6, "Partial"}, {255, "Other"}});
        t.insert(QStringLiteral("ColorSpace"), {{1, "sRGB"}, {65535, "Uncalibrated"}});
        t.insert(QStringLiteral("SensingMethod"),
                 {{1, "Not defined"}, {2, "One-chip color area sensor"}, {3, "Two-chip color area sensor"},
                  {4, "Three-chip color area sensor"}, {5, "Color sequential area sensor"}, {7, "Trilinear sensor"},
                  {8, "Color sequential linear sensor"}});
        t.insert(QStringLiteral("SceneType"), {{1, "Directly photographed image"}});
        t.insert(QStringLiteral("LightSource"),
                 {{0, "Unknown"},
                  {1, "Daylight"},
                  {2, "Fluorescent"},
                  {3, "Tungsten (incandescent light)"},
                  {4, "Flash"},
                  {9, "Fine weather"},
                  {10, "Cloudy weather"},
                  {11, "Shade"},
                  {12, "Daylight fluorescent (D 5700 - 7100K)"},
                  {13, "Day white fluorescent (N 4600 - 5400K)"},
                  {14, "Cool white fluorescent (W 3900 - 4500K)"},
                  {15, "White fluorescent (WW 3200 - 3700K)"},
                  {17, "Standard light A"},
                  {18, "Standard light B"},
                  {19, "Standard light C"},
                  {20, "D55"},
                  {21, "D65"},
                  {22, "D75"},
                  {23, "D50"},
                  {24, "ISO studio tungsten"},
                  {255, "Other light source"}});
        t.insert(QStringLiteral("WhiteBalance"), {{0, "Auto white balance"}, {1, "Manual white balance"}});
        t.insert(QStringLiteral("FileSource"), {{3, "Digital Still Camera"}});
        t.insert(QStringLiteral("CustomRendered"), {{0, "Normal process"}, {1, "Custom process"}});
        t.insert(QStringLiteral("SceneCaptureType"),
                 {{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}});
        t.insert(QStringLiteral("GainControl"),
                 {{0, "None"}, {1, "Low gain up"}, {2, "High gain up"}, {3, "Low gain down"}, {4, "High gain down"}});
        t.insert(QStringLiteral("SubjectDistRange"),
                 {{0, "Unknown"}, {1, "Macro"}, {2, "Close view"}, {3, "Distant view"}});
        // Contrast and Sharpness share one list; Saturation has texts of its own for the same
        // codes.
        const Codes softHard{{0, "Normal"}, {1, "Soft"}, {2, "Hard"}};
        t.insert(QStringLiteral("Contrast"), softHard);
        t.insert(QStringLiteral("Sharpness"), softHard);
        t.insert(QStringLiteral("Saturation"), {{0, "Normal"}, {1, "Low saturation"}, {2, "High saturation"}});
        // Each combination is listed as a whole and not put together from bits. A code without an
        // entry, such as 8, is shown as a plain number.
        t.insert(QStringLiteral("Flash"),
                 {{0, "Flash did not fire"},
                  {1, "Flash fired"},
                  {5, "Strobe return light not detected"},
                  {7, "Strobe return light detected"},
                  {9, "Flash fired, compulsory flash mode"},
                  {13, "Flash fired, compulsory flash mode, return light not detected"},
                  {15, "Flash fired, compulsory flash mode, return light detected"},
                  {16, "Flash did not fire, compulsory flash mode"},
                  {24, "Flash did not fire, auto mode"},
                  {25, "Flash fired, auto mode"},
                  {29, "Flash fired, auto mode, return light not detected"},
                  {31, "Flash fired, auto mode, return light detected"},
                  {32, "No flash function"},
                  {65, "Flash fired, red-eye reduction mode"},
                  {69, "Flash fired, red-eye reduction mode, return light not detected"},
                  {71, "Flash fired, red-eye reduction mode, return light detected"},
                  {73, "Flash fired, compulsory flash mode, red-eye reduction mode"},
                  {77, "Flash fired, compulsory flash mode, red-eye reduction mode, return light not detected"},
                  {79, "Flash fired, compulsory flash mode, red-eye reduction mode, return light detected"},
                  {89, "Flash fired, auto mode, red-eye reduction mode"},
                  {93, "Flash fired, auto mode, return light not detected, red-eye reduction mode"},
                  {95, "Flash fired, auto mode, return light detected, red-eye reduction mode"}});
        return t;
    }();
    return table;
}

// GPS references by the value's integer.
const QHash<QString, Codes>& integerReferences()
{
    static const QHash<QString, Codes> table{
        {QStringLiteral("AltitudeRef"), {{0, "Above Sea Level"}, {1, "Below Sea Level"}}},
        {QStringLiteral("Differential"),
         {{0, "Measurement without differential correction"}, {1, "Differential correction applied"}}},
    };
    return table;
}

using Letters = QList<std::pair<const char*, const char*>>;

// GPS references by the value's text, ignoring case.
const QHash<QString, Letters>& letterReferences()
{
    // The lists are kept per key because a letter changes its meaning with the key: "M" is miles
    // in SpeedRef but magnetic north in TrackRef.
    static const QHash<QString, Letters> table = [] {
        QHash<QString, Letters> t;
        t.insert(QStringLiteral("DestDistanceRef"), {{"K", "Kilometers"}, {"M", "Miles"}, {"N", "Knots"}});
        t.insert(QStringLiteral("SpeedRef"),
                 {{"K", "Kilometers per hour"}, {"M", "Miles per hour"}, {"N", "Knots"}});
        const Letters north{{"T", "True North"}, {"M", "Magnetic North"}};
        for (const char* key : {"TrackRef", "ImgDirectionRef", "DestBearingRef"})
            t.insert(QString::fromLatin1(key), north);
        return t;
    }();
    return table;
}

bool isSignedTwoDecimalKey(const QString& key)
{
    // Numbers under these keys are shown without a unit, rounded to two decimals with their sign
    // kept.
    static const QStringList keys{
        QStringLiteral("ShutterSpeedValue"),     QStringLiteral("ApertureValue"),
        QStringLiteral("BrightnessValue"),       QStringLiteral("MaxApertureValue"),
        QStringLiteral("FocalPlaneXResolution"), QStringLiteral("FocalPlaneYResolution"),
        QStringLiteral("DigitalZoomRatio"),      QStringLiteral("Gamma"),
        QStringLiteral("DestDistance"),          QStringLiteral("ImgDirection"),
        QStringLiteral("DestBearing"),           QStringLiteral("Track"),
    };
    return keys.contains(key);
}

// The rules for number values; a null QString when the key has none.
QString numberText(const QString& key, double v)
{
    if (key == QLatin1String("ExposureTime")) {
        // A time of 0 or less has no reciprocal: the general rule shows it.
        if (!(v > 0))
            return {};
        // Short times are shown as a fraction with a whole denominator: 0.005 gives 1 / 0.005 =
        // 200 and so "1/200 s".
        if (v < 1)
            return QVMetadataText::formatG("1/%g s", std::round(1.0 / v));
        if (v < 60)
            return QVMetadataText::formatG("%g s", QVMetadataText::unsignedRounding(v));
        // From 60 seconds on the text is in minutes: 90 gives 1.5 and so "1.5 m".
        return QVMetadataText::formatG("%g m", QVMetadataText::unsignedRounding(v / 60.0));
    }
    if (key == QLatin1String("ExposureBiasValue")) {
        // The value is turned into whole hundredths. The extra half, given the sign of the value,
        // makes up for products that fall just short, such as 0.29 * 100 = 28.999..., which would
        // otherwise be cut to 28.
        const double n = std::trunc(QVMetadataText::signedRounding(v) * 100.0 + (v < 0 ? -0.5 : 0.5));
        if (n < 0)
            return QVMetadataText::formatG("%gEV", n / 100.0);
        // Small values of either sign end here: -0.003 rounds to 0. The literal 0.0 is printed
        // because n may be a negative zero, which %g would show as "-0".
        if (n == 0)
            return QVMetadataText::formatG("\u00B1%gEV", 0.0);
        return QVMetadataText::formatG("+%gEV", n / 100.0);
    }
    if (key == QLatin1String("FocalLength"))
        return QVMetadataText::formatG("%g mm", QVMetadataText::unsignedRounding(v));
    // An infinite distance passes through the rounding unchanged, so it does not reach an integer
    // cast.
    if (key == QLatin1String("SubjectDistance") || key == QLatin1String("FocusDistance"))
        return QVMetadataText::formatG("%g m", QVMetadataText::signedRounding(v));
    if (isSignedTwoDecimalKey(key))
        return QVMetadataText::formatG("%g", QVMetadataText::signedRounding(v));
    return {};
}

} // namespace

QString QVMetadataText::descriptionWithDbKey(const QString& key)
{
    return QVDBKeyCriterion::descriptionWithDbKey(key);
}

QString QVMetadataText::sortedKeywords(const QString& keywords)
{
    QStringList parts = keywords.split(QLatin1Char(','));
    // Case is ignored, so "sky,Beach,cat" becomes "Beach,cat,sky". Spaces after a comma belong to
    // the keyword and take part in the order. Duplicates stay, and the order of keywords that
    // differ only in case is not fixed.
    std::sort(parts.begin(), parts.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return parts.join(QLatin1Char(','));
}

QString QVMetadataText::valueText(const QVariant& value)
{
    // Text is passed through untouched; other types are formatted as numbers.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QVCriterionNumberText::numberText(value);
}

double QVMetadataText::unsignedRounding(double value)
{
    // Adding half a hundredth before the cast cuts off the rest rounds to the nearest: 2.499 gives
    // 250.4, then 250, then 2.5.
    const double scaled = (value + 0.005) * 100.0;
    // Written as a negated comparison so that NaN also ends here and gives 0, like values of
    // -0.005 and below.
    if (!(scaled > 0))
        return 0.0;
    // The bound lies below 2^64, about 1.84e19, since a larger double cannot be cast to quint64.
    // Values this big have no decimals to round, so they are returned as they are.
    if (scaled >= 1.8e19)
        return value;
    return double(quint64(scaled)) / 100.0;
}

double QVMetadataText::signedRounding(double value)
{
    // Zero, infinities and NaN need no rounding, and the last two could not be cast to an integer
    // below.
    if (value == 0 || !std::isfinite(value))
        return value;
    // Half a hundredth is added away from zero, so both signs round alike: -1.236 gives -124.1,
    // then -124, then -1.24.
    const double scaled = std::trunc((value > 0 ? value + 0.005 : value - 0.005) * 100.0);
    // The same kind of guard as in unsignedRounding, with the bound below 2^63 for the signed
    // cast.
    if (std::fabs(scaled) >= 9.2e18)
        return value;
    return double(qint64(scaled)) / 100.0;
}

QString QVMetadataText::formatG(const char* format, double value)
{
    // The format must hold exactly one conversion, and it must take a double. With %g at most six
    // significant digits appear: 50.0 prints as "50" and 1234567 as "1.23457e+06".
    return QString::asprintf(format, value);
}

QString QVMetadataText::stringWithDbKey(const QString& key, const QVariant& value)
{
    const bool isNumber = QVCriterionNumberText::isNumber(value);
    // Only real numbers go through these rules; a value kept as text, such as an exposure time,
    // falls through to the end and is shown as stored.
    if (isNumber) {
        if (key == QLatin1String("FNumber"))
            return QStringLiteral("F/") + valueText(value);
        const QString text = numberText(key, value.toDouble());
        // A null text means that no number rule applied, so the search goes on below.
        if (!text.isNull())
            return text;
    }
    if (key == QLatin1String("FocalLenIn35mmFilm"))
        return valueText(value) + QStringLiteral(" mm");
    if (key == QLatin1String("ISOSpeedRatings"))
        return QStringLiteral("ISO-") + valueText(value);
    // The parts of a version are joined by commas in the stored value: "2,3" is shown as "2.3".
    if (key == QLatin1String("ExifVersion") || key == QLatin1String("FlashPixVersion"))
        return valueText(value).replace(QLatin1Char(','), QLatin1Char('.'));
    // Two decimals are always printed here, unlike with %g: 12.5 gives "12.50 " followed by the
    // localised unit.
    if (key == QLatin1String("Altitude"))
        return QString::asprintf("%.2f ", value.toDouble()) + platform::localized("Meters");
    if (key == QLatin1String("Keywords"))
        return sortedKeywords(valueText(value));
    if (const auto it = enumerations().constFind(key); it != enumerations().constEnd()) {
        // For these two keys an unlisted number is hidden behind an empty text: FileSource 3 has
        // an entry, 2 gives "". Under the other keys the number itself is shown.
        const bool emptyWhenUnlisted = key == QLatin1String("SceneType") || key == QLatin1String("FileSource");
        if (isNumber) {
            // No entry is null, so nullptr from value() can only mean that the code is not listed.
            if (const char* entry = it.value().value(value.toULongLong(), nullptr))
                return platform::localized(entry);
        }
        return emptyWhenUnlisted && isNumber ? QStringLiteral("") : valueText(value);
    }
    if (const auto it = integerReferences().constFind(key); it != integerReferences().constEnd()) {
        // Unlike the enumerations above, these keys accept a code stored as text, which is parsed
        // first.
        const qint64 code = isNumber ? value.toLongLong() : QVCriterionNumberText::leadingInteger(value.toString());
        // A negative code is excluded before the cast, which would wrap it to a huge unsigned
        // number.
        if (const char* entry = code >= 0 ? it.value().value(quint64(code), nullptr) : nullptr)
            return platform::localized(entry);
        return valueText(value);
    }
    if (const auto it = letterReferences().constFind(key); it != letterReferences().constEnd()) {
        const QString text = valueText(value);
        // The whole text has to equal the letter, so "k" matches "K" but a longer text does not
        // and is shown unchanged.
        for (const auto& [letter, entry] : it.value()) {
            if (text.compare(QLatin1String(letter), Qt::CaseInsensitive) == 0)
                return platform::localized(entry);
        }
        return text;
    }
    return valueText(value);
}
