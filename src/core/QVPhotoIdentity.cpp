/*
 * Weighs whether a file found on disk is the one a catalogue row recorded. Both sides are brought
 * into the same Known form, from a record, a file's attributes or a database query, and a value
 * one side lacks counts neither as equal nor as different. The tests build on each other, from
 * single comparisons up to likeness, which ranks the evidence; digestAgrees can then confirm the
 * weaker kinds by reading the file. Inodes count as evidence only where the found side says they
 * last, a question inodesLastAt answers for a path.
 */
#include "core/QVPhotoIdentity.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "platform/FileAttributes.h"
#include "platform/Null.h"
#include "platform/VolumeInfo.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

#include <sys/stat.h>

namespace {

// The database holds signed 64-bit integers, so a half with its top bit set comes back negative
// and the cast restores it: -1 becomes 18446744073709551615. A pair with one half absent counts as
// unknown.
std::optional<std::pair<quint64, quint64>> pairOf(const QVariant& first, const QVariant& second)
{
    if (platform::isAbsent(first) || platform::isAbsent(second))
        return std::nullopt;
    return std::make_pair(quint64(first.toLongLong()), quint64(second.toLongLong()));
}

// Trimmed, so a column of blanks counts as empty and thus as unknown.
QString textOf(const QVariant& value)
{
    return platform::isAbsent(value) ? QString() : value.toString().trimmed();
}

// Whether both sides know the fingerprint and it is the same, its middle
// too where both know that (it is made of the size as well).
bool sameFingerprint(const QVPhotoIdentity::Known& a, const QVPhotoIdentity::Known& b)
{
    return a.fingerprint && b.fingerprint && *a.fingerprint == *b.fingerprint
        && QVFileIdentity::middlesAgree(a.middleFingerprint, b.middleFingerprint);
}

} // namespace

// The times are compared exactly, with no tolerance. A size or time missing on either side answers
// false, which means "not known to be the same" rather than "different".
bool QVPhotoIdentity::sameSizeAndTime(const Known& a, const Known& b)
{
    return a.fileSize && b.fileSize && *a.fileSize == *b.fileSize && a.modificationDate && b.modificationDate
        && *a.modificationDate == *b.modificationDate;
}

// A file system may give a deleted file's inode to a new file, so equal device and inode are not
// enough where both birth times are known: those must be equal too. Where one is missing, the
// inode decides alone. `inodesLast` is asked of the found side, so the recorded side need not set
// it.
bool QVPhotoIdentity::sameInode(const Known& recorded, const Known& found)
{
    return found.inodesLast && recorded.identity && found.identity && *recorded.identity == *found.identity
        && (!bothKnowBirthTime(recorded, found) || *recorded.birthTime == *found.birthTime);
}

bool QVPhotoIdentity::sameFile(const Known& recorded, const Known& found)
{
    // The inode stays the same when a file is rewritten in place, so size and time are asked as
    // well.
    return sameInode(recorded, found) && sameSizeAndTime(recorded, found);
}

// The modification time plays no part, so a copy or a file whose time was merely touched still
// matches. Without a fingerprint on both sides the answer is false.
bool QVPhotoIdentity::sameContent(const Known& recorded, const Known& found)
{
    return recorded.fileSize && found.fileSize && *recorded.fileSize == *found.fileSize
        && sameFingerprint(recorded, found);
}

// Judges the file that now stands at a row's own path. The inode is weighed before size and time:
// recorded inode 5 and found inode 9 give Contested even when size and time are equal, as after a
// save that writes a new file and renames it over the old one.
QVPhotoIdentity::AtPath QVPhotoIdentity::atPath(const Known& recorded, const Known& found)
{
    // A row of an older file recorded no inode: the file at its path is
    // read again as its own, as it always was. A file born after the one
    // recorded holds its freed inode, and is another.
    if (found.inodesLast && recorded.identity && found.identity && !sameInode(recorded, found))
        return AtPath::Contested;
    // An unknown size or time also ends as Changed, since sameSizeAndTime is false then.
    return sameSizeAndTime(recorded, found) ? AtPath::Unchanged : AtPath::Changed;
}

