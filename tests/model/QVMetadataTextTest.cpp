// The display texts of stored metadata values: number formats and their
// rounding, enumerations, every flash code and the GPS references.

#include "model/QVGroupItem.h"
#include "model/QVMetadataText.h"
#include "platform/Localized.h"

#include <gtest/gtest.h>

namespace {

// Checks the text shown for a metadata key and its stored value. Tables of Case rows go through
// expectTexts, which asks QVGroupItem for the text and compares it with what expected() makes of
// the row, so a row can name a localisation key instead of a literal. Flash codes, altitudes, key
// labels and the rounding helpers are compared directly.
struct Case {
    const char* key;
    QVariant value;
    QString text; // "@key" stands for the localised text of that key
};

// What follows the @ is looked up, so "@Spot" is compared with localized("Spot"). A row can't
// expect a literal text that itself begins with @.
QString expected(const QString& text)
{
    return text.startsWith(QLatin1Char('@')) ? platform::localized(text.mid(1)) : text;
}

void expectTexts(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        // All rows fail at one source line, so the trace names key and value; EXPECT rather than
        // ASSERT lets the remaining rows run.
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().toStdString());
        EXPECT_EQ(QVGroupItem::stringWithDbKey(QString::fromLatin1(c.key), c.value), expected(c.text));
    }
}

} // namespace

TEST(QVMetadataTextTest, NumberFormatsAndRounding)
{
    // Positive times below a second become a rounded reciprocal: 1/0.3 is 3.33, shown as 1/3 s.
    // The unit is chosen before rounding, so 59.999 gives 60 s and not 1 m, while 90 becomes 1.5
    // m. A bias that rounds to zero, like -0.004, loses its sign. The stored type matters too:
    // FNumber as text stays a bare 2.8, yet ISOSpeedRatings gets its prefix either way. Keywords
    // are sorted without regard to case.
    expectTexts({
        {"ExposureTime", 0.008, "1/125 s"},
        {"ExposureTime", 0.3, "1/3 s"},
        {"ExposureTime", 2.5, "2.5 s"},
        {"ExposureTime", 1.0, "1 s"},
        {"ExposureTime", 59.999, "60 s"},
        {"ExposureTime", 90, "1.5 m"},
        // No reciprocal of 0 or a negative time: the value's own text.
        {"ExposureTime", 0, "0"},
        {"ExposureTime", -0.5, "-0.5"},
        {"ExposureBiasValue", 0.333, "+0.33EV"},
        {"ExposureBiasValue", -0.666, "-0.67EV"},
        {"ExposureBiasValue", 0, "\u00B10EV"},
        {"ExposureBiasValue", 0.001, "\u00B10EV"},
        {"ExposureBiasValue", -0.004, "\u00B10EV"},
        {"ExposureBiasValue", 1, "+1EV"},
        {"FocalLength", 4.15, "4.15 mm"},
        {"FocalLength", 50, "50 mm"},
        {"FocalLength", 18.004, "18 mm"},
        {"SubjectDistance", 1.234, "1.23 m"},
        {"SubjectDistance", -1.236, "-1.24 m"},
        {"FocusDistance", 0, "0 m"},
        {"FNumber", 2.8, "F/2.8"},
        {"FNumber", 8, "F/8"},
        {"FNumber", QStringLiteral("2.8"), "2.8"},
        {"ApertureValue", 2.971, "2.97"},
        {"BrightnessValue", -1.006, "-1.01"},
        {"Track", 123.456789, "123.46"},
        {"Gamma", QStringLiteral("2.2"), "2.2"},
        {"FocalLenIn35mmFilm", 28, "28 mm"},
        {"ISOSpeedRatings", 200, "ISO-200"},
        {"ISOSpeedRatings", QStringLiteral("100,200"), "ISO-100,200"},
        {"ExifVersion", QStringLiteral("0,2,3,0"), "0.2.3.0"},
        {"FlashPixVersion", QStringLiteral("1,0"), "1.0"},
        {"Keywords", QStringLiteral("b,a,C"), "a,b,C"},
        // The general rule: texts unchanged, numbers in their shortest form.
        {"Make", QStringLiteral("Canon"), "Canon"},
        {"PixelXDimension", 4000, "4000"},
        {"Unlisted", 0.5, "0.5"},
    });
    // The unit is localised but the number is not, which the whole-text @ form of a row can't
    // express. Altitude keeps both decimals and, unlike FNumber, converts a text that reads as a
    // number.
    EXPECT_EQ(QVGroupItem::stringWithDbKey("Altitude", 12.5), "12.50 " + platform::localized("Meters"));
    EXPECT_EQ(QVGroupItem::stringWithDbKey("Altitude", QStringLiteral("3")), "3.00 " + platform::localized("Meters"));
}

