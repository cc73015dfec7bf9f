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

using Likeness = QVFileIdentity::Likeness;
using Digest = std::optional<std::pair<quint64, quint64>>;

using Facts = QVPhotoIdentity::Known;

Likeness likenessOf(const Facts& recorded, const Facts& found) { return QVPhotoIdentity::likeness(recorded, found); }

Facts factsOf(const QVLeftMarks::Entry& entry) { return QVPhotoIdentity::ofKept(entry); }

qint32 orientationOf(const QVariant& value)
{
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
    if (withRating) {
        columns.insert(QStringLiteral("FileStars"), QVariant::fromValue<quint64>(entry.stars));
        columns.insert(QStringLiteral("Tag"), entry.tag.isEmpty() ? platform::null() : QVariant(entry.tag));
    }
    return columns;
}

// A photo of another folder that is the same file as the leaving one, holds
// its file and has no marks of its own; 0 for none.
qint64 otherPhotoOf(QVDatabase& db, const QVLeftMarks::Entry& leaving, qint64 folderId,
                    const QVScanLeftMarks::Leaving& rules)
{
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

    struct Found {
        QVLeftMarks::Entry entry;
        Likeness likeness;
    };
    QList<Found> found;
    for (const qint64 id : std::as_const(ids)) {
        if (rules.leavingTogether.contains(id))
            continue;
        const std::optional<QVLeftMarks::Entry> other = QVLeftMarks::ofPhoto(db, id);
        if (!other || QVLeftMarks::hasMarks(*other, rules.ratingInCatalogue(other->fileName)))
            continue;
        Facts facts = factsOf(*other);
        // Two rows never record one inode as the same file here: the leaving
        // photo's file is gone.
        facts.identity.reset();
        const Likeness likeness = likenessOf(factsOf(leaving), facts);
        if (likeness != Likeness::None)
            found.append({*other, likeness});
    }
    const auto rank = [&leaving](const Found& f) {
        return std::make_tuple(int(f.likeness), f.entry.aliasId == leaving.aliasId,
                               f.entry.fileName == leaving.fileName, f.entry.fileId);
    };
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return rank(a) > rank(b); });
    for (const Found& f : std::as_const(found)) {
        const qint64 otherFolder =
            db.imageFileDataWithIdAndFields(f.entry.fileId, {QStringLiteral("FolderId")}).toList().value(0).toLongLong();
        const QString folder = db.pathOfFolderId(otherFolder);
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

// Whether the file at `path` may take the entry's marks as far as the
// photo's own place tells: a file elsewhere may not while the photo's root
// is known and not mounted (its photo may still be there, as the rows of an
// unmounted root stay), nor while the photo's own path holds a file of its
// size and time (the photo's own, which takes them when its folder is
// scanned).
bool mayTakeFromElsewhere(QVDatabase& db, const QVLeftMarks::Entry& entry, const QString& path)
{
    if (entry.aliasId == 0)
        return true;
    const QString root = QVDatabase::rootPathOf(entry.aliasId);
    if (root.isEmpty()) {
        QVDatabaseResultSet rows =
            db.executeQuery(QStringLiteral("select count(*) from FolderAlias where Id = ?"), {entry.aliasId});
        const bool known = !rows.next() || rows.value(0).toLongLong() > 0;
        rows.close();
        return !known;
    }
    const QString own = QDir(QVScanRoot::folderPath(root, entry.relativePath)).filePath(entry.fileName);
    if (own == path)
        return true;
    const std::optional<platform::FileAttributes> there = platform::FileAttributes::of(own);
    return !there || !there->isRegularFile || there->size != entry.fileSize
        || there->modificationDate != entry.modificationDate;
}

} // namespace

QVScanLeftMarks::RatingInCatalogue QVScanLeftMarks::ratingInCatalogue(const QVScanEnvironment& environment)
{
    const bool dontAutoSync = environment.dontAutoSyncIPTC;
    return [dontAutoSync, environment](const QString& fileName) {
        return dontAutoSync || !environment.isReadableFileExt(QFileInfo(fileName).suffix());
    };
}

QVScanLeftMarks::Leaving QVScanLeftMarks::Leaving::forScan(const QVScanEnvironment& environment)
{
    Leaving leaving;
    leaving.ratingInCatalogue = QVScanLeftMarks::ratingInCatalogue(environment);
    leaving.now = nowSeconds();
    return leaving;
}

bool QVScanLeftMarks::leave(QVDatabase& db, qint64 fileId, Leaving& leaving)
{
    std::optional<QVLeftMarks::Entry> entry = QVLeftMarks::ofPhoto(db, fileId);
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
            const std::optional<QVLeftMarks::Entry> own = QVLeftMarks::ofPhoto(db, other);
            const qint32 orientation = own ? own->orientation : 1;
            const QVariantMap columns =
                marksFor(*entry, orientation, own ? own->rotateAngle : 0.0, withRating);
            if (!db.updateImageFileWithId(other, columns))
                return false;
            leaving.given.append(other);
            return true;
        }
    }
    return QVLeftMarks::store(db, *entry);
}

