/*
 * Exercises FileRename::rename on real files in a temporary folder made afresh for each test,
 * checking both the returned errno value (0 on success) and what is left on disk. The fixture's
 * helpers take bare names and resolve them under that folder, so a test writes files, renames,
 * then compares the listing and the contents.
 */
#include "platform/FileRename.h"
#include "platform/OwnChangeRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using platform::FileRename;

namespace {

class FileRenameTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that cannot be opened reads as an empty array, so the tests compare with non-empty
    // content.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Hidden files are included so that a leftover dot-file would show up; sorting fixes the order
    // to compare with.
    QStringList names() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir m_dir;
};

TEST_F(FileRenameTest, RenamesAndRegistersBothNamesAsOwnChanges)
{
    write(QStringLiteral("a.jpg"), "A");
    EXPECT_EQ(FileRename::rename(path(QStringLiteral("a.jpg")), path(QStringLiteral("b.jpg"))), 0);
    EXPECT_EQ(names(), QStringList{QStringLiteral("b.jpg")});
    EXPECT_EQ(read(QStringLiteral("b.jpg")), "A");
    // A rename touches two paths, so both must be known as own changes or a watcher would report
    // one of them.
    EXPECT_TRUE(platform::OwnChangeRegistry::shared()->isOwnChange(path(QStringLiteral("a.jpg"))));
    EXPECT_TRUE(platform::OwnChangeRegistry::shared()->isOwnChange(path(QStringLiteral("b.jpg"))));
}

TEST_F(FileRenameTest, NeverReplacesAnotherFileNorALinkToTheSameOne)
{
    write(QStringLiteral("a.jpg"), "A");
    write(QStringLiteral("b.jpg"), "B");
    EXPECT_EQ(FileRename::rename(path(QStringLiteral("a.jpg")), path(QStringLiteral("b.jpg"))), EEXIST);
    EXPECT_EQ(read(QStringLiteral("a.jpg")), "A");
    EXPECT_EQ(read(QStringLiteral("b.jpg")), "B");

    // A second name of the same file is another item too: nothing moves,
    // and no temporary name is left behind.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("a.jpg"))).constData(),
                     QFile::encodeName(path(QStringLiteral("c.jpg"))).constData()),
              0);
    EXPECT_EQ(FileRename::rename(path(QStringLiteral("a.jpg")), path(QStringLiteral("c.jpg"))), EEXIST);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}));
}

TEST_F(FileRenameTest, ACaseOnlyRenameChangesTheName)
{
    write(QStringLiteral("photo.jpg"), "P");
    // Where the file system ignores case, the target already resolves to the source, and a plain
    // existence check would answer EEXIST.
    EXPECT_EQ(FileRename::rename(path(QStringLiteral("photo.jpg")), path(QStringLiteral("Photo.JPG"))), 0);
    EXPECT_EQ(names(), QStringList{QStringLiteral("Photo.JPG")});
}

TEST_F(FileRenameTest, AMissingSourceOrFolderAnswersItsError)
{
    EXPECT_EQ(FileRename::rename(path(QStringLiteral("gone.jpg")), path(QStringLiteral("b.jpg"))), ENOENT);
    write(QStringLiteral("a.jpg"), "A");
    // The source exists here, so ENOENT comes from the missing folder `no`.
    EXPECT_EQ(FileRename::rename(path(QStringLiteral("a.jpg")), path(QStringLiteral("no/b.jpg"))), ENOENT);
    EXPECT_EQ(read(QStringLiteral("a.jpg")), "A");
}

} // namespace
