/*
 * Reads image metadata through exiv2 and turns it into nested dictionaries, lists previews, and
 * copies metadata into a written file. The public functions take one process-wide lock, obtain
 * exiv2's EXIF, IPTC and XMP containers from a file or from raw blocks, and the reading ones hand
 * them to mapped(). That function sorts the records by source key and walks a fixed table in
 * order, converting values until each target name has one. Exceptions from exiv2 end inside the
 * public functions as an empty or false result. The lock is not recursive, so these functions must
 * not call one another.
 */
#include "platform/ImageSourceExiv.h"

#include "platform/ImageSource.h"
#include "platform/ImageSourceInfo.h"
#include "platform/ImageSourceOpenFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include <algorithm>
#include <iterator>
#include <cmath>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

namespace platform {

namespace {

// Which sub-dictionary an entry goes to.
enum class Dict : quint8 { Tiff, Exif, ExifAux, Iptc, Contact, Gps };

// How a metadata value becomes a dictionary value.
enum class Conv : quint8 {
    Text,          // the first value as text
    Int,           // the first value as an integer
    Real,          // the first value as a double (a zero denominator drops it)
    Ints,          // every component as an integer, as a list
    Reals,         // every component as a double, as a list
    Texts,         // every repetition (IPTC) or array item (XMP) as a list of texts
    Version,       // four ASCII digits "0231" -> [2, 3, 1], "0100" -> [1, 0]
    Comment,       // EXIF text with a character-code prefix
    Coordinate,    // degrees, minutes, seconds -> degrees
    GpsTime,       // hours, minutes, seconds -> "HH:MM:SS" or "HH:MM:SS.ss"
    IptcDate,      // -> "YYYYMMDD"
    IptcTime,      // -> "HHMMSS+HHMM"
    XmpDate,       // XMP date -> "YYYY:MM:DD HH:MM:SS"
    XmpCoordinate, // "43,28.05N" -> degrees, with the letter stored under <name>Ref
    XmpRationals,  // "18/1 55/1 35/10 56/10" -> list of doubles
    LensName,      // exiv2's name for the lens the maker note records
    Rating,        // integer star rating (XMP may write it as a real)
};

// The one table from exiv2's keys to the dictionaries. Rows are tried in
// order and the first that gives a value for a name wins, so a name's later
// rows are its fallbacks (IPTC-IIM before XMP, XMP rating before EXIF's).
struct Mapping {
    // An exiv2 key, compared as a whole string. The row with Conv::LensName is the exception: its
    // source is a placeholder that is never looked up, as lensNameOf() has its own list of keys.
    const char* source;
    Dict dict;
    // The name within the dictionary. Rows with the same dictionary and name compete for one
    // value, while the same name in two dictionaries counts as two targets, as LensModel does in
    // Exif and ExifAux.
    const char* name;
    Conv conv;
};

// The order matters only among rows with the same target, with one exception: the GPS letter rows
// stand before the XMP coordinate rows, because an XMP coordinate overwrites the letter with its
// own. One source may feed several targets, as Exif.Photo.LensSpecification does.
constexpr Mapping kMappings[] = {
    // {TIFF}
    {"Exif.Image.Compression", Dict::Tiff, "Compression", Conv::Int},
    {"Exif.Image.PhotometricInterpretation", Dict::Tiff, "PhotometricInterpretation", Conv::Int},
    {"Exif.Image.DocumentName", Dict::Tiff, "DocumentName", Conv::Text},
    {"Exif.Image.ImageDescription", Dict::Tiff, "ImageDescription", Conv::Text},
    {"Exif.Image.Make", Dict::Tiff, "Make", Conv::Text},
    {"Exif.PanasonicRaw.Make", Dict::Tiff, "Make", Conv::Text},
    {"Xmp.tiff.Make", Dict::Tiff, "Make", Conv::Text},
    {"Exif.Image.Model", Dict::Tiff, "Model", Conv::Text},
    {"Exif.PanasonicRaw.Model", Dict::Tiff, "Model", Conv::Text},
    {"Xmp.tiff.Model", Dict::Tiff, "Model", Conv::Text},
    {"Exif.Image.Orientation", Dict::Tiff, "Orientation", Conv::Int},
    {"Exif.PanasonicRaw.Orientation", Dict::Tiff, "Orientation", Conv::Int},
    {"Xmp.tiff.Orientation", Dict::Tiff, "Orientation", Conv::Int},
    {"Exif.Image.XResolution", Dict::Tiff, "XResolution", Conv::Real},
    {"Exif.Image.YResolution", Dict::Tiff, "YResolution", Conv::Real},
    {"Exif.Image.ResolutionUnit", Dict::Tiff, "ResolutionUnit", Conv::Int},
    {"Exif.Image.Software", Dict::Tiff, "Software", Conv::Text},
    {"Xmp.tiff.Software", Dict::Tiff, "Software", Conv::Text},
    {"Exif.Image.DateTime", Dict::Tiff, "DateTime", Conv::Text},
    {"Exif.Image.Artist", Dict::Tiff, "Artist", Conv::Text},
    {"Exif.Image.HostComputer", Dict::Tiff, "HostComputer", Conv::Text},
    {"Exif.Image.Copyright", Dict::Tiff, "Copyright", Conv::Text},
    {"Exif.Image.WhitePoint", Dict::Tiff, "WhitePoint", Conv::Reals},
    {"Exif.Image.PrimaryChromaticities", Dict::Tiff, "PrimaryChromaticities", Conv::Reals},

    // {Exif}
    {"Exif.Photo.ExposureTime", Dict::Exif, "ExposureTime", Conv::Real},
    {"Exif.Image.ExposureTime", Dict::Exif, "ExposureTime", Conv::Real},
    {"Exif.Photo.FNumber", Dict::Exif, "FNumber", Conv::Real},
    {"Exif.Image.FNumber", Dict::Exif, "FNumber", Conv::Real},
    {"Exif.Photo.ExposureProgram", Dict::Exif, "ExposureProgram", Conv::Int},
    {"Exif.Photo.SpectralSensitivity", Dict::Exif, "SpectralSensitivity", Conv::Text},
    {"Exif.Photo.ISOSpeedRatings", Dict::Exif, "ISOSpeedRatings", Conv::Ints},
    {"Exif.Image.ISOSpeedRatings", Dict::Exif, "ISOSpeedRatings", Conv::Ints},
    {"Exif.PanasonicRaw.ISOSpeed", Dict::Exif, "ISOSpeedRatings", Conv::Ints},
    {"Exif.Photo.ExifVersion", Dict::Exif, "ExifVersion", Conv::Version},
    {"Exif.Photo.DateTimeOriginal", Dict::Exif, "DateTimeOriginal", Conv::Text},
    {"Exif.Image.DateTimeOriginal", Dict::Exif, "DateTimeOriginal", Conv::Text},
    {"Xmp.exif.DateTimeOriginal", Dict::Exif, "DateTimeOriginal", Conv::XmpDate},
    {"Exif.Photo.DateTimeDigitized", Dict::Exif, "DateTimeDigitized", Conv::Text},
    {"Xmp.xmp.CreateDate", Dict::Exif, "DateTimeDigitized", Conv::XmpDate},
    {"Exif.Photo.ComponentsConfiguration", Dict::Exif, "ComponentsConfiguration", Conv::Ints},
    {"Exif.Photo.CompressedBitsPerPixel", Dict::Exif, "CompressedBitsPerPixel", Conv::Real},
    {"Exif.Photo.ShutterSpeedValue", Dict::Exif, "ShutterSpeedValue", Conv::Real},
    {"Exif.Photo.ApertureValue", Dict::Exif, "ApertureValue", Conv::Real},
    {"Exif.Photo.BrightnessValue", Dict::Exif, "BrightnessValue", Conv::Real},
    {"Exif.Photo.ExposureBiasValue", Dict::Exif, "ExposureBiasValue", Conv::Real},
    {"Exif.Photo.MaxApertureValue", Dict::Exif, "MaxApertureValue", Conv::Real},
    {"Exif.Photo.SubjectDistance", Dict::Exif, "SubjectDistance", Conv::Real},
    {"Exif.Photo.MeteringMode", Dict::Exif, "MeteringMode", Conv::Int},
    {"Exif.Photo.LightSource", Dict::Exif, "LightSource", Conv::Int},
    {"Exif.Photo.Flash", Dict::Exif, "Flash", Conv::Int},
    {"Exif.Photo.FocalLength", Dict::Exif, "FocalLength", Conv::Real},
    {"Exif.Image.FocalLength", Dict::Exif, "FocalLength", Conv::Real},
    {"Exif.Photo.SubjectArea", Dict::Exif, "SubjectArea", Conv::Ints},
    {"Exif.Photo.UserComment", Dict::Exif, "UserComment", Conv::Comment},
    {"Exif.Photo.SubSecTime", Dict::Exif, "SubsecTime", Conv::Text},
    {"Exif.Photo.SubSecTimeOriginal", Dict::Exif, "SubsecTimeOriginal", Conv::Text},
    {"Exif.Photo.SubSecTimeDigitized", Dict::Exif, "SubsecTimeDigitized", Conv::Text},
    {"Exif.Photo.FlashpixVersion", Dict::Exif, "FlashPixVersion", Conv::Version},
    {"Exif.Photo.ColorSpace", Dict::Exif, "ColorSpace", Conv::Int},
    {"Exif.Photo.PixelXDimension", Dict::Exif, "PixelXDimension", Conv::Int},
    {"Exif.Photo.PixelYDimension", Dict::Exif, "PixelYDimension", Conv::Int},
    {"Exif.Photo.RelatedSoundFile", Dict::Exif, "RelatedSoundFile", Conv::Text},
    {"Exif.Photo.FlashEnergy", Dict::Exif, "FlashEnergy", Conv::Real},
    {"Exif.Photo.FocalPlaneXResolution", Dict::Exif, "FocalPlaneXResolution", Conv::Real},
    {"Exif.Photo.FocalPlaneYResolution", Dict::Exif, "FocalPlaneYResolution", Conv::Real},
    {"Exif.Photo.FocalPlaneResolutionUnit", Dict::Exif, "FocalPlaneResolutionUnit", Conv::Int},
    {"Exif.Photo.SubjectLocation", Dict::Exif, "SubjectLocation", Conv::Ints},
    {"Exif.Photo.ExposureIndex", Dict::Exif, "ExposureIndex", Conv::Real},
    {"Exif.Photo.SensingMethod", Dict::Exif, "SensingMethod", Conv::Int},
    {"Exif.Photo.FileSource", Dict::Exif, "FileSource", Conv::Int},
    {"Exif.Photo.SceneType", Dict::Exif, "SceneType", Conv::Int},
    {"Exif.Photo.CFAPattern", Dict::Exif, "CFAPattern", Conv::Ints},
    {"Exif.Photo.CustomRendered", Dict::Exif, "CustomRendered", Conv::Int},
    {"Exif.Photo.ExposureMode", Dict::Exif, "ExposureMode", Conv::Int},
    {"Exif.Photo.WhiteBalance", Dict::Exif, "WhiteBalance", Conv::Int},
    {"Exif.Photo.DigitalZoomRatio", Dict::Exif, "DigitalZoomRatio", Conv::Real},
    {"Exif.Photo.FocalLengthIn35mmFilm", Dict::Exif, "FocalLenIn35mmFilm", Conv::Int},
    {"Exif.Photo.SceneCaptureType", Dict::Exif, "SceneCaptureType", Conv::Int},
    {"Exif.Photo.GainControl", Dict::Exif, "GainControl", Conv::Int},
    {"Exif.Photo.Contrast", Dict::Exif, "Contrast", Conv::Int},
    {"Exif.Photo.Saturation", Dict::Exif, "Saturation", Conv::Int},
    {"Exif.Photo.Sharpness", Dict::Exif, "Sharpness", Conv::Int},
    {"Exif.Photo.SubjectDistanceRange", Dict::Exif, "SubjectDistRange", Conv::Int},
    {"Exif.Photo.ImageUniqueID", Dict::Exif, "ImageUniqueID", Conv::Text},
    {"Exif.Photo.Gamma", Dict::Exif, "Gamma", Conv::Real},
    {"Exif.Photo.CameraOwnerName", Dict::Exif, "CameraOwnerName", Conv::Text},
    {"Exif.Photo.BodySerialNumber", Dict::Exif, "BodySerialNumber", Conv::Text},
    {"Exif.Photo.LensSpecification", Dict::Exif, "LensSpecification", Conv::Reals},
    {"Exif.Photo.LensMake", Dict::Exif, "LensMake", Conv::Text},
    {"Exif.Photo.LensModel", Dict::Exif, "LensModel", Conv::Text},
    {"Xmp.exifEX.LensModel", Dict::Exif, "LensModel", Conv::Text},
    {"Exif.Photo.LensSerialNumber", Dict::Exif, "LensSerialNumber", Conv::Text},

    // {ExifAux}: the maker's own records of lens and body.
    {"Xmp.aux.LensInfo", Dict::ExifAux, "LensInfo", Conv::XmpRationals},
    {"Exif.Nikon3.Lens", Dict::ExifAux, "LensInfo", Conv::Reals},
    {"Exif.Photo.LensSpecification", Dict::ExifAux, "LensInfo", Conv::Reals},
    {"Xmp.aux.Lens", Dict::ExifAux, "LensModel", Conv::Text},
    {"Exif.Photo.LensModel", Dict::ExifAux, "LensModel", Conv::Text},
    {"Exif.Canon.LensModel", Dict::ExifAux, "LensModel", Conv::Text},
    {"lens", Dict::ExifAux, "LensModel", Conv::LensName},
    {"Xmp.aux.SerialNumber", Dict::ExifAux, "SerialNumber", Conv::Text},
    {"Exif.Photo.BodySerialNumber", Dict::ExifAux, "SerialNumber", Conv::Text},
    {"Exif.Canon.SerialNumber", Dict::ExifAux, "SerialNumber", Conv::Text},
    {"Exif.Nikon3.SerialNumber", Dict::ExifAux, "SerialNumber", Conv::Text},
    {"Exif.Olympus.SerialNumber", Dict::ExifAux, "SerialNumber", Conv::Text},
    {"Exif.Fujifilm.SerialNumber", Dict::ExifAux, "SerialNumber", Conv::Text},
    {"Xmp.aux.LensID", Dict::ExifAux, "LensID", Conv::Text},
    {"Exif.NikonLd3.LensIDNumber", Dict::ExifAux, "LensID", Conv::Int},
    {"Exif.NikonLd2.LensIDNumber", Dict::ExifAux, "LensID", Conv::Int},
    {"Exif.CanonCs.LensType", Dict::ExifAux, "LensID", Conv::Int},
    {"Xmp.aux.LensSerialNumber", Dict::ExifAux, "LensSerialNumber", Conv::Text},
    {"Exif.Photo.LensSerialNumber", Dict::ExifAux, "LensSerialNumber", Conv::Text},
    {"Xmp.aux.ImageNumber", Dict::ExifAux, "ImageNumber", Conv::Text},
    {"Exif.Canon.FileNumber", Dict::ExifAux, "ImageNumber", Conv::Text},
    {"Xmp.aux.FlashCompensation", Dict::ExifAux, "FlashCompensation", Conv::Text},
    {"Xmp.aux.OwnerName", Dict::ExifAux, "OwnerName", Conv::Text},
    {"Exif.Canon.OwnerName", Dict::ExifAux, "OwnerName", Conv::Text},
    {"Exif.Photo.CameraOwnerName", Dict::ExifAux, "OwnerName", Conv::Text},
    {"Xmp.aux.Firmware", Dict::ExifAux, "Firmware", Conv::Text},
    {"Exif.Canon.FirmwareVersion", Dict::ExifAux, "Firmware", Conv::Text},
    {"Exif.Nikon3.Focus", Dict::ExifAux, "FocusMode", Conv::Text},

    // {IPTC}: the IIM records, then their XMP counterparts.
    {"Iptc.Application2.ObjectType", Dict::Iptc, "ObjectTypeReference", Conv::Text},
    {"Iptc.Application2.ObjectAttribute", Dict::Iptc, "ObjectAttributeReference", Conv::Texts},
    {"Iptc.Application2.ObjectName", Dict::Iptc, "ObjectName", Conv::Text},
    {"Xmp.dc.title", Dict::Iptc, "ObjectName", Conv::Text},
    {"Iptc.Application2.EditStatus", Dict::Iptc, "EditStatus", Conv::Text},
    {"Iptc.Application2.EditorialUpdate", Dict::Iptc, "EditorialUpdate", Conv::Text},
    {"Iptc.Application2.Urgency", Dict::Iptc, "Urgency", Conv::Text},
    {"Xmp.photoshop.Urgency", Dict::Iptc, "Urgency", Conv::Text},
    {"Iptc.Application2.Subject", Dict::Iptc, "SubjectReference", Conv::Texts},
    {"Xmp.iptc.SubjectCode", Dict::Iptc, "SubjectReference", Conv::Texts},
    {"Iptc.Application2.Category", Dict::Iptc, "Category", Conv::Text},
    {"Xmp.photoshop.Category", Dict::Iptc, "Category", Conv::Text},
    {"Iptc.Application2.SuppCategory", Dict::Iptc, "SupplementalCategory", Conv::Texts},
    {"Xmp.photoshop.SupplementalCategories", Dict::Iptc, "SupplementalCategory", Conv::Texts},
    {"Iptc.Application2.FixtureId", Dict::Iptc, "FixtureIdentifier", Conv::Text},
    {"Iptc.Application2.Keywords", Dict::Iptc, "Keywords", Conv::Texts},
    {"Xmp.dc.subject", Dict::Iptc, "Keywords", Conv::Texts},
    {"Iptc.Application2.LocationCode", Dict::Iptc, "ContentLocationCode", Conv::Texts},
    {"Iptc.Application2.LocationName", Dict::Iptc, "ContentLocationName", Conv::Texts},
    {"Iptc.Application2.ReleaseDate", Dict::Iptc, "ReleaseDate", Conv::IptcDate},
    {"Iptc.Application2.ReleaseTime", Dict::Iptc, "ReleaseTime", Conv::IptcTime},
    {"Iptc.Application2.ExpirationDate", Dict::Iptc, "ExpirationDate", Conv::IptcDate},
    {"Iptc.Application2.ExpirationTime", Dict::Iptc, "ExpirationTime", Conv::IptcTime},
    {"Iptc.Application2.SpecialInstructions", Dict::Iptc, "SpecialInstructions", Conv::Text},
    {"Xmp.photoshop.Instructions", Dict::Iptc, "SpecialInstructions", Conv::Text},
    {"Iptc.Application2.ActionAdvised", Dict::Iptc, "ActionAdvised", Conv::Text},
    {"Iptc.Application2.ReferenceService", Dict::Iptc, "ReferenceService", Conv::Texts},
    {"Iptc.Application2.ReferenceDate", Dict::Iptc, "ReferenceDate", Conv::Texts},
    {"Iptc.Application2.ReferenceNumber", Dict::Iptc, "ReferenceNumber", Conv::Texts},
    {"Iptc.Application2.DateCreated", Dict::Iptc, "DateCreated", Conv::IptcDate},
    {"Iptc.Application2.TimeCreated", Dict::Iptc, "TimeCreated", Conv::IptcTime},
    {"Iptc.Application2.DigitizationDate", Dict::Iptc, "DigitalCreationDate", Conv::IptcDate},
    {"Iptc.Application2.DigitizationTime", Dict::Iptc, "DigitalCreationTime", Conv::IptcTime},
    {"Iptc.Application2.Program", Dict::Iptc, "OriginatingProgram", Conv::Text},
    {"Iptc.Application2.ProgramVersion", Dict::Iptc, "ProgramVersion", Conv::Text},
    {"Iptc.Application2.ObjectCycle", Dict::Iptc, "ObjectCycle", Conv::Text},
    {"Iptc.Application2.Byline", Dict::Iptc, "Byline", Conv::Texts},
    {"Xmp.dc.creator", Dict::Iptc, "Byline", Conv::Texts},
    {"Iptc.Application2.BylineTitle", Dict::Iptc, "BylineTitle", Conv::Texts},
    {"Xmp.photoshop.AuthorsPosition", Dict::Iptc, "BylineTitle", Conv::Texts},
    {"Iptc.Application2.City", Dict::Iptc, "City", Conv::Text},
    {"Xmp.photoshop.City", Dict::Iptc, "City", Conv::Text},
    {"Iptc.Application2.SubLocation", Dict::Iptc, "SubLocation", Conv::Text},
    {"Xmp.iptc.Location", Dict::Iptc, "SubLocation", Conv::Text},
    {"Iptc.Application2.ProvinceState", Dict::Iptc, "Province/State", Conv::Text},
    {"Xmp.photoshop.State", Dict::Iptc, "Province/State", Conv::Text},
    {"Iptc.Application2.CountryCode", Dict::Iptc, "Country/PrimaryLocationCode", Conv::Text},
    {"Xmp.iptc.CountryCode", Dict::Iptc, "Country/PrimaryLocationCode", Conv::Text},
    {"Iptc.Application2.CountryName", Dict::Iptc, "Country/PrimaryLocationName", Conv::Text},
    {"Xmp.photoshop.Country", Dict::Iptc, "Country/PrimaryLocationName", Conv::Text},
    {"Iptc.Application2.TransmissionReference", Dict::Iptc, "OriginalTransmissionReference", Conv::Text},
    {"Xmp.photoshop.TransmissionReference", Dict::Iptc, "OriginalTransmissionReference", Conv::Text},
    {"Iptc.Application2.Headline", Dict::Iptc, "Headline", Conv::Text},
    {"Xmp.photoshop.Headline", Dict::Iptc, "Headline", Conv::Text},
    {"Iptc.Application2.Credit", Dict::Iptc, "Credit", Conv::Text},
    {"Xmp.photoshop.Credit", Dict::Iptc, "Credit", Conv::Text},
    {"Iptc.Application2.Source", Dict::Iptc, "Source", Conv::Text},
    {"Xmp.photoshop.Source", Dict::Iptc, "Source", Conv::Text},
    {"Iptc.Application2.Copyright", Dict::Iptc, "CopyrightNotice", Conv::Text},
    {"Xmp.dc.rights", Dict::Iptc, "CopyrightNotice", Conv::Text},
    {"Iptc.Application2.Contact", Dict::Iptc, "Contact", Conv::Texts},
    {"Iptc.Application2.Caption", Dict::Iptc, "Caption/Abstract", Conv::Text},
    {"Xmp.dc.description", Dict::Iptc, "Caption/Abstract", Conv::Text},
    {"Iptc.Application2.Writer", Dict::Iptc, "Writer/Editor", Conv::Texts},
    {"Xmp.photoshop.CaptionWriter", Dict::Iptc, "Writer/Editor", Conv::Texts},
    {"Iptc.Application2.ImageType", Dict::Iptc, "ImageType", Conv::Text},
    {"Iptc.Application2.ImageOrientation", Dict::Iptc, "ImageOrientation", Conv::Text},
    {"Iptc.Application2.Language", Dict::Iptc, "LanguageIdentifier", Conv::Text},
    {"Xmp.xmp.Rating", Dict::Iptc, "StarRating", Conv::Rating},
    {"Exif.Image.Rating", Dict::Iptc, "StarRating", Conv::Rating},
    {"Xmp.iptc.Scene", Dict::Iptc, "Scene", Conv::Texts},
    {"Xmp.xmpRights.UsageTerms", Dict::Iptc, "UsageTerms", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity", Dict::Contact, "CiAdrCity", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCtry", Dict::Contact, "CiAdrCtry", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrExtadr", Dict::Contact, "CiAdrExtadr", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrPcode", Dict::Contact, "CiAdrPcode", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrRegion", Dict::Contact, "CiAdrRegion", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork", Dict::Contact, "CiEmailWork", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiTelWork", Dict::Contact, "CiTelWork", Conv::Text},
    {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiUrlWork", Dict::Contact, "CiUrlWork", Conv::Text},

    // {GPS}
    {"Exif.GPSInfo.GPSVersionID", Dict::Gps, "GPSVersion", Conv::Ints},
    {"Exif.GPSInfo.GPSLatitudeRef", Dict::Gps, "LatitudeRef", Conv::Text},
    {"Exif.GPSInfo.GPSLatitude", Dict::Gps, "Latitude", Conv::Coordinate},
    {"Xmp.exif.GPSLatitude", Dict::Gps, "Latitude", Conv::XmpCoordinate},
    {"Exif.GPSInfo.GPSLongitudeRef", Dict::Gps, "LongitudeRef", Conv::Text},
    {"Exif.GPSInfo.GPSLongitude", Dict::Gps, "Longitude", Conv::Coordinate},
    {"Xmp.exif.GPSLongitude", Dict::Gps, "Longitude", Conv::XmpCoordinate},
    {"Exif.GPSInfo.GPSAltitudeRef", Dict::Gps, "AltitudeRef", Conv::Int},
    {"Exif.GPSInfo.GPSAltitude", Dict::Gps, "Altitude", Conv::Real},
    {"Exif.GPSInfo.GPSTimeStamp", Dict::Gps, "TimeStamp", Conv::GpsTime},
    {"Exif.GPSInfo.GPSSatellites", Dict::Gps, "Satellites", Conv::Text},
    {"Exif.GPSInfo.GPSStatus", Dict::Gps, "Status", Conv::Text},
    {"Exif.GPSInfo.GPSMeasureMode", Dict::Gps, "MeasureMode", Conv::Text},
    {"Exif.GPSInfo.GPSDOP", Dict::Gps, "DOP", Conv::Real},
    {"Exif.GPSInfo.GPSSpeedRef", Dict::Gps, "SpeedRef", Conv::Text},
    {"Exif.GPSInfo.GPSSpeed", Dict::Gps, "Speed", Conv::Real},
    {"Exif.GPSInfo.GPSTrackRef", Dict::Gps, "TrackRef", Conv::Text},
    {"Exif.GPSInfo.GPSTrack", Dict::Gps, "Track", Conv::Real},
    {"Exif.GPSInfo.GPSImgDirectionRef", Dict::Gps, "ImgDirectionRef", Conv::Text},
    {"Exif.GPSInfo.GPSImgDirection", Dict::Gps, "ImgDirection", Conv::Real},
    {"Exif.GPSInfo.GPSMapDatum", Dict::Gps, "MapDatum", Conv::Text},
    {"Exif.GPSInfo.GPSDestLatitudeRef", Dict::Gps, "DestLatitudeRef", Conv::Text},
    {"Exif.GPSInfo.GPSDestLatitude", Dict::Gps, "DestLatitude", Conv::Coordinate},
    {"Exif.GPSInfo.GPSDestLongitudeRef", Dict::Gps, "DestLongitudeRef", Conv::Text},
    {"Exif.GPSInfo.GPSDestLongitude", Dict::Gps, "DestLongitude", Conv::Coordinate},
    {"Exif.GPSInfo.GPSDestBearingRef", Dict::Gps, "DestBearingRef", Conv::Text},
    {"Exif.GPSInfo.GPSDestBearing", Dict::Gps, "DestBearing", Conv::Real},
    {"Exif.GPSInfo.GPSDestDistanceRef", Dict::Gps, "DestDistanceRef", Conv::Text},
    {"Exif.GPSInfo.GPSDestDistance", Dict::Gps, "DestDistance", Conv::Real},
    {"Exif.GPSInfo.GPSProcessingMethod", Dict::Gps, "ProcessingMethod", Conv::Comment},
    {"Exif.GPSInfo.GPSAreaInformation", Dict::Gps, "AreaInformation", Conv::Comment},
    {"Exif.GPSInfo.GPSDateStamp", Dict::Gps, "DateStamp", Conv::Text},
    {"Exif.GPSInfo.GPSDifferential", Dict::Gps, "Differential", Conv::Int},
};

// Contact shares the key of Iptc because mapped() nests the contact fields inside that dictionary
// and never writes them out at the top level.
const char* dictionaryKey(Dict dict)
{
    switch (dict) {
    case Dict::Tiff: return "{TIFF}";
    case Dict::Exif: return "{Exif}";
    case Dict::ExifAux: return "{ExifAux}";
    case Dict::Iptc: return "{IPTC}";
    case Dict::Contact: return "{IPTC}";
    case Dict::Gps: return "{GPS}";
    }
    return "";
}

// No list value is longer than this; longer records are cut.
constexpr long kMaxComponents = 64;

// The callback the XMP toolkit uses for its own locking. `data` is the mutex address given to
// XmpParser::initialize(), so that mutex has to live as long as the toolkit may call back.
void lockXmp(void* data, bool lock)
{
    auto* mutex = static_cast<std::mutex*>(data);
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

// exiv2's XMP toolkit loses packets when two threads parse at once, so every
// use of exiv2 here holds this lock (the calls stay independent: a reader
// process of its own needs no other).
std::mutex& exiv2Lock()
{
    // A local static is constructed on first use, and the language makes that construction safe
    // when several threads arrive together.
    static std::mutex lock;
    return lock;
}

// Mutes exiv2's messages and readies its XMP toolkit, once; answers the lock
// held for the caller's use of exiv2.
std::unique_lock<std::mutex> initializeExiv2()
{
    // The toolkit gets a mutex of its own. It calls lockXmp() while the caller already holds
    // exiv2Lock(), and since std::mutex is not recursive, sharing one mutex would deadlock at the
    // first packet.
    static std::once_flag once;
    static std::mutex xmpMutex;
    // Runs before the lock is taken. call_once makes threads that arrive during the set-up wait
    // until it is finished, so none goes on with a half-prepared toolkit.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize(lockXmp, &xmpMutex);
    });
    // The lock travels to the caller by move and is released when the caller's variable goes out
    // of scope. Callers declare it before their exiv2 objects, so those are destroyed while it is
    // still held.
    return std::unique_lock<std::mutex>(exiv2Lock());
}

// Turns raw metadata bytes into text: trailing padding goes first, then everything from the first
// remaining NUL on. "Canon" followed by NULs and blanks gives "Canon", and a field of padding
// alone gives an empty string.
QString textOf(std::string bytes)
{
    while (!bytes.empty() && (bytes.back() == '\0' || bytes.back() == ' ' || bytes.back() == '\n'
                              || bytes.back() == '\r' || bytes.back() == '\t'))
        bytes.pop_back();
    // When there is no NUL, find() answers npos, which becomes -1 in the signed type and fails the
    // test below.
    const qsizetype nul = qsizetype(bytes.find('\0'));
    if (nul >= 0)
        bytes.resize(size_t(nul));
    // The stateless decoder reports a sequence cut off at the end as an error instead of waiting
    // for more input. Any error sends the whole text to Latin-1, which accepts every byte: "Zo"
    // followed by the single byte EB is not valid UTF-8 and is read as "Zoë".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError())
        text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return text;
}

// Rationals are told apart because they need their own check for a zero denominator, and because
// dividing the two integers as doubles keeps more digits than exiv2's single-precision toFloat().
bool isRational(const Exiv2::Value& value)
{
    return value.typeId() == Exiv2::unsignedRational || value.typeId() == Exiv2::signedRational;
}

// Component n as a double; false for a zero denominator or a value that is
// not finite.
bool realOf(const Exiv2::Value& value, long n, double* out)
{
    // An index past the end counts as a missing component, so callers may ask for a fixed number
    // of components without checking the count first, as the GPS time does.
    if (n >= value.count())
        return false;
    double result = 0;
    if (isRational(value)) {
        const Exiv2::Rational r = value.toRational(n);
        if (r.second == 0)
            return false;
        result = double(r.first) / double(r.second);
    } else {
        result = double(value.toFloat(n));
    }
    // `out` is written only on success; on failure the caller's variable keeps its earlier value.
    if (!std::isfinite(result))
        return false;
    *out = result;
    return true;
}

// An invalid QVariant means there is no usable number, which lets mapped() go on to the next row
// for the same name. Fractions are rounded to the nearest integer, halves away from zero.
QVariant integerOf(const Exiv2::Value& value, long n)
{
    if (n >= value.count())
        return {};
    // Text is parsed as one number, whatever `n` is, because asking exiv2 for component n of an
    // ASCII value gives a character's code rather than the number written. Parsing as a double
    // also accepts integers written as reals: "5.0" gives 5 and "3.6" gives 4.
    if (value.typeId() == Exiv2::asciiString || value.typeId() == Exiv2::string
        || value.typeId() == Exiv2::xmpText) {
        bool ok = false;
        const double number = QString::fromStdString(value.toString()).trimmed().toDouble(&ok);
        return ok && std::isfinite(number) ? QVariant(qlonglong(std::llround(number))) : QVariant();
    }
    if (isRational(value)) {
        double number = 0;
        return realOf(value, n, &number) ? QVariant(qlonglong(std::llround(number))) : QVariant();
    }
    return qlonglong(value.toLong(n));
}

// The text of an XMP value: an array's first item, a language alternative's
// default text.
QString xmpText(const Exiv2::Value& value)
{
    // Without a default text the first entry in the map's order is used. An alternative with no
    // entries gives an empty string, which Conv::Text treats as no value.
    if (const auto* alt = dynamic_cast<const Exiv2::LangAltValue*>(&value)) {
        const auto found = alt->value_.find("x-default");
        if (found != alt->value_.end())
            return textOf(found->second);
        return alt->value_.empty() ? QString() : textOf(alt->value_.begin()->second);
    }
    if (dynamic_cast<const Exiv2::XmpArrayValue*>(&value))
        return value.count() > 0 ? textOf(value.toString(0)) : QString();
    return textOf(value.toString());
}

// Gathers from all records of one source, unlike the other conversions, which read the first. IPTC
// repeats a dataset for each keyword, while XMP keeps its keywords as items of one array, and both
// end up as the same flat list.
QVariant texts(const std::vector<const Exiv2::Metadatum*>& data)
{
    QStringList list;
    for (const Exiv2::Metadatum* datum : data) {
        const Exiv2::Value& value = datum->value();
        if (dynamic_cast<const Exiv2::XmpArrayValue*>(&value)) {
            // The limit is tested inside the loop as well as after each record, since a single XMP
            // array can exceed it alone.
            for (long i = 0; i < value.count() && list.size() < kMaxComponents; ++i)
                list.append(textOf(value.toString(i)));
        } else if (datum->familyName() == std::string("Xmp")) {
            list.append(xmpText(value));
        } else {
            list.append(textOf(value.toString()));
        }
        if (list.size() >= kMaxComponents)
            break;
    }
    // A null QString compares equal to an empty one, so this drops blank entries. They have
    // counted towards the limit until here. A list with nothing left is no value, and the next row
    // gets its turn.
    list.removeAll(QString());
    return list.isEmpty() ? QVariant() : QVariant(list);
}

// "43,28.0469N" or "43,28,2.8N" -> degrees (positive) and the letter.
bool xmpCoordinate(const QString& text, double* degrees, QString* ref)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2)
        return false;
    // The letter is required, since it alone carries the direction; the number is always positive.
    // A lower-case letter is accepted and stored in upper case.
    const QChar letter = trimmed.back().toUpper();
    if (letter != QLatin1Char('N') && letter != QLatin1Char('S') && letter != QLatin1Char('E')
        && letter != QLatin1Char('W'))
        return false;
    const QStringList parts = trimmed.chopped(1).split(QLatin1Char(','));
    double result = 0;
    double unit = 1;
    // Each part is worth a sixtieth of the one before it. "43,28.05N" gives 43 + 28.05/60 =
    // 43.4675, and "43,28,2.8N" gives 43 + 28/60 + 2.8/3600, about 43.4674. An empty part does not
    // parse and refuses the whole text.
    for (const QString& part : parts) {
        bool ok = false;
        const double number = part.toDouble(&ok);
        if (!ok || number < 0)
            return false;
        result += number / unit;
        unit *= 60;
    }
    if (!std::isfinite(result))
        return false;
    *degrees = result;
    *ref = QString(letter);
    return true;
}

// XMP date "2008-05-15T10:20:30+02:00" (or a prefix of it) in EXIF form.
QVariant exifDateFromXmp(const QString& text)
{
    // The date must be complete; the time is optional, and so are its seconds. The pattern is not
    // anchored at the end, so fractions of a second and the zone offset are left out without any
    // conversion of the time.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::(\\d{2}))?)?"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    // Missing time fields become "00": "2008-05-15" gives "2008:05:15 00:00:00", and
    // "2008-05-15T10:20" gives "2008:05:15 10:20:00".
    const auto part = [&](int i) { return match.captured(i).isEmpty() ? QStringLiteral("00") : match.captured(i); };
    return QStringLiteral("%1:%2:%3 %4:%5:%6")
        .arg(match.captured(1), match.captured(2), match.captured(3), part(4), part(5), part(6));
}

// Converts the records of one source by the row's rule. `data` must not be empty. An invalid
// result means "no value here" and keeps the name open for later rows. `target` is touched only by
// the XMP coordinate, which yields two entries at once.
QVariant converted(Conv conv, const std::vector<const Exiv2::Metadatum*>& data, QVariantMap* target,
                   const char* name)
{
    if (conv == Conv::Texts)
        return texts(data);
    const Exiv2::Metadatum& datum = *data.front();
    const Exiv2::Value& value = datum.value();
    // A record can be present and still hold no components, and the cases below read component 0.
    if (value.count() <= 0)
        return {};
    const bool isXmp = datum.familyName() == std::string("Xmp");
    switch (conv) {
    case Conv::Text: {
        const QString text = isXmp ? xmpText(value) : textOf(value.toString());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Conv::Int:
        return integerOf(value, 0);
    case Conv::Rating: {
        const QVariant rating = integerOf(value, 0);
        // XMP uses -1 for a rejected image, so the lower limit keeps it. The upper limit tolerates
        // writers with another scale: 250 becomes 100. Clamping happens before the narrowing to
        // int, so a huge number cannot wrap.
        return rating.isValid() ? QVariant(int(std::clamp<qlonglong>(rating.toLongLong(), -1, 100))) : QVariant();
    }
    case Conv::Real: {
        double number = 0;
        return realOf(value, 0, &number) ? QVariant(number) : QVariant();
    }
    case Conv::Ints: {
        QVariantList list;
        for (long i = 0; i < std::min(value.count(), kMaxComponents); ++i)
            list.append(integerOf(value, i));
        return list.isEmpty() ? QVariant() : QVariant(list);
    }
    case Conv::Reals: {
        QVariantList list;
        for (long i = 0; i < std::min(value.count(), kMaxComponents); ++i) {
            double number = 0;
            // One unusable component drops the whole list, because the position of a number gives
            // it its meaning. A lens specification of 24/1 70/1 0/0 0/0 therefore gives no value
            // instead of a list with two entries missing.
            if (!realOf(value, i, &number))
                return {};
            list.append(number);
        }
        return list.isEmpty() ? QVariant() : QVariant(list);
    }
    case Conv::Version: {
        // The four digits arrive as four bytes, so the components are character codes and are
        // checked as such.
        if (value.count() != 4)
            return {};
        int digits[4];
        for (long i = 0; i < 4; ++i) {
            const long c = value.toLong(i);
            if (c < '0' || c > '9')
                return {};
            digits[i] = int(c - '0');
        }
        // The first two digits form the major number and a last digit of zero is left off: "0220"
        // gives [2, 2], while "0221" gives [2, 2, 1].
        QVariantList list{digits[0] * 10 + digits[1], digits[2]};
        if (digits[3] != 0)
            list.append(digits[3]);
        return list;
    }
    case Conv::Comment: {
        // comment() leaves out the character-code prefix, which the plain value would show. A
        // field of blanks alone, which cameras often write, trims to nothing and counts as no
        // value.
        const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&value);
        const QString text = textOf(comment ? comment->comment() : value.toString()).trimmed();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Conv::Coordinate: {
        if (value.count() < 3)
            return {};
        double result = 0;
        double unit = 1;
        for (long i = 0; i < 3; ++i) {
            double part = 0;
            // 0/0 is how some writers say "not recorded", mostly for the seconds, so it counts as
            // zero instead of losing the position: 43/1 2805/100 0/0 gives 43.4675. Any other zero
            // denominator still refuses the coordinate.
            if (isRational(value) && value.toRational(i) == Exiv2::Rational(0, 0))
                part = 0;
            else if (!realOf(value, i, &part))
                return {};
            result += part / unit;
            unit *= 60;
        }
        // The sign is dropped because the direction is kept under the separate Ref name. The limit
        // only rejects values no angle can have; it does not tell latitude from longitude.
        return std::fabs(result) <= 360 ? QVariant(std::fabs(result)) : QVariant();
    }
    case Conv::GpsTime: {
        double parts[3];
        for (long i = 0; i < 3; ++i)
            if (!realOf(value, i, &parts[i]) || parts[i] < 0 || parts[i] >= 100)
                return {};
        const double seconds = parts[2];
        // Whole seconds are written without a fraction. 9, 5 and 7 give "09:05:07"; with 7.5
        // seconds the field is padded to five characters and gives "09:05:07.50".
        const QString secondsText = seconds == std::floor(seconds)
            ? QStringLiteral("%1").arg(int(seconds), 2, 10, QLatin1Char('0'))
            : QStringLiteral("%1").arg(seconds, 5, 'f', 2, QLatin1Char('0'));
        return QStringLiteral("%1:%2:%3")
            .arg(int(parts[0]), 2, 10, QLatin1Char('0'))
            .arg(int(parts[1]), 2, 10, QLatin1Char('0'))
            .arg(secondsText);
    }
    case Conv::IptcDate: {
        // exiv2 normally parses this dataset into a date, which is written without separators: 15
        // May 2008 gives "20080515". A value of another type is passed on as the text it holds.
        if (const auto* date = dynamic_cast<const Exiv2::DateValue*>(&value)) {
            const Exiv2::DateValue::Date d = date->getDate();
            return QStringLiteral("%1%2%3")
                .arg(d.year, 4, 10, QLatin1Char('0'))
                .arg(d.month, 2, 10, QLatin1Char('0'))
                .arg(d.day, 2, 10, QLatin1Char('0'));
        }
        const QString text = textOf(value.toString());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Conv::IptcTime: {
        if (const auto* time = dynamic_cast<const Exiv2::TimeValue*>(&value)) {
            const Exiv2::TimeValue::Time t = time->getTime();
            // Either part may carry the sign. With an offset of minus thirty minutes the hour is 0
            // and only the minute is negative, so testing the hour alone would write "+0030"
            // instead of "-0030".
            const bool negative = t.tzHour < 0 || t.tzMinute < 0;
            // The sign is written once and both parts as absolute numbers: 10:20:30 at two hours
            // ahead gives "102030+0200".
            return QStringLiteral("%1%2%3%4%5%6")
                .arg(t.hour, 2, 10, QLatin1Char('0'))
                .arg(t.minute, 2, 10, QLatin1Char('0'))
                .arg(t.second, 2, 10, QLatin1Char('0'))
                .arg(negative ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(std::abs(t.tzHour), 2, 10, QLatin1Char('0'))
                .arg(std::abs(t.tzMinute), 2, 10, QLatin1Char('0'));
        }
        const QString text = textOf(value.toString());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Conv::XmpDate:
        return exifDateFromXmp(xmpText(value));
    case Conv::XmpCoordinate: {
        double degrees = 0;
        QString ref;
        if (!xmpCoordinate(xmpText(value), &degrees, &ref))
            return {};
        // Written over any letter an EXIF row has stored. This conversion runs only when the EXIF
        // coordinate gave no value, and the number must be paired with the letter it was written
        // with.
        target->insert(QLatin1String(name) + QLatin1String("Ref"), ref);
        return degrees;
    }
    case Conv::XmpRationals: {
        QVariantList list;
        for (const QString& part : xmpText(value).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList fraction = part.split(QLatin1Char('/'));
            bool okNumerator = false;
            // A plain number without a slash is accepted with a denominator of 1. With two slashes
            // neither condition holds, and the text is refused.
            bool okDenominator = fraction.size() == 1;
            const double numerator = fraction.value(0).toDouble(&okNumerator);
            const double denominator = fraction.size() == 2 ? fraction.at(1).toDouble(&okDenominator) : 1.0;
            // As with Conv::Reals, one bad entry drops the list, and so does a list that is too
            // long. "18/1 55/1 35/10 56/10" gives [18, 55, 3.5, 5.6].
            if (!okNumerator || !okDenominator || denominator == 0 || list.size() >= kMaxComponents)
                return {};
            list.append(numerator / denominator);
        }
        return list.isEmpty() ? QVariant() : QVariant(list);
    }
    // Texts has returned above and LensName is handled by mapped(). They are listed so that the
    // switch names every Conv and a compiler can warn when a new one is not handled.
    case Conv::Texts:
    case Conv::LensName:
        break;
    }
    return {};
}

// The maker-note records that name a lens through exiv2's lens tables, in
// the order they are tried.
constexpr const char* kLensKeys[] = {
    "Exif.CanonCs.LensType",    "Exif.NikonLd3.LensIDNumber", "Exif.NikonLd2.LensIDNumber",
    "Exif.NikonLd1.LensIDNumber", "Exif.Pentax.LensType",     "Exif.PentaxDng.LensType",
    "Exif.Minolta.LensID",      "Exif.SonyMinolta.LensID",    "Exif.Sony1.LensID",
    "Exif.Sony2.LensID",        "Exif.OlympusEq.LensType",    "Exif.Panasonic.LensType",
    "Exif.Samsung2.LensType",
};

// Each distinct source key of the table, and of the lens records, numbered.
struct SourceIndex {
    // The views point into string literals, which live as long as the program, so the map needs no
    // copies of the keys.
    std::unordered_map<std::string_view, int> slots;
    std::vector<int> rowSlots;   // by table row; -1 for the lens row
    std::vector<int> lensSlots;  // by kLensKeys entry
    std::vector<int> rowTargets; // by table row: the number of its (dictionary, name)
    std::vector<QString> names;  // by table row
    int targetCount = 0;
};

// Numbers the table once, on first use, so that reading a file needs one hash lookup per record
// and plain vector indexing per row. The index is constant afterwards and is shared by all calls.
const SourceIndex& sourceIndex()
{
    static const SourceIndex index = [] {
        SourceIndex built;
        const auto slotOf = [&](const char* key) {
            // emplace() leaves an existing key alone and answers its entry, so a repeated key gets
            // its first number back. A new key gets the map's size before the insertion, which
            // numbers the keys 0, 1, 2 and so on without gaps.
            return built.slots.emplace(key, int(built.slots.size())).first->second;
        };
        std::unordered_map<std::string, int> targets;
        for (const Mapping& row : kMappings) {
            // The lens row has no slot. Its -1 must never be used as an index, which is why
            // mapped() tests the conversion before it reads the slot.
            built.rowSlots.push_back(row.conv == Conv::LensName ? -1 : slotOf(row.source));
            // The dictionary's number in front keeps equal names apart: LensModel becomes
            // "1LensModel" for Exif and "2LensModel" for ExifAux.
            const std::string target = std::to_string(int(row.dict)) + row.name;
            built.rowTargets.push_back(targets.emplace(target, int(targets.size())).first->second);
            built.names.push_back(QString::fromLatin1(row.name));
        }
        built.targetCount = int(targets.size());
        // Lens keys that also occur in the table, such as Exif.CanonCs.LensType, share that row's
        // slot. The others get new ones, so mapped() collects their records although no row reads
        // them directly.
        for (const char* key : kLensKeys)
            built.lensSlots.push_back(slotOf(key));
        return built;
    }();
    return index;
}

using Found = std::vector<std::vector<const Exiv2::Metadatum*>>;

// exiv2's name for the lens the maker note records, when it names one.
QVariant lensNameOf(const Exiv2::ExifData& exif, const Found& found)
{
    for (size_t i = 0; i < std::size(kLensKeys); ++i) {
        const auto& data = found[size_t(sourceIndex().lensSlots[i])];
        if (data.empty())
            continue;
        // The cast holds because all of kLensKeys are EXIF keys, and only EXIF records can be
        // stored under them. An XMP or IPTC key added to that list would make it invalid.
        const auto* datum = static_cast<const Exiv2::Exifdatum*>(data.front());
        // Canon's lens-type code names interchangeable lenses; compacts fill
        // it with codes that match some other lens.
        if (i == 0) {
            // The test for i == 0 relies on the Canon key standing first in kLensKeys. Only a
            // model name containing "EOS" passes; without a model the record is skipped and the
            // next key is tried.
            const auto model = exif.findKey(Exiv2::ExifKey("Exif.Image.Model"));
            if (model == exif.end() || model->toString().find("EOS") == std::string::npos)
                continue;
        }
        // An ambiguous code prints its candidates joined by " | ".
        const QString name = textOf(datum->print(&exif)).section(QStringLiteral(" | "), 0, 0).trimmed();
        // A code that exiv2 has no name for is printed as a number, a bracketed number or a filler
        // text. Such output says nothing about the lens, so the search goes on with the next key,
        // and in the end gives no value.
        bool isNumber = false;
        name.toDouble(&isNumber);
        if (name.isEmpty() || isNumber || name.startsWith(QLatin1Char('(')) || name == QLatin1String("n/a")
            || name.startsWith(QLatin1String("Unknown")) || name.startsWith(QLatin1String("----")))
            continue;
        return name;
    }
    return {};
}

// The RatingPercent tags the ExifTool bridge keeps in step with the rating:
// XMP-microsoft's (exiv2's MicrosoftPhoto Rating) and the EXIF one (0x4749,
// in any of the image's own directories).
int ratingPercentTagsOf(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp)
{
    // A set of bits: each kind of tag contributes its own flag however often it occurs, and 0
    // means neither is present.
    int tags = 0;
    for (const Exiv2::Xmpdatum& datum : xmp)
        if (datum.key() == "Xmp.MicrosoftPhoto.Rating")
            tags |= ImageSource::XmpRatingPercent;
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.tag() != 0x4749)
            continue;
        // The number alone is not enough, since maker notes number their tags independently and
        // may use the same one. Sub-images have numbered groups, so they are matched by prefix.
        const std::string group = datum.groupName();
        if (group == "Image" || group == "Photo" || group == "Thumbnail" || group == "Iop"
            || group.rfind("SubImage", 0) == 0)
            tags |= ImageSource::ExifRatingPercent;
    }
    return tags;
}

// `xmpDecoded`: the file's XMP packet, if any, was understood, so that the
// tags it lacks are known to be missing.
QVariantMap mapped(const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc, const Exiv2::XmpData& xmp,
                   bool xmpDecoded)
{
    // The records the table reads, by source; repeated IPTC datasets keep
    // their order.
    const SourceIndex& index = sourceIndex();
    // One list per slot, holding pointers into the three containers. These must stay alive and
    // unchanged until this function returns; the resulting map holds converted values and does not
    // refer to them.
    Found found(index.slots.size());
    const auto note = [&](const Exiv2::Metadatum& datum) {
        const std::string key = datum.key();
        const auto slot = index.slots.find(key);
        // Records no row or lens key asks for are passed over. The limit bounds what a file with
        // thousands of repeated datasets can pile up under one key.
        if (slot != index.slots.end() && found[size_t(slot->second)].size() < size_t(kMaxComponents))
            found[size_t(slot->second)].push_back(&datum);
    };
    for (const Exiv2::Exifdatum& datum : exif)
        note(datum);
    for (const Exiv2::Iptcdatum& datum : iptc)
        note(datum);
    for (const Exiv2::Xmpdatum& datum : xmp)
        note(datum);

    QVariantMap dicts[6];
    // Kept by target and not by row, so a value found by one row closes the name for all its later
    // rows.
    std::vector<bool> done(size_t(index.targetCount));
    for (size_t i = 0; i < std::size(kMappings); ++i) {
        const Mapping& row = kMappings[i];
        QVariantMap& target = dicts[int(row.dict)];
        if (done[size_t(index.rowTargets[i])])
            continue;
        QVariant value;
        // The lens row reads several slots, so it is handled apart. It stands after the rows that
        // take a written lens name and is reached only when those gave none.
        if (row.conv == Conv::LensName) {
            value = lensNameOf(exif, found);
        } else {
            const auto& data = found[size_t(index.rowSlots[i])];
            if (data.empty())
                continue;
            value = converted(row.conv, data, &target, row.name);
        }
        // A row whose record is present but unusable does not close the name. If Exif.Image.Make
        // holds only blanks, the Panasonic and then the XMP row are still tried.
        if (value.isValid()) {
            target.insert(index.names[i], value);
            done[size_t(index.rowTargets[i])] = true;
        }
    }

    // A coordinate without its hemisphere letter (writers fill unknown
    // positions with zeros and no letter) is no position.
    QVariantMap& gps = dicts[int(Dict::Gps)];
    for (const auto& [coordinate, ref, letters] : {std::tuple{"Latitude", "LatitudeRef", "NS"},
                                                   std::tuple{"Longitude", "LongitudeRef", "EW"}}) {
        // Runs after the table, when the letter may have come from EXIF or XMP. It is trimmed and
        // put in upper case for the test only; the stored text stays as it was read.
        const QString letter = gps.value(QLatin1String(ref)).toString().trimmed().toUpper();
        // The length is tested first because an empty string counts as contained in any other.
        // Number and letter go together, so neither is left behind without its partner.
        if (letter.size() != 1 || !QLatin1String(letters).contains(letter)) {
            gps.remove(QLatin1String(coordinate));
            gps.remove(QLatin1String(ref));
        }
    }

    QVariantMap result;
    // The entry is written even when its value is 0, which says that neither tag is there. Leaving
    // it out says that this is unknown. A file without any metadata can therefore still give a map
    // that is not empty.
    if (xmpDecoded)
        result.insert(QLatin1String(ImageSource::ratingPercentTagsKey), ratingPercentTagsOf(exif, xmp));
    // Has to come before the loop below, which copies the IPTC dictionary into the result. Contact
    // fields alone are enough to make that dictionary appear.
    if (!dicts[int(Dict::Contact)].isEmpty())
        dicts[int(Dict::Iptc)].insert(QStringLiteral("CreatorContactInfo"), dicts[int(Dict::Contact)]);
    for (Dict dict : {Dict::Tiff, Dict::Exif, Dict::ExifAux, Dict::Iptc, Dict::Gps})
        if (!dicts[int(dict)].isEmpty())
            result.insert(QLatin1String(dictionaryKey(dict)), dicts[int(dict)]);
    return result;
}

// Builds the exiv2 class directly by kind instead of letting exiv2 guess from the content. `io` is
// taken over: an AutoPtr passed by value empties the caller's pointer, and the image owns the
// reader from then on.
Exiv2::Image::AutoPtr imageOf(ImageSourceFormat::Metadata kind, Exiv2::BasicIo::AutoPtr io)
{
    using K = ImageSourceFormat::Metadata;
    switch (kind) {
    // The false here and below asks for an existing image to be read; true would have exiv2 start
    // a new one. The classes without this argument are called with the reader alone.
    case K::Jpeg: return Exiv2::Image::AutoPtr(new Exiv2::JpegImage(io, false));
    case K::Png: return Exiv2::Image::AutoPtr(new Exiv2::PngImage(io, false));
    case K::Tiff: return Exiv2::Image::AutoPtr(new Exiv2::TiffImage(io, false));
    case K::Cr2: return Exiv2::Image::AutoPtr(new Exiv2::Cr2Image(io, false));
    case K::Crw: return Exiv2::Image::AutoPtr(new Exiv2::CrwImage(io, false));
    case K::Orf: return Exiv2::Image::AutoPtr(new Exiv2::OrfImage(io, false));
    case K::Rw2: return Exiv2::Image::AutoPtr(new Exiv2::Rw2Image(io));
    case K::Raf: return Exiv2::Image::AutoPtr(new Exiv2::RafImage(io, false));
    case K::Mrw: return Exiv2::Image::AutoPtr(new Exiv2::MrwImage(io, false));
    case K::WebP: return Exiv2::Image::AutoPtr(new Exiv2::WebPImage(io));
    case K::Psd: return Exiv2::Image::AutoPtr(new Exiv2::PsdImage(io));
    case K::Jp2: return Exiv2::Image::AutoPtr(new Exiv2::Jp2Image(io, false));
    // Kinds without an exiv2 class here give a null pointer, and the reader passed in is destroyed
    // on return. They are listed instead of using a default, so a compiler can point out a new
    // kind.
    case K::None:
    case K::HeifBlocks:
    case K::JxlBoxes:
    case K::LibRaw:
    case K::XmpPacket:
        break;
    }
    return Exiv2::Image::AutoPtr();
}

// The TIFF tags that describe how a file's own pixels are laid out.
bool isTiffLayoutTag(uint16_t tag)
{
    // copyMetadata() uses this list in both directions: the tags are removed from the source's
    // data and, for a TIFF, taken from the written file instead. A layout tag missing here would
    // describe the new pixels with the old file's values.
    switch (tag) {
    case 0x00fe: // NewSubfileType
    case 0x0100: // ImageWidth
    case 0x0101: // ImageLength
    case 0x0102: // BitsPerSample
    case 0x0103: // Compression
    case 0x0106: // PhotometricInterpretation
    case 0x0111: // StripOffsets
    case 0x0115: // SamplesPerPixel
    case 0x0116: // RowsPerStrip
    case 0x0117: // StripByteCounts
    case 0x011c: // PlanarConfiguration
    case 0x013d: // Predictor
    case 0x0142: // TileWidth
    case 0x0143: // TileLength
    case 0x0144: // TileOffsets
    case 0x0145: // TileByteCounts
    case 0x014a: // SubIFDs
    case 0x0152: // ExtraSamples
    case 0x0153: // SampleFormat
    case 0x8773: // InterColorProfile
        return true;
    default:
        return false;
    }
}

// The call's open file as exiv2 reads it: from its head and with reads of
// what is asked for, never opened again; read only.
class OpenFileIo final : public Exiv2::BasicIo {
public:
    // Keeps a reference and does not own the file, which must outlive this object and the exiv2
    // image that holds it.
    explicit OpenFileIo(ImageSourceOpenFile& file) : m_file(file) {}
    // The qualified name makes plain which version runs, as a virtual call in a destructor never
    // reaches a derived class. Without it a mapping still open would leak.
    ~OpenFileIo() override { OpenFileIo::munmap(); }

    // There is nothing to open, but exiv2 expects to stand at the start afterwards, so the
    // position and the end mark are reset. 0 means success.
    int open() override
    {
        m_position = 0;
        m_eof = false;
        return 0;
    }
    // Drops only the mapping. The descriptor belongs to the ImageSourceOpenFile and stays open for
    // its other users.
    int close() override { return munmap(); }
    // The writing calls report that nothing was written, so exiv2 cannot change the file through
    // this class.
    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }
    Exiv2::DataBuf read(long count) override
    {
        Exiv2::DataBuf buffer(count);
        const long got = read(buffer.pData_, count);
        // A short read is no error and gives a shorter buffer, but a failed one must not pass for
        // the end of the file, so it is thrown.
        if (m_error)
            throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
        buffer.size_ = got;
        return buffer;
    }
    long read(Exiv2::byte* into, long count) override
    {
        if (count <= 0)
            return 0;
        const qint64 got = m_file.read(m_position, reinterpret_cast<char*>(into), count);
        // The interface has no negative count, so a failure reads as 0 bytes, and error() tells it
        // apart from the end of the file. The position stays where it was.
        if (got < 0) {
            m_error = 1;
            return 0;
        }
        m_position += got;
        // Set only when a read comes up short, as with stdio. Reading exactly the 10 bytes of a
        // 10-byte file leaves it false, and the next read sets it.
        m_eof = got < count;
        return long(got);
    }
    int getb() override
    {
        Exiv2::byte b = 0;
        // The byte is widened as an unsigned value, so 0xFF gives 255 and cannot be mistaken for
        // EOF.
        return read(&b, 1) == 1 ? int(b) : EOF;
    }
    // A transfer would replace the file's content with another's, which a read-only source cannot
    // do, so it throws instead of returning quietly.
    void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }
    int seek(long offset, Position from) override
    {
        // An offset from the end is normally negative and is added to the size. A target before
        // the start is refused with 1 and the position is kept; one past the end is accepted here
        // and shows itself at the next read.
        const qint64 base = from == beg ? 0 : from == cur ? m_position : m_file.size();
        if (base + offset < 0)
            return 1;
        m_position = base + offset;
        m_eof = false;
        return 0;
    }
    Exiv2::byte* mmap(bool writable) override
    {
        if (writable)
            throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "mmap");
        // The mapping is made on first demand, and later calls get the same address. An empty file
        // gives null, since mapping zero bytes is an error. The pages are read-only, so writing
        // through the pointer would crash.
        if (!m_map && m_file.size() > 0) {
            void* mapped = ::mmap(nullptr, size_t(m_file.size()), PROT_READ, MAP_PRIVATE, m_file.descriptor(), 0);
            if (mapped == MAP_FAILED)
                throw Exiv2::Error(Exiv2::kerFailedToMapFileForReadWrite, path(), "mmap");
            m_map = static_cast<Exiv2::byte*>(mapped);
        }
        return m_map;
    }
    int munmap() override
    {
        // The length must equal the one used for mapping, so the file's reported size may not
        // change in between. The pointer is cleared, which makes a second call do nothing.
        if (m_map)
            ::munmap(m_map, size_t(m_file.size()));
        m_map = nullptr;
        return 0;
    }
    long tell() const override { return long(m_position); }
    size_t size() const override { return size_t(m_file.size()); }
    // The object exists only around a file that parsedImage() found open, so there is no closed
    // state to report, not even after close().
    bool isopen() const override { return true; }
    int error() const override { return m_error; }
    bool eof() const override { return m_eof; }
    std::string path() const override { return QFile::encodeName(m_file.path()).toStdString(); }

private:
    ImageSourceOpenFile& m_file;
    qint64 m_position = 0;
    bool m_eof = false;
    // Never reset, so after one failed read the buffer-returning read() keeps throwing.
    int m_error = 0;
    Exiv2::byte* m_map = nullptr;
};

