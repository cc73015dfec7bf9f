/*
 * Moves the marks of photos leaving the catalogue to another photo or into waiting entries, and
 * puts waiting marks into the records of new files. On leaving, a photo's marks are read from its
 * rows, so this must come before the rows are deleted; another catalogued photo that proves to be
 * the same file is tried first, and only without one is an entry stored. For a new file, the entry
 * id is set on the record beforehand, and the marks are merged just before the insert. Photos
 * given marks directly are collected in the Leaving object, whose list can then be used to refresh
 * the working tree.
 */
#include "scan/QVScanLeftMarks.h"

#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "core/QVLeftMarks.h"
#include "core/QVPhotoIdentity.h"
#include "core/QVScanRoot.h"
#include "core/QVStringExt.h"
#include "model/QVGroupTreeDataSource.h"
#include "platform/FileAttributes.h"
#include "platform/MainThread.h"
#include "platform/Null.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <tuple>

namespace {

using Likeness = QVPhotoIdentity::Likeness;
using Digest = std::optional<std::pair<quint64, quint64>>;

using Facts = QVPhotoIdentity::Known;

Likeness likenessOf(const Facts& recorded, const Facts& found) { return QVPhotoIdentity::likeness(recorded, found); }

Facts factsOf(const QVLeftMarks::Entry& entry) { return QVPhotoIdentity::ofKept(entry); }

qint32 orientationOf(const QVariant& value)
{
    // A missing or null orientation counts as 1, so that an angle can still be worked out for such
    // a file.
    return platform::isAbsent(value) ? 1 : qint32(value.toLongLong());
}

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The columns of a photo's row that take the entry's marks, for a file of
// `orientation` whose own angle is `fileAngle`.
QVariantMap marksFor(const QVLeftMarks::Entry& entry, qint32 orientation, double fileAngle, bool withRating)
{
    QVariantMap columns{{QStringLiteral("FileFlag"), entry.flag ? 1 : 0},
                        {QStringLiteral("RotateAngle"), QVLeftMarks::angleFor(entry, orientation, fileAngle)}};
    // Without the rating the two columns are left out altogether, so the stars and keywords
    // already in the row or record stay. With it, an entry of 3 stars and no keywords writes
    // FileStars 3 and a null Tag, which clears any old keywords.
    if (withRating) {
        columns.insert(QStringLiteral("FileStars"), QVariant::fromValue<quint64>(entry.stars));
        columns.insert(QStringLiteral("Tag"), entry.tag.isEmpty() ? platform::null() : QVariant(entry.tag));
    }
    return columns;
}

qint64 folderOf(QVDatabase& db, qint64 fileId)
{
    // An empty result gives 0 here, not an error.
    return db.imageFileDataWithIdAndFields(fileId, {QStringLiteral("FolderId")}).toList().value(0).toLongLong();
}

// A photo of another folder that is the same file as the leaving one, holds
// its file and has no marks of its own (or one of any folder whose file is
// the leaving one's by its inode and birth time: a row made for the file
// before its old row was seen gone); 0 for none.
qint64 otherPhotoOf(QVDatabase& db, const QVLeftMarks::Entry& leaving, qint64 folderId,
                    const QVScanLeftMarks::Leaving& rules)
{
    // Candidates come from up to three queries and may match more than one, so each id is kept
    // once. The first two leave out the folder of the leaving photo; the inode query does not, and
    // can return the leaving photo itself.
    QList<qint64> ids;
    const auto addIds = [&](const QString& sql, const QVariantList& args) {
        QVDatabaseResultSet rows = db.executeQuery(sql, args);
        while (rows.next())
            if (const qint64 id = rows.value(0).toLongLong(); !ids.contains(id))
                ids.append(id);
        rows.close();
    };
    addIds(QStringLiteral("select Id from ImageFile where FileSize = ? and ModificationDate = ? and FileName = ? "
                          "and FolderId != ?"),
           {leaving.fileSize, leaving.modificationDate, leaving.fileName, folderId});
    if (leaving.fingerprint)
        addIds(QStringLiteral("select ImageFile.Id from FileIdentity join ImageFile on ImageFile.Id = "
                              "FileIdentity.FileId where FileIdentity.Fingerprint = ? and +ImageFile.FileSize = ? "
                              "and ImageFile.FolderId != ?"),
               {*leaving.fingerprint, leaving.fileSize, folderId});
    // The inode and device are bound as signed 64-bit values. In SQLite the unary plus leaves a
    // value unchanged but keeps its term from being used with an index, so the lookup goes by
    // inode.
    if (leaving.identity && leaving.birthTime)
        addIds(QStringLiteral("select FileId from FileIdentity where Inode = ? and +Device = ?"),
               {qint64(leaving.identity->second), qint64(leaving.identity->first)});

    struct Found {
        QVLeftMarks::Entry entry;
        Likeness likeness;
    };
    QList<Found> found;
    for (const qint64 id : std::as_const(ids)) {
        if (id == leaving.fileId || rules.leavingTogether.contains(id))
            continue;
        const std::optional<QVLeftMarks::Entry> other = QVLeftMarks::ofPhoto(db, id);
        // A photo with marks of its own is passed over, because the update would overwrite them.
        if (!other || QVLeftMarks::hasMarks(*other, rules.ratingInCatalogue(other->fileName)))
            continue;
        Facts facts = factsOf(*other);
        // One inode is the same file only with its birth time: the leaving
        // photo's file is gone from its path, and a file made since may
        // hold its inode.
        const bool sameFile = QVPhotoIdentity::bothKnowBirthTime(factsOf(leaving), facts)
            && QVPhotoIdentity::sameFile(factsOf(leaving), facts);
        // Only the inode query can bring in a photo of the same folder, and it stays a candidate
        // only when inode and birth time prove it the same file.
        if (!sameFile && folderOf(db, other->fileId) == folderId)
            continue;
        // With the identity cleared, a reused inode cannot count as evidence; the likeness must
        // then rest on the other facts.
        if (!sameFile)
            facts.identity.reset();
        const Likeness likeness = sameFile ? Likeness::Inode : likenessOf(factsOf(leaving), facts);
        if (likeness != Likeness::None)
            found.append({*other, likeness});
    }
    // The stronger likeness wins, then the same alias, then the same file name, then the higher
    // id. Of two candidates equal in the first three, with ids 12 and 40, 40 is tried first. Ids
    // are unique here, so the order never depends on the sort.
    const auto rank = [&leaving](const Found& f) {
        return std::make_tuple(int(f.likeness), f.entry.aliasId == leaving.aliasId,
                               f.entry.fileName == leaving.fileName, f.entry.fileId);
    };
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return rank(a) > rank(b); });
    // The disk is looked at only now, in ranked order, and the first candidate that passes ends
    // the search. One whose folder path is unknown, or whose path holds no regular file, gives way
    // to the next.
    for (const Found& f : std::as_const(found)) {
        const QString folder = db.pathOfFolderId(folderOf(db, f.entry.fileId));
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(f.entry.fileName);
        const std::optional<platform::FileAttributes> file = platform::FileAttributes::of(path);
        if (!file || !file->isRegularFile)
            continue;
        // Where both digests are stored they must agree; where only the
        // leaving photo's is, the other file's is made.
        std::optional<Digest> made;
        if (f.entry.digest)
            made = f.entry.digest;
        if (!QVPhotoIdentity::digestAgrees(f.likeness, leaving.digest, path, made))
            continue;
        return f.entry.fileId;
    }
    return 0;
}

} // namespace

