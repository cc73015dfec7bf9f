#include "scan/QVScanChangeSettlement.h"

#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVFileIdentity.h"
#include "core/QVLeftMarks.h"
#include "core/QVPhotoSettlement.h"
#include "core/QVPictureFingerprint.h"
#include "core/QVScanRoot.h"
#include "core/QVUtilitiesAccess.h"
#include "platform/FileAttributes.h"
#include "platform/ImageOrientation.h"
#include "platform/OperationQueue.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCataloguedSizes.h"
#include "scan/QVScanMovedAway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <dirent.h>

#include <algorithm>

namespace {

using platform::FileAttributes;
using Known = QVPhotoIdentity::Known;
using Row = QVPhotoSettlement::Row;
using File = QVPhotoSettlement::File;

QString jsonArrayOf(const QList<qint64>& values)
{
    QStringList texts;
    texts.reserve(values.size());
    for (const qint64 value : values)
        texts.append(QString::number(value));
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString pathIn(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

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

// The entries of a folder that are not hidden: name, inode and type as the
// listing gives them (no look at the files).
struct Entry {
    QString name;
    quint64 inode = 0;
    unsigned char type = DT_UNKNOWN;
};
QList<Entry> entriesOf(const QString& folder)
{
    QList<Entry> entries;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            entries.append({QFile::decodeName(entry->d_name), quint64(entry->d_ino), entry->d_type});
    ::closedir(dir);
    return entries;
}

// What the folders below the roots hold of held photos' files: the regular
// files whose inode is one of `inodes`, by inode, and those named one of
// `names`, by name, found by listing the folders (the listing gives each
// name's inode without a look at the file); hidden names and links are
// passed over, and so is `skipped` (the folder just walked) with all below
// it. Every folder is listed (an inode met may be another volume's, and a
// hard link has several names) unless `cancelled` answers true.
struct FoundElsewhere {
    QMultiHash<quint64, QString> byInode;
    QMultiHash<QString, QString> byName;
};
FoundElsewhere filesElsewhere(const QStringList& roots, const QString& skipped, const QSet<quint64>& inodes,
                              const QSet<QString>& names, const std::function<bool()>& cancelled)
{
    FoundElsewhere found;
    QStringList folders = roots;
    while (!folders.isEmpty() && (!inodes.isEmpty() || !names.isEmpty()) && !cancelled()) {
        const QString folder = folders.takeLast();
        const QVPathRelation relation = QVUtilitiesAccess::comparePath(folder, skipped);
        if (relation == QVPathRelationSame || relation == QVPathRelationInside)
            continue;
        for (const Entry& entry : entriesOf(folder)) {
            const QString path = QDir(folder).filePath(entry.name);
            unsigned char type = entry.type;
            if (type == DT_UNKNOWN) {
                const std::optional<FileAttributes> look = FileAttributes::of(path, false);
                type = !look ? DT_UNKNOWN : look->isDirectory ? DT_DIR : look->isRegularFile ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                folders.append(path);
                continue;
            }
            if (type != DT_REG)
                continue;
            if (inodes.contains(entry.inode))
                found.byInode.insert(entry.inode, path);
            if (names.contains(entry.name))
                found.byName.insert(entry.name, path);
        }
    }
    return found;
}

// How often a change's folders are looked at again for its held rows'
// files that their listings missed.
constexpr int kLooksAgain = 3;

// The files of held rows `unsettled` that their folders' listings missed:
// of a row's inode (on a volume whose inodes last), at a name the listing
// of its folder does not hold, its look at it added to the folder's
// unexplained files. Each folder is read once.
QList<File> filesMissed(QVScanMovedAway& away, const QList<Row>& rows, const QList<qint64>& unsettled,
                        const QSet<qint64>& held, const std::function<bool()>& cancelled)
{
    const QSet<qint64> sought(unsettled.cbegin(), unsettled.cend());
    QHash<QString, QSet<quint64>> inodesByFolder;
    for (const Row& row : rows)
        if (!row.waiting && sought.contains(row.id) && held.contains(row.id) && row.recorded.identity)
            if (const QVScanMovedAway::Folder* folder = away.folder(row.folder); folder && folder->inodesLast)
                inodesByFolder[row.folder].insert(row.recorded.identity->second);
    QList<File> missed;
    for (auto it = inodesByFolder.cbegin(); it != inodesByFolder.cend() && !cancelled(); ++it) {
        QVScanMovedAway::Folder* folder = away.folder(it.key());
        for (const Entry& entry : entriesOf(it.key())) {
            const QString& name = entry.name;
            if (!it->contains(entry.inode) || folder->names.contains(name))
                continue;
            const std::optional<FileAttributes> file = FileAttributes::of(pathIn(it.key(), name), false);
            if (!file || !file->isRegularFile || !it->contains(file->inode))
                continue;
            folder->names.insert(name);
            folder->unexplained.insert(name, *file);
            missed.append({it.key(), QVPhotoIdentity::ofFile(name, *file, true)});
        }
    }
    return missed;
}

// What is read of a file, once each.
class Readings {
public:
    explicit Readings(const QVScanEnvironment& environment) : m_environment(environment) {}

    QVPhotoSettlement::Reading reading()
    {
        QVPhotoSettlement::Reading reading;
        reading.fingerprint = [this](const File& file) {
            const QString path = pathIn(file.folder, file.found.fileName);
            const auto known = m_fingerprints.constFind(path);
            if (known != m_fingerprints.cend())
                return *known;
            return *m_fingerprints.insert(path, QVFileIdentity::fingerprintsOfFile(path));
        };
        reading.capture = [this](const File& file) {
            return captureOfFile(m_environment, pathIn(file.folder, file.found.fileName));
        };
        reading.digest = [](const File& file) {
            return QVFileIdentity::digestOfFile(pathIn(file.folder, file.found.fileName));
        };
        reading.picture = [](const File& file) {
            return QVPictureFingerprint::ofFile(pathIn(file.folder, file.found.fileName));
        };
        return reading;
    }

private:
    const QVScanEnvironment& m_environment;
    QHash<QString, std::optional<QVFileIdentity::Fingerprint>> m_fingerprints;
};

// A folder a file of the settlement is in: one the change listed, or one
// of the roots' other folders the look elsewhere found a file in.
struct Place {
    qint64 folderId = 0;
    qint64 aliasId = 0;
    QString relativePath;
    bool readsNewFiles = false;
};

} // namespace

QVScanChangeSettlement::QVScanChangeSettlement(platform::Operation& owner, const QVScanContext& context,
                                               const QVScanEnvironment& environment)
    : m_owner(owner)
    , m_context(context)
    , m_environment(environment)
{
}

QVScanChangeSettlement::Outcome QVScanChangeSettlement::settle(const Options& options)
{
    Outcome outcome;
    QVScanMovedAway* const away = m_context.movedAway.get();
    if (!away || !m_context.database || m_owner.isCancelled())
        return outcome;
    QVDatabase& db = *m_context.database;
    const auto cancelled = [this] { return m_owner.isCancelled(); };

    // The files no row plainly is, and their folders.
    QList<File> files;
    QHash<QString, Place> places;
    QSet<qint64> changeFolderIds;
    QList<std::pair<qint64, QString>> changeFolders;
    QSet<quint64> inodes;
    QSet<qint64> sizes;
    for (const QString& path : away->folderPaths()) {
        const QVScanMovedAway::Folder* folder = away->folder(path);
        places.insert(path, {folder->folderId, folder->aliasId, folder->relativePath, folder->readsNewFiles});
        if (folder->folderId > 0)
            changeFolderIds.insert(folder->folderId);
        changeFolders.append({folder->aliasId, folder->relativePath});
        for (auto it = folder->unexplained.cbegin(); it != folder->unexplained.cend(); ++it) {
            files.append({path, QVPhotoIdentity::ofFile(it.key(), it.value(), folder->inodesLast)});
            if (folder->inodesLast)
                inodes.insert(it->inode);
            sizes.insert(it->size);
        }
    }

    // The rows held: those of the change's folders that no file plainly is,
    // and those of the folders found gone.
    QList<Row> rows;
    QSet<qint64> held;
    for (const QVScanMovedAway::Held& photo : away->heldRows()) {
        held.insert(photo.fileId);
        if (!photo.folderPath.isEmpty())
            rows.append({photo.fileId, false, QDir::cleanPath(photo.folderPath), photo.recorded, photo.placeEmpty});
    }
    for (const qint64 folderId : away->folderIds()) {
        changeFolderIds.insert(folderId);
        const QVariantList folder =
            db.folderDataWithIdAndFields(folderId, {QStringLiteral("AliasId"), QStringLiteral("RelativePath")})
                .toList();
        if (folder.size() == 2)
            changeFolders.append({folder.at(0).toLongLong(), folder.at(1).toString()});
    }
    if (rows.isEmpty() && files.isEmpty()) {
        outcome.settled = true;
        return outcome;
    }

    // The rows elsewhere whose own paths lost their files, that a file of
    // the change may be: of its inode, or of its size (its content, or its
    // name and time). A row whose root is not where it was, or whose path
    // cannot be looked at now, may still have its file, and is left alone.
    QHash<qint64, QString> folderPaths;
    const auto folderPathOf = [&](qint64 folderId) {
        auto known = folderPaths.constFind(folderId);
        if (known == folderPaths.cend())
            known = folderPaths.insert(folderId, QDir::cleanPath(db.pathOfFolderId(folderId)));
        return *known;
    };
    QHash<qint64, bool> rootsPresent;
    const auto rootPresent = [&](qint64 aliasId) {
        auto known = rootsPresent.constFind(aliasId);
        if (known == rootsPresent.cend()) {
            const QVAliasObjectPtr root =
                m_environment.aliasManager ? m_environment.aliasManager->findAliasObjectById(aliasId) : nullptr;
            known = rootsPresent.insert(aliasId, root && root->isStillResolved());
        }
        return *known;
    };
    QSet<qint64> asked;
    // (The rows of the change's own folders are held or plainly their
    // files: none of them is asked for.)
    const QString ownFolders = jsonArrayOf(QList<qint64>(changeFolderIds.cbegin(), changeFolderIds.cend()));
    const auto addClaimants = [&](const QString& condition, const QList<qint64>& values) {
        if (values.isEmpty())
            return;
        const std::optional<QList<QVPhotoIdentity::RowOf>> found = QVPhotoIdentity::ofRows(
            db,
            condition
                + QStringLiteral(" in (select value from json_each(?)) and ImageFile.FolderId not in "
                                 "(select value from json_each(?))"),
            {jsonArrayOf(values), ownFolders});
        for (const QVPhotoIdentity::RowOf& row : found.value_or(QList<QVPhotoIdentity::RowOf>())) {
            if (cancelled() || asked.contains(row.fileId) || away->isHeld(row.fileId)
                || changeFolderIds.contains(row.folderId))
                continue;
            asked.insert(row.fileId);
            const QString folder = folderPathOf(row.folderId);
            if (folder.isEmpty() || !rootPresent(row.aliasId))
                continue;
            const FileAttributes::Lookup there = FileAttributes::lookup(pathIn(folder, row.recorded.fileName), false);
            if (there.isUnavailable())
                continue;
            if (there.attributes && there.attributes->isRegularFile) {
                const Known atPath = QVPhotoIdentity::ofFile(row.recorded.fileName, *there.attributes,
                                                             QVPhotoIdentity::inodesLastAt(folder));
                if (QVPhotoIdentity::sameInode(row.recorded, atPath)
                    || QVPhotoIdentity::sameSizeAndTime(row.recorded, atPath))
                    continue;
            }
            rows.append({row.fileId, false, folder, row.recorded, there.isGone()});
        }
    };
    QList<qint64> inodeList;
    for (const quint64 inode : std::as_const(inodes))
        inodeList.append(qint64(inode));
    QList<qint64> sizeList;
    for (const qint64 size : std::as_const(sizes))
        if (!m_context.cataloguedSizes || m_context.cataloguedSizes->mayHold(db, size))
            sizeList.append(size);
    addClaimants(QStringLiteral("FileIdentity.Inode"), inodeList);
    addClaimants(QStringLiteral("ImageFile.FileSize"), sizeList);
    if (cancelled())
        return outcome;

    // The marks waiting for their files that a file of the change may be
    // the photo of: those left in its folders, and those of a file's inode
    // or size. One whose root is known and not mounted, or whose own path
    // outside the change still holds a file of its size and time, may still
    // have its file there.
    if (QVLeftMarks::anyWait(db)) {
        const std::optional<QList<QVLeftMarks::Entry>> entries =
            QVLeftMarks::entriesFor(db, changeFolders, inodes, sizes);
        if (!entries)
            return outcome;
        QHash<qint64, QString> rootPaths;
        for (const QVLeftMarks::Entry& entry : *entries) {
            auto root = rootPaths.constFind(entry.aliasId);
            if (root == rootPaths.cend())
                root = rootPaths.insert(entry.aliasId, QVDatabase::rootPathOf(entry.aliasId));
            // (Of a root that is known and not mounted, its photo may still
            // be there.)
            QString folder;
            if (!root->isEmpty())
                folder = QDir::cleanPath(QVScanRoot::folderPath(*root, entry.relativePath));
            else if (entry.aliasId != 0 && m_environment.aliasManager
                     && m_environment.aliasManager->findAliasObjectById(entry.aliasId))
                continue;
            bool placeEmpty = folder.isEmpty();
            if (!folder.isEmpty()) {
                const FileAttributes::Lookup there = FileAttributes::lookup(pathIn(folder, entry.fileName), false);
                placeEmpty = there.isGone();
                if (!places.contains(folder) && there.attributes && there.attributes->isRegularFile
                    && there.attributes->size == entry.fileSize
                    && there.attributes->modificationDate == entry.modificationDate)
                    continue;
            }
            rows.append({entry.id, true, folder, QVPhotoIdentity::ofKept(entry), placeEmpty});
        }
    }
    if (cancelled())
        return outcome;

    Readings readings(m_environment);
    const QVPhotoSettlement::Reading reading = readings.reading();
    QVPhotoSettlement::Answer answer = QVPhotoSettlement::settle(rows, files, reading);
    if (cancelled())
        return outcome;

    // A folder's listing misses a file renamed while it was read (its old
    // name read, then looked at once it had gone; its new name written
    // where the listing had passed): the held rows still without a file are
    // looked for by inode in their own folders, at names the listing did
    // not hold, until a look finds none.
    for (int look = 0; look < kLooksAgain && !answer.unsettled.isEmpty(); ++look) {
        const QList<File> missed = filesMissed(*away, rows, answer.unsettled, held, cancelled);
        if (missed.isEmpty() || cancelled())
            break;
        files.append(missed);
        answer = QVPhotoSettlement::settle(rows, files, reading);
    }
    if (cancelled())
        return outcome;

    // A scan's walk looks in the roots' other folders for what it found
    // nowhere: the held photos' own files by inode (moved there while the
    // program was closed), and for the photos only what their files could
    // have become was found for, a file of their name, size and time (a
    // copy kept at home while the card was shot again).
    if (!options.walked.isEmpty() && m_environment.aliasManager) {
        QHash<qint64, const Row*> rowById;
        for (const Row& row : std::as_const(rows))
            if (!row.waiting)
                rowById.insert(row.id, &row);
        QSet<quint64> soughtInodes;
        for (const qint64 id : std::as_const(answer.unsettled))
            if (const Row* row = rowById.value(id); row && held.contains(id) && row->recorded.identity)
                soughtInodes.insert(row->recorded.identity->second);
        QSet<QString> soughtNames;
        for (const QVPhotoSettlement::Match& match : std::as_const(answer.matches))
            if (const Row* row = rowById.value(match.rowId); row && !match.waiting && QVPhotoSettlement::isWeak(match.evidence))
                soughtNames.insert(row->recorded.fileName);
        FoundElsewhere found;
        if (!soughtInodes.isEmpty() || !soughtNames.isEmpty()) {
            QStringList roots;
            for (const QVAliasObjectPtr& root : m_environment.aliasManager->aliasArray())
                if (const QString path = root->aliasPath(); root->isMounted() && !path.isEmpty() && FileAttributes::of(path))
                    roots.append(path);
            // A root inside another is listed with it.
            roots.removeIf([&](const QString& path) {
                return std::any_of(roots.cbegin(), roots.cend(), [&](const QString& other) {
                    return QVUtilitiesAccess::comparePath(path, other) == QVPathRelationInside;
                });
            });
            found = filesElsewhere(roots, options.walked, soughtInodes, soughtNames, cancelled);
        }
        if (cancelled())
            return outcome;
        QStringList paths = found.byInode.values();
        paths.append(found.byName.values());
        const QSet<QString> listed(away->folderPaths().cbegin(), away->folderPaths().cend());
        QSet<QString> added;
        for (const QString& path : std::as_const(paths)) {
            const QString folder = QDir::cleanPath(QFileInfo(path).path());
            const QString name = QFileInfo(path).fileName();
            if (added.contains(path) || listed.contains(folder))
                continue;
            added.insert(path);
            const std::optional<FileAttributes> file = FileAttributes::of(path, false);
            QString relative;
            const QVAliasObjectPtr root = m_environment.aliasManager->appropriateAliasObjectForPath(path, &relative, false);
            if (!file || !file->isRegularFile || !root)
                continue;
            const QString relativeFolder = QVScanCatalogueMove::parentFolder(relative);
            const qint64 folderId = db.findFolderIdByAliasId(root->aliasId(), relativeFolder);
            // A file another row stands at is that row's.
            if (folderId > 0 && db.findImageFileIdByFolderId(folderId, name, nullptr, nullptr) > 0)
                continue;
            if (!places.contains(folder))
                places.insert(folder, {folderId, root->aliasId(), relativeFolder, false});
            files.append({folder, QVPhotoIdentity::ofFile(name, *file, QVPhotoIdentity::inodesLastAt(folder))});
        }
        if (!added.isEmpty())
            answer = QVPhotoSettlement::settle(rows, files, reading);
        if (cancelled())
            return outcome;
    }

    // The answer written: rows to their files, in one transaction.
    QHash<QString, FileAttributes> attributesOf;
    for (const File& file : std::as_const(files)) {
        FileAttributes attributes;
        attributes.size = file.found.fileSize.value_or(0);
        attributes.modificationDate = file.found.modificationDate.value_or(0);
        if (file.found.identity) {
            attributes.device = file.found.identity->first;
            attributes.inode = file.found.identity->second;
        }
        attributes.creationDate = file.found.birthTime;
        attributesOf.insert(pathIn(file.folder, file.found.fileName), attributes);
    }
    QList<QVScanCatalogueMove::FileMove> moves;
    QList<std::pair<QString, QString>> movedTo;
    for (const QVPhotoSettlement::Match& match : std::as_const(answer.matches)) {
        auto place = places.find(match.folder);
        if (place == places.end())
            continue;
        if (match.waiting) {
            if (place->readsNewFiles)
                away->markNew(match.folder, match.fileName, match.rowId);
            continue;
        }
        if (place->folderId <= 0) {
            place->folderId = QVScanCatalogueMove::folderRow(db, place->aliasId, place->relativePath,
                                                              m_environment.insertFolderAliasLock);
            if (place->folderId <= 0)
                continue;
            if (QVScanMovedAway::Folder* folder = away->folder(match.folder))
                folder->folderId = place->folderId;
        }
        const FileAttributes& file = attributesOf[pathIn(match.folder, match.fileName)];
        moves.append({match.rowId, place->folderId, match.fileName, file.device, file.inode, file.creationDate});
        movedTo.append({match.folder, match.fileName});
    }
    QSet<qint64> staying;
    for (const qint64 id : std::as_const(answer.unsettled))
        if (held.contains(id))
            staying.insert(id);
    if (cancelled() || !QVScanCatalogueMove::moveFiles(db, moves, outcome.removed, {}, staying))
        return outcome;
    for (qsizetype i = 0; i < moves.size(); ++i) {
        away->markFound(moves.at(i).fileId);
        away->markMovedHere(movedTo.at(i).first, movedTo.at(i).second);
        outcome.moved.append(moves.at(i).fileId);
    }
    for (const auto& [folder, name] : std::as_const(answer.newFiles))
        if (places.value(folder).readsNewFiles)
            away->markNew(folder, name, 0);
    // What was answered is the change's no more: a later settlement of it
    // (once more of its folders are listed) weighs the rest.
    for (const File& file : std::as_const(files))
        if (QVScanMovedAway::Folder* folder = away->folder(file.folder))
            folder->unexplained.remove(file.found.fileName);
    outcome.settled = true;
    return outcome;
}