// Opens and parses `path` with the class of `kind` (through the call's open
// file when there is one); null on any failure.
Exiv2::Image::AutoPtr parsedImage(const QString& path, ImageSourceFormat::Metadata kind)
{
    Exiv2::BasicIo::AutoPtr io;
    // When the call has a file of its own for this path, that one decides: if it is not open or
    // too large the answer is null, with no second attempt by name.
    if (ImageSourceOpenFile* open = ImageSourceOpenFile::forPath(path)) {
        if (!open->isOpen() || open->size() > ImageSourceExiv::maxFileSize)
            return Exiv2::Image::AutoPtr();
        io.reset(new OpenFileIo(*open));
    } else {
        const QFileInfo file(path);
        // Only regular files are accepted, since opening something like a named pipe could block
        // while the lock is held.
        if (!file.isFile() || file.size() > ImageSourceExiv::maxFileSize)
            return Exiv2::Image::AutoPtr();
        io.reset(new Exiv2::FileIo(QFile::encodeName(path).toStdString()));
    }
    // `io` is empty after this call. The image owns the reader, so destroying the image also
    // closes the file.
    Exiv2::Image::AutoPtr image = imageOf(kind, io);
    // exiv2 throws here when it cannot parse the file. The exception passes through to the
    // callers, which run this inside their try blocks and catch everything.
    if (image.get())
        image->readMetadata();
    return image;
}

