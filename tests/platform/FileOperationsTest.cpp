// Copies, moves and replaces that never overwrite what they were not asked
// to: within one file system and onto a tmpfs of a private mount namespace
// (another file system), with every failure leaving both files whole.
#include "platform/FileAccessTestSupport.h"
#include "platform/FileAttributes.h"
#include "platform/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using platform::FileError;
using platform::FileOperations;
using Outcome = platform::FileOperations::ReplaceOutcome;

namespace {

class FileOperationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    // Makes the parent folders too, so tests can name files in folders that do not exist yet. An
    // existing file is truncated, which lets loops reuse the same paths.
    static void write(const QString& file, const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(content), content.size());
    }
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        // The marker tells a file that cannot be opened from an empty one.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    static bool exists(const QString& file)
    {
        // lstat does not follow links, so a dangling link counts as existing, where QFile::exists
        // would say no.
        struct stat st {};
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
    }
    static QStringList entries(const QString& folder)
    {
        // Hidden and System bring in dot files and broken links, so a temporary file left behind
        // by an operation shows up in the comparison.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // A source with a known date, mode and file-manager tag.
    void writeSource(const QString& file, const QByteArray& content) const
    {
        write(file, content);
        const QByteArray name = QFile::encodeName(file);
        const struct timespec times[2] = {{1'500'000'000, 123456789}, {1'500'000'000, 123456789}};
        // The date is set after the content, because writing would change it again. Changing the
        // mode and the tag leaves the modification time alone. The tag is set without a check, as
        // the file system may not support such attributes.
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        ASSERT_EQ(::chmod(name.constData(), 0640), 0);
        ::setxattr(name.constData(), "user.xdg.tags", "red", 3, 0);
    }
    static void expectKeptAttributes(const QString& file)
    {
        const auto attributes = platform::FileAttributes::of(file);
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->modificationTimeNs, 1'500'000'000LL * 1'000'000'000 + 123456789);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permissions with the set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The tag was stored as three bytes without a terminator; the zeroed buffer supplies the
        // one EXPECT_STREQ needs.
        char tag[8] = {};
        const QByteArray source = QFile::encodeName(file);
        // The tag is compared where it can be read, so a file system without user attributes does
        // not fail the test.
        if (::getxattr(source.constData(), "user.xdg.tags", tag, sizeof tag) >= 0) {
            EXPECT_STREQ(tag, "red");
        }
    }
    // A folder on another file system, or why there is none.
    QString otherFileSystem()
    {
        const QString mountPoint = path(QStringLiteral("other"));
        EXPECT_TRUE(QDir().mkpath(mountPoint));
        // Kept in a member so that the volume stays mounted until the test ends. A test calls this
        // once and works in the folder it returns.
        m_tmpfs = std::make_unique<larkspin::test::PrivateTmpfs>(mountPoint);
        return m_tmpfs->whyNotMounted().isEmpty() ? mountPoint : QString();
    }
    QString whyNoOtherFileSystem() const { return m_tmpfs ? m_tmpfs->whyNotMounted() : QString(); }

    QTemporaryDir m_dir;
    // Declared after m_dir and therefore destroyed before it: the volume is unmounted first, and
    // then the folder with the mount point is removed.
    std::unique_ptr<larkspin::test::PrivateTmpfs> m_tmpfs;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and must
// leave the test body itself. It also declares the folder variable for the rest of the test, so it
// can be used once per scope.
#define REQUIRE_OTHER_FILE_SYSTEM(folder)                                                         \
    const QString folder = otherFileSystem();                                                     \
    if (folder.isEmpty())                                                                         \
        GTEST_SKIP() << "no second file system: " << whyNoOtherFileSystem().toStdString()

