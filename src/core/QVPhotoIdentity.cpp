#include "core/QVPhotoIdentity.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "platform/VolumeInfo.h"

#include <QFileInfo>

namespace {

std::optional<std::pair<quint64, quint64>> pairOf(const QVariant& first, const QVariant& second)
{
    if (platform::isAbsent(first) || platform::isAbsent(second))
        return std::nullopt;
    return std::make_pair(quint64(first.toLongLong()), quint64(second.toLongLong()));
}

QString textOf(const QVariant& value)
{
    return platform::isAbsent(value) ? QString() : value.toString().trimmed();
}

bool sameSizeAndTime(const QVPhotoIdentity::Known& a, const QVPhotoIdentity::Known& b)
{
    return a.fileSize && b.fileSize && *a.fileSize == *b.fileSize && a.modificationDate && b.modificationDate
        && *a.modificationDate == *b.modificationDate;
}

// Where both sides know it, whether it differs.
template <typename T>
bool knownAndDiffer(const std::optional<T>& a, const std::optional<T>& b)
{
    return a && b && *a != *b;
}

} // namespace

QVPhotoIdentity::AtPath QVPhotoIdentity::atPath(const Known& recorded, const Known& found)
{
    // A row of an older file recorded no inode: the file at its path is
    // taken as its own, as it always was.
    if (recorded.identity && found.identity && recorded.identity->second != found.identity->second)
        return AtPath::Contested;
    return sameSizeAndTime(recorded, found) ? AtPath::Unchanged : AtPath::Changed;
}

QVPhotoIdentity::Likeness QVPhotoIdentity::likeness(const Known& recorded, const Known& found)
{
    const bool sameTime = sameSizeAndTime(recorded, found);
    // Two files of one size and time that show other capture times are
    // other pictures (a card shot again whose files kept a place's inode).
    const bool otherCapture = !recorded.captureTime.isEmpty() && !found.captureTime.isEmpty()
        && recorded.captureTime != found.captureTime;
    if (sameTime && !otherCapture && recorded.identity && found.identity
        && recorded.identity->second == found.identity->second)
        return Likeness::Inode;
    if (sameTime && !otherCapture && !recorded.fileName.isEmpty() && recorded.fileName == found.fileName)
        return Likeness::NameSizeTime;
    if (recorded.fingerprint && found.fingerprint && recorded.fileSize && found.fileSize
        && *recorded.fileSize == *found.fileSize && *recorded.fingerprint == *found.fingerprint)
        return Likeness::Fingerprint;
    return Likeness::None;
}

QVPhotoIdentity::Agreement QVPhotoIdentity::agreement(const Known& recorded, const Known& found)
{
    const bool sameTime = sameSizeAndTime(recorded, found);
    // The fingerprint is made of the size too.
    const bool sameContent = recorded.fingerprint && found.fingerprint && *recorded.fingerprint == *found.fingerprint;
    if (sameTime && sameContent)
        return Agreement::SizeTimeAndFingerprint;
    if (sameContent)
        return Agreement::Fingerprint;
    const bool otherCapture = !recorded.captureTime.isEmpty() && !found.captureTime.isEmpty()
        && !sameMoment(recorded.captureTime, found.captureTime);
    if (sameTime && !otherCapture)
        return Agreement::SizeAndTime;
    if (!recorded.captureTime.isEmpty() && sameMoment(recorded.captureTime, found.captureTime))
        return Agreement::CaptureTime;
    const bool sameData = recorded.fileSize && found.fileSize && *recorded.fileSize == *found.fileSize
        && !recorded.pixelSize.isEmpty() && recorded.pixelSize == found.pixelSize;
    return otherCapture && sameData ? Agreement::ShiftedInTime : Agreement::None;
}

bool QVPhotoIdentity::sameMoment(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const qsizetype aDot = a.indexOf(QLatin1Char('.'));
    const qsizetype bDot = b.indexOf(QLatin1Char('.'));
    if (aDot < 0 || bDot < 0)
        return a.left(aDot) == b.left(bDot);
    return a == b;
}

bool QVPhotoIdentity::isOtherPicture(const Known& recorded, const Known& found)
{
    if (recorded.captureTime.isEmpty() || found.captureTime.isEmpty() || recorded.captureTime == found.captureTime)
        return false;
    // A date shift changes the capture time and keeps the pixels, and with
    // them the file's size and pixel size; another picture differs in its
    // data too (a fingerprint is made of the size, so another size differs
    // in both).
    if (recorded.fingerprint && found.fingerprint && *recorded.fingerprint == *found.fingerprint)
        return false;
    const bool otherSize = knownAndDiffer(recorded.fileSize, found.fileSize);
    const bool otherPixels =
        !recorded.pixelSize.isEmpty() && !found.pixelSize.isEmpty() && recorded.pixelSize != found.pixelSize;
    return otherSize || otherPixels;
}