// Answers whether the XMP packet, if any, was understood.
bool decodeBlocks(const QByteArray& exif, const QByteArray& xmp, Exiv2::ExifData* exifData,
                  Exiv2::XmpData* xmpData)
{
    if (!exif.isEmpty())
        Exiv2::ExifParser::decode(*exifData, reinterpret_cast<const Exiv2::byte*>(exif.constData()),
                                  uint32_t(exif.size()));
    // A packet that fails may leave some properties behind, so they are cleared. EXIF decoded
    // before it is kept. An empty packet counts as understood: it is then certain that there are
    // no XMP tags.
    if (!xmp.isEmpty() && Exiv2::XmpParser::decode(*xmpData, xmp.toStdString()) != 0) {
        xmpData->clear();
        return false;
    }
    return true;
}

} // namespace

// Fills `info`, which may be null, as a side effect of building the dictionaries. An empty map
// means the file could not be opened or parsed.
QVariantMap ImageSourceExiv::readFile(const QString& path, ImageSourceFormat::Metadata kind, ImageSourceInfo* info)
{
    const std::unique_lock<std::mutex> lock = initializeExiv2();
    try {
        Exiv2::Image::AutoPtr image = parsedImage(path, kind);
        if (!image.get())
            return {};
        // The profile's buffer belongs to the image, so the bytes are copied before the image goes
        // away.
        if (info && image->iccProfileDefined()) {
            const Exiv2::DataBuf* profile = image->iccProfile();
            info->iccProfile = QByteArray(reinterpret_cast<const char*>(profile->pData_), profile->size_);
        }
        // A size the caller already knows is left alone; exiv2's is used only to fill a gap.
        if (info && !info->isValid()) {
            info->width = image->pixelWidth();
            info->height = image->pixelHeight();
        }
        // exiv2 drops a packet it cannot parse and goes on.
        return mapped(image->exifData(), image->iptcData(), image->xmpData(),
                      image->xmpPacket().empty() || !image->xmpData().empty());
    } catch (...) {
        // Whatever was put into `info` before the exception stays there.
        return {};
    }
}

