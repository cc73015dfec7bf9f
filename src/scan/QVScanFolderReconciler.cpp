#include "scan/QVScanFolderReconciler.h"

#include "core/QVDatabase.h"
#include "core/QVPhotoIdentity.h"
#include "model/QVFolderMetadataRows.h"
#include "platform/Null.h"
#include "platform/FileAttributes.h"
#include "platform/OperationQueue.h"
#include "platform/OwnChangeRegistry.h"
#include "scan/QVScanCatalogueMove.h"
#include "scan/QVScanCatalogueRemoval.h"
#include "scan/QVScanLeftMarks.h"
#include "scan/QVScanFolderListing.h"
#include "scan/QVScanFolderSettlement.h"
#include "scan/QVScanMovedAway.h"
#include "scan/QVScanSteps.h"
#include "scan/QVScanWorkTreePhotos.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

double numberOf(const QVariantMap& row, const char* key)
{
    const QVariant value = row.value(QLatin1String(key));
    return platform::isAbsent(value) ? 0.0 : value.toDouble();
}

// Search flags of the catalogue passes: file name and tag names.
constexpr quint32 kSearchFlags = 3;
// Rows between two drains of the attach list.
constexpr int kDrainCadence = 10;

// The columns of a photo row that the commands of the main window change
// while a pass may hold an older copy of the row.
const QStringList kEditedColumns{QStringLiteral("FileSize"), QStringLiteral("ModificationDate"),
                                 QStringLiteral("FileFlag"), QStringLiteral("RotateAngle"),
                                 QStringLiteral("FileStars"), QStringLiteral("Tag")};

// `row` with its edited columns as the catalogue holds them now; none when
// the row is gone.
std::optional<QVariantMap> currentRow(QVDatabase& db, const QVariantMap& row)
{
    const QVariantList values =
        db.imageFileDataWithIdAndFields(row.value(QStringLiteral("Id")).toLongLong(), kEditedColumns).toList();
    if (values.size() != kEditedColumns.size())
        return std::nullopt;
    QVariantMap current = row;
    for (qsizetype i = 0; i < values.size(); ++i)
        current.insert(kEditedColumns.at(i), values.at(i));
    return current;
}

} // namespace

QVScanFolderReconciler::QVScanFolderReconciler(platform::Operation& owner, QVariantMap& dictionary)
    : m_owner(owner)
    , m_dictionary(dictionary)
    , m_context(QVScanContext::fromDictionary(dictionary))
    , m_environment(QVScanEnvironment::current())
{
}

bool QVScanFolderReconciler::shouldPublish(quint64 pushCount, double secondsSincePublish, bool isPushedImageFile,
                                           bool focus)
{
    if (focus || pushCount > 400)
        return true;
    return pushCount != 0 && secondsSincePublish > (isPushedImageFile ? 2.0 : 1.0);
}

std::optional<QSet<QString>> QVScanFolderReconciler::selectedNames(const Selection& selection)
{
    QList<QVOpenFileObjectPtr> files;
    if (selection.fileArray && !selection.fileArray->isEmpty())
        files = *selection.fileArray;
    else if (selection.focusOpenFileObject)
        files = {selection.focusOpenFileObject};
    else
        return std::nullopt;
    QSet<QString> names;
    for (const QVOpenFileObjectPtr& file : std::as_const(files))
        if (file)
            names.insert(file->fileName().toCaseFolded());
    return names;
}

bool QVScanFolderReconciler::isRowSelected(const QVariantMap& row, const std::optional<QSet<QString>>& names)
{
    return !names || names->contains(row.value(QStringLiteral("FileName")).toString().toCaseFolded());
}

void QVScanFolderReconciler::checkAttachedOperation()
{
    QVScanSteps::drainAttachQueue(m_context.attachOperationArray, m_owner);
}

