#include "scan/QVScanFolderSettlement.h"

#include "core/QVDatabase.h"
#include "core/QVPhotoIdentity.h"
#include "core/QVPhotoSettlement.h"
#include "platform/FileAttributes.h"
#include "platform/OperationQueue.h"
#include "platform/OwnChangeRegistry.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanMovedAway.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace {

using platform::FileAttributes;
using Known = QVPhotoIdentity::Known;

// The device of the folder itself; 0 when it cannot be looked at.
quint64 deviceOf(const QString& folderPath)
{
    struct stat info {};
    return ::stat(QFile::encodeName(folderPath).constData(), &info) == 0 ? quint64(info.st_dev) : 0;
}

struct SizeTime {
    qint64 size = 0;
    double time = 0;
    bool operator==(const SizeTime& other) const { return size == other.size && time == other.time; }
};
size_t qHash(const SizeTime& key, size_t seed = 0) { return qHashMulti(seed, key.size, key.time); }

} // namespace

QVScanFolderSettlement::QVScanFolderSettlement(platform::Operation& owner, const QVScanContext& context,
                                               const QVScanEnvironment& environment)
    : m_owner(owner)
    , m_context(context)
    , m_environment(environment)
{
}

QVScanFolderSettlement::Outcome
QVScanFolderSettlement::settle(qint64 folderId, const QString& folderPath, qint64 aliasId, const QString& relativePath,
                               const std::optional<QList<QVScanFolderListing::Entry>>& entries, bool readsNewFiles)
{
    Outcome outcome;
    outcome.folderId = folderId;
    QVScanMovedAway* const away = m_context.movedAway.get();
    if (!m_context.database || !away || m_owner.isCancelled())
        return outcome;
    QVDatabase& db = *m_context.database;
    const auto cancelled = [this] { return m_owner.isCancelled(); };
    // A folder that cannot be read now says nothing of its files: its rows
    // stay as they are.
    bool readable = true;
    const QList<QVScanFolderListing::Entry> listing =
        entries ? *entries : QVScanFolderListing::list(folderPath, m_environment, cancelled, &readable);
    if (cancelled() || !readable)
        return outcome;

    // The folder's rows; those held already belong to the change.
    QList<QVPhotoIdentity::RowOf> rows;
    if (folderId > 0) {
        const std::optional<QList<QVPhotoIdentity::RowOf>> read =
            QVPhotoIdentity::ofRows(db, QStringLiteral("ImageFile.FolderId = ?"), {QVariant::fromValue(folderId)});
        if (!read)
            return outcome;
        for (const QVPhotoIdentity::RowOf& row : *read)
            if (!away->isHeld(row.fileId))
                rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.fileId < b.fileId; });
    QSet<QString> rowNames;
    for (const QVPhotoIdentity::RowOf& row : std::as_const(rows))
        rowNames.insert(row.recorded.fileName);

    QVScanMovedAway::Folder folder;
    folder.folderPath = folderPath;
    folder.folderId = folderId;
    folder.aliasId = aliasId;
    folder.relativePath = relativePath;
    folder.inodesLast = QVPhotoIdentity::inodesLastAt(folderPath);
    folder.readsNewFiles = readsNewFiles;
    // The photo files: a name a row stands at holds one while it holds a
    // file; any other, by the one answer for all passes.
    QHash<QString, FileAttributes> files;
    QHash<SizeTime, int> filesOf;
    for (const QVScanFolderListing::Entry& entry : listing) {
        folder.names.insert(entry.name);
        if (entry.kind != QVScanFolderListing::Kind::File || !entry.file)
            continue;
        if (!rowNames.contains(entry.name) && !QVScanFolderListing::isPhotoFile(m_environment, entry))
            continue;
        files.insert(entry.name, *entry.file);
        ++filesOf[{entry.file->size, entry.file->modificationDate}];
    }
    if (cancelled())
        return outcome;

    // A volume given another device number (a disk plugged in again) keeps
    // its inodes: rows that all recorded one other device are its.
    QList<QVScanCatalogueMove::FileMove> renumbered;
    if (folder.inodesLast && !rows.isEmpty()) {
        const quint64 device = deviceOf(folderPath);
        QSet<quint64> recorded;
        for (const QVPhotoIdentity::RowOf& row : std::as_const(rows))
            if (row.recorded.identity)
                recorded.insert(row.recorded.identity->first);
        if (device != 0 && recorded.size() == 1 && !recorded.contains(device))
            for (QVPhotoIdentity::RowOf& row : rows)
                if (row.recorded.identity)
                    row.recorded.identity->first = device;
    }

    QHash<SizeTime, int> rowsOf;
    for (const QVPhotoIdentity::RowOf& row : std::as_const(rows))
        ++rowsOf[{row.recorded.fileSize.value_or(-1), row.recorded.modificationDate.value_or(-1)}];

    // The rows whose files are plainly theirs stay; the rest are the
    // change's to settle.
    QSet<QString> plain;
    const QDir directory(folderPath);
    for (const QVPhotoIdentity::RowOf& row : std::as_const(rows)) {
        const QString& name = row.recorded.fileName;
        const auto file = files.constFind(name);
        bool isPlain = false;
        if (file != files.cend() && !plain.contains(name)) {
            const Known found = QVPhotoIdentity::ofFile(name, *file, folder.inodesLast);
            const SizeTime key{file->size, file->modificationDate};
            isPlain = QVPhotoSettlement::isPlain(row.recorded, found, rowsOf.value(key) == 1 && filesOf.value(key) == 1)
                // A row of an older file recorded no identity: the file at
                // its name of its size and time is its own.
                || (!row.recorded.identity && QVPhotoIdentity::sameSizeAndTime(row.recorded, found))
                // The program's own write into the file is recorded when it
                // ends.
                || platform::OwnChangeRegistry::shared()->isOwnChange(directory.filePath(name));
            // A row at a backup's name, beside a file at the name it is the
            // backup of that no row stands at: which is the photo, the
            // settlement tells.
            const QString base = QVPhotoSettlement::backedUpName(name);
            if (isPlain && !base.isEmpty() && files.contains(base) && !rowNames.contains(base))
                isPlain = false;
            if (isPlain && row.recorded.identity && found.identity
                && row.recorded.identity->first != found.identity->first)
                renumbered.append({row.fileId, folderId, name, file->device, file->inode, file->creationDate});
        }
        if (isPlain) {
            plain.insert(name);
            continue;
        }
        // A path that cannot be looked at now may still hold the photo.
        const FileAttributes::Lookup there = FileAttributes::lookup(directory.filePath(name), false);
        if (there.isUnavailable())
            continue;
        QVScanMovedAway::Held held{row.fileId, row.folderId, row.aliasId, folderPath, row.recorded};
        held.placeEmpty = !folder.names.contains(name) && there.isGone();
        away->hold(held);
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        if (!plain.contains(it.key()))
            folder.unexplained.insert(it.key(), it.value());
    if (!renumbered.isEmpty()) {
        QList<qint64> removed;
        if (!QVScanCatalogueMove::moveFiles(db, renumbered, removed))
            return outcome;
    }
    folder.entries = listing;
    away->addFolder(folder);
    away->markSettled(folderPath);
    outcome.settled = true;
    return outcome;
}