namespace {

// The EXIF orientation of one parsed image; 0 when it has none.
int orientationOf(const Exiv2::ExifData& exif)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (it == exif.end() || it->count() == 0)
        return 0;
    const long value = it->toLong();
    // Only the eight orientations EXIF defines pass. Anything else counts as not recorded, so the
    // caller need not check the range.
    return value >= 1 && value <= 8 ? int(value) : 0;
}

} // namespace

// Looks in the same order as the table's Orientation rows, EXIF before Panasonic's raw directory
// before XMP, but without building the dictionaries. The number is passed on as recorded, unlike
// in orientationOf(). 0 stands for no record as well as for a failure.
int ImageSourceExiv::orientation(const QString& path, ImageSourceFormat::Metadata kind)
{
    const std::unique_lock<std::mutex> lock = initializeExiv2();
    try {
        Exiv2::Image::AutoPtr image = parsedImage(path, kind);
        if (!image.get())
            return 0;
        const Exiv2::ExifData& exif = image->exifData();
        for (const char* key : {"Exif.Image.Orientation", "Exif.PanasonicRaw.Orientation"}) {
            const auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it != exif.end() && it->count() > 0)
                return int(it->toLong());
        }
        const Exiv2::XmpData& xmp = image->xmpData();
        const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        return it != xmp.end() && it->count() > 0 ? int(it->toLong()) : 0;
    } catch (...) {
        return 0;
    }
}

