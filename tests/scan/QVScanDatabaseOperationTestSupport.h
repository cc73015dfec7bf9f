#pragma once

// Fixture of the catalogue pass tests: catalogue rows written directly for
// real files (matching them on disk unless told otherwise, with a marker
// pixel width that only a re-read replaces), stored marker thumbnails, and
// a disk-pass maker that records the dictionaries it is handed.

#include "QVScanTestSupport.h"

#include "platform/FileAttributes.h"
#include "scan/QVScanDatabaseFolderIdOperation.h"
#include "scan/QVScanDatabaseOperation.h"
#include "scan/QVScanWalkEnd.h"
#include "core/QVOpenFileObject.h"
#include "scan/QVScanChangeSettlement.h"
#include "scan/QVScanFolderReconciler.h"
#include "scan/QVScanMovedAway.h"

namespace scantest {

// Stands in for a disk pass: walks nothing, keeps its dictionary, and ends
// as a walk ends, settling what the catalogue pass held: the change of the
// catalogued folders settled, the photos that came to files shown there
// (read again where their files changed), the rest removed.
class RecordedDiskPass : public platform::Operation {
public:
    explicit RecordedDiskPass(QVariantMap dictionary)
        : dictionary(std::move(dictionary))
    {
    }
    void main() override
    {
        QVariantMap root = dictionary;
        const QVScanContext context = QVScanContext::fromDictionary(root);
        if (!context.movedAway)
            return;
        const QVScanEnvironment environment = QVScanEnvironment::current();
        QVScanChangeSettlement(*this, context, environment).settle({});
        for (const QString& folder : context.movedAway->folderPaths()) {
            QVOpenFolderObject::FileList movedHere;
            for (const QString& name : context.movedAway->takeMovedHere(folder))
                movedHere.append(QVOpenFileObject::openFileObjectWithFileName(name));
            const qint64 folderId = context.movedAway->folder(folder)->folderId;
            if (movedHere.isEmpty() || folderId <= 0)
                continue;
            QVScanFolderReconciler reconciler(*this, root);
            QList<qint64> goneFolders;
            QList<qint64> goneFiles;
            reconciler.reconcileFolder(folderId, folder, std::nullopt, {movedHere, nullptr}, goneFolders, goneFiles);
            for (const qint64 id : std::as_const(goneFiles))
                context.movedAway->markGone(id);
        }
        QVScanWalkEnd(*this, root).settle([] {});
    }
    const QVariantMap dictionary;
};

class CataloguePassFixture : public ScanFixture {
protected:
    static constexpr qint64 kMarkerWidth = 999;

    void SetUp() override
    {
        ScanFixture::SetUp();
        QVScanDatabaseOperation::setScanFolderOperationFactory(
            [](const QVariantMap& dictionary) { return std::make_shared<RecordedDiskPass>(dictionary); });
    }
    void TearDown() override
    {
        QVScanDatabaseOperation::setScanFolderOperationFactory({});
        ScanFixture::TearDown();
    }

    // A row for Photos/`relative` in `folderId`: the file's size and
    // modification time as they are on disk (10 and 1.0 when there is no
    // file), the marker width, an Exif row; `columns` override.
    qint64 catalogueFile(qint64 folderId, const QString& relative, const QVariantMap& columns = {})
    {
        const auto attributes = platform::FileAttributes::of(photoPath(relative));
        QVariantMap row{{"FolderId", folderId},
                        {"FileName", QFileInfo(relative).fileName()},
                        {"FileSize", attributes ? attributes->size : 10},
                        {"ModificationDate", attributes ? attributes->modificationDate : 1.0},
                        {"ImageWidth", kMarkerWidth},
                        {"ImageHeight", 1},
                        {"FileStars", 0},
                        {"FileFlag", 0},
                        {"RotateAngle", 0.0}};
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            row.insert(it.key(), it.value());
        const qint64 id = db->insertImageFileWithDictionary(row);
        EXPECT_GT(id, 0);
        EXPECT_TRUE(db->insertExifWithImageFileId(id, {{"ExposureTime", 0.5}}));
        return id;
    }
    void storeMarkerThumbnail(qint64 fileId) { EXPECT_TRUE(thumbDb->insertThumbnailWithFileId(fileId, "marker")); }
    QByteArray thumbnail(qint64 fileId)
    {
        return scalar(*thumbDb, QStringLiteral("select Data from Thumbnail where FileId = ?"), {fileId}).toByteArray();
    }
    QVariant columnOf(qint64 fileId, const char* column)
    {
        return scalar(*db, QStringLiteral("select %1 from ImageFile where Id = ?").arg(QLatin1String(column)), {fileId});
    }
    quint64 photosInTree() const
    {
        quint64 photos = 0;
        for (const QVGroupItem::Ptr& node : *work)
            photos += node->imageFileCount();
        return photos;
    }

    // Runs the catalogue pass on this thread with the scan queue suspended,
    // and answers what it queued there, in order; the queue then runs them.
    QList<std::shared_ptr<platform::Operation>> runPassAndTakeFollowUps(const QVariantMap& dictionary)
    {
        scanQueue->setSuspended(true);
        const auto pass = QVScanDatabaseOperation::scanDatabaseOperationWithDictionary(dictionary);
        pass->main();
        const QList<std::shared_ptr<platform::Operation>> followUps = scanQueue->operations();
        scanQueue->setSuspended(false);
        scanQueue->waitUntilAllOperationsAreFinished();
        buildQueue->waitUntilAllOperationsAreFinished();
        return followUps;
    }

    // The follow-ups as text: "disk <relative path>[ <opened files>]" or
    // "deferred <folder names>" (rows given: name with their count).
    QString describe(const std::shared_ptr<platform::Operation>& operation) const
    {
        if (const auto disk = std::dynamic_pointer_cast<RecordedDiskPass>(operation)) {
            const QVariantMap& d = disk->dictionary;
            QString text = QStringLiteral("disk ") + d.value(QStringLiteral("RelativePath"), QStringLiteral("/")).toString();
            if (d.value(QStringLiteral("IsOpenFilesScanFolder")).toBool())
                text += QStringLiteral(" opened");
            const auto files = d.value(QStringLiteral("OpenFilesOpenFileObjArray")).value<QVOpenFolderObject::FileList>();
            for (const QVOpenFileObjectPtr& file : files)
                text += QLatin1Char(' ') + file->fileName();
            return text;
        }
        if (const auto deferred = std::dynamic_pointer_cast<QVScanDatabaseFolderIdOperation>(operation)) {
            QStringList names;
            for (const QVariant& value : deferred->dictionary().value(QStringLiteral("ScanDatabaseFolderIdArray")).toList()) {
                const QVariantList entry = value.toList();
                QString name = QFileInfo(entry.value(1).toString()).fileName();
                if (entry.size() > 2)
                    name += QStringLiteral("+%1").arg(entry.at(2).toList().size());
                names << name;
            }
            return QStringLiteral("deferred ") + names.join(QLatin1Char(','));
        }
        return QStringLiteral("?");
    }
    QStringList describeAll(const QList<std::shared_ptr<platform::Operation>>& operations) const
    {
        QStringList texts;
        for (const auto& operation : operations)
            texts << describe(operation);
        return texts;
    }
};

} // namespace scantest
