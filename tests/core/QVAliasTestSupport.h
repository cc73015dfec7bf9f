#pragma once

// Fixture of the root-folder tests: real folders in a temporary folder that
// is a volume of a fake mount table, a checked catalogue, and the thumbnail
// removals the manager queues.

#include "QVDatabaseTestSupport.h"

#include "core/QVAliasManager.h"
#include "platform/Bookmark.h"
#include "platform/VolumeInfoTestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace larkspin::test {

class RootsFixture : public CatalogueFixture {
public:
    static constexpr const char* volumeUuid = "D15C-0001";

    void SetUp() override
    {
        CatalogueFixture::SetUp();
        ASSERT_TRUE(folders.isValid());
        base = QFileInfo(folders.path()).canonicalFilePath();
        mkdir(QStringLiteral("vol"));
        mountVolume();
        db = std::shared_ptr<QVDatabase>(filesDb());
        QVAliasManager::setRemoveThumbnailsHandler(
            [this](const QList<qint64>& fileIds) { queuedThumbnailRemovals << fileIds; });
    }
    void TearDown() override
    {
        QVAliasManager::setRemoveThumbnailsHandler({});
        QVDatabase::setRootPathResolver({});
    }

    QString path(const QString& relative) const
    {
        return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
    }
    void mkdir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void rename(const QString& from, const QString& to) const { ASSERT_TRUE(QDir().rename(path(from), path(to))); }
    void remove(const QString& relative) const { ASSERT_TRUE(QDir(path(relative)).removeRecursively()); }

    // The fake volume "vol" (local, with a UUID) comes and goes.
    void mountVolume()
    {
        table.mount({path(QStringLiteral("vol")), QStringLiteral("ext4"), QStringLiteral("/dev/fake-roots"),
                     QString::fromLatin1(volumeUuid)});
    }
    void unmountVolume() { table.unmount(path(QStringLiteral("vol"))); }

    // A "FolderAlias" row with a bookmark of the folder (made when it
    // exists) and its path as reserve path.
    qint64 addRootRow(const QString& relative, quint32 type = QVAliasTypeLocal, quint32 state = 0)
    {
        const QByteArray data = platform::Bookmark::create(path(relative));
        EXPECT_FALSE(data.isEmpty()) << relative.toStdString();
        const qint64 id = db->insertFolderAliasWithData(data, type, path(relative), state);
        EXPECT_GT(id, 0);
        return id;
    }
    qint64 addFolder(qint64 aliasId, const QString& relativePath = QString())
    {
        const qint64 id = db->insertFolderWithAliasId(aliasId, relativePath);
        EXPECT_GT(id, 0);
        return id;
    }
    // An image row with a row in each metadata table.
    qint64 addImage(qint64 folderId, const QString& name)
    {
        const qint64 id = db->insertImageFileWithDictionary(
            {{"FolderId", folderId}, {"FileName", name}, {"FileSize", 10}, {"ModificationDate", 1.0}});
        EXPECT_GT(id, 0);
        EXPECT_TRUE(db->insertExifWithImageFileId(id, {}));
        EXPECT_TRUE(db->insertExifAuxWithImageFileId(id, {}));
        EXPECT_TRUE(db->insertTiffWithImageFileId(id, {}));
        EXPECT_TRUE(db->insertIPTCWithImageFileId(id, {}));
        EXPECT_TRUE(db->insertGPSWithImageFileId(id, {}));
        return id;
    }
    // A root with two folders holding three images; answers the root's id.
    qint64 addRootWithRows(const QString& relative, quint32 type = QVAliasTypeLocal, quint32 state = 0,
                           QList<qint64>* imageIds = nullptr)
    {
        const qint64 aliasId = addRootRow(relative, type, state);
        const qint64 top = addFolder(aliasId);
        const qint64 sub = addFolder(aliasId, QStringLiteral("Sub"));
        const QList<qint64> ids{addImage(top, QStringLiteral("a.jpg")), addImage(top, QStringLiteral("b.jpg")),
                                addImage(sub, QStringLiteral("c.jpg"))};
        for (const qint64 id : ids)
            EXPECT_TRUE(db->setFileIdentityWithFileId(id, 64769, quint64(id)));
        if (imageIds)
            *imageIds = ids;
        return aliasId;
    }

    // Rows of the root in each table it owns: FolderAlias, Folder, ImageFile,
    // then Exif, ExifAux, Tiff, IPTC, GPS and FileIdentity.
    QList<qint64> rowCounts(qint64 aliasId)
    {
        const QString images = QStringLiteral("(select a.Id from ImageFile as a,Folder as b "
                                              "where b.AliasId = %1 and a.FolderId = b.Id)")
                                   .arg(aliasId);
        QList<qint64> counts{
            count(QStringLiteral("select count(*) from FolderAlias where Id = %1").arg(aliasId)),
            count(QStringLiteral("select count(*) from Folder where AliasId = %1").arg(aliasId)),
            count(QStringLiteral("select count(*) from ImageFile where Id in %1").arg(images))};
        for (const char* table : {"Exif", "ExifAux", "Tiff", "IPTC", "GPS", "FileIdentity"})
            counts << count(QStringLiteral("select count(*) from %1 where FileId in %2")
                                .arg(QString::fromLatin1(table), images));
        return counts;
    }
    static QList<qint64> rowsOfFullRoot() { return {1, 2, 3, 3, 3, 3, 3, 3, 3}; }
    qint64 count(const QString& sql) { return scalar(*db, sql).toLongLong(); }

    std::shared_ptr<QVAliasManager> loadManager()
    {
        auto manager = std::make_shared<QVAliasManager>(db);
        manager->loadAlias();
        return manager;
    }

    // A root object resolved to `resolvedPath` without a bookmark (for the list
    // operations, which only look at the resolved paths).
    static QVAliasObjectPtr root(qint64 id, const QString& resolvedPath, quint32 state = 0)
    {
        return QVAliasObject::aliasObjectWithId(
            id, QByteArray(), resolvedPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(resolvedPath), resolvedPath,
            QImage(), state, QVAliasTypeLocal);
    }

    QTemporaryDir folders;
    QString base;
    FakeVolumeTable table;
    std::shared_ptr<QVDatabase> db;
    QList<QList<qint64>> queuedThumbnailRemovals;
};

} // namespace larkspin::test
