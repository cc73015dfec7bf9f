#include "core/QVDatabaseSchema.h"

#include <QHash>
#include <QSet>
#include <QVersionNumber>

namespace {

using Table = QVDatabaseSchema::Table;

const char* const kInt = "INTEGER";
const char* const kDouble = "DOUBLE";
const char* const kText = "TEXT";
const char* const kBlob = "BLOB";
const char* const kAutoKey = "INTEGER PRIMARY KEY AUTOINCREMENT";
const char* const kFileKey = "INTEGER NOT NULL PRIMARY KEY";

std::vector<Table> makeFilesDbTables()
{
    std::vector<Table> tables;
    tables.push_back({"Version", {{"Version", kText}}});
    tables.push_back({"FolderAlias",
                      {{"Id", kAutoKey},
                       {"Data", kBlob},
                       {"Type", kInt},
                       {"ReservePath", kText},
                       {"State", kInt}}});
    tables.push_back({"Folder", {{"Id", kAutoKey}, {"AliasId", kInt}, {"RelativePath", kText}}});
    tables.push_back({"ImageFile",
                      {{"Id", kAutoKey},
                       {"FolderId", kInt},
                       {"FileName", kText},
                       {"FileSize", kInt},
                       {"ModificationDate", kDouble},
                       {"CreationDate", kDouble},
                       {"UTIType", kText},
                       {"ImageWidth", kInt},
                       {"ImageHeight", kInt},
                       {"ImageDPI", kInt},
                       {"ColorModel", kText},
                       {"ColorSyncProfile", kText},
                       {"RotateAngle", kDouble},
                       {"Tag", kText},
                       {"FileStars", kInt},
                       {"FileFlag", kInt},
                       {"MD5_1", kInt, true},
                       {"MD5_2", kInt, true},
                       // Which RatingPercent tags the file held when it was
                       // last read (platform::ImageSource::RatingPercentTag
                       // bits); NULL where that is not known.
                       {"RatingPercentTags", kInt, true}}});
    // The metadata tables' columns carry the names of the EXIF, TIFF, IPTC
    // and GPS tags they hold (LensSpecification is the EXIF tag of a lens's
    // focal-length and aperture range).
    tables.push_back({"Exif",
                      {{"FileId", kFileKey},
                       {"ExposureTime", kDouble},
                       {"FNumber", kDouble},
                       {"ExposureProgram", kInt},
                       {"SpectralSensitivity", kText},
                       {"ISOSpeedRatings", kText},
                       {"OECF", kText},
                       {"ExifVersion", kText},
                       {"DateTimeOriginal", kText},
                       {"DateTimeDigitized", kText},
                       {"ComponentsConfiguration", kText},
                       {"CompressedBitsPerPixel", kInt},
                       {"ShutterSpeedValue", kDouble},
                       {"ApertureValue", kDouble},
                       {"BrightnessValue", kDouble},
                       {"ExposureBiasValue", kDouble},
                       {"MaxApertureValue", kDouble},
                       {"SubjectDistance", kDouble},
                       {"MeteringMode", kInt},
                       {"LightSource", kInt},
                       {"Flash", kInt},
                       {"FocalLength", kDouble},
                       {"SubjectArea", kText},
                       {"MakerNote", kText},
                       {"UserComment", kText},
                       {"SubsecTime", kText},
                       {"SubsecTimeOriginal", kText},
                       {"SubsecTimeDigitized", kText},
                       {"FlashPixVersion", kText},
                       {"ColorSpace", kInt},
                       {"PixelXDimension", kInt},
                       {"PixelYDimension", kInt},
                       {"RelatedSoundFile", kText},
                       {"FlashEnergy", kDouble},
                       {"SpatialFrequencyResponse", kText},
                       {"FocalPlaneXResolution", kDouble},
                       {"FocalPlaneYResolution", kDouble},
                       {"FocalPlaneResolutionUnit", kInt},
                       {"SubjectLocation", kText},
                       {"ExposureIndex", kDouble},
                       {"SensingMethod", kInt},
                       {"FileSource", kInt},
                       {"SceneType", kInt},
                       {"CFAPattern", kText},
                       {"CustomRendered", kInt},
                       {"ExposureMode", kInt},
                       {"WhiteBalance", kInt},
                       {"DigitalZoomRatio", kDouble},
                       {"FocalLenIn35mmFilm", kInt},
                       {"SceneCaptureType", kInt},
                       {"GainControl", kInt},
                       {"Contrast", kInt},
                       {"Saturation", kInt},
                       {"Sharpness", kInt},
                       {"DeviceSettingDescription", kText},
                       {"SubjectDistRange", kInt},
                       {"ImageUniqueID", kText},
                       {"Gamma", kDouble},
                       {"CameraOwnerName", kText},
                       {"BodySerialNumber", kText},
                       {"LensSpecification", kText},
                       {"LensMake", kText},
                       {"LensModel", kText},
                       {"LensSerialNumber", kText}}});
    tables.push_back({"Tiff",
                      {{"FileId", kFileKey},
                       {"Compression", kInt},
                       {"PhotometricInterpretation", kInt},
                       {"DocumentName", kText},
                       {"ImageDescription", kText},
                       {"Make", kText},
                       {"Model", kText},
                       {"Orientation", kInt},
                       {"XResolution", kInt},
                       {"YResolution", kInt},
                       {"ResolutionUnit", kInt},
                       {"Software", kText},
                       {"TransferFunction", kText},
                       {"DateTime", kText},
                       {"Artist", kText},
                       {"HostComputer", kText},
                       {"Copyright", kText},
                       {"WhitePoint", kInt},
                       {"PrimaryChromaticities", kText}}});

    Table iptc{"IPTC", {{"FileId", kFileKey}}};
    for (const char* name :
         {"ObjectTypeReference", "ObjectAttributeReference", "ObjectName", "EditStatus",
          "EditorialUpdate", "Urgency", "SubjectReference", "Category", "SupplementalCategory",
          "FixtureIdentifier", "Keywords", "ContentLocationCode", "ContentLocationName",
          "ReleaseDate", "ReleaseTime", "ExpirationDate", "ExpirationTime",
          "SpecialInstructions", "ActionAdvised", "ReferenceService", "ReferenceDate",
          "ReferenceNumber", "DateCreated", "TimeCreated", "DigitalCreationDate",
          "DigitalCreationTime", "OriginatingProgram", "ProgramVersion", "ObjectCycle", "Byline",
          "BylineTitle", "City", "SubLocation", "Province_State", "Country_PrimaryLocationCode",
          "Country_PrimaryLocationName", "OriginalTransmissionReference", "Headline", "Credit",
          "Source", "CopyrightNotice", "Contact", "Caption_Abstract", "Writer_Editor",
          "ImageType", "ImageOrientation", "LanguageIdentifier", "StarRating", "CiAdrCity",
          "CiAdrCtry", "CiAdrExtadr", "CiAdrPcode", "CiAdrRegion", "CiEmailWork", "CiTelWork",
          "CiUrlWork", "UsageTerms", "Scene"})
        iptc.columns.push_back({name, qstrcmp(name, "StarRating") == 0 ? kInt : kText});
    tables.push_back(iptc);

    tables.push_back({"GPS",
                      {{"FileId", kFileKey},
                       {"GPSVersion", kText},
                       {"LatitudeRef", kText},
                       {"Latitude", kDouble},
                       {"LongitudeRef", kText},
                       {"Longitude", kDouble},
                       {"AltitudeRef", kText},
                       {"Altitude", kDouble},
                       {"TimeStamp", kText},
                       {"Satellites", kText},
                       {"Status", kText},
                       {"MeasureMode", kText},
                       {"DOP", kDouble},
                       {"SpeedRef", kText},
                       {"Speed", kDouble},
                       {"TrackRef", kText},
                       {"Track", kDouble},
                       {"ImgDirectionRef", kText},
                       {"ImgDirection", kDouble},
                       {"MapDatum", kText},
                       {"DestLatitudeRef", kText},
                       {"DestLatitude", kDouble},
                       {"DestLongitudeRef", kText},
                       {"DestLongitude", kDouble},
                       {"DestBearingRef", kText},
                       {"DestBearing", kDouble},
                       {"DestDistanceRef", kText},
                       {"DestDistance", kDouble},
                       {"ProcessingMethod", kText},
                       {"AreaInformation", kText},
                       {"DateStamp", kText},
                       {"Differential", kInt}}});
    tables.push_back({"Geo",
                      {{"GeoId", kAutoKey},
                       {"Longitude", kBlob},
                       {"Latitude", kBlob},
                       {"AddressDict", kBlob}}});
    tables.push_back({"ExifAux",
                      {{"FileId", kFileKey},
                       {"LensInfo", kText},
                       {"LensModel", kText},
                       {"SerialNumber", kText},
                       {"LensID", kText},
                       {"LensSerialNumber", kText},
                       {"ImageNumber", kText},
                       {"FlashCompensation", kText},
                       {"OwnerName", kText},
                       {"Firmware", kText},
                       {"FocusMode", kText},
                       {"FocusDistance", kDouble},
                       {"ImageStabilization", kDouble}}});
    tables.push_back({"Tags",
                      {{"Id", "INTEGER NOT NULL PRIMARY KEY"}, {"Tag", kText}, {"UseCount", kInt}}});
    // The device and inode a photo's file had when its row was written or
    // last found unchanged: a photo whose file is gone from its path is
    // looked for at a new path by these. A table of its own, so that the
    // other tables keep their columns; rows of older files have none.
    // Fingerprint: a hash of the file's size and its first and last 64 KiB
    // (QVFileIdentity::fingerprintsOfFile), which tells the file again after
    // a copy that kept neither its inode nor its time, or a new name;
    // MiddleFingerprint: one of spans between them, which must agree too
    // where both files have one (NULL in rows written before it was kept).
    // BirthTime: the file's birth time where its volume records one (an
    // inode is the same file only while it is); PictureFingerprint: a hash
    // of the image data alone (QVPictureFingerprint), which a tool
    // rewriting the metadata leaves as it was (both NULL in rows written
    // before they were kept).
    tables.push_back({"FileIdentity",
                      {{"FileId", kFileKey},
                       {"Device", kInt},
                       {"Inode", kInt},
                       {"Fingerprint", kInt, true},
                       {"MiddleFingerprint", kInt, true},
                       {"BirthTime", kDouble, true},
                       {"PictureFingerprint", kInt, true}}});
    // The marks of photos whose files went away, waiting for a file that is
    // the same one (QVLeftMarks).
    tables.push_back({"LeftMarks",
                      {{"Id", kAutoKey},
                       {"FileId", kInt},
                       {"AliasId", kInt},
                       {"RelativePath", kText},
                       {"FileName", kText},
                       {"FileSize", kInt},
                       {"ModificationDate", kDouble},
                       {"Device", kInt},
                       {"Inode", kInt},
                       {"Fingerprint", kInt},
                       {"MD5_1", kInt},
                       {"MD5_2", kInt},
                       {"FileFlag", kInt},
                       {"RotateAngle", kDouble},
                       {"Orientation", kInt},
                       {"FileStars", kInt},
                       {"Tag", kText},
                       {"LeftDate", kDouble},
                       {"MiddleFingerprint", kInt, true},
                       // What tells the file again besides (NULL in the
                       // entries of older files).
                       {"BirthTime", kDouble, true},
                       {"PictureFingerprint", kInt, true},
                       {"CaptureTime", kText, true},
                       {"ImageWidth", kInt, true},
                       {"ImageHeight", kInt, true}}});
    // The catalogues set aside whose read-back this one was given, by the
    // kept copy's file name. A read-back is given in steps, each in a
    // transaction of its own that records how far it went (the old ids of
    // the last photo and the last waiting mark given), so that a start
    // that finds it still owed goes on from there and never gives a mark
    // twice; "Whole" is 1 once all of it was given (NULL in rows of older
    // files, given in one transaction) and "Counts" then holds what its
    // alert tells (QVCatalogueReadBack::Result::toText).
    tables.push_back({"ReadBack",
                      {{"KeptName", "TEXT NOT NULL PRIMARY KEY"},
                       {"Whole", kInt, true},
                       {"PhotoGiven", kInt, true},
                       {"WaitingGiven", kInt, true},
                       {"Counts", kText, true}}});
    return tables;
}

std::vector<Table> makeThumbnailDbTables()
{
    return {{"Version", {{"Version", kText}}},
            // FileSize and ModificationDate: those of the photo's row when
            // the thumbnail was built (NULL in rows of older files).
            {"Thumbnail",
             {{"FileId", kFileKey}, {"Data", kBlob}, {"FileSize", kInt, true}, {"ModificationDate", kDouble, true}}}};
}

struct Index {
    QHash<QString, const Table*> tables;
    QHash<QString, QStringList> names;
    QHash<QString, QSet<QString>> nameSets;