TEST(QVMetadataTextTest, EnumerationsByLocalisationKey)
{
    // A code without an entry shows its number, as ExposureMode 3 does, but SceneType 2 and
    // FileSource 1 give an empty text. The lists have gaps: MeteringMode knows 0 to 6 and 255, so
    // 7 stays 7. Its codes must be stored as numbers; the text 2 is shown as it is.
    expectTexts({
        {"ExposureMode", 0, "@Auto exposure"},
        {"ExposureMode", 2, "@Auto bracket"},
        {"ExposureMode", 3, "3"},
        {"ExposureProgram", 0, "@Not defined"},
        {"ExposureProgram", 1, "@Manual"},
        {"ExposureProgram", 2, "@Normal program"},
        {"ExposureProgram", 3, "@Aperture priority"},
        {"ExposureProgram", 4, "@Shutter priority"},
        {"ExposureProgram", 5, "@Creative program"},
        {"ExposureProgram", 6, "@Action program"},
        {"ExposureProgram", 7, "@Portrait mode"},
        {"ExposureProgram", 8, "@Landscape mode"},
        {"ExposureProgram", 9, "9"},
        {"MeteringMode", 0, "@Unknown"},
        {"MeteringMode", 1, "@Average"},
        {"MeteringMode", 2, "@CenterWeightedAveragem"},
        {"MeteringMode", 3, "@Spot"},
        {"MeteringMode", 4, "@MultiSpot"},
        {"MeteringMode", 5, "@Pattern"},
        {"MeteringMode", 6, "@Partial"},
        {"MeteringMode", 255, "@Other"},
        {"MeteringMode", 7, "7"},
        {"MeteringMode", QStringLiteral("2"), "2"},
        {"ColorSpace", 65535, "@Uncalibrated"},
        {"SensingMethod", 2, "@One-chip color area sensor"},
        {"SensingMethod", 6, "6"},
        {"SceneType", 1, "@Directly photographed image"},
        {"SceneType", 2, ""},
        {"FileSource", 3, "@Digital Still Camera"},
        {"FileSource", 1, ""},
        {"FileSource", QStringLiteral("x"), "x"},
        {"LightSource", 12, "@Daylight fluorescent (D 5700 - 7100K)"},
        {"LightSource", 255, "@Other light source"},
        {"LightSource", 5, "5"},
        {"WhiteBalance", 1, "@Manual white balance"},
        {"CustomRendered", 1, "@Custom process"},
        {"SceneCaptureType", 3, "@Night scene"},
        {"GainControl", 0, "@None"},
        {"SubjectDistRange", 1, "@Macro"},
        {"Contrast", 2, "@Hard"},
        {"Sharpness", 1, "@Soft"},
        {"Saturation", 1, "@Low saturation"},
        {"Saturation", 2, "@High saturation"},
    });
}

TEST(QVMetadataTextTest, EveryFlashCode)
{
    // The codes add up from flags, as the table shows: 73 is 64 for red-eye reduction, 8 for
    // compulsory mode and 1 for fired; 4 more, 77, adds that no return light was detected. The
    // wording order varies, though: 79 names the return light last, 95 before the red-eye mode, so
    // one fixed order of parts can't produce the texts.
    const QList<std::pair<int, const char*>> codes{
        {0, "Flash did not fire"},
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
        {95, "Flash fired, auto mode, return light detected, red-eye reduction mode"},
    };
    for (const auto& [code, key] : codes) {
        SCOPED_TRACE(code);
        const QString text = QVGroupItem::stringWithDbKey("Flash", code);
        EXPECT_EQ(text, platform::localized(key));
        // Every code has an English text of its own, the key itself here.
        EXPECT_EQ(text, QString::fromLatin1(key));
    }
    // Combinations without an entry fall back to the number, even next to listed ones: 94 is 95
    // without the fired flag.
    EXPECT_EQ(QVGroupItem::stringWithDbKey("Flash", 2), "2");
    EXPECT_EQ(QVGroupItem::stringWithDbKey("Flash", 94), "94");
}

TEST(QVMetadataTextTest, GpsReferences)
{
    // A letter is read by its key: M is miles per hour for SpeedRef and magnetic north for
    // ImgDirectionRef. Letters match in either case, and an unlisted one such as X is shown as
    // stored. AltitudeRef takes the text 1 like the number, which MeteringMode does not.
    expectTexts({
        {"AltitudeRef", 0, "@Above Sea Level"},
        {"AltitudeRef", QStringLiteral("1"), "@Below Sea Level"},
        {"AltitudeRef", 2, "2"},
        {"DestDistanceRef", QStringLiteral("k"), "@Kilometers"},
        {"DestDistanceRef", QStringLiteral("N"), "@Knots"},
        {"SpeedRef", QStringLiteral("M"), "@Miles per hour"},
        {"SpeedRef", QStringLiteral("X"), "X"},
        {"TrackRef", QStringLiteral("T"), "@True North"},
        {"ImgDirectionRef", QStringLiteral("m"), "@Magnetic North"},
        {"DestBearingRef", QStringLiteral("T"), "@True North"},
        {"Differential", 1, "@Differential correction applied"},
        {"Differential", 0, "@Measurement without differential correction"},
    });
}

TEST(QVMetadataTextTest, KeyLabelsAndRoundingHelpers)
{
    EXPECT_EQ(QVGroupItem::descriptionWithDbKey(QString()), "");
    EXPECT_EQ(QVGroupItem::descriptionWithDbKey("FNumber"), platform::localized("FNumber"));
    EXPECT_EQ(QVGroupItem::descriptionWithDbKey("NoSuchKey"), "NoSuchKey");
    // Both helpers round to two decimals, halves going away from zero: 2.495 becomes 2.5 and
    // -2.495 becomes -2.5. The unsigned one turns a negative input into 0, so it can't serve
    // values that may lie below zero.
    EXPECT_DOUBLE_EQ(QVMetadataText::unsignedRounding(2.494), 2.49);
    EXPECT_DOUBLE_EQ(QVMetadataText::unsignedRounding(2.495), 2.5);
    EXPECT_DOUBLE_EQ(QVMetadataText::unsignedRounding(-3), 0);
    EXPECT_DOUBLE_EQ(QVMetadataText::signedRounding(-2.495), -2.5);
    EXPECT_DOUBLE_EQ(QVMetadataText::signedRounding(0), 0);
}