QVariantList QVScanFolderReconciler::reconcileFolder(qint64 folderId, const QString& folderPath,
                                                     const std::optional<QVariantList>& rows,
                                                     const Selection& selection, QList<qint64>& removeFolderIds,
                                                     QList<qint64>& removeFileIds)
{
    if (m_owner.isCancelled() || !m_context.database)
        return {};
    const QVScanSteps::ThumbnailRequestHold hold;
    // Only a folder that is certainly gone loses its rows; one that cannot
    // be looked at now (no permission, an I/O error, a lost mount) keeps
    // them, and its photos are looked at one by one below.
    const bool folderGone = platform::FileAttributes::lookup(folderPath).isGone();
    if (folderGone && !removeFolderIds.contains(folderId))
        removeFolderIds.append(folderId);
    checkAttachedOperation();
    // A folder that is gone takes all its photo rows with it when the
    // removal runs, also those the quick filter would not read; none of
    // them needs a look of its own.
    if (folderGone)
        return {};
    // The folder's part of the scan's change, taken before any row is
    // looked at: the rows no file plainly is are held for the change's
    // settlement (only a scan whose walk follows settles).
    if (m_context.movedAway && !m_context.movedAway->isSettled(folderPath)) {
        const QVariantList folder = m_context.database
                                        ->folderDataWithIdAndFields(
                                            folderId, {QStringLiteral("AliasId"), QStringLiteral("RelativePath")})
                                        .toList();
        const QVariant relative = folder.value(1);
        QVScanFolderSettlement(m_owner, m_context, m_environment)
            .settle(folderId, folderPath, folder.value(0).toLongLong(),
                    platform::isAbsent(relative) ? QString() : relative.toString());
    }
    m_inodesLast = QVPhotoIdentity::inodesLastAt(folderPath);

    QVariantList folderRows = QVScanSteps::readFolderRows(
        *m_context.database,
        QVScanSteps::folderRowsQuery(m_context.filter, m_context.sortType, m_context.descendingSort), folderId,
        m_owner);
    if (rows) {
        // Rows handed in were read when this folder was deferred: the
        // photos the user rated, flagged or turned since then hold newer
        // values in the catalogue. The handed rows, in their order, as they
        // are now; those gone since are dropped.
        QHash<qint64, QVariant> current;
        for (const QVariant& row : std::as_const(folderRows))
            current.insert(row.toMap().value(QStringLiteral("Id")).toLongLong(), row);
        folderRows.clear();
        for (const QVariant& row : *rows) {
            const auto found = current.constFind(row.toMap().value(QStringLiteral("Id")).toLongLong());
            if (found != current.constEnd())
                folderRows.append(*found);
        }
    }
    QVariantList selected;
    QVariantList later;
    const std::optional<QSet<QString>> names = selectedNames(selection);
    for (const QVariant& row : folderRows)
        (isRowSelected(row.toMap(), names) ? selected : later).append(row);
    checkAttachedOperation();

    const bool focus = selection.focusOpenFileObject != nullptr;
    QList<qint64> selectedIds;
    selectedIds.reserve(selected.size());
    for (const QVariant& row : std::as_const(selected))
        selectedIds.append(row.toMap().value(QStringLiteral("Id")).toLongLong());
    QVFolderMetadataRows metadataRows(m_context.database.get(), selectedIds);
    int counter = 0;
    for (const QVariant& row : std::as_const(selected)) {
        if (m_owner.isCancelled())
            break;
        if (counter < kDrainCadence) {
            ++counter;
        } else {
            checkAttachedOperation();
            counter = 0;
        }
        if (!reconcileRow(row.toMap(), folderId, folderPath, focus, removeFileIds, metadataRows))
            break;
    }
    return later;
}