bool QVPhotoIdentity::isSameCapture(const Known& recorded, const Known& found)
{
    // A capture time without its sub-seconds is shared by a burst's frames.
    return recorded.captureTime.contains(QLatin1Char('.')) && recorded.captureTime == found.captureTime
        && !recorded.pixelSize.isEmpty() && recorded.pixelSize == found.pixelSize;
}

bool QVPhotoIdentity::digestAgrees(Likeness likeness, const std::optional<std::pair<quint64, quint64>>& stored,
                                   const QString& path,
                                   std::optional<std::optional<std::pair<quint64, quint64>>>& made)
{
    if (!stored || likeness == Likeness::Inode)
        return true;
    if (!made)
        made = QVFileIdentity::digestOfFile(path);
    return *made && **made == *stored;
}

QString QVPhotoIdentity::captureTimeOf(const QVariantMap& exifColumns)
{
    const QString time = textOf(exifColumns.value(QStringLiteral("DateTimeOriginal")));
    if (time.isEmpty())
        return time;
    const QString subSeconds = textOf(exifColumns.value(QStringLiteral("SubsecTimeOriginal")));
    return subSeconds.isEmpty() ? time : time + QLatin1Char('.') + subSeconds;
}

QVPhotoIdentity::Known QVPhotoIdentity::ofRecord(const QVariantMap& record, bool inodesLast)
{
    Known known;
    const QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
    known.fileName = base.value(QStringLiteral("FileName")).toString();
    if (const QVariant size = base.value(QStringLiteral("FileSize")); !platform::isAbsent(size))
        known.fileSize = size.toLongLong();
    if (const QVariant date = base.value(QStringLiteral("ModificationDate")); !platform::isAbsent(date))
        known.modificationDate = date.toDouble();
    known.pixelSize = QSize(base.value(QStringLiteral("ImageWidth")).toInt(),
                            base.value(QStringLiteral("ImageHeight")).toInt());
    const QVariantList identity = record.value(QStringLiteral("fileIdentity")).toList();
    if (identity.size() >= 2)
        known.identity = std::make_pair(identity.at(0).toULongLong(), identity.at(1).toULongLong());
    if (identity.size() >= 3 && !platform::isAbsent(identity.at(2)))
        known.fingerprint = identity.at(2).toLongLong();
    known.captureTime = captureTimeOf(record.value(QStringLiteral("exifProperty")).toMap());
    known.inodesLast = inodesLast;
    return known;
}

QVPhotoIdentity::Known QVPhotoIdentity::ofFile(const QString& fileName, const platform::FileAttributes& file,
                                               bool inodesLast)
{
    Known known;
    known.fileName = fileName;
    known.fileSize = file.size;
    known.modificationDate = file.modificationDate;
    known.identity = std::make_pair(file.device, file.inode);
    known.inodesLast = inodesLast;
    return known;
}

std::optional<QVPhotoIdentity::Known> QVPhotoIdentity::ofRow(QVDatabase& db, qint64 fileId)
{
    QVDatabaseResultSet rows = db.executeQuery(
        QStringLiteral("select ImageFile.FileName,ImageFile.FileSize,ImageFile.ModificationDate,ImageFile.MD5_1,"
                       "ImageFile.MD5_2,ImageFile.ImageWidth,ImageFile.ImageHeight,FileIdentity.Device,"
                       "FileIdentity.Inode,FileIdentity.Fingerprint,Exif.DateTimeOriginal,Exif.SubsecTimeOriginal "
                       "from ImageFile left join FileIdentity on FileIdentity.FileId = ImageFile.Id "
                       "left join Exif on Exif.FileId = ImageFile.Id where ImageFile.Id = ?"),
        {fileId});
    if (!rows.next()) {
        rows.close();
        return std::nullopt;
    }
    Known known;
    known.fileName = rows.value(0).toString();
    if (!platform::isAbsent(rows.value(1)))
        known.fileSize = rows.value(1).toLongLong();
    if (!platform::isAbsent(rows.value(2)))
        known.modificationDate = rows.value(2).toDouble();
    known.digest = pairOf(rows.value(3), rows.value(4));
    known.pixelSize = QSize(rows.value(5).toInt(), rows.value(6).toInt());
    known.identity = pairOf(rows.value(7), rows.value(8));
    if (!platform::isAbsent(rows.value(9)))
        known.fingerprint = rows.value(9).toLongLong();
    known.captureTime = captureTimeOf({{QStringLiteral("DateTimeOriginal"), rows.value(10)},
                                       {QStringLiteral("SubsecTimeOriginal"), rows.value(11)}});
    rows.close();
    return known;
}

bool QVPhotoIdentity::inodesLastAt(const QString& path)
{
    const platform::VolumeInfo volumes = platform::VolumeInfo::current();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const std::optional<platform::MountEntry> mount = volumes.mountForPath(canonical.isEmpty() ? path : canonical);
    return !mount
        || (platform::VolumeInfo::hasStableInodes(mount->fsType)
            && !platform::VolumeInfo::isNetworkFileSystem(mount->fsType, mount->source));
}
