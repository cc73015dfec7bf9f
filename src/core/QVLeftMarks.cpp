/*
 * Keeps the marks of photos in the LeftMarks table and finds them again for a file. ofPhoto builds
 * an entry from a photo's catalogue rows, hasMarks tells whether it holds any marks, and store
 * writes it. entriesFor gathers candidates by folder, inode or size, and take removes one by its
 * id. Stored rows and photo rows both pass through entryOf, which reads values by position, so
 * kColumns, the select in ofPhoto and entryOf have to keep one column order.
 */
#include "core/QVLeftMarks.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVPhotoIdentity.h"
#include "core/QVUtilitiesImage.h"
#include "platform/Null.h"

#include <algorithm>
#include <cmath>

namespace {

// The two values count only together: with either one absent the whole pair is unknown, so an
// entry does not carry half an identity or half a digest.
std::optional<std::pair<quint64, quint64>> pairOf(const QVariant& first, const QVariant& second)
{
    if (platform::isAbsent(first) || platform::isAbsent(second))
        return std::nullopt;
    return std::make_pair(quint64(first.toLongLong()), quint64(second.toLongLong()));
}

QVariant orNull(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : platform::null();
}

QString textOf(const QVariant& value)
{
    return platform::isAbsent(value) ? QString() : value.toString();
}

double numberOf(const QVariant& value)
{
    return platform::isAbsent(value) ? 0.0 : value.toDouble();
}

// Angles compare as turns: -90 and 270 are one.
bool sameTurn(double a, double b)
{
    // fmod keeps the sign of its input, so -90 stays -90 and needs a full turn added to become
    // 270; 450 becomes 90.
    const auto norm = [](double angle) {
        const double turned = std::fmod(angle, 360.0);
        return turned < 0 ? turned + 360.0 : turned;
    };
    return std::abs(norm(a) - norm(b)) < 0.5;
}

// A column added here also needs kColumnCount, entryOf and the select in ofPhoto changed, and
// moves the extra column that ofPhoto reads at position 24.
const QString kColumns = QStringLiteral(
    "Id,FileId,AliasId,RelativePath,FileName,FileSize,ModificationDate,Device,Inode,Fingerprint,MD5_1,MD5_2,"
    "FileFlag,RotateAngle,Orientation,FileStars,Tag,LeftDate,MiddleFingerprint,BirthTime,PictureFingerprint,"
    "CaptureTime,ImageWidth,ImageHeight");
constexpr int kColumnCount = 24;

QVLeftMarks::Entry entryOfRow(const QVDatabaseResultSet& rows)
{
    QVariantList values;
    for (int i = 0; i < kColumnCount; ++i)
        values.append(rows.value(i));
    return QVLeftMarks::entryOf(values);
}

QString jsonArrayOf(const QStringList& values)
{
    return QLatin1Char('[') + values.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

QVLeftMarks::Entry QVLeftMarks::entryOf(const QVariantList& v)
{
    Entry entry;
    entry.id = v.value(0).toLongLong();
    entry.fileId = v.value(1).toLongLong();
    entry.aliasId = v.value(2).toLongLong();
    entry.relativePath = textOf(v.value(3));
    entry.fileName = textOf(v.value(4));
    entry.fileSize = v.value(5).toLongLong();
    entry.modificationDate = numberOf(v.value(6));
    entry.identity = pairOf(v.value(7), v.value(8));
    if (!platform::isAbsent(v.value(9)))
        entry.fingerprint = v.value(9).toLongLong();
    entry.digest = pairOf(v.value(10), v.value(11));
    entry.flag = numberOf(v.value(12)) != 0;
    entry.rotateAngle = numberOf(v.value(13));
    // Orientation 1 is upright in Exif and stands in for an absent value; a stored 0 is kept as 0,
    // which hasMarks and angleFor treat apart.
    entry.orientation = platform::isAbsent(v.value(14)) ? 1 : v.value(14).toInt();
    entry.stars = quint64(std::max<qint64>(0, v.value(15).toLongLong()));
    entry.tag = textOf(v.value(16));
    entry.leftDate = numberOf(v.value(17));
    // (Absent from the rows of older files.)
    if (!platform::isAbsent(v.value(18)))
        entry.middleFingerprint = v.value(18).toLongLong();
    // A birth time of 0 counts as not known, like an absent one.
    if (!platform::isAbsent(v.value(19)) && v.value(19).toDouble() != 0)
        entry.birthTime = v.value(19).toDouble();
    if (!platform::isAbsent(v.value(20)))
        entry.picture = v.value(20).toLongLong();
    entry.captureTime = textOf(v.value(21));
    entry.pixelSize = QSize(int(v.value(22).toLongLong()), int(v.value(23).toLongLong()));
    return entry;
}

// The literal zeros in the select leave id and leftDate at 0, since this entry is not a row of
// LeftMarks. The left joins let a photo without a folder, identity, Exif or Tiff row still give an
// entry, with those values absent.
std::optional<QVLeftMarks::Entry> QVLeftMarks::ofPhoto(QVDatabase& db, qint64 fileId)
{
    // The columns of an entry, in its order.
    QVDatabaseResultSet rows = db.executeQuery(
        QStringLiteral("select 0,ImageFile.Id,Folder.AliasId,Folder.RelativePath,ImageFile.FileName,"
                       "ImageFile.FileSize,ImageFile.ModificationDate,FileIdentity.Device,FileIdentity.Inode,"
                       "FileIdentity.Fingerprint,ImageFile.MD5_1,ImageFile.MD5_2,ImageFile.FileFlag,"
                       "ImageFile.RotateAngle,Tiff.Orientation,ImageFile.FileStars,ImageFile.Tag,0,"
                       "FileIdentity.MiddleFingerprint,coalesce(FileIdentity.BirthTime,ImageFile.CreationDate),"
                       "FileIdentity.PictureFingerprint,Exif.DateTimeOriginal,ImageFile.ImageWidth,"
                       "ImageFile.ImageHeight,Exif.SubsecTimeOriginal "
                       "from ImageFile left join Folder on Folder.Id = ImageFile.FolderId "
                       "left join FileIdentity on FileIdentity.FileId = ImageFile.Id "
                       "left join Exif on Exif.FileId = ImageFile.Id "
                       "left join Tiff on Tiff.FileId = ImageFile.Id where ImageFile.Id = ?"),
        {fileId});
    std::optional<Entry> entry;
    if (rows.next()) {
        entry = entryOfRow(rows);
        // entryOf took the plain DateTimeOriginal; this replaces it with the value made from date
        // and subseconds. Column 24 lies past kColumnCount, so it is read here, before the rows
        // are closed.
        entry->captureTime = QVPhotoIdentity::captureTimeOf(
            {{QStringLiteral("DateTimeOriginal"), rows.value(21)}, {QStringLiteral("SubsecTimeOriginal"), rows.value(24)}});
    }
    rows.close();
    return entry;
}

bool QVLeftMarks::hasMarks(const Entry& entry, bool withRating)
{
    const double fileAngle = entry.orientation == 0 ? 0.0 : QVUtilitiesImage::orientationToAngle(entry.orientation);
    if (entry.flag || !sameTurn(entry.rotateAngle, fileAngle))
        return true;
    return withRating && (entry.stars > 0 || !entry.tag.isEmpty());
}

bool QVLeftMarks::store(QVDatabase& db, const Entry& entry)
{
    // Device and inode are written as both set or both null, as pairOf expects when the row is
    // read back; the digest halves likewise.
    const QVariant device = entry.identity ? QVariant(qint64(entry.identity->first)) : platform::null();
    const QVariant inode = entry.identity ? QVariant(qint64(entry.identity->second)) : platform::null();
    const QVariant md5First = entry.digest ? QVariant(qint64(entry.digest->first)) : platform::null();
    const QVariant md5Second = entry.digest ? QVariant(qint64(entry.digest->second)) : platform::null();
    const bool stored = db.executeUpdate(
        QStringLiteral("insert into LeftMarks (FileId,AliasId,RelativePath,FileName,FileSize,ModificationDate,Device,"
                       "Inode,Fingerprint,MD5_1,MD5_2,FileFlag,RotateAngle,Orientation,FileStars,Tag,LeftDate,"
                       "MiddleFingerprint,BirthTime,PictureFingerprint,CaptureTime,ImageWidth,ImageHeight) "
                       "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        {entry.fileId, entry.aliasId, entry.relativePath, entry.fileName, entry.fileSize, entry.modificationDate,
         device, inode, orNull(entry.fingerprint), md5First, md5Second, entry.flag ? 1 : 0, entry.rotateAngle,
         entry.orientation, qint64(entry.stars), entry.tag.isEmpty() ? platform::null() : QVariant(entry.tag),
         entry.leftDate, orNull(entry.middleFingerprint),
         entry.birthTime ? QVariant(*entry.birthTime) : platform::null(), orNull(entry.picture),
         entry.captureTime.isEmpty() ? platform::null() : QVariant(entry.captureTime),
         entry.pixelSize.isEmpty() ? platform::null() : QVariant(entry.pixelSize.width()),
         entry.pixelSize.isEmpty() ? platform::null() : QVariant(entry.pixelSize.height())});
    // An entry with file id 0 neither starts the trimming nor is removed by it. After an insert
    // with id N, entries up to N minus keptLimit go, so at most keptLimit of those that photos
    // left remain.
    if (!stored || entry.fileId == 0)
        return stored;
    // Ids only grow: of the entries photos left, those more than the limit
    // below the newest are the oldest. Their own index keeps this a short
    // walk beside the many entries a read-back brings.
    return db.executeUpdate(QStringLiteral("delete from LeftMarks where FileId != 0 and Id <= ?"),
                            {db.lastInsertRowId() - keptLimit});
}

std::optional<QList<QVLeftMarks::Entry>> QVLeftMarks::entriesFor(QVDatabase& db,
                                                                   const QList<std::pair<qint64, QString>>& folders,
                                                                   const QSet<quint64>& inodes,
                                                                   const QSet<qint64>& sizes)
{
    QList<Entry> entries;
    QSet<qint64> seen;
    // Each way of knowing the file searches an index of its own, all the
    // values bound at once.
    const auto add = [&](const QString& condition, const QVariantList& arguments) {
        QVDatabaseResultSet rows = db.executeQuery(
            QStringLiteral("select %1 from LeftMarks where %2").arg(kColumns, condition), arguments);
        if (!rows.isValid())
            return false;
        while (rows.next()) {
            Entry entry = entryOfRow(rows);
            if (!seen.contains(entry.id)) {
                seen.insert(entry.id);
                entries.append(entry);
            }
        }
        // next() ends the loop on an error as well as after the last row, so the failure is asked
        // for separately; otherwise a cut-off search would pass as complete.
        const bool failed = rows.failed();
        rows.close();
        return !failed;
    };
    // A null QString is also empty and is swapped for a real empty text, as a bound NULL would
    // equal nothing.
    for (const auto& [aliasId, relativePath] : folders)
        if (!add(QStringLiteral("AliasId = ? and ifnull(RelativePath, '') = ?"),
                 {aliasId, relativePath.isEmpty() ? QStringLiteral("") : relativePath}))
            return std::nullopt;
    QStringList values;
    // Inodes are stored as signed 64-bit numbers, so the search value takes the same form:
    // 18446744073709551615 is written as -1.
    for (const quint64 inode : inodes)
        values.append(QString::number(qint64(inode)));
    // The set travels as one text argument such as [12,34], so the statement stays the same for
    // any number of inodes. An empty set is skipped.
    if (!values.isEmpty() && !add(QStringLiteral("Inode in (select value from json_each(?))"), {jsonArrayOf(values)}))
        return std::nullopt;
    values.clear();
    for (const qint64 size : sizes)
        values.append(QString::number(size));
    if (!values.isEmpty() && !add(QStringLiteral("FileSize in (select value from json_each(?))"), {jsonArrayOf(values)}))
        return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return entries;
}

std::optional<QVLeftMarks::Entry> QVLeftMarks::entry(QVDatabase& db, qint64 id)
{
    QVDatabaseResultSet rows =
        db.executeQuery(QStringLiteral("select %1 from LeftMarks where Id = ?").arg(kColumns), {id});
    std::optional<Entry> found;
    if (rows.next())
        found = entryOfRow(rows);
    rows.close();
    return found;
}

bool QVLeftMarks::take(QVDatabase& db, qint64 id)
{
    // The change count makes taking exclusive: a second call for the same id deletes nothing and
    // answers false, so the same marks are not handed out twice.
    return db.executeUpdate(QStringLiteral("delete from LeftMarks where Id = ?"), {id}) && db.changes() == 1;
}

bool QVLeftMarks::prune(QVDatabase& db, double now)
{
    // An entry exactly keptSeconds old stays; now has to be on the same clock and in the same unit
    // as leftDate.
    return db.executeUpdate(QStringLiteral("delete from LeftMarks where LeftDate < ?"), {now - keptSeconds});
}

qint64 QVLeftMarks::count(QVDatabase& db)
{
    QVDatabaseResultSet rows = db.executeQuery(QStringLiteral("select count(*) from LeftMarks"));
    const qint64 count = rows.next() ? rows.value(0).toLongLong() : 0;
    rows.close();
    return count;
}

bool QVLeftMarks::anyWait(QVDatabase& db)
{
    QVDatabaseResultSet rows = db.executeQuery(QStringLiteral("select exists(select 1 from LeftMarks)"));
    // A query that gives no row answers yes, unlike count, which answers 0 then: a failure here is
    // not mistaken for an empty table.
    const bool any = !rows.next() || rows.value(0).toLongLong() != 0;
    rows.close();
    return any;
}

double QVLeftMarks::angleFor(const Entry& entry, qint32 orientation, double fileAngle)
{
    // The kept angle holds only for a file with the same known orientation. With a kept
    // orientation 6 and angle 180, a file of orientation 6 gets 180, one of orientation 1 gets
    // fileAngle.
    return entry.orientation != 0 && orientation == entry.orientation ? entry.rotateAngle : fileAngle;
}