// Lists the embedded previews, largest first. `fileOrientation` is set as soon as the file is
// parsed, so it stays valid when listing the previews fails afterwards; it is 0 if parsing itself
// failed.
QList<ImageSourceExiv::Preview> ImageSourceExiv::previews(const QString& path, ImageSourceFormat::Metadata kind,
                                                         int* fileOrientation)
{
    const std::unique_lock<std::mutex> lock = initializeExiv2();
    *fileOrientation = 0;
    QList<Preview> previews;
    try {
        Exiv2::Image::AutoPtr image = parsedImage(path, kind);
        if (!image.get())
            return {};
        *fileOrientation = orientationOf(image->exifData());
        Exiv2::PreviewManager manager(*image);
        const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties(); // smallest first
        // Walked backwards to turn exiv2's ascending order into a descending one.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            // Tested on the listed size, before getPreviewImage() loads the data, so an oversized
            // preview costs no memory.
            if (it->size_ == 0 || qint64(it->size_) > maxPreviewSize)
                continue;
            const Exiv2::PreviewImage preview = manager.getPreviewImage(*it);
            Preview found;
            // The preview object owns its bytes and ends with this round of the loop, so they are
            // copied.
            found.data = QByteArray(reinterpret_cast<const char*>(preview.pData()), qsizetype(preview.size()));
            found.mimeType = QByteArray::fromStdString(preview.mimeType());
            // The sizes are unsigned 32-bit numbers from the file. Limiting them to 2^30 keeps the
            // conversion to int from turning negative.
            found.size = QSize(int(std::min<uint32_t>(it->width_, 1 << 30)),
                               int(std::min<uint32_t>(it->height_, 1 << 30)));
            if (found.mimeType == "image/jpeg") {
                // A JPEG preview may carry EXIF of its own, with an orientation that differs from
                // the file's. The reader works on the preview's memory, which outlives it as it
                // was declared earlier.
                Exiv2::JpegImage jpeg(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(preview.pData(), long(preview.size()))),
                                      false);
                // A preview with unreadable metadata is still worth listing, so the inner catch
                // leaves its orientation unset and keeps this failure from discarding the whole
                // list.
                try {
                    jpeg.readMetadata();
                    found.orientation = orientationOf(jpeg.exifData());
                } catch (...) {
                }
            }
            previews.append(found);
        }
    } catch (...) {
        return {};
    }
    return previews;
}