TEST_F(FileOperationsTest, CopyKeepsContentDateModeAndTagsAndNeverOverwrites)
{
    writeSource(path("a/photo.jpg"), "photo");
    QDir().mkpath(path("b"));
    // The operations return an optional error, so a false result means success.
    EXPECT_FALSE(FileOperations::copyFile(path("a/photo.jpg"), path("b/photo.jpg")));
    EXPECT_EQ(read(path("b/photo.jpg")), "photo");
    EXPECT_EQ(read(path("a/photo.jpg")), "photo");
    expectKeptAttributes(path("b/photo.jpg"));

    // A taken name, even one taken by a dangling link, is never written.
    write(path("c/photo.jpg"), "older");
    QDir().mkpath(path("d"));
    // The link points to d/elsewhere.jpg, which does not exist. A check that follows links would
    // take the name for free.
    ASSERT_EQ(::symlink(QFile::encodeName(path("d/elsewhere.jpg")).constData(),
                        QFile::encodeName(path("d/photo.jpg")).constData()),
              0);
    for (const char* taken : {"c/photo.jpg", "d/photo.jpg"}) {
        const auto error = FileOperations::copyFile(path("a/photo.jpg"), path(QString::fromLatin1(taken)));
        ASSERT_TRUE(error) << taken;
        EXPECT_EQ(error->code, FileError::kWriteFileExists);
        EXPECT_TRUE(error->description.contains(QLatin1String("photo.jpg"))) << error->description.toStdString();
    }
    EXPECT_EQ(read(path("c/photo.jpg")), "older");
    // Opening the link for writing would have created its target, so the missing target shows that
    // the copy did not write through it.
    EXPECT_FALSE(exists(path("d/elsewhere.jpg")));

    // A missing source or folder is a write error and makes nothing.
    const auto missing = FileOperations::copyFile(path("a/none.jpg"), path("b/none.jpg"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, FileError::kWriteUnknown);
    EXPECT_FALSE(exists(path("b/none.jpg")));
}

TEST_F(FileOperationsTest, MoveWithinAFileSystemRenamesAndNeverReplaces)
{
    writeSource(path("a/photo.jpg"), "photo");
    const auto before = platform::FileAttributes::of(path("a/photo.jpg"));
    QDir().mkpath(path("b"));
    EXPECT_FALSE(FileOperations::moveFile(path("a/photo.jpg"), path("b/photo.jpg")));
    EXPECT_FALSE(exists(path("a/photo.jpg")));
    const auto after = platform::FileAttributes::of(path("b/photo.jpg"));
    ASSERT_TRUE(after);
    // The same inode at the new path shows a rename; a copy followed by a removal would give a new
    // one.
    EXPECT_EQ(after->inode, before->inode);

    write(path("c/photo.jpg"), "older");
    // The source is the file moved just before, so its content must still be at b/photo.jpg after
    // the refusal.
    const auto error = FileOperations::moveFile(path("b/photo.jpg"), path("c/photo.jpg"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, FileError::kWriteFileExists);
    EXPECT_EQ(read(path("b/photo.jpg")), "photo");
    EXPECT_EQ(read(path("c/photo.jpg")), "older");
}

TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    REQUIRE_OTHER_FILE_SYSTEM(other);
    writeSource(path("a/photo.jpg"), "photo");
    EXPECT_FALSE(FileOperations::moveFile(path("a/photo.jpg"), other + QStringLiteral("/photo.jpg")));
    EXPECT_FALSE(exists(path("a/photo.jpg")));
    EXPECT_EQ(read(other + QStringLiteral("/photo.jpg")), "photo");
    // Here the file has been copied, so its date, mode and tag had to be carried over explicitly.
    expectKeptAttributes(other + QStringLiteral("/photo.jpg"));

    // Back again, onto a taken name: both stay.
    write(path("a/photo.jpg"), "older");
    const auto taken = FileOperations::moveFile(other + QStringLiteral("/photo.jpg"), path("a/photo.jpg"));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code, FileError::kWriteFileExists);
    EXPECT_EQ(read(other + QStringLiteral("/photo.jpg")), "photo");
    EXPECT_EQ(read(path("a/photo.jpg")), "older");

    // A source that cannot be removed: the copy is taken back.
    write(path("locked/keep.jpg"), "keep");
    // Removing a file needs write permission on its folder, not on the file. With 0555 the copy
    // can be read and written to the other volume, and the last step, the removal, fails.
    ASSERT_EQ(::chmod(QFile::encodeName(path("locked")).constData(), 0555), 0);
    {
        // Root would ignore the folder's mode, so the overriding capabilities are dropped for this
        // block. The mode is put back after it, so that the temporary folder can be cleaned up.
        larkspin::test::WithoutFileOverride asUser;
        const auto error = FileOperations::moveFile(path("locked/keep.jpg"), other + QStringLiteral("/keep.jpg"));
        EXPECT_TRUE(error);
    }
    ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
    EXPECT_EQ(read(path("locked/keep.jpg")), "keep");
    // With the source still in place, a copy left here would turn the failed move into a
    // duplicate.
    EXPECT_FALSE(exists(other + QStringLiteral("/keep.jpg")));
}

