#pragma once

// A small fixture for the photo model tests: a temporary folder holding a
// catalogue ("files.db", "thumbnail.db") whose one root folder is a folder of
// real files, so that paths, digests and reconciliation meet the disk.

#include "core/QVDatabase.h"
#include "model/QVImageFileItem.h"
#include "model/QVModelServices.h"
#include "model/QVPredicateCompareAgent.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace modeltest {

// The fixed moment and zone of the date tests: Wednesday 2024-05-15 12:00 in
// a zone one hour east of UTC, weeks starting on Monday.
inline QTimeZone testZone() { return QTimeZone(3600); }
inline QDateTime testNow() { return QDateTime(QDate(2024, 5, 15), QTime(12, 0), testZone()); }
inline double secondsOf(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(rootPath()));
        const QString root = rootPath();
        QVDatabase::setRootPathResolver([root, this](qint64 aliasId) {
            return aliasId == m_aliasId ? root : QString();
        });
        QVPredicateCompareAgent::setDefaultClock(QVPredicateCompareAgent::Clock::fixed(testNow(), testZone()));
        QVModelServices::reset();
        db = std::make_unique<QVDatabase>(m_dir.filePath(QStringLiteral("files.db")));
        ASSERT_TRUE(db->open());
        db->checkTables_FilesDb();
        thumbDb = std::make_unique<QVDatabase>(m_dir.filePath(QStringLiteral("thumbnail.db")));
        ASSERT_TRUE(thumbDb->open());
        thumbDb->checkTables_Thumbnail();
        m_aliasId = db->insertFolderAliasWithData(QByteArray("bookmark"), 0, root, 0);
        ASSERT_GT(m_aliasId, 0);
        rootFolderId = db->insertFolderWithAliasId(m_aliasId, QString());
        ASSERT_GT(rootFolderId, 0);
    }

    void TearDown() override
    {
        QVDatabase::setRootPathResolver({});
        QVPredicateCompareAgent::resetDefaultClock();
        QVModelServices::reset();
    }

    QString rootPath() const { return m_dir.filePath(QStringLiteral("root")); }
    qint64 aliasId() const { return m_aliasId; }

    // A subfolder of the root, made on disk and in the catalogue.
    qint64 addFolder(const QString& relativePath)
    {
        EXPECT_TRUE(QDir().mkpath(rootPath() + QLatin1Char('/') + relativePath));
        return db->insertFolderWithAliasId(m_aliasId, relativePath);
    }

    // Writes a file (relative to the root) with `contents`.
    QString writeFile(const QString& relativePath, const QByteArray& contents)
    {
        const QString path = rootPath() + QLatin1Char('/') + relativePath;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        return path;
    }

    // An "ImageFile" row in `folderId` with the columns given, and its item.
    QVImageFileItem::Ptr addPhoto(qint64 folderId, const QString& fileName, QVariantMap columns = {},
                                  quint64 fileSize = 1000, double modifiedDate = 1.7e9)
    {
        columns.insert(QStringLiteral("FolderId"), folderId);
        columns.insert(QStringLiteral("FileName"), fileName);
        columns.insert(QStringLiteral("FileSize"), qint64(fileSize));
        columns.insert(QStringLiteral("ModificationDate"), modifiedDate);
        const qint64 id = db->insertImageFileWithDictionary(columns);
        EXPECT_GT(id, 0);
        return QVImageFileItem::imageFileItemWithId(id, folderId, fileName, fileSize, modifiedDate);
    }

    std::unique_ptr<QVDatabase> db;
    std::unique_ptr<QVDatabase> thumbDb;
    qint64 rootFolderId = 0;

private:
    QTemporaryDir m_dir;
    qint64 m_aliasId = 0;
};

} // namespace modeltest