// Tries the evidence from strongest to weakest and answers with the first that holds, so the order
// of the tests is the ranking.
QVPhotoIdentity::Likeness QVPhotoIdentity::likeness(const Known& recorded, const Known& found)
{
    // Two files of one size and time that show other capture times are
    // other pictures.
    const bool otherCapture = !recorded.captureTime.isEmpty() && !found.captureTime.isEmpty()
        && !sameMoment(recorded.captureTime, found.captureTime);
    if (!otherCapture && sameFile(recorded, found))
        return Likeness::Inode;
    // Different capture times do not stand in the way here, because the fingerprint speaks for the
    // content itself.
    if (sameContent(recorded, found))
        return Likeness::Fingerprint;
    // The weakest evidence, reached when neither inode nor fingerprint matched, as for a copy on
    // another volume that kept its name and time and has no fingerprint yet. Two empty names are
    // not taken as equal.
    if (!otherCapture && sameSizeAndTime(recorded, found) && !recorded.fileName.isEmpty()
        && recorded.fileName == found.fileName)
        return Likeness::NameSizeTime;
    return Likeness::None;
}

// Where one side has no subseconds, whole seconds are compared: 10:00:00 is the same moment as
// 10:00:00.45 and as 10:00:00.46, yet those two differ from each other. The relation is therefore
// not transitive and cannot serve for sorting or as a hash key. An empty time equals nothing, not
// even another empty one.
bool QVPhotoIdentity::sameMoment(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (!a.contains(QLatin1Char('.')) || !b.contains(QLatin1Char('.')))
        return secondOf(a) == secondOf(b);
    return a == b;
}

QString QVPhotoIdentity::secondOf(const QString& captureTime)
{
    const qsizetype dot = captureTime.indexOf(QLatin1Char('.'));
    return dot < 0 ? captureTime : captureTime.left(dot);
}

// Answers true on positive evidence alone: two known capture times that differ, and image data
// known to differ as well. A missing capture time answers false.
bool QVPhotoIdentity::isOtherPicture(const Known& recorded, const Known& found)
{
    if (recorded.captureTime.isEmpty() || found.captureTime.isEmpty()
        || sameMoment(recorded.captureTime, found.captureTime))
        return false;
    // A date shift changes the capture time and keeps the image data where
    // it was, and with it the file's size, pixel size and the middle of its
    // fingerprint; another picture is plainly one only where its data is
    // known to differ too (a fingerprint is made of the size, so another
    // size differs in both).
    if (sameFingerprint(recorded, found))
        return false;
    const bool otherSize = recorded.fileSize && found.fileSize && *recorded.fileSize != *found.fileSize;
    // A width or height of 0, which is what a missing column turns into, makes the size empty and
    // so unknown.
    const bool otherPixels =
        !recorded.pixelSize.isEmpty() && !found.pixelSize.isEmpty() && recorded.pixelSize != found.pixelSize;
    const bool otherMiddle = recorded.middleFingerprint && found.middleFingerprint
        && *recorded.middleFingerprint != *found.middleFingerprint;
    // One difference is enough. Capture times 10:00 and 10:05 with sizes 4000 and 4100 make
    // another picture; with equal size, pixels and middle, otherImageData has the last word.
    return otherSize || otherPixels || otherMiddle || otherImageData(recorded, found);
}

// `made` keeps the file's digest between calls, so a file weighed against several rows is read
// once. Its outer optional tells whether the digest was tried, the inner one whether there is one;
// a failed try is kept too. The caller has to start with an empty `made` for another path.
bool QVPhotoIdentity::digestAgrees(Likeness likeness, const std::optional<std::pair<quint64, quint64>>& stored,
                                   const QString& path,
                                   std::optional<std::optional<std::pair<quint64, quint64>>>& made)
{
    // With no stored digest there is nothing to contradict the match, and a match by inode is
    // accepted without reading the file.
    if (!stored || likeness == Likeness::Inode)
        return true;
    if (!made)
        made = QVFileIdentity::digestOfFile(path);
    // A file whose digest could not be made does not agree.
    return *made && **made == *stored;
}