bool QVScanFolderReconciler::reconcileRow(const QVariantMap& row, qint64 folderId, const QString& folderPath,
                                          bool focus, QList<qint64>& removeFileIds,
                                          QVFolderMetadataRows& metadataRows)
{
    const qint64 fileId = row.value(QStringLiteral("Id")).toLongLong();
    // A photo held away from its path is no file's here now: the walk
    // looks for its file elsewhere. One this scan showed already (a walk
    // that came first catalogued it) is shown once.
    if ((m_context.movedAway && m_context.movedAway->holds(fileId))
        || QVScanWorkTreePhotos::wasShown(m_context.workGroupItemArray, fileId))
        return true;
    const QString fileName = row.value(QStringLiteral("FileName")).toString();
    const QString path = QVScanFolderListing::childPath(folderPath, fileName);
    // A link is followed only into a root folder: one that leads out of
    // them all holds no photo of the catalogue's.
    platform::FileAttributes::Lookup lookup = platform::FileAttributes::lookup(path, false);
    if (lookup.attributes && lookup.attributes->isSymbolicLink)
        lookup = QVScanSteps::leadsOutOfRoots(m_environment, path) ? platform::FileAttributes::Lookup{std::nullopt, ENOENT}
                                                                   : platform::FileAttributes::lookup(path);
    if (lookup.isGone()) {
        removeFileIds.append(fileId);
        return true;
    }
    // Another file than the one recorded is at the photo's path, after the
    // folder's settlement (a file changed since, or a pass whose settlement
    // waits for the next full scan): the photo is shown as it is stored and
    // the next scan settles it.
    const bool contested =
        lookup.attributes && !holdsRecordedFile(fileId, path, *lookup.attributes, metadataRows);

    QVariantMap record = row;
    // A file that cannot be looked at now keeps its row and is shown with
    // its stored values; the next scan looks again. Exact comparison of the
    // two doubles; a NaN differs from everything.
    const std::optional<platform::FileAttributes>& attributes = lookup.attributes;
    const auto differs = [&attributes](const QVariantMap& stored) {
        return attributes
            && (static_cast<quint64>(attributes->size) != static_cast<quint64>(numberOf(stored, "FileSize"))
                || !(attributes->modificationDate == numberOf(stored, "ModificationDate")));
    };
    bool changed = !contested && differs(record);
    if (changed) {
        // The file may have been rewritten by a command of the main window
        // since the row was read: what is written back comes from the row
        // as it is now, and a row that already holds the file's new state
        // needs no rewrite.
        const std::optional<QVariantMap> current = currentRow(*m_context.database, record);
        if (!current)
            return true;
        record = *current;
        changed = differs(record);
    }
    quint64 fileSize = static_cast<quint64>(numberOf(record, "FileSize"));
    double modificationDate = numberOf(record, "ModificationDate");
    bool rewritten = false;
    // A file that is no image now (another program put a text in its
    // place) is not the photo's: the photo is gone, and its marks wait for
    // its file.
    if (changed && attributes->isRegularFile && QVScanSteps::holdsNoImage(path)) {
        removeFileIds.append(fileId);
        return true;
    }
    if (changed) {
        const QVScanSteps::ChangedFile file{fileId,
                                            path,
                                            folderId,
                                            fileName,
                                            record.value(QStringLiteral("FileFlag")),
                                            numberOf(record, "RotateAngle"),
                                            record.value(QStringLiteral("FileStars")),
                                            record.value(QStringLiteral("Tag"))};
        bool readable = false;
        std::optional<QVariantMap> reread =
            QVScanSteps::rereadImageFileProperties(file, m_owner, *m_context.database, m_environment, &readable);
        if (!reread)
            return false;
        // A file whose properties cannot be read now keeps its row (the
        // next scan tries again) and is shown with its stored values.
        if (readable) {
            QVScanSteps::rewriteImageFile(*m_context.database, fileId, *reread);
            metadataRows.forget(fileId);
            record = reread->value(QStringLiteral("baseProperty")).toMap();
            fileSize = static_cast<quint64>(numberOf(record, "FileSize"));
            modificationDate = numberOf(record, "ModificationDate");
            rewritten = true;
        }
    }
    if (m_owner.isCancelled())
        return false;

    const QVImageFileItem::Ptr item = QVScanSteps::photoItem(record, fileId, folderId, fileSize, modificationDate);
    if (item->isMatchedForSearchString(m_context.searchString, m_context.filter, m_context.smartFilterPredicate,
                                       m_context.database.get(), kSearchFlags)) {
        item->setRotateAngle(numberOf(record, "RotateAngle"));
        QVScanWorkTreePhotos::markShown(m_context.workGroupItemArray, fileId);
        if (m_context.workGroupItemArray) {
            QVGroupTreeBuilder::Step step = m_context.pushStep();
            step.folderRows = &metadataRows;
            QVGroupTreeBuilder::pushImageFileItem(item, record, folderPath, step, *m_context.workGroupItemArray);
        }
        m_context.increasePushCount();
        const QVScanSteps::ThumbnailOf thumbnailOf{fileId, qint64(fileSize), modificationDate};
        if (rewritten) {
            const QVScanSteps::Importer importer = m_environment.imageImporterManager
                ? m_environment.imageImporterManager->imageImporterForImageURL(path)
                : QVScanSteps::Importer();
            QVScanSteps::requestThumbnail(m_context, thumbnailOf, importer, item->imageSize(), false, true);
        } else {
            QVScanSteps::requestThumbnailUnlessStored(m_context, thumbnailOf, path, item->imageSize());
        }
    }
    publishIfDue(focus);
    return true;
}

