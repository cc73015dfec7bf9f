// Reads every camera and format file of the corpus and compares what the
// image-source layer answers with an independent reader's values.
#include "platform/ImageSource.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QtConcurrent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using platform::ImageSource;

namespace {

// One manifest row, by column name.
using Row = QHash<QString, QString>;

// Turns the tab-separated manifest into one hash per line, keyed by the column names of its first
// line, so the order of the columns does not matter to the tests. A manifest that cannot be opened
// gives an empty list, which AgreesWithTheManifest turns into a failure by its lower bound on the
// row count.
QList<Row> manifestRows()
{
    QFile file(larkspin::test::corpusPath(QStringLiteral("MANIFEST.tsv")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList header = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char('\t'));
    QList<Row> rows;
    while (!file.atEnd()) {
        // Just the newline is cut off, so each line has to end with one. Trimming, as is done for
        // the header, would also eat leading tabs and shift the cells of a row whose first column
        // is empty.
        const QStringList cells = QString::fromUtf8(file.readLine()).chopped(1).split(QLatin1Char('\t'));
        // A line with fewer cells than the header still gets an entry for each column, because
        // value(i) answers an empty string past the end.
        Row row;
        for (int i = 0; i < header.size(); ++i)
            row.insert(header.at(i), cells.value(i));
        if (row.value(QStringLiteral("set")).startsWith(QLatin1String("cameras/"))
            || row.value(QStringLiteral("set")).startsWith(QLatin1String("formats/")))
            rows.append(row);
    }
    return rows;
}

// The file types of the manifest that the layer reads.
const QStringList kReadTypes{
    QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("GIF"), QStringLiteral("TIFF"),
    QStringLiteral("BTF"), QStringLiteral("WEBP"), QStringLiteral("Extended WEBP"), QStringLiteral("BMP"),
    QStringLiteral("ICO"), QStringLiteral("PSD"), QStringLiteral("HEIC"), QStringLiteral("HEIF"),
    QStringLiteral("AVIF"), QStringLiteral("MPO"), QStringLiteral("EPS"), QStringLiteral("JP2"),
    QStringLiteral("J2C"), QStringLiteral("CR2"), QStringLiteral("CR3"), QStringLiteral("CRW"),
    QStringLiteral("NEF"), QStringLiteral("ARW"), QStringLiteral("DNG"), QStringLiteral("RAF"),
    QStringLiteral("RW2"), QStringLiteral("MRW"), QStringLiteral("IIQ"), QStringLiteral("JPS"),
    QStringLiteral("PS"), QStringLiteral("JXL"), QStringLiteral("JXL Codestream"),
};

// Files of a read type that hold no image to read, with the reason.
const std::pair<const char*, const char*> kUnreadable[] = {
    {"formats/exiftool/images/JXL.jxl", "a 22-byte codestream header cut off before its image metadata"},
    {"formats/exiftool/images/JXL2.jxl", "a container whose codestream is cut off"},
};

bool isUnreadable(const QString& path)
{
    // Whole relative paths are compared, case included, so an entry has to be spelled as in the
    // manifest's path column.
    return std::any_of(std::begin(kUnreadable), std::end(kUnreadable),
                       [&](const auto& entry) { return path == QLatin1String(entry.first); });
}

QString subText(const QVariantMap& properties, const char* dict, const char* key)
{
    // A missing dictionary, a missing key and a blank value all come out as the empty string,
    // which is also what an empty manifest cell gives. Numbers come out as their digits, such as
    // "6" for an orientation.
    return properties.value(QLatin1String(dict)).toMap().value(QLatin1String(key)).toString().trimmed();
}

// The signed coordinate of a GPS dictionary entry and its reference letter.
QString signedCoordinate(const QVariantMap& properties, const char* key, const char* ref, char negative)
{
    const QVariantMap gps = properties.value(QStringLiteral("{GPS}")).toMap();
    const QVariant value = gps.value(QLatin1String(key));
    // Without this a file that has no coordinate would answer "0.000000", a real place, and
    // disagree with the empty string expected of it.
    if (!value.isValid())
        return {};
    const bool minus = gps.value(QLatin1String(ref)).toString().startsWith(QLatin1Char(negative));
    // The dictionary holds the size of the coordinate and the letter its direction: 33.5 with "S"
    // becomes "-33.500000". Six fixed decimals make the text comparable with expectedCoordinate.
    return QString::number(minus ? -value.toDouble() : value.toDouble(), 'f', 6);
}

QString expectedCoordinate(const QString& text)
{
    // An absent coordinate stays empty instead of becoming zero. Reformatting drops the digits
    // beyond the sixth, so "43.4674483" is compared as "43.467448".
    return text.isEmpty() ? QString() : QString::number(text.toDouble(), 'f', 6);
}

// The fields compared, as (name, ours, expected).
QList<std::tuple<QString, QString, QString>> comparedFields(const Row& row, const QVariantMap& p)
{
    const auto cell = [&](const char* name) { return row.value(QLatin1String(name)).trimmed(); };
    // The EXIF lens name goes first, and the {ExifAux} one serves when the EXIF one is missing or
    // blank.
    QString lens = subText(p, "{Exif}", "LensModel");
    if (lens.isEmpty())
        lens = subText(p, "{ExifAux}", "LensModel");
    // The keywords are joined into one text, so their order counts as well as their words, and the
    // manifest's cells have to use the same "|" between them.
    const QString keywords = p.value(QStringLiteral("{IPTC}")).toMap().value(QStringLiteral("Keywords")).toStringList().join(QLatin1Char('|'));
    // The manifest keeps the IPTC and XMP values in separate columns. IPTC is expected where it is
    // given, and XMP stands in for it otherwise.
    QString expectedKeywords = cell("iptc_keywords");
    if (expectedKeywords.isEmpty())
        expectedKeywords = cell("xmp_subject");
    // Here XMP comes before EXIF. The winner is compared with the one star rating that the layer
    // answers.
    QString expectedRating = cell("xmp_rating");
    if (expectedRating.isEmpty())
        expectedRating = cell("exif_rating");
    QString orientation = subText(p, "{TIFF}", "Orientation");
    // Both sides take a missing orientation as 1, the upright one, so a file without the tag
    // agrees with a reader that states the default.
    QString expectedOrientation = cell("orientation");
    if (expectedOrientation.isEmpty())
        expectedOrientation = QStringLiteral("1");
    if (orientation.isEmpty())
        orientation = QStringLiteral("1");
    const QString size = p.isEmpty() ? QString()
                                     : QStringLiteral("%1x%2").arg(p.value(QStringLiteral("PixelWidth")).toString(),
                                                                   p.value(QStringLiteral("PixelHeight")).toString());
    const QString expectedSize = cell("width").isEmpty() ? QString() : cell("width") + QLatin1Char('x') + cell("height");
    // The names given here are the ones that agrees() tests for and that kKnownDifferences lists,
    // so a renamed field has to be changed in all three. Dates are cut to 19 characters, the
    // length of "2019:07:08 09:10:11", which leaves out fractions of a second and time zones.
    return {
        {QStringLiteral("make"), subText(p, "{TIFF}", "Make"), cell("make")},
        {QStringLiteral("model"), subText(p, "{TIFF}", "Model"), cell("model")},
        {QStringLiteral("lens"), lens, cell("lens")},
        {QStringLiteral("date"), subText(p, "{Exif}", "DateTimeOriginal").left(19), cell("datetime_original").left(19)},
        {QStringLiteral("latitude"), signedCoordinate(p, "Latitude", "LatitudeRef", 'S'), expectedCoordinate(cell("gps_lat"))},
        {QStringLiteral("longitude"), signedCoordinate(p, "Longitude", "LongitudeRef", 'W'), expectedCoordinate(cell("gps_lon"))},
        {QStringLiteral("keywords"), keywords, expectedKeywords},
        {QStringLiteral("rating"), subText(p, "{IPTC}", "StarRating"), expectedRating},
        {QStringLiteral("orientation"), orientation, expectedOrientation},
        {QStringLiteral("size"), size, expectedSize},
    };
}

// Lens names differ in spacing, case and a leading maker's name between the
// two readers' lens tables; the other reader's "Unknown 18-55mm" is its own
// focal-range stand-in, not a name.
QString lensKey(QString name)
{
    // Spaces go first, so that the maker's name is found and removed together with the gap after
    // it: "Canon EF 50mm" becomes "canonef50mm" and then "ef50mm".
    name = name.toLower().remove(QLatin1Char(' '));
    for (const char* maker : {"nikon", "canon"})
        if (name.startsWith(QLatin1String(maker)))
            name.remove(0, int(qstrlen(maker)));
    return name;
}

bool agrees(const QString& field, const QString& ours, const QString& expected)
{
    // An expected name that starts with "Unknown" accepts whatever we answer, an empty name
    // included.
    if (field == QLatin1String("lens"))
        return expected.startsWith(QLatin1String("Unknown")) || lensKey(ours) == lensKey(expected);
    // "0x0" is our answer when the size is not known, so it agrees with a manifest row that gives
    // no size and with nothing else.
    if (field == QLatin1String("size") && ours == QLatin1String("0x0"))
        return expected.isEmpty();
    return ours == expected;
}

// Differences kept, with the reason.
struct KnownDifference {
    // Relative to the corpus, exactly as in the manifest.
    const char* path;
    // Each word has to be a field name from comparedFields, since the test demands that each one
    // listed is met as a difference.
    const char* fields; // space-separated
    const char* reason;
};

const KnownDifference kKnownDifferences[] = {
    {"cameras/exif-py/heic/mobile/iphone_13_pro_max.heic", "orientation size",
     "HEIF pixels come with the container's rotation applied: the displayed size and orientation 1"},
    {"cameras/exif-py/jpg/Reconyx_HC500_Hyperfire.jpg", "date", "the date is only in the maker's own record"},
    {"cameras/exif-py/jpg/exif-org/olympus-d320l.jpg", "date", "the date is only in a maker's picture-info segment"},
    {"formats/exiftool/images/CasioQVCI.jpg", "date", "the date is only in the maker's own record"},
    {"cameras/exif-py/jpg/exif-org/sony-powershota5.jpg", "make model date",
     "the metadata is a camera-raw heap inside the JPEG, not EXIF"},
    {"formats/exiftool/images/PhotoMechanic.jpg", "date",
     "the other reader composes it from IPTC DateCreated and TimeCreated, which stay in {IPTC}"},
    {"cameras/exif-py/raw/nikon_z_9_high_efficiency_compressed_dx_cropped_max_overexposed.dng", "size",
     "the other reader gives the first IFD (the preview), we give libraw's developed size"},
    {"formats/exiftool/images/CanonRaw.cr2", "size", "the other reader gives the preview's size"},
    {"formats/exiftool/images/Nikon.nef", "size", "the other reader gives the preview's size"},
    {"formats/exiftool/images/DNG.dng", "size", "the other reader gives the preview's size"},
    {"formats/exiftool/images/FujiFilm.raf", "size", "the other reader gives the preview's size"},
    {"formats/exiftool/images/Panasonic.rw2", "size", "the other reader gives the preview's size"},
    {"formats/exiftool/images/PhaseOne.iiq", "size", "the other reader gives the preview's size"},
    {"formats/exiftool/images/CanonRaw.cr3", "size", "libraw's developed size keeps the sensor's border"},
    {"formats/exiftool/images/CanonRaw.crw", "size", "libraw's developed size keeps the sensor's border"},
    {"formats/exiftool/images/Minolta.mrw", "size", "libraw's developed size keeps the sensor's border"},
    {"formats/pillow/eps/1.eps", "make model date",
     "the EXIF sits in hex-coded Photoshop resources, which the EPS reader leaves to ExifTool"},
    {"cameras/exif-py/jpg/Sony_alpha_a58.JPG", "lens", "the two lens tables name the lens differently"},
    {"cameras/exif-py/avif/mountains.avif", "lens", "we answer the camera's own LensModel text"},
    {"cameras/exif-py/jpg/tests/87_OSError.jpg", "lens", "exiv2's lens table lacks the lens: focal range only"},
    {"formats/exiftool/images/FLIR.jpg", "lens", "the lens is only in the maker's own record"},
    {"formats/exiftool/images/OlympusE1.jpg", "lens", "exiv2 names no lens for this maker note"},
    {"cameras/exif-py/jxl/test_0001.jxl", "make model",
     "the file keeps Make and Model in its Exif IFD, where only the other reader looks for them"},
    {"cameras/exif-py/jxl/test_0001.jxl", "size", "the other reader gives no size for a JPEG XL container"},
};

// Marks the entry that covers (path, field) as used; false when none does.
bool isKnown(const QString& path, const QString& field, QSet<QString>* used)
{
    // An entry with the right path but without the field does not end the search, because a later
    // entry of the same path may cover it.
    for (const KnownDifference& known : kKnownDifferences)
        if (path == QLatin1String(known.path)
            && QString::fromLatin1(known.fields).split(QLatin1Char(' ')).contains(field)) {
            // The key is the path, a space and the field. The closing loop of
            // AgreesWithTheManifest builds the same text, so the two have to stay alike.
            used->insert(path + QLatin1Char(' ') + field);
            return true;
        }
    return false;
}

TEST(ImageSourceCorpusTest, AgreesWithTheManifest)
{
    LARKSPIN_REQUIRE_CORPUS();
    const QList<Row> rows = manifestRows();
    // Guards against an empty or shortened manifest, with which the loop below would find nothing
    // to complain about.
    ASSERT_GT(rows.size(), 300);
    int compared = 0;
    QSet<QString> used;
    for (const Row& row : rows) {
        const QString relative = row.value(QStringLiteral("path"));
        const QString path = larkspin::test::corpusPath(relative);
        const bool readType = kReadTypes.contains(row.value(QStringLiteral("filetype")));
        const QString identifier = ImageSource::typeIdentifier(path);
        const QVariantMap properties = identifier.isEmpty() ? QVariantMap() : ImageSource::properties(path, 0);
        // A type outside kReadTypes must give no properties at all, so a newly supported format
        // fails here until it is added to that list.
        if (!readType) {
            EXPECT_TRUE(properties.isEmpty()) << relative.toStdString() << " is read as " << identifier.toStdString();
            continue;
        }
        // These are held to giving nothing. Once such a file can be read, this fails and its entry
        // in kUnreadable has to go.
        if (isUnreadable(relative)) {
            EXPECT_TRUE(properties.isEmpty()) << relative.toStdString() << " is read now";
            continue;
        }
        if (properties.isEmpty()) {
            ADD_FAILURE() << relative.toStdString() << ": not read (" << identifier.toStdString() << ")";
            continue;
        }
        // Counts the files that reach the comparison, not the rows that were skipped as foreign or
        // unreadable.
        ++compared;
        // agrees() is asked first and isKnown() just for a real difference. In the other order an
        // entry would be marked as used although the values agree, and the closing check could not
        // find stale entries.
        for (const auto& [field, ours, expected] : comparedFields(row, properties))
            if (!agrees(field, ours, expected) && !isKnown(relative, field, &used))
                ADD_FAILURE() << relative.toStdString() << " " << field.toStdString() << ": ours \""
                              << ours.toStdString() << "\" expected \"" << expected.toStdString() << "\"";
    }
    // A floor under the files compared, in case the rows are there but few of them are of a type
    // that is read.
    EXPECT_GT(compared, 250);
    // Every kept difference still occurs, so none hides a later regression.
    for (const KnownDifference& known : kKnownDifferences)
        for (const QString& field : QString::fromLatin1(known.fields).split(QLatin1Char(' ')))
            EXPECT_TRUE(used.contains(QLatin1String(known.path) + QLatin1Char(' ') + field))
                << known.path << " " << field.toStdString() << " no longer differs";
}

// Many threads reading at once get the answers one thread gets.
TEST(ImageSourceCorpusTest, ConcurrentReadsAgreeWithSequentialOnes)
{
    LARKSPIN_REQUIRE_CORPUS();
    QStringList paths;
    // Rows of types the layer does not read are included, so empty answers are compared too.
    for (const Row& row : manifestRows())
        paths.append(larkspin::test::corpusPath(row.value(QStringLiteral("path"))));
    // One image call and one properties call per file. Of the image just the size is kept, which
    // spares holding the pixels of the whole corpus twice.
    const auto read = [](const QString& path) {
        const QImage image = ImageSource::image(path, 0, 128);
        return std::pair{ImageSource::properties(path, 0), image.size()};
    };
    QList<std::pair<QVariantMap, QSize>> sequential;
    for (const QString& path : paths)
        sequential.append(read(path));
    // blockingMapped returns its results in the order of its input, whichever thread finishes
    // first, so the two lists can be compared by index.
    const QList<std::pair<QVariantMap, QSize>> concurrent = QtConcurrent::blockingMapped(paths, read);
    ASSERT_EQ(concurrent.size(), sequential.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Both dictionaries are printed as JSON when they differ, to show which key changed.
        EXPECT_EQ(concurrent.at(i).first, sequential.at(i).first)
            << paths.at(i).toStdString() << "\n"
            << QJsonDocument(QJsonObject::fromVariantMap(concurrent.at(i).first)).toJson().toStdString() << "\n"
            << QJsonDocument(QJsonObject::fromVariantMap(sequential.at(i).first)).toJson().toStdString();
        EXPECT_EQ(concurrent.at(i).second, sequential.at(i).second) << paths.at(i).toStdString();
    }
}

} // namespace