// Joins the two columns with a dot, the mark sameMoment and secondOf look for: "2021:05:06
// 07:08:09" and "12" give "2021:05:06 07:08:09.12". Subseconds without a time give an empty
// result.
QString QVPhotoIdentity::captureTimeOf(const QVariantMap& exifColumns)
{
    const QString time = textOf(exifColumns.value(QStringLiteral("DateTimeOriginal")));
    if (time.isEmpty())
        return time;
    const QString subSeconds = textOf(exifColumns.value(QStringLiteral("SubsecTimeOriginal")));
    return subSeconds.isEmpty() ? time : time + QLatin1Char('.') + subSeconds;
}

// Takes over what the record holds and leaves the rest unknown; the digest is not filled in here.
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
    // The list is read by position: device, inode, fingerprint, middle fingerprint, birth time,
    // picture fingerprint. Its length is tested at each step, so a shorter list leaves the later
    // values unknown.
    const QVariantList identity = record.value(QStringLiteral("fileIdentity")).toList();
    if (identity.size() >= 2)
        known.identity = std::make_pair(identity.at(0).toULongLong(), identity.at(1).toULongLong());
    if (identity.size() >= 3 && !platform::isAbsent(identity.at(2)))
        known.fingerprint = identity.at(2).toLongLong();
    if (identity.size() >= 4 && !platform::isAbsent(identity.at(3)))
        known.middleFingerprint = identity.at(3).toLongLong();
    if (identity.size() >= 5 && !platform::isAbsent(identity.at(4)))
        known.birthTime = identity.at(4).toDouble();
    if (identity.size() >= 6 && !platform::isAbsent(identity.at(5)))
        known.picture = identity.at(5).toLongLong();
    known.captureTime = captureTimeOf(record.value(QStringLiteral("exifProperty")).toMap());
    known.inodesLast = inodesLast;
    return known;
}

// Uses the attributes alone and does not read the file, so fingerprints, digest, capture time and
// pixel size stay unset. Until the caller adds a fingerprint, likeness can answer Inode,
// NameSizeTime or None for the result.
QVPhotoIdentity::Known QVPhotoIdentity::ofFile(const QString& fileName, const platform::FileAttributes& file,
                                               bool inodesLast)
{
    Known known;
    known.fileName = fileName;
    known.fileSize = file.size;
    known.modificationDate = file.modificationDate;
    known.identity = std::make_pair(file.device, file.inode);
    known.birthTime = file.creationDate;
    known.inodesLast = inodesLast;
    return known;
}

// `condition` goes into the statement as it is, so values belong in `arguments` behind question
// marks, and column names need their table, since ImageFile and Folder both have an Id. The left
// joins keep photos that lack an identity, folder or Exif row.
std::optional<QList<QVPhotoIdentity::RowOf>> QVPhotoIdentity::ofRows(QVDatabase& db, const QString& condition,
                                                                     const QVariantList& arguments)
{
    QVDatabaseResultSet result = db.executeQuery(
        QStringLiteral("select ImageFile.Id,ImageFile.FolderId,Folder.AliasId,ImageFile.FileName,ImageFile.FileSize,"
                       "ImageFile.ModificationDate,ImageFile.MD5_1,ImageFile.MD5_2,ImageFile.ImageWidth,"
                       "ImageFile.ImageHeight,FileIdentity.Device,FileIdentity.Inode,FileIdentity.Fingerprint,"
                       "FileIdentity.MiddleFingerprint,Exif.DateTimeOriginal,Exif.SubsecTimeOriginal,"
                       // (The birth time the row was first written with, where
                       // its identity was written before it kept one.)
                       "coalesce(FileIdentity.BirthTime,ImageFile.CreationDate),FileIdentity.PictureFingerprint "
                       "from ImageFile left join FileIdentity on FileIdentity.FileId = ImageFile.Id "
                       "left join Folder on Folder.Id = ImageFile.FolderId "
                       "left join Exif on Exif.FileId = ImageFile.Id where ")
            + condition,
        arguments);
    // nullopt means the rows could not be read; an empty list means that none met the condition.
    if (!result.isValid())
        return std::nullopt;
    QList<RowOf> rows;
    while (result.next()) {
        // The values are fetched by their position in the select list, so a column added or moved
        // there shifts the numbers below.
        RowOf row;
        row.fileId = result.value(0).toLongLong();
        row.folderId = result.value(1).toLongLong();
        row.aliasId = result.value(2).toLongLong();
        Known& known = row.recorded;
        known.fileName = result.value(3).toString();
        if (!platform::isAbsent(result.value(4)))
            known.fileSize = result.value(4).toLongLong();
        if (!platform::isAbsent(result.value(5)))
            known.modificationDate = result.value(5).toDouble();
        known.digest = pairOf(result.value(6), result.value(7));
        known.pixelSize = QSize(result.value(8).toInt(), result.value(9).toInt());
        known.identity = pairOf(result.value(10), result.value(11));
        if (!platform::isAbsent(result.value(12)))
            known.fingerprint = result.value(12).toLongLong();
        if (!platform::isAbsent(result.value(13)))
            known.middleFingerprint = result.value(13).toLongLong();
        known.captureTime = captureTimeOf({{QStringLiteral("DateTimeOriginal"), result.value(14)},
                                           {QStringLiteral("SubsecTimeOriginal"), result.value(15)}});
        // A birth time of 0 counts as unknown. Taken as known, it would differ from the real birth
        // time of the file and make sameInode fail.
        if (!platform::isAbsent(result.value(16)) && result.value(16).toDouble() != 0)
            known.birthTime = result.value(16).toDouble();
        if (!platform::isAbsent(result.value(17)))
            known.picture = result.value(17).toLongLong();
        rows.append(row);
    }
    // The loop ends the same way after the last row and on an error, so the error is asked for
    // separately, and a partly read list is dropped rather than passed off as complete.
    const bool failed = result.failed();
    result.close();
    if (failed)
        return std::nullopt;
    return rows;
}

