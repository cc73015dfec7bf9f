/*
 * Checks the attributes read from real files against known values and against what stat itself
 * reports. Each test gets a fresh fixture with its own temporary folder, writes its files there
 * and asks FileAttributes::of for them. The result is an optional, empty when the path leads to
 * nothing, so the tests assert that it has a value before they look inside. Links are followed
 * unless the second argument is false. Modification dates come both as a double in seconds and as
 * whole nanoseconds, and the tests show where the two differ in precision.
 */
#include "platform/FileAttributes.h"

#include "platform/Null.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using platform::FileAttributes;

namespace {

class FileAttributesTest : public ::testing::Test {
protected:
    // The file is closed when the function returns, so its contents are written out before the
    // caller asks for its size. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    QString writeFile(const QString& name, const QByteArray& contents)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    // Sets the access and modification times alike. A failed ASSERT leaves just this helper; the
    // calling test goes on.
    static void setModificationTime(const QString& path, time_t sec, long nsec)
    {
        const timespec times[2] = {{sec, nsec}, {sec, nsec}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FileAttributesTest, RegularFileHasSizeSubSecondDateAndIdentity)
{
    const QString path = writeFile(QStringLiteral("photo.jpg"), QByteArray(1234, 'x'));
    setModificationTime(path, 1600000000, 123456789);

    const auto a = FileAttributes::of(path);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->size, 1234);
    // Near 1.6 billion, neighbouring doubles lie about 0.24 microseconds apart, so the date cannot
    // be matched to the nanosecond; the tolerance allows about four such steps.
    EXPECT_NEAR(a->modificationDate, 1600000000.123456789, 1e-6);
    EXPECT_TRUE(a->isRegularFile);
    EXPECT_FALSE(a->isDirectory);
    EXPECT_FALSE(a->isSymbolicLink);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(a->inode, static_cast<quint64>(st.st_ino));
    EXPECT_EQ(a->device, static_cast<quint64>(st.st_dev));

    // Two dates less than a millisecond apart still compare as different.
    setModificationTime(path, 1600000000, 123900000);
    const auto b = FileAttributes::of(path);
    ASSERT_TRUE(b.has_value());
    EXPECT_GT(b->modificationDate, a->modificationDate);

    // Nanoseconds are exact where the double cannot tell two dates apart.
    EXPECT_EQ(b->modificationTimeNs, 1600000000123900000);
    setModificationTime(path, 1600000000, 123900001);
    const auto c = FileAttributes::of(path);
    ASSERT_TRUE(c.has_value());
    // One nanosecond is far below the 240 or so between neighbouring doubles, so this difference
    // must be taken from the integer field.
    EXPECT_EQ(c->modificationTimeNs - b->modificationTimeNs, 1);
}

TEST_F(FileAttributesTest, NothingForAMissingOrEmptyPath)
{
    EXPECT_FALSE(FileAttributes::of(m_dir.filePath(QStringLiteral("missing.jpg"))).has_value());
    EXPECT_FALSE(FileAttributes::of(QString()).has_value());
    EXPECT_FALSE(FileAttributes::of(m_dir.filePath(QStringLiteral("missing/child.jpg"))).has_value());
}

TEST_F(FileAttributesTest, DirectoriesAndSymbolicLinks)
{
    const QString target = writeFile(QStringLiteral("target.png"), QByteArray(10, 'y'));
    const QString link = m_dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString dangling = m_dir.filePath(QStringLiteral("dangling.png"));
    // Making a link does not check its target, so this succeeds although gone.png does not exist.
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("gone.png")), dangling));

    const auto dir = FileAttributes::of(m_dir.path());
    ASSERT_TRUE(dir.has_value());
    EXPECT_TRUE(dir->isDirectory);
    EXPECT_FALSE(dir->isRegularFile);

    const auto followed = FileAttributes::of(link);
    ASSERT_TRUE(followed.has_value());
    EXPECT_TRUE(followed->isRegularFile);
    EXPECT_EQ(followed->size, 10);
    // An equal inode shows that the attributes are the target's and not the link's.
    EXPECT_EQ(followed->inode, FileAttributes::of(target)->inode);

    const auto itself = FileAttributes::of(link, false);
    ASSERT_TRUE(itself.has_value());
    EXPECT_TRUE(itself->isSymbolicLink);
    EXPECT_FALSE(itself->isRegularFile);
    EXPECT_NE(itself->inode, followed->inode);

    // Following the link ends at a missing file and gives nothing, while the link itself still has
    // attributes.
    EXPECT_FALSE(FileAttributes::of(dangling).has_value());
    EXPECT_TRUE(FileAttributes::of(dangling, false).has_value());
}

TEST_F(FileAttributesTest, CreationDateObjectIsADoubleOrTheNullObject)
{
    FileAttributes without;
    EXPECT_TRUE(platform::isNull(without.creationDateObject()));

    FileAttributes with;
    // A quarter is exact in binary, so no rounding enters the comparison.
    with.creationDate = 1500000000.25;
    const QVariant object = with.creationDateObject();
    EXPECT_EQ(object.metaType(), QMetaType::fromType<double>());
    EXPECT_DOUBLE_EQ(object.toDouble(), 1500000000.25);

    // Whatever this file system offers, a real file gives one of the two.
    const auto real = FileAttributes::of(writeFile(QStringLiteral("new.tif"), "z"));
    ASSERT_TRUE(real.has_value());
    // Not every file system records a creation date, so both results are accepted.
    if (real->creationDate)
        EXPECT_GT(*real->creationDate, 0.0);
    else
        EXPECT_TRUE(platform::isNull(real->creationDateObject()));
}
