#include "scan/QVScanFolderSettlement.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVFileIdentity.h"
#include "core/QVPhotoSettlement.h"
#include "platform/FileAttributes.h"
#include "platform/ImageOrientation.h"
#include "platform/OperationQueue.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCataloguedSizes.h"
#include "scan/QVScanMovedAway.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace {

using platform::FileAttributes;
using Known = QVPhotoIdentity::Known;
using Row = QVPhotoSettlement::Row;

// The photo rows the condition finds, as the settlement weighs them (each
// from its folder).
std::optional<QList<Row>> readRows(QVDatabase& db, const QString& condition, const QVariantList& arguments)
{
    const std::optional<QList<QVPhotoIdentity::RowOf>> found = QVPhotoIdentity::ofRows(db, condition, arguments);
    if (!found)
        return std::nullopt;
    QList<Row> rows;
    for (const QVPhotoIdentity::RowOf& row : *found)
        rows.append({row.fileId, row.recorded, row.folderId});
    return rows;
}

// The capture time and pixel size of the file at `path`, as a scan would
// record them (the sides of a transposed orientation swapped).
std::pair<QString, QSize> captureOfFile(const QVScanEnvironment& environment, const QString& path)
{
    const QVImageImporterManager::Importer importer =
        environment.imageImporterManager ? environment.imageImporterManager->imageImporterForImageURL(path) : nullptr;
    if (!importer)
        return {};
    const QVariantMap properties = QVImageImporterManager::propertiesAtIndex(0, importer, true, {});
    QSize pixels(properties.value(QStringLiteral("PixelWidth")).toInt(),
                 properties.value(QStringLiteral("PixelHeight")).toInt());
    if (platform::ImageOrientation::isTransposed(properties.value(QStringLiteral("Orientation")).toInt()))
        pixels.transpose();
    return {QVPhotoIdentity::captureTimeOf(properties.value(QStringLiteral("{Exif}")).toMap()), pixels};
}

// The device of the folder itself; 0 when it cannot be looked at.
quint64 deviceOf(const QString& folderPath)
{
    struct stat info {};
    return ::stat(QFile::encodeName(folderPath).constData(), &info) == 0 ? quint64(info.st_dev) : 0;
}

} // namespace

QVScanFolderSettlement::QVScanFolderSettlement(platform::Operation& owner, const QVScanContext& context,
                                               const QVScanEnvironment& environment)
    : m_owner(owner)
    , m_context(context)
    , m_environment(environment)
{
}

bool QVScanFolderSettlement::isRootPresent(qint64 aliasId)
{
    const auto known = m_rootsPresent.constFind(aliasId);
    if (known != m_rootsPresent.constEnd())
        return *known;
    const QVAliasObjectPtr root =
        m_environment.aliasManager ? m_environment.aliasManager->findAliasObjectById(aliasId) : nullptr;
    const bool present = root && root->isStillResolved();
    m_rootsPresent.insert(aliasId, present);
    return present;
}