// A failed query and a missing row both give nullopt here; a caller that has to tell them apart
// needs ofRows.
std::optional<QVPhotoIdentity::Known> QVPhotoIdentity::ofRow(QVDatabase& db, qint64 fileId)
{
    const std::optional<QList<RowOf>> rows = ofRows(db, QStringLiteral("ImageFile.Id = ?"), {fileId});
    if (!rows || rows->isEmpty())
        return std::nullopt;
    return rows->first().recorded;
}

bool QVPhotoIdentity::inodesLastAt(const QString& path)
{
    // Asked several times for every folder a scan settles: what the mount
    // table says of a folder on a volume is kept a few seconds, while the
    // folder is on that volume and the table's file is as it was.
    struct stat info {};
    // When stat fails there is no device number for the key, so the cache is neither asked nor
    // filled.
    const bool known = ::stat(QFile::encodeName(path).constData(), &info) == 0;
    const QString table = platform::VolumeInfo::sources().mountInfo;
    const QFileInfo tableFile(table);
    // The device number and the mount table's size and time are part of the key, so a change in
    // one of them misses the old entry instead of using its answer.
    const QString key = QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(quint64(info.st_dev))
                            .arg(table)
                            .arg(tableFile.size())
                            .arg(tableFile.lastModified().toMSecsSinceEpoch())
                            .arg(path);
    static std::mutex mutex;
    static QHash<QString, std::pair<bool, qint64>> cache;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (known) {
        // The lock covers the lookup and later the insert, not the reading of the mount table
        // between them. Two threads may thus work out the same answer, and the later insert
        // replaces the earlier.
        const std::lock_guard lock(mutex);
        const auto cached = cache.constFind(key);
        // An entry made at 1000 ms serves up to 5999 ms and is worked out anew from 6000 ms on.
        if (cached != cache.cend() && now - cached->second < 5000)
            return cached->first;
    }
    const platform::VolumeInfo volumes = platform::VolumeInfo::current();
    // Links are resolved first, because a linked folder can lie on another volume than its path
    // suggests. The canonical path is empty when nothing is there, and the path is then used as
    // given.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const std::optional<platform::MountEntry> mount = volumes.mountForPath(canonical.isEmpty() ? path : canonical);
    // With no mount found, inodes are taken to last; otherwise the file system must have stable
    // inodes and not be a network one.
    const bool last = !mount
        || (platform::VolumeInfo::hasStableInodes(mount->fsType)
            && !platform::VolumeInfo::isNetworkFileSystem(mount->fsType, mount->source));
    if (known) {
        const std::lock_guard lock(mutex);
        // Entries of past table states and folders are not removed one by one, so the whole cache
        // is emptied once it holds more than 256.
        if (cache.size() > 256)
            cache.clear();
        cache.insert(key, {last, now});
    }
    return last;
}