bool QVScanFolderReconciler::holdsRecordedFile(qint64 fileId, const QString& path, const platform::FileAttributes& file,
                                               QVFolderMetadataRows& metadataRows)
{
    const QVariantMap row =
        metadataRows.firstRow(QStringLiteral("FileIdentity"), {QStringLiteral("Device"), QStringLiteral("Inode")}, fileId);
    QVPhotoIdentity::Known recorded;
    if (!row.isEmpty() && !platform::isAbsent(row.value(QStringLiteral("Device")))
        && !platform::isAbsent(row.value(QStringLiteral("Inode"))))
        recorded.identity = std::make_pair(quint64(row.value(QStringLiteral("Device")).toLongLong()),
                                           quint64(row.value(QStringLiteral("Inode")).toLongLong()));
    if (QVPhotoIdentity::atPath(recorded, QVPhotoIdentity::ofFile(QString(), file, m_inodesLast))
        != QVPhotoIdentity::AtPath::Contested)
        return true;
    // The metadata writes replace the file before the row is updated.
    return platform::OwnChangeRegistry::shared()->isOwnChange(path);
}

void QVScanFolderReconciler::publishIfDue(bool focus)
{
    const double now = QVScanContext::now();
    if (!shouldPublish(m_context.pushCount(), now - m_context.pushTime(),
                       QVScanContext::isPushedImageFile(m_dictionary), focus)
        || m_owner.isCancelled())
        return;
    // While the window has not taken the copies waiting for it, a new copy
    // would only replace the newest of them (and make every photo list it
    // shares be copied at the next photo): the publication waits for the
    // first row after the window took one. The pass's last publication is
    // always made.
    if (!focus && m_context.workGroupItemArray && QVGroupTreeBuilder::isWindowBehind(m_context.workGroupItemArray))
        return;
    checkAttachedOperation();
    m_context.publishAndRecord(m_dictionary, now);
}

void QVScanFolderReconciler::finalPublish()
{
    if (m_owner.isCancelled() || m_context.pushCount() == 0)
        return;
    checkAttachedOperation();
    m_context.publish(m_dictionary);
    // The time recorded is the moment after the publication.
    m_dictionary.insert(QStringLiteral("IsPushedImageFile"), true);
    m_context.setPushTime(QVScanContext::now());
    m_context.setPushCount(0);
}

void QVScanFolderReconciler::settleMissing(const QList<qint64>& removeFolderIds, const QList<qint64>& removeFileIds)
{
    if (m_context.movedAway) {
        m_context.movedAway->holdGone(*m_context.database, removeFolderIds, removeFileIds);
        return;
    }
    // Without a walk that could find them elsewhere, photos gone from their
    // paths wait for the next full scan.
    if (m_context.filter & 1)
        return;
    removeMissing(removeFolderIds, removeFileIds);
}

void QVScanFolderReconciler::removeMissing(const QList<qint64>& removeFolderIds, const QList<qint64>& removeFileIds)
{
    if ((removeFolderIds.isEmpty() && removeFileIds.isEmpty()) || !m_context.database)
        return;
    QList<qint64> given;
    const QList<qint64> removed =
        QVScanCatalogueRemoval::removeRows(*m_context.database, m_environment, removeFolderIds, removeFileIds,
                                           [this] { return m_owner.isCancelled(); }, &given);
    if (m_owner.isCancelled())
        return;
    QVScanSteps::requestThumbnailRemoval(m_context, removed);
    QVScanLeftMarks::showGiven(m_context, given);
}