QVScanLeftMarks::RatingInCatalogue QVScanLeftMarks::ratingInCatalogue(const QVScanEnvironment& environment)
{
    const bool dontAutoSync = environment.dontAutoSyncIPTC;
    // The environment is captured by value, so the function can outlive the caller's object. With
    // dontAutoSyncIPTC set the answer is true for every name; otherwise it is true only for names
    // whose last suffix is not a readable extension.
    return [dontAutoSync, environment](const QString& fileName) {
        return dontAutoSync || !environment.isReadableFileExt(QFileInfo(fileName).suffix());
    };
}

QVScanLeftMarks::Leaving QVScanLeftMarks::Leaving::forScan(const QVScanEnvironment& environment)
{
    Leaving leaving;
    leaving.ratingInCatalogue = QVScanLeftMarks::ratingInCatalogue(environment);
    // The time is taken once, so all photos left with this object carry the same date.
    leaving.now = nowSeconds();
    return leaving;
}

bool QVScanLeftMarks::leave(QVDatabase& db, qint64 fileId, Leaving& leaving)
{
    std::optional<QVLeftMarks::Entry> entry = QVLeftMarks::ofPhoto(db, fileId);
    // A photo without an entry or without marks has nothing to save, which is success: false is
    // kept for failed statements.
    if (!entry)
        return true;
    const bool withRating = leaving.ratingInCatalogue && leaving.ratingInCatalogue(entry->fileName);
    if (!QVLeftMarks::hasMarks(*entry, withRating))
        return true;
    entry->leftDate = leaving.now;
    if (leaving.toOtherPhoto) {
        const qint64 folderId =
            db.imageFileDataWithIdAndFields(fileId, {QStringLiteral("FolderId")}).toList().value(0).toLongLong();
        if (const qint64 other = otherPhotoOf(db, *entry, folderId, leaving); other > 0) {
            // The turn has to be expressed for the receiving file, so its own orientation and
            // angle are read before its row is updated.
            const std::optional<QVLeftMarks::Entry> own = QVLeftMarks::ofPhoto(db, other);
            const qint32 orientation = own ? own->orientation : 1;
            const QVariantMap columns =
                marksFor(*entry, orientation, own ? own->rotateAngle : 0.0, withRating);
            if (!db.updateImageFileWithId(other, columns))
                return false;
            leaving.given.append(other);
            // Marks given directly are not stored as a waiting entry as well, or a later file
            // could take them a second time.
            return true;
        }
    }
    return QVLeftMarks::store(db, *entry);
}