    Index()
    {
        for (const auto* list :
             {&QVDatabaseSchema::filesDbTables(), &QVDatabaseSchema::thumbnailDbTables()}) {
            for (const Table& t : *list) {
                const QString name = QString::fromLatin1(t.name);
                // "Version" exists in both files with the same definition.
                if (tables.contains(name))
                    continue;
                tables.insert(name, &t);
                QStringList columns;
                for (const auto& c : t.columns)
                    columns << QString::fromLatin1(c.name);
                names.insert(name, columns);
                nameSets.insert(name, QSet<QString>(columns.begin(), columns.end()));
            }
        }
    }
};

const Index& index()
{
    static const Index instance;
    return instance;
}

} // namespace

const std::vector<Table>& QVDatabaseSchema::filesDbTables()
{
    static const std::vector<Table> tables = makeFilesDbTables();
    return tables;
}

const std::vector<Table>& QVDatabaseSchema::thumbnailDbTables()
{
    static const std::vector<Table> tables = makeThumbnailDbTables();
    return tables;
}

const QVDatabaseSchema::Table* QVDatabaseSchema::table(const QString& name)
{
    return index().tables.value(name, nullptr);
}

QString QVDatabaseSchema::createStatement(const Table& table)
{
    QStringList columns;
    for (const auto& c : table.columns)
        columns << QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.type));
    return QStringLiteral("create table %1 (%2)")
        .arg(QLatin1String(table.name), columns.join(QStringLiteral(", ")));
}