namespace {

const QString kContentDigest = QStringLiteral("contentDigest");

// What tells the record's file again.
Facts factsOfRecord(const QVariantMap& record)
{
    return QVPhotoIdentity::ofRecord(record);
}

// The waiting entries that may be the record's file's, in the order they
// are offered: the strongest likeness, then the same root, the same name and
// the last to leave (the entries come newest first; the sort keeps their
// order).
QList<std::pair<QVLeftMarks::Entry, Likeness>> rankedEntries(QVDatabase& db, const QVariantMap& record,
                                                             const Facts& found)
{
    QList<std::pair<QVLeftMarks::Entry, Likeness>> ranked;
    const QList<QVLeftMarks::Entry> entries = QVLeftMarks::candidates(
        db, found.fileName, found.fileSize.value_or(0), found.modificationDate.value_or(0), found.fingerprint);
    if (entries.isEmpty())
        return ranked;
    const qint64 folderId =
        record.value(QStringLiteral("baseProperty")).toMap().value(QStringLiteral("FolderId")).toLongLong();
    const qint64 aliasId =
        db.folderDataWithIdAndFields(folderId, {QStringLiteral("AliasId")}).toList().value(0).toLongLong();
    for (const QVLeftMarks::Entry& entry : entries)
        if (const Likeness likeness = likenessOf(factsOf(entry), found); likeness != Likeness::None)
            ranked.append({entry, likeness});
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
        const auto rank = [&](const auto& e) {
            return std::make_tuple(int(e.second), e.first.aliasId == aliasId, e.first.fileName == found.fileName);
        };
        return rank(a) > rank(b);
    });
    return ranked;
}

} // namespace

bool QVScanLeftMarks::readDigest(QVDatabase& db, QVariantMap& record)
{
    if (record.contains(kContentDigest))
        return false;
    const Facts found = factsOfRecord(record);
    const QList<std::pair<QVLeftMarks::Entry, Likeness>> ranked = rankedEntries(db, record, found);
    const bool needed = std::any_of(ranked.cbegin(), ranked.cend(), [](const auto& e) {
        return e.first.digest && e.second != Likeness::Inode;
    });
    if (!needed)
        return false;
    const QString path = QDir(record.value(QStringLiteral("parentFolderPath")).toString()).filePath(found.fileName);
    const Digest digest = QVFileIdentity::digestOfFile(path);
    record.insert(kContentDigest,
                  digest ? QVariantList{qint64(digest->first), qint64(digest->second)} : QVariantList());
    return true;
}

bool QVScanLeftMarks::give(QVDatabase& db, QVariantMap& record, const RatingInCatalogue& ratingInCatalogue)
{
    const Facts found = factsOfRecord(record);
    const QList<std::pair<QVLeftMarks::Entry, Likeness>> ranked = rankedEntries(db, record, found);
    if (ranked.isEmpty())
        return false;
    // The file's digest as readDigest read it, so that nothing is read
    // here: none where it was not read, or could not be (no stored digest
    // agrees then).
    const QVariantList halves = record.value(kContentDigest).toList();
    std::optional<Digest> digest = halves.size() == 2 ? Digest(std::make_pair(quint64(halves.at(0).toLongLong()),
                                                                              quint64(halves.at(1).toLongLong())))
                                                      : Digest();
    const QString path = QDir(record.value(QStringLiteral("parentFolderPath")).toString()).filePath(found.fileName);
    QVariantMap base = record.value(QStringLiteral("baseProperty")).toMap();
    for (const auto& [entry, likeness] : std::as_const(ranked)) {
        if (!mayTakeFromElsewhere(db, entry, path))
            continue;
        if (!QVPhotoIdentity::digestAgrees(likeness, entry.digest, path, digest) || !QVLeftMarks::take(db, entry.id))
            continue;
        const qint32 orientation = orientationOf(
            record.value(QStringLiteral("tiffProperty")).toMap().value(QStringLiteral("Orientation")));
        const bool withRating = ratingInCatalogue && ratingInCatalogue(found.fileName);
        const QVariantMap columns =
            marksFor(entry, orientation, base.value(QStringLiteral("RotateAngle")).toDouble(), withRating);
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            base.insert(it.key(), it.value());
        record.insert(QStringLiteral("baseProperty"), base);
        return true;
    }
    return false;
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
        for (const QVGroupItem::Ptr& leaf : node->leafGroupItemArray().value_or(QVGroupItem::List{node})) {
            for (const QVImageFileItem::Ptr& item : leaf->imageFiles().value_or(QVGroupItem::ImageList())) {
                if (!item || !wanted.contains(item->fileId()))
                    continue;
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
    platform::performOnMainThreadInDefaultMode([shown] {
        if (QVGroupTreeDataSource* source = QVGroupTreeDataSource::mainDataSource())
            source->refreshImageFileItemWithPropertyArray(shown);
    });
}