QVScanFolderSettlement::Outcome
QVScanFolderSettlement::settle(qint64 folderId, const QString& folderPath, qint64 aliasId, const QString& relativePath,
                               const std::optional<QList<QVScanFolderListing::Entry>>& entries)
{
    Outcome outcome;
    outcome.folderId = folderId;
    if (!m_context.database || m_owner.isCancelled())
        return outcome;
    QVDatabase& db = *m_context.database;
    QVScanMovedAway* const away = m_context.movedAway.get();
    const auto cancelled = [this] { return m_owner.isCancelled(); };
    // A folder that cannot be read now says nothing of its files: its rows
    // stay as they are.
    bool readable = true;
    const QList<QVScanFolderListing::Entry> listing =
        entries ? *entries : QVScanFolderListing::list(folderPath, m_environment, cancelled, &readable);
    if (cancelled() || !readable)
        return outcome;

    // The folder's own rows; those held already belong to what is held.
    QList<Row> own;
    if (folderId > 0) {
        std::optional<QList<Row>> rows =
            readRows(db, QStringLiteral("ImageFile.FolderId = ?"), {QVariant::fromValue(folderId)});
        if (!rows)
            return outcome;
        for (Row& row : *rows) {
            row.from = 0;
            if (!away || !away->holds(row.id))
                own.append(row);
        }
    }
    // A rescan without a walk settles only the names without a row.
    QSet<QString> ownNames;
    if (!away) {
        for (const Row& row : std::as_const(own))
            ownNames.insert(row.recorded.fileName);
        own.clear();
    }

    const bool inodesLast = QVPhotoIdentity::inodesLastAt(folderPath);
    QList<QVPhotoSettlement::File> files;
    QHash<QString, FileAttributes> attributesOf;
    for (const QVScanFolderListing::Entry& entry : listing) {
        if (entry.kind != QVScanFolderListing::Kind::File || !entry.file)
            continue;
        if (ownNames.contains(entry.name) || !QVScanFolderListing::isImageName(m_environment, entry.name))
            continue;
        files.append({QVPhotoIdentity::ofFile(entry.name, *entry.file, inodesLast)});
        attributesOf.insert(entry.name, *entry.file);
    }

    // A volume given another device number (a disk plugged in again) keeps
    // its inodes: rows that all recorded one other device are its.
    if (inodesLast && !own.isEmpty()) {
        const quint64 device = deviceOf(folderPath);
        QSet<quint64> recorded;
        for (const Row& row : std::as_const(own))
            if (row.recorded.identity)
                recorded.insert(row.recorded.identity->first);
        if (device != 0 && recorded.size() == 1 && !recorded.contains(device))
            for (Row& row : own)
                if (row.recorded.identity)
                    row.recorded.identity->first = device;
    }

    // What is read of the files, once each.
    const QDir folder(folderPath);
    QHash<QString, std::optional<QVFileIdentity::Fingerprint>> fingerprints;
    const auto fingerprintOf = [&](const QString& name) -> std::optional<QVFileIdentity::Fingerprint> {
        const auto known = fingerprints.constFind(name);
        if (known != fingerprints.constEnd())
            return *known;
        const std::optional<QVFileIdentity::Fingerprint> read =
            QVFileIdentity::fingerprintsOfFile(folder.filePath(name));
        fingerprints.insert(name, read);
        return read;
    };
    QVPhotoSettlement::Reading reading;
    reading.fingerprint = fingerprintOf;
    reading.capture = [&](const QString& name) { return captureOfFile(m_environment, folder.filePath(name)); };
    reading.digest = [&](const QString& name) { return QVFileIdentity::digestOfFile(folder.filePath(name)); };

    // The rows elsewhere that a file of the folder no row of it explains
    // may be: held by this scan, or found in the catalogue by the file's
    // inode, its name, size and time, or its content.
    QHash<qint64, bool> heldIds;
    QList<Row> others;
    QSet<qint64> seen;
    for (const Row& row : std::as_const(own))
        seen.insert(row.id);
    const auto addOther = [&](qint64 id, const Known& recorded, qint64 from, bool held) {
        if (seen.contains(id))
            return;
        seen.insert(id);
        others.append({id, recorded, from});
        heldIds.insert(id, held);
    };
    QHash<QString, qsizetype> ownByName;
    QHash<std::pair<quint64, quint64>, qsizetype> ownByInode;
    for (qsizetype i = 0; i < own.size(); ++i) {
        ownByName.insert(own.at(i).recorded.fileName, i);
        if (own.at(i).recorded.identity)
            ownByInode.insert(*own.at(i).recorded.identity, i);
    }
    const auto explained = [&](const Known& found) {
        const auto byInode = found.identity ? ownByInode.constFind(*found.identity) : ownByInode.cend();
        if (byInode != ownByInode.cend() && QVPhotoIdentity::sameFile(own.at(*byInode).recorded, found))
            return true;
        const auto byName = ownByName.constFind(found.fileName);
        return byName != ownByName.cend() && QVPhotoIdentity::sameSizeAndTime(own.at(*byName).recorded, found);
    };
    for (const QVPhotoSettlement::File& file : std::as_const(files)) {
        if (cancelled())
            return outcome;
        if (explained(file.found))
            continue;
        const qint64 size = file.found.fileSize.value_or(0);
        const bool heldOfSize = away && away->holdsSize(size);
        const bool catalogued = !m_context.cataloguedSizes || m_context.cataloguedSizes->mayHold(db, size);
        if (!heldOfSize && !catalogued)
            continue;
        Known found = file.found;
        if (const std::optional<QVFileIdentity::Fingerprint> fingerprint = fingerprintOf(found.fileName)) {
            found.fingerprint = fingerprint->ends;
            found.middleFingerprint = fingerprint->middle;
        }
        if (away)
            for (const QVScanMovedAway::Held& held : away->candidatesFor(found))
                addOther(held.fileId, held.recorded, held.folderId, true);
        if (!catalogued)
            continue;
        QVFileIdentity::Search search;
        search.byInode = true;
        search.inodesLast = inodesLast;
        search.byName = true;
        search.fingerprint = found.fingerprint;
        search.middleFingerprint = found.middleFingerprint;
        search.aliasId = aliasId;
        search.skip = [&](qint64 id) { return seen.contains(id) || (away && away->isHeld(id)); };
        search.isRootPresent = [this](qint64 id) { return isRootPresent(id); };
        const QString path = folder.filePath(found.fileName);
        for (const QVFileIdentity::Claim& claim : QVFileIdentity::claimants(db, path, attributesOf.value(found.fileName), search))
            if (const std::optional<QList<Row>> rows =
                    readRows(db, QStringLiteral("ImageFile.Id = ?"), {QVariant::fromValue(claim.fileId)});
                rows && !rows->isEmpty())
                addOther(claim.fileId, rows->first().recorded, rows->first().from, false);
    }

    QList<Row> rows = own + others;
    QVPhotoSettlement::Answer answer = QVPhotoSettlement::settle(rows, files, reading);
    if (cancelled())
        return outcome;

    // A folder moved whole brings its photos saved anew on the way by their
    // names: the rows of the folders others came from, of the names of the
    // files still new, whose paths hold nothing.
    QSet<qint64> carriedFrom;
    QHash<qint64, const Row*> rowById;
    for (const Row& row : std::as_const(rows))
        rowById.insert(row.id, &row);
    for (const QVPhotoSettlement::Match& match : std::as_const(answer.matches))
        if (const Row* row = rowById.value(match.rowId); row && row->from != 0)
            carriedFrom.insert(row->from);
    if (!carriedFrom.isEmpty() && !answer.newFiles.isEmpty()) {
        qsizetype added = 0;
        QHash<qint64, QString> fromPaths;
        for (const qint64 from : std::as_const(carriedFrom))
            if (const QString fromPath = db.pathOfFolderId(from); !fromPath.isEmpty())
                fromPaths.insert(from, fromPath);
        for (const QString& name : std::as_const(answer.newFiles)) {
            if (away)
                for (const QVScanMovedAway::Held& held : away->heldIn(carriedFrom, name))
                    if (!seen.contains(held.fileId)) {
                        addOther(held.fileId, held.recorded, held.folderId, true);
                        ++added;
                    }
            for (auto from = fromPaths.cbegin(); from != fromPaths.cend(); ++from) {
                if (!FileAttributes::lookup(QDir(from.value()).filePath(name)).isGone())
                    continue;
                const std::optional<QList<Row>> named = readRows(
                    db, QStringLiteral("ImageFile.FolderId = ? and ImageFile.FileName = ?"),
                    {QVariant::fromValue(from.key()), name});
                if (!named)
                    continue;
                for (const Row& row : *named)
                    if (!seen.contains(row.id) && !(away && away->isHeld(row.id))) {
                        addOther(row.id, row.recorded, row.from, false);
                        ++added;
                    }
            }
        }
        if (added > 0) {
            rows = own + others;
            answer = QVPhotoSettlement::settle(rows, files, reading);
            rowById.clear();
            for (const Row& row : std::as_const(rows))
                rowById.insert(row.id, &row);
        }
    }
    if (cancelled())
        return outcome;

    // The answer written: rows to their files, in one transaction.
    QList<QVScanCatalogueMove::FileMove> moves;
    QList<qint64> taken;
    QList<QVScanMovedAway::Kept> kept;
    bool fromElsewhere = false;
    for (const QVPhotoSettlement::Match& match : std::as_const(answer.matches)) {
        const Row* row = rowById.value(match.rowId);
        const auto attributes = attributesOf.constFind(match.fileName);
        if (!row || attributes == attributesOf.cend())
            continue;
        // What the photo's file could have become is its only while its own
        // file is found nowhere: a walk that follows may still find it.
        const bool weak = match.evidence == QVPhotoSettlement::Evidence::SavedAnew
            || match.evidence == QVPhotoSettlement::Evidence::ShiftedInTime;
        if (away && weak) {
            kept.append({row->id, folderId, aliasId, relativePath, folderPath, match.fileName});
            continue;
        }
        const std::pair<quint64, quint64> identity{attributes->device, attributes->inode};
        if (row->from != 0) {
            fromElsewhere = true;
            outcome.movedHere.append(match.fileName);
            if (heldIds.value(row->id))
                taken.append(row->id);
        }
        if (row->from != 0 || row->recorded.fileName != match.fileName || row->recorded.identity != identity)
            moves.append({row->id, folderId, match.fileName, identity.first, identity.second});
    }
    if (fromElsewhere && folderId <= 0) {
        folderId = QVScanCatalogueMove::folderRow(db, aliasId, relativePath, m_environment.insertFolderAliasLock);
        if (folderId <= 0)
            return outcome;
        outcome.folderId = folderId;
        for (QVScanCatalogueMove::FileMove& move : moves)
            move.folderId = folderId;
    }
    // The folder's rows that got no file stay, held, where another row may
    // now stand at their names (only a scan with a walk settles them).
    // A row whose file cannot be looked at now keeps it.
    answer.unsettled.removeIf([&](qint64 id) {
        const Row* row = rowById.value(id);
        return row && FileAttributes::lookup(folder.filePath(row->recorded.fileName)).isUnavailable();
    });
    QList<qint64> held = answer.unsettled;
    for (const QVScanMovedAway::Kept& file : std::as_const(kept))
        held.append(file.fileId);
    const QSet<qint64> staying(held.cbegin(), held.cend());
    if (!QVScanCatalogueMove::moveFiles(db, moves, outcome.removed, {}, staying))
        return outcome;
    if (away) {
        away->holdGone(db, {}, held);
        for (QVScanMovedAway::Kept& file : kept) {
            file.folderId = folderId;
            away->keep(file);
        }
        for (const qint64 id : std::as_const(taken))
            away->markFound(id);
        away->markSettled(folderPath);
    }
    outcome.settled = true;
    return outcome;
}