TEST_F(FileOperationsTest, ACopyThatRunsOutOfSpaceLeavesNothingBehind)
{
    REQUIRE_OTHER_FILE_SYSTEM(other);
    // Nine MiB do not fit into the tmpfs, which is mounted with a size of 8 MiB, so the write
    // fails part of the way through.
    write(path("big.jpg"), QByteArray(9 * 1024 * 1024, 'x'));
    const auto error = FileOperations::copyFile(path("big.jpg"), other + QStringLiteral("/big.jpg"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, FileError::kWriteUnknown);
    // The listing includes hidden files, so a partial copy under a temporary name would be found
    // as well.
    EXPECT_EQ(entries(other), QStringList());
    const auto moved = FileOperations::moveFile(path("big.jpg"), other + QStringLiteral("/big.jpg"));
    EXPECT_TRUE(moved);
    // The source may be removed after a complete copy, so here it must still exist.
    EXPECT_TRUE(exists(path("big.jpg")));
    EXPECT_EQ(entries(other), QStringList());
}

TEST_F(FileOperationsTest, ReplacePutsTheNewFileInPlaceInOneStep)
{
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        // Both files are written anew on each pass, since the pass before has replaced the target.
        writeSource(path("a/photo.jpg"), "new");
        write(path("b/photo.jpg"), "old");
        const auto result = FileOperations::replaceFile(path("a/photo.jpg"), path("b/photo.jpg"), move);
        EXPECT_EQ(result.outcome, Outcome::Replaced);
        EXPECT_EQ(read(path("b/photo.jpg")), "new");
        // A copy keeps its source and a move does not, hence the negated flag.
        EXPECT_EQ(exists(path("a/photo.jpg")), !move);
        expectKeptAttributes(path("b/photo.jpg"));
        // One entry means that no helper file remains beside the target.
        EXPECT_EQ(entries(path("b")), QStringList{QStringLiteral("photo.jpg")});
    }
}

TEST_F(FileOperationsTest, ReplaceAcrossFileSystems)
{
    REQUIRE_OTHER_FILE_SYSTEM(other);
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        write(path("a/photo.jpg"), "new");
        write(other + QStringLiteral("/photo.jpg"), "old");
        // A rename cannot cross file systems, so the new content has to be copied to the target's
        // volume before it can take the old file's place.
        const auto result = FileOperations::replaceFile(path("a/photo.jpg"), other + QStringLiteral("/photo.jpg"), move);
        EXPECT_EQ(result.outcome, Outcome::Replaced);
        EXPECT_EQ(read(other + QStringLiteral("/photo.jpg")), "new");
        EXPECT_EQ(exists(path("a/photo.jpg")), !move);
        EXPECT_EQ(entries(other), QStringList{QStringLiteral("photo.jpg")});
    }
}