// For containers whose blocks another reader has already extracted. There is no IPTC block, so
// mapped() gets an empty set and the IPTC names can be filled only from XMP, or from EXIF for the
// rating.
QVariantMap ImageSourceExiv::readBlocks(const QByteArray& exif, const QByteArray& xmp)
{
    const std::unique_lock<std::mutex> lock = initializeExiv2();
    try {
        Exiv2::ExifData exifData;
        Exiv2::XmpData xmpData;
        const bool xmpDecoded = decodeBlocks(exif, xmp, &exifData, &xmpData);
        return mapped(exifData, Exiv2::IptcData(), xmpData, xmpDecoded);
    } catch (...) {
        return {};
    }
}

// For files that store each EXIF directory as a TIFF block of its own. `ifd0` is decoded the usual
// way, and the tags of the other two are then added to the same container under their proper
// groups, so the table finds them under its normal keys.
QVariantMap ImageSourceExiv::readSplitBlocks(const QByteArray& ifd0, const QByteArray& exif, const QByteArray& gps,
                                             const QByteArray& xmp)
{
    const std::unique_lock<std::mutex> lock = initializeExiv2();
    try {
        Exiv2::ExifData exifData;
        Exiv2::XmpData xmpData;
        const bool xmpDecoded = decodeBlocks(ifd0, xmp, &exifData, &xmpData);
        // Each block's first directory is read as an image directory: its
        // tags move to the group they belong to.
        const std::pair<const QByteArray*, const char*> parts[] = {{&exif, "Photo"}, {&gps, "GPSInfo"}};
        for (const auto& [block, group] : parts) {
            if (block->isEmpty())
                continue;
            Exiv2::ExifData part;
            Exiv2::ExifParser::decode(part, reinterpret_cast<const Exiv2::byte*>(block->constData()),
                                      uint32_t(block->size()));
            // Tag 0x829A of the EXIF block is decoded as Exif.Image.ExposureTime and becomes
            // Exif.Photo.ExposureTime; tag 2 of the GPS block becomes Exif.GPSInfo.GPSLatitude.
            // Tags in other groups are not carried over. add() copies the value, so `part` may end
            // with the loop.
            for (const Exiv2::Exifdatum& datum : part)
                if (datum.groupName() == "Image")
                    exifData.add(Exiv2::ExifKey(datum.tag(), group), &datum.value());
        }
        return mapped(exifData, Exiv2::IptcData(), xmpData, xmpDecoded);
    } catch (...) {
        return {};
    }
}

