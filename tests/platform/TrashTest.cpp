// The freedesktop trash: the home trash under XDG_DATA_HOME made when
// missing, a volume's own trash for files on another mount, info files with
// the original path, free names for repeated names, and failures that
// leave the file where it was.
#include "platform/FileAccessTestSupport.h"
#include "platform/Trash.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::Trash;

namespace {

// Moves small files to the trash and then checks the disk itself: the file under files, its record
// under info, and the path handed back. SetUp points XDG_DATA_HOME into a temporary folder made
// anew for the test, so the home trash is expected at home/data/Trash in there. The variable
// belongs to the whole process, which is why TearDown must put the saved value back. The path
// helpers lead into the temporary folder, and the tests start with no home trash present. Single
// moves answer by return value, while the batch call answers later through a callback.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Nothing creates home/data here, so the code under test has to make the parents of the
        // trash as well.
        qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("home/data"))));
    }
    // A variable that was not set before comes back as an empty one, which the XDG rules treat as
    // unset.
    void TearDown() override { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    QString path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QString homeTrash() const { return path(QStringLiteral("home/data/Trash")); }
    static void write(const QString& file, const QByteArray& content = "photo")
    {
        // A failed assertion leaves only this helper; the calling test records the failure and
        // runs on.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    static QByteArray read(const QString& file)
    {
        QFile in(file);
        // A missing or unreadable file reads as empty, so comparing with the written content also
        // proves that the file exists.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    static QStringList entries(const QString& folder)
    {
        // Sorting by name lets callers compare with a fixed list. A folder that does not exist
        // also gives an empty list.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    static QString infoPath(const QString& trash, const QString& name)
    {
        return trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
    }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
};

TEST_F(TrashTest, FilesGoToTheHomeTrashMadeWhenMissing)
{
    write(path(QStringLiteral("photos/my photo.jpg")), "one");
    write(path(QStringLiteral("photos/sub/my photo.jpg")), "two");
    ASSERT_FALSE(QFileInfo::exists(homeTrash()));

    QString first;
    QString second;
    // The return value is an optional error, so false means the move worked.
    EXPECT_FALSE(Trash::moveToTrash(path(QStringLiteral("photos/my photo.jpg")), &first));
    EXPECT_FALSE(Trash::moveToTrash(path(QStringLiteral("photos/sub/my photo.jpg")), &second));
    EXPECT_EQ(first, homeTrash() + QStringLiteral("/files/my photo.jpg"));
    // The free name puts the number before the extension: my photo.jpg is taken, so the second
    // file becomes my photo.2.jpg. It sorts first in the list below because 2 comes before j.
    EXPECT_EQ(second, homeTrash() + QStringLiteral("/files/my photo.2.jpg"));
    EXPECT_EQ(read(first), "one");
    EXPECT_EQ(read(second), "two");
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("photos/my photo.jpg"))));
    EXPECT_EQ(entries(homeTrash() + QStringLiteral("/info")),
              (QStringList{QStringLiteral("my photo.2.jpg.trashinfo"), QStringLiteral("my photo.jpg.trashinfo")}));

    // The original place, absolute and escaped, and when it went.
    const QString info = QString::fromUtf8(read(infoPath(homeTrash(), QStringLiteral("my photo.2.jpg"))));
    // The folder is resolved and not the file, because the file has gone by now and
    // canonicalFilePath gives an empty string for a missing path.
    const QString original = QFileInfo(path(QStringLiteral("photos/sub"))).canonicalFilePath()
        + QStringLiteral("/my photo.jpg");
    // Slashes are exempt from the escaping, so the path keeps its separators while the blank in
    // the name becomes %20.
    EXPECT_TRUE(info.startsWith(QStringLiteral("[Trash Info]\nPath=")
                                + QString::fromLatin1(QFile::encodeName(original).toPercentEncoding("/"))
                                + QLatin1Char('\n')))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QLatin1String("%20")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"))
                    .match(info)
                    .hasMatch())
        << info.toStdString();
    // The trash belongs to the user alone.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(homeTrash()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: full access for
    // the owner, none for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, FilesOnAnotherMountGoToThatVolumesOwnTrash)
{
    const QString volume = path(QStringLiteral("volume"));
    ASSERT_TRUE(QDir().mkpath(volume));
    larkspin::test::PrivateTmpfs tmpfs(volume);
    // Mounting may not be permitted where the tests run; the test is then skipped with the reason,
    // since one mount alone cannot show the choice of trash.
    if (!tmpfs.whyNotMounted().isEmpty())
        GTEST_SKIP() << "no second mount: " << tmpfs.whyNotMounted().toStdString();
    const QString uid = QString::number(::getuid());

    write(volume + QStringLiteral("/DCIM/a.jpg"));
    QString trashed;
    EXPECT_FALSE(Trash::moveToTrash(volume + QStringLiteral("/DCIM/a.jpg"), &trashed));
    // With user id 1000 this is .Trash-1000 at the top of the volume.
    const QString own = volume + QStringLiteral("/.Trash-") + uid;
    EXPECT_EQ(trashed, own + QStringLiteral("/files/a.jpg"));
    // The path is kept relative to the volume's top folder.
    EXPECT_TRUE(read(infoPath(own, QStringLiteral("a.jpg"))).startsWith("[Trash Info]\nPath=DCIM/a.jpg\n"));
    // The move must not have touched the home trash, not even to create its folder.
    EXPECT_FALSE(QFileInfo::exists(homeTrash()));

    // An administrator's shared trash is used only when it is sticky.
    ASSERT_TRUE(QDir().mkpath(volume + QStringLiteral("/.Trash")));
    // The new .Trash has no sticky bit yet, so b.jpg must still go to the user's own folder beside
    // it.
    write(volume + QStringLiteral("/DCIM/b.jpg"));
    EXPECT_FALSE(Trash::moveToTrash(volume + QStringLiteral("/DCIM/b.jpg"), &trashed));
    EXPECT_EQ(trashed, own + QStringLiteral("/files/b.jpg"));
    // The leading 1 in 01777 is the sticky bit. With it set, c.jpg goes to a folder named after
    // the user id inside .Trash.
    ASSERT_EQ(::chmod(QFile::encodeName(volume + QStringLiteral("/.Trash")).constData(), 01777), 0);
    write(volume + QStringLiteral("/DCIM/c.jpg"));
    EXPECT_FALSE(Trash::moveToTrash(volume + QStringLiteral("/DCIM/c.jpg"), &trashed));
    EXPECT_EQ(trashed, volume + QStringLiteral("/.Trash/") + uid + QStringLiteral("/files/c.jpg"));
}