QStringList QVDatabaseSchema::columnNames(const QString& tableName)
{
    return index().names.value(tableName);
}

QStringList QVDatabaseSchema::metadataColumnNames(const QString& tableName)
{
    QStringList names = columnNames(tableName);
    if (!names.isEmpty() && names.first() == QLatin1String("FileId"))
        names.removeFirst();
    return names;
}

bool QVDatabaseSchema::hasColumn(const QString& tableName, const QString& column)
{
    const auto it = index().nameSets.constFind(tableName);
    return it != index().nameSets.constEnd() && it->contains(column);
}

bool QVDatabaseSchema::isOwnShape(const Table& table, const QStringList& columnNames, bool othersAllowed)
{
    const QSet<QString> found(columnNames.begin(), columnNames.end());
    if (found.size() != columnNames.size())
        return false;
    qsizetype matched = 0;
    for (const Column& column : table.columns) {
        if (found.contains(QString::fromLatin1(column.name)))
            ++matched;
        else if (!column.addedByCheck)
            return false;
    }
    return othersAllowed || matched == found.size();
}

bool QVDatabaseSchema::isLaterVersion(const QString& stored, const char* ours)
{
    const QVersionNumber version = QVersionNumber::fromString(stored.trimmed());
    return !version.isNull() && QVersionNumber::compare(version, QVersionNumber::fromString(QString::fromLatin1(ours))) > 0;
}

QString QVDatabaseSchema::quoted(const QString& name)
{
    QString result;
    result.reserve(name.size() + 2);
    result += QLatin1Char('"');
    if (name.contains(QLatin1Char('"')))
        result += QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""));
    else
        result += name;
    result += QLatin1Char('"');
    return result;
}
