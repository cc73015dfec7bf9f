// The watch of a batch's names while the tool writes them: the tool's own
// rename of its temporary file over a name is no change; anything else that
// makes a name hold another file, or moves its folder, is.
#include "scan/QVWritePathWatch.h"

#include "scan/QVExifToolWriteRecord.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Over whatever is at `to`, as the tool renames.
void renameOver(const QString& from, const QString& to)
{
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
}

TEST(QVWritePathWatchTest, TellsEveryNameThatChangedHandsButForTheToolsOwnRename)
{
    const struct Case {
        const char* name;
        std::function<void(const QString& a, const QString& b)> change;
        QStringList changed; // of "a", "b"
    } cases[] = {
        {"the tool rewrites both",
         [](const QString& a, const QString& b) {
             for (const QString& path : {a, b}) {
                 larkspin::test::writeBytes(QVExifToolWriteRecord::temporaryPath(path), "new");
                 renameOver(QVExifToolWriteRecord::temporaryPath(path), path);
             }
         },
         {}},
        {"another file moved over a",
         [](const QString& a, const QString&) {
             larkspin::test::writeBytes(a + QStringLiteral(".other"), "other");
             renameOver(a + QStringLiteral(".other"), a);
         },
         {"a"}},
        {"b renamed away, a removed",
         [](const QString& a, const QString& b) {
             renameOver(b, b + QStringLiteral(".away"));
             QFile::remove(a);
         },
         {"a", "b"}},
        {"their folder moved",
         [](const QString& a, const QString&) {
             QDir().rename(QFileInfo(a).absolutePath(), QFileInfo(a).absolutePath() + QStringLiteral(".moved"));
         },
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("photos"))));
        const QString a = root.filePath(QStringLiteral("photos/a.jpg"));
        const QString b = root.filePath(QStringLiteral("photos/b.jpg"));
        ASSERT_TRUE(larkspin::test::writeBytes(a, "a"));
        ASSERT_TRUE(larkspin::test::writeBytes(b, "b"));
        // A name in a folder that is not there takes nothing from the others.
        const QStringList paths{a, b, root.filePath(QStringLiteral("gone/c.jpg"))};
        QVWritePathWatch watch(paths);
        ASSERT_TRUE(watch.isWatching());
        c.change(a, b);
        QSet<QString> expected;
        for (const QString& name : c.changed)
            expected.insert(name == QLatin1String("a") ? a : b);
        EXPECT_EQ(watch.changedPaths(paths), expected);
    }
}

// A name watched anew forgets what happened to it before, not after.
TEST(QVWritePathWatchTest, ARestartCountsOnlyWhatComesAfterIt)
{
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("a.jpg"));
    const QString b = root.filePath(QStringLiteral("b.jpg"));
    ASSERT_TRUE(larkspin::test::writeBytes(a, "a"));
    ASSERT_TRUE(larkspin::test::writeBytes(b, "b"));
    QVWritePathWatch watch({a, b});
    QFile::remove(a);
    QFile::remove(b);
    watch.restart({a});
    EXPECT_EQ(watch.changedPaths({a, b}), QSet<QString>{b});
    ASSERT_TRUE(larkspin::test::writeBytes(a, "another"));
    EXPECT_EQ(watch.changedPaths({a, b}), (QSet<QString>{a, b}));
}

// A folder above the photos' own renamed and another made in its place,
// or mounted over: no event reaches the watched folder, but its path leads
// to another one, which the paths tell (those of another folder do not),
// also after a restart.
TEST(QVWritePathWatchTest, AFolderAboveReplacedIsToldByTheFolderItsPathLeadsTo)
{
    enum class Replace { RenamedAndRemade, MountedOver };
    for (const Replace replace : {Replace::RenamedAndRemade, Replace::MountedOver}) {
        SCOPED_TRACE(replace == Replace::MountedOver ? "mounted over" : "renamed and made anew");
        QTemporaryDir root;
        const QString walk = root.filePath(QStringLiteral("walk"));
        ASSERT_TRUE(QDir().mkpath(walk + QStringLiteral("/day")) && QDir().mkpath(root.filePath(QStringLiteral("other"))));
        const QString a = walk + QStringLiteral("/day/a.jpg");
        const QString b = walk + QStringLiteral("/day/b.jpg");
        const QString c = root.filePath(QStringLiteral("other/c.jpg"));
        for (const QString& path : {a, b, c})
            ASSERT_TRUE(larkspin::test::writeBytes(path, "photo"));
        const QStringList paths{a, b, c};
        QVWritePathWatch watch(paths);
        ASSERT_TRUE(watch.isWatching());
        EXPECT_TRUE(watch.restart(paths).isEmpty());

        std::unique_ptr<larkspin::test::SmallFileSystem> mount;
        if (replace == Replace::MountedOver) {
            mount = std::make_unique<larkspin::test::SmallFileSystem>(walk, 1024 * 1024);
            if (!mount->isMounted()) {
                std::printf("skipped the mount: %s\n", qPrintable(mount->whyNot()));
                continue;
            }
        } else {
            ASSERT_TRUE(QDir().rename(walk, walk + QStringLiteral(".old")));
        }
        ASSERT_TRUE(QDir().mkpath(walk + QStringLiteral("/day")));
        ASSERT_TRUE(larkspin::test::writeBytes(a, "another"));

        EXPECT_EQ(watch.changedPaths(paths), (QSet<QString>{a, b}));
        EXPECT_EQ(watch.restart(paths), (QSet<QString>{a, b}));
        EXPECT_EQ(watch.changedPaths({a}), QSet<QString>{a});
    }
}

} // namespace