TEST_F(TrashTest, AFailureLeavesTheFileAndNoInfoFile)
{
    // No home trash can be made: a file stands where it would go.
    write(path(QStringLiteral("photos/a.jpg")));
    // A plain file at the place of the trash folder means that neither files nor info can be made
    // below it.
    write(homeTrash(), "not a folder");
    const auto noTrash = Trash::moveToTrash(path(QStringLiteral("photos/a.jpg")));
    ASSERT_TRUE(noTrash);
    EXPECT_TRUE(noTrash->description.contains(QLatin1String("a.jpg")));
    EXPECT_EQ(read(path(QStringLiteral("photos/a.jpg"))), "photo");
    // The obstacle has to go, or the next case would fail for this reason and not for its own.
    QFile::remove(homeTrash());

    // A file that its folder does not let go.
    write(path(QStringLiteral("locked/b.jpg")));
    // Shows that a trash can be had again, so the failure below comes from the locked folder.
    ASSERT_FALSE(Trash::trashFolderForPath(path(QStringLiteral("locked/b.jpg")), true).isEmpty());
    // Moving a file out needs write permission on its folder, not on the file; 0555 takes that
    // away.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0555), 0);
    {
        // Permission bits alone do not stop root, so the move is made within the scope of this
        // object.
        larkspin::test::WithoutFileOverride asUser;
        const auto error = Trash::moveToTrash(path(QStringLiteral("locked/b.jpg")));
        EXPECT_TRUE(error);
    }
    ::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0755);
    EXPECT_EQ(read(path(QStringLiteral("locked/b.jpg"))), "photo");
    // An info file written ahead of the failed move must have been removed again, or the trash
    // would list a file it does not hold.
    EXPECT_EQ(entries(homeTrash() + QStringLiteral("/info")), QStringList());
    EXPECT_EQ(entries(homeTrash() + QStringLiteral("/files")), QStringList());

    // A file that is not there.
    EXPECT_TRUE(Trash::moveToTrash(path(QStringLiteral("photos/none.jpg"))));
}

TEST_F(TrashTest, RecycleReportsOnceOnTheMainThread)
{
    write(path(QStringLiteral("photos/a.jpg")));
    write(path(QStringLiteral("photos/b.jpg")));
    bool reported = false;
    QStringList trashed;
    std::optional<platform::FileError> error;
    // The missing file stands in the middle to show that a failure does not stop the files after
    // it.
    Trash::recycle({path(QStringLiteral("photos/a.jpg")), path(QStringLiteral("photos/none.jpg")),
                    path(QStringLiteral("photos/b.jpg"))},
                   [&](const QStringList& paths, const std::optional<platform::FileError>& first) {
                       EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                       EXPECT_FALSE(reported);
                       reported = true;
                       trashed = paths;
                       error = first;
                   });
    // The callback writes to locals by reference, so the test must wait for it before reading
    // them.
    ASSERT_TRUE(larkspin::test::waitUntil([&] { return reported; }));
    // Results keep the order and length of the request: the failed second path leaves an empty
    // string, so a caller can match them by index.
    EXPECT_EQ(trashed, (QStringList{homeTrash() + QStringLiteral("/files/a.jpg"), QString(),
                                    homeTrash() + QStringLiteral("/files/b.jpg")}));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description.contains(QLatin1String("none.jpg")));
}

} // namespace