TEST_F(FileOperationsTest, ReplacingTheSourceItselfChangesNothing)
{
    write(path("a/photo.jpg"), "only copy");
    QDir().mkpath(path("links"));
    // A hard link has a path of its own but shares the inode, so comparing paths would not
    // recognise it as the same file.
    ASSERT_EQ(::link(QFile::encodeName(path("a/photo.jpg")).constData(),
                     QFile::encodeName(path("links/hard.jpg")).constData()),
              0);
    ASSERT_TRUE(QFile::link(path("a/photo.jpg"), path("links/soft.jpg")));
    ASSERT_TRUE(QFile::link(path("a"), path("alias")));
    // The same file by its own path, a hard link, a link to it, and its
    // path through a linked folder.
    for (const char* same : {"a/photo.jpg", "links/hard.jpg", "links/soft.jpg", "alias/photo.jpg"}) {
        // The move matters most: removing the source after "replacing" it with itself would lose
        // the only copy.
        for (const bool move : {false, true}) {
            SCOPED_TRACE(std::string(same) + (move ? " move" : " copy"));
            const auto result = FileOperations::replaceFile(path("a/photo.jpg"), path(QString::fromLatin1(same)), move);
            EXPECT_EQ(result.outcome, Outcome::SameFile);
            EXPECT_EQ(read(path("a/photo.jpg")), "only copy");
        }
    }
    // The listing also rules out a second file left in the folder by one of the eight passes.
    EXPECT_EQ(entries(path("a")), QStringList{QStringLiteral("photo.jpg")});
}

TEST_F(FileOperationsTest, AReplaceThatFailsKeepsTheOldFile)
{
    // A folder that takes no new file: not replaceable.
    write(path("a/photo.jpg"), "new");
    write(path("locked/photo.jpg"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path("locked")).constData(), 0555), 0);
    for (const bool move : {false, true}) {
        // Created inside the loop, so each pass drops the capabilities and gets them back at its
        // end.
        larkspin::test::WithoutFileOverride asUser;
        const auto result = FileOperations::replaceFile(path("a/photo.jpg"), path("locked/photo.jpg"), move);
        // This outcome differs from Failed below: here the folder refuses a new entry, while there
        // the operation runs out of space for the content.
        EXPECT_EQ(result.outcome, Outcome::NotReplaceable);
        ASSERT_TRUE(result.error);
        EXPECT_TRUE(result.error->description.contains(QLatin1String("photo.jpg")));
    }
    ::chmod(QFile::encodeName(path("locked")).constData(), 0755);
    EXPECT_EQ(read(path("locked/photo.jpg")), "old");
    EXPECT_EQ(read(path("a/photo.jpg")), "new");
    EXPECT_EQ(entries(path("locked")), QStringList{QStringLiteral("photo.jpg")});

    // New content that does not fit: the old file and nothing else.
    REQUIRE_OTHER_FILE_SYSTEM(other);
    write(path("big.jpg"), QByteArray(9 * 1024 * 1024, 'x'));
    write(other + QStringLiteral("/big.jpg"), "old");
    for (const bool move : {false, true}) {
        const auto result = FileOperations::replaceFile(path("big.jpg"), other + QStringLiteral("/big.jpg"), move);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_EQ(read(other + QStringLiteral("/big.jpg")), "old");
        // The old file under its own name is all that remains, so the partial new content has been
        // removed.
        EXPECT_EQ(entries(other), QStringList{QStringLiteral("big.jpg")});
        EXPECT_TRUE(exists(path("big.jpg")));
    }
}

TEST_F(FileOperationsTest, CreateFolderMakesTheMissingOnes)
{
    EXPECT_FALSE(FileOperations::createFolder(path("x/y/z")));
    EXPECT_TRUE(QFileInfo(path("x/y/z")).isDir());
    // A folder that already exists counts as success.
    EXPECT_FALSE(FileOperations::createFolder(path("x/y")));
    write(path("x/file"), "f");
    // x/file is a regular file and cannot hold a folder; the message has to name what stands in
    // the way.
    const auto error = FileOperations::createFolder(path("x/file/inner"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description.contains(QLatin1String("file")));
}

} // namespace
