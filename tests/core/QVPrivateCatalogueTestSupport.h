#pragma once

// A private place for a test's catalogue and root folders: a temporary
// folder that XDG_DATA_HOME points into (so the catalogue files are made
// there), folders made below it, and root folder rows written before an
// application delegate starts and loads them.

#include "core/QVAliasObject.h"
#include "core/QVDatabase.h"
#include "platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace larkspin::test {

class PrivateCatalogue {
public:
    // From the fixture's SetUp and TearDown.
    void setUpCatalogue()
    {
        ASSERT_TRUE(dir.isValid());
        base = QFileInfo(dir.path()).canonicalFilePath();
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/data")));
    }
    void tearDownCatalogue()
    {
        qputenv("XDG_DATA_HOME", savedDataHome);
        QVDatabase::setRootPathResolver({});
    }

    QString path(const QString& relative) const
    {
        return relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
    }
    void mkdir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }

    // A root folder row of the folder (made as needed).
    void addStoredRoot(const QString& relative, quint32 state = 0, quint32 type = QVAliasTypeLocal)
    {
        mkdir(relative);
        QVDatabase db(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")));
        ASSERT_TRUE(db.open());
        db.checkTables_FilesDb();
        const QByteArray data = platform::Bookmark::create(path(relative));
        ASSERT_FALSE(data.isEmpty());
        ASSERT_GT(db.insertFolderAliasWithData(data, type, path(relative), state), 0);
    }

    QTemporaryDir dir;
    QString base;
    QByteArray savedDataHome;
};

// `count` photo rows p1.jpg, p2.jpg, ... of the folder, each of its own size
// and time, flagged and turned by `angle`: a large library in one statement.
inline bool insertFlaggedPhotoRows(QVDatabase& db, qint64 folderId, qint64 count, double angle)
{
    return db.executeUpdate(
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                       "insert into ImageFile (FolderId, FileName, FileSize, ModificationDate, FileFlag, "
                       "RotateAngle) select ?, 'p' || i || '.jpg', 1000 + i, 1700000000 + i, 1, ? from n"),
        {count, folderId, angle});
}

} // namespace larkspin::test