// Carries metadata over to an image file that has already been written, adjusting what no longer
// fits its pixels. `size` is the written image's size. False means that nothing was copied: an
// unsupported target, no metadata in the source, or an error.
bool ImageSourceExiv::copyMetadata(const QString& sourcePath, ImageSourceFormat::Metadata kind,
                                   const QByteArray& exif, const QByteArray& xmp, const QString& destinationPath,
                                   ImageSourceFormat::Metadata destinationKind, QSize size)
{
    using K = ImageSourceFormat::Metadata;
    if (destinationKind != K::Jpeg && destinationKind != K::Png && destinationKind != K::Tiff
        && destinationKind != K::WebP)
        return false;
    const std::unique_lock<std::mutex> lock = initializeExiv2();
    try {
        Exiv2::ExifData exifData;
        Exiv2::IptcData iptcData;
        Exiv2::XmpData xmpData;
        // These two kinds have no exiv2 class here, so the blocks passed in are used and
        // `sourcePath` is not opened. For other kinds the file is read and the blocks are ignored.
        if (kind == ImageSourceFormat::Metadata::HeifBlocks || kind == ImageSourceFormat::Metadata::JxlBoxes) {
            decodeBlocks(exif, xmp, &exifData, &xmpData);
        } else {
            Exiv2::Image::AutoPtr source = parsedImage(sourcePath, kind);
            if (!source.get())
                return false;
            // Copied, because `source` is destroyed at the end of this block.
            exifData = source->exifData();
            iptcData = source->iptcData();
            xmpData = source->xmpData();
        }
        // Returning here leaves the destination untouched.
        if (exifData.empty() && iptcData.empty() && xmpData.empty())
            return false;

        // The embedded thumbnail shows the source's pixels and would no longer match the written
        // image.
        Exiv2::ExifThumb(exifData).erase();
        // The written pixels are taken as upright. The tag is set even when the source had none,
        // and an old value would make viewers turn the image a second time.
        exifData["Exif.Image.Orientation"] = uint16_t(1);
        // The recorded size is corrected only where the source has one. The width stands for both:
        // if it is present, the height is written too, even when it was missing.
        if (exifData.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exifData.end()) {
            exifData["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
            exifData["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
        }
        const auto xmpOrientation = xmpData.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        // A reader may prefer the XMP copy of the orientation, so it must agree with the EXIF one.
        // It is not added where it was absent.
        if (xmpOrientation != xmpData.end())
            xmpData["Xmp.tiff.Orientation"] = "1";

        // The destination needs exiv2's own file class, as OpenFileIo refuses to write.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(QFile::encodeName(destinationPath).toStdString()));
        Exiv2::Image::AutoPtr destination = imageOf(destinationKind, io);
        if (!destination.get())
            return false;
        // Has to run before the layout tags are exchanged, since a TIFF's own values are taken
        // from what is read here.
        destination->readMetadata();
        // The source's own layout (size, samples, strips, compression) does
        // not describe the written pixels: a TIFF keeps what it was written
        // with, other files take none.
        for (auto tag = exifData.begin(); tag != exifData.end();) {
            const bool layout = tag->groupName() == "Image" && isTiffLayoutTag(tag->tag());
            // Erasing invalidates the iterator, so the loop goes on from the one erase() returns.
            tag = layout ? exifData.erase(tag) : std::next(tag);
        }
        // Follows the removal above, so each layout tag is present once, with the destination's
        // value. For other formats the tags simply stay out.
        if (destinationKind == K::Tiff)
            for (const Exiv2::Exifdatum& tag : destination->exifData())
                if (tag.groupName() == "Image" && isTiffLayoutTag(tag.tag()))
                    exifData.add(tag);
        destination->setExifData(exifData);
        // WebP files hold no IPTC records; their XMP carries the same fields.
        if (destinationKind != K::WebP)
            destination->setIptcData(iptcData);
        destination->setXmpData(xmpData);
        // The setters change only the object in memory; the file is written here. exiv2 reports a
        // failure by throwing, which ends as false below.
        destination->writeMetadata();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace platform