namespace {

const QString kWaitingMark = QStringLiteral("waitingMark");

} // namespace

void QVScanLeftMarks::setWaitingMark(QVariantMap& record, qint64 entryId)
{
    // Ids of 0 or below mean no entry and leave the record as it was.
    if (entryId > 0)
        record.insert(kWaitingMark, entryId);
}

bool QVScanLeftMarks::give(QVDatabase& db, QVariantMap& record, const RatingInCatalogue& ratingInCatalogue)
{
    const qint64 id = record.value(kWaitingMark).toLongLong();
    if (id <= 0)
        return false;
    // The entry is read before it is taken, as its values are needed afterwards. If either step
    // fails, the record is returned unchanged.
    const std::optional<QVLeftMarks::Entry> entry = QVLeftMarks::entry(db, id);
    if (!entry || !QVLeftMarks::take(db, id))
        return false;
    // This is a copy of the nested map, so it has to be put back into the record after the
    // changes.
    QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
    const qint32 orientation =
        orientationOf(record.value(QStringLiteral("tiffProperty")).toMap().value(QStringLiteral("Orientation")));
    const bool withRating = ratingInCatalogue && ratingInCatalogue(base.value(QStringLiteral("FileName")).toString());
    const QVariantMap columns =
        marksFor(*entry, orientation, base.value(QStringLiteral("RotateAngle")).toDouble(), withRating);
    // The marks replace values of the same name read from the file; the other base properties
    // stay.
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        base.insert(it.key(), it.value());
    record.insert(QStringLiteral("baseProperty"), base);
    return true;
}

void QVScanLeftMarks::showGiven(const QVScanContext& context, const QList<qint64>& fileIds)
{
    if (fileIds.isEmpty() || !context.workGroupItemArray || !context.database)
        return;
    const QSet<qint64> wanted(fileIds.cbegin(), fileIds.cend());
    QList<QPair<QVImageFileItem::Ptr, QVariantMap>> shown;
    const QStringList columns{QStringLiteral("FileSize"),    QStringLiteral("ModificationDate"),
                              QStringLiteral("ImageWidth"),  QStringLiteral("ImageHeight"),
                              QStringLiteral("RotateAngle"), QStringLiteral("FileStars"),
                              QStringLiteral("FileFlag")};
    for (const QVGroupItem::Ptr& node : std::as_const(*context.workGroupItemArray)) {
        // A node without a leaf array is treated as its own only leaf, so photos directly under it
        // are found too.
        for (const QVGroupItem::Ptr& leaf : node->leafGroupItemArray().value_or(QVGroupItem::List{node})) {
            for (const QVImageFileItem::Ptr& item : leaf->imageFiles().value_or(QVGroupItem::ImageList())) {
                if (!item || !wanted.contains(item->fileId()))
                    continue;
                // The values are read back from the database, so the items show what was stored. A
                // result of another length, such as an empty one, skips the item, since names and
                // values are paired by position below.
                const QVariantList values = context.database->imageFileDataWithIdAndFields(item->fileId(), columns)
                                                .toList();
                if (values.size() != columns.size())
                    continue;
                QVariantMap base;
                for (qsizetype i = 0; i < columns.size(); ++i)
                    base.insert(columns.at(i), values.at(i));
                shown.append({item, QVariantMap{{QStringLiteral("baseProperty"), base}}});
            }
        }
    }
    if (shown.isEmpty())
        return;
    // The list is captured by value, so the closure does not depend on this call's locals. The
    // data source is looked up on the main thread, and nothing is refreshed when there is none.
    platform::performOnMainThreadInDefaultMode([shown] {
        if (QVGroupTreeDataSource* source = QVGroupTreeDataSource::mainDataSource())
            source->refreshImageFileItemWithPropertyArray(shown);
    });
}
