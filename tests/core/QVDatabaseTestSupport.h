#pragma once

// Small fixture shared by the catalogue tests: a fresh temporary folder per
// test with open connections on real files.

#include "core/QVDatabase.h"
#include "platform/Null.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace larkspin::test {

class CatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString pathOf(const QString& fileName) const { return m_dir.filePath(fileName); }

    // An open connection on `fileName` in the test's folder.
    std::unique_ptr<QVDatabase> connect(const QString& fileName = QStringLiteral("files.db")) const
    {
        auto db = std::make_unique<QVDatabase>(pathOf(fileName));
        EXPECT_TRUE(db->open());
        return db;
    }

    // An open, checked "files.db".
    std::unique_ptr<QVDatabase> filesDb() const
    {
        auto db = connect();
        db->checkTables_FilesDb();
        return db;
    }

    // Copies the catalogue file at `from`, with the write-ahead log and
    // shared memory beside it, to `to`: taken while a connection has it
    // open, the copy is the file as a crash would leave it.
    static void copyWithLog(const QString& from, const QString& to)
    {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString name = QString::fromLatin1(suffix);
            QFile::remove(to + name);
            if (QFile::exists(from + name)) {
                ASSERT_TRUE(QFile::copy(from + name, to + name)) << suffix;
            }
        }
    }

public:
    // The first column of the first row of a query, none when no row.
    static QVariant scalar(QVDatabase& db, const QString& sql, const QVariantList& args = {})
    {
        QVDatabaseResultSet rows = db.executeQuery(sql, args);
        return rows.next() ? rows.value(0) : QVariant();
    }

    // The first column of every row of a query.
    static QVariantList column(QVDatabase& db, const QString& sql, const QVariantList& args = {})
    {
        QVariantList values;
        QVDatabaseResultSet rows = db.executeQuery(sql, args);
        while (rows.next())
            values << rows.value(0);
        return values;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace larkspin::test
