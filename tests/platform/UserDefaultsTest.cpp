// The settings file is read and written only while it is a regular file
// of the size such a file has: a named pipe, a link, a folder or a file of
// gigabytes in its place (or in place of the lock beside it) is logged once
// and left as it is, never holds up a read, and the settings of the run are
// then kept in memory.

#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace UD = platform::UserDefaults;
using Kind = platform::RegularFile::Kind;

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
        UD::reset();
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("Larkspin"))));
    }
    void TearDown() override
    {
        UD::reset();
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
    }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Larkspin/Larkspin.ini")); }
    QString pathOf(const QString& name) const { return m_dir.filePath(name); }
    // The size of what is at `path` itself (a link's own), -1 for nothing.
    static qint64 sizeOf(const QString& path)
    {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? qint64(info.st_size) : -1;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_savedConfigHome;
};

TEST_F(UserDefaultsTest, TheSettingsFileIsReadAndWritten)
{
    UD::setObject(QStringLiteral("SortType"), 4);
    UD::setObject(QStringLiteral("GroupTypeArray"), QVariantList{3, 5});
    UD::synchronize();
    UD::reset();
    EXPECT_EQ(platform::RegularFile::kindOf(settingsFile()), Kind::Regular);
    EXPECT_EQ(UD::integerValue(QStringLiteral("SortType"), 1), 4);
    EXPECT_EQ(UD::arrayValue(QStringLiteral("GroupTypeArray")), (QVariantList{3, 5}));
}

TEST_F(UserDefaultsTest, WhatIsNotAFileIsLeftAloneAndTheRunKeepsItsSettingsInMemory)
{
    const QString elsewhere = pathOf(QStringLiteral("elsewhere.ini"));
    const QByteArray theirs("[General]\nSortType=4\n");
    const auto fifo = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
    // Sparse: 8 GB that take no room, and that are not all read.
    const auto huge = [&](const QString& path) {
        ASSERT_TRUE(larkspin::test::writeBytes(path, theirs));
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(8) << 30), 0);
    };
    const QString lock = settingsFile() + QStringLiteral(".lock");
    struct Case {
        const char* name;
        std::function<void()> make;
        QString thing;
        const char* logged;
    };
    const QList<Case> cases{
        {"a named pipe", [&] { fifo(settingsFile()); }, settingsFile(), "is a named pipe, not a file"},
        {"a link to another file", [&] {
             ASSERT_TRUE(larkspin::test::writeBytes(elsewhere, theirs));
             ASSERT_TRUE(QFile::link(elsewhere, settingsFile()));
         },
         settingsFile(), "is a symbolic link, not a file"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(settingsFile())); }, settingsFile(), "is a folder, not a file"},
        {"a named pipe as the lock", [&] { fifo(lock); }, lock, "is a named pipe, not a file"},
        {"a file larger than settings are", [&] { huge(settingsFile()); }, settingsFile(),
         "is a file of 8589934592 bytes, not a file"},
        {"a lock larger than a lock is", [&] { huge(lock); }, lock, "is a file of 8589934592 bytes, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UD::reset();
        for (const QString& path : {settingsFile(), settingsFile() + QStringLiteral(".lock")}) {
            QFile::remove(path);
            QDir(path).removeRecursively();
        }
        c.make();
        const Kind kind = platform::RegularFile::kindOf(c.thing);
        const qint64 size = sizeOf(c.thing);
        larkspin::test::LogCapture log;
        // Read at once, and nothing of what is there.
        EXPECT_EQ(UD::integerValue(QStringLiteral("SortType"), 1), 1);
        UD::setObject(QStringLiteral("Filter"), 2);
        UD::synchronize();
        EXPECT_EQ(UD::integerValue(QStringLiteral("Filter"), 0), 2);
        UD::reset();
        EXPECT_EQ(log.lines(QStringLiteral("The settings file")).size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(log.lines(QString::fromLatin1(c.logged)).size(), 1) << log.lines().join('\n').toStdString();
        EXPECT_EQ(platform::RegularFile::kindOf(c.thing), kind);
        EXPECT_EQ(sizeOf(c.thing), size);
    }
    EXPECT_EQ(larkspin::test::fileBytes(elsewhere), theirs);
}

// A settings file that something else takes the place of while the program
// runs, or that grows to gigabytes, is not read or written either: what the
// run had is kept in memory.
TEST_F(UserDefaultsTest, AFileReplacedWhileRunningIsLeftAlone)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a named pipe", [&] {
             ASSERT_TRUE(QFile::remove(settingsFile()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
         }},
        {"a file grown to 8 GB",
         [&] { ASSERT_EQ(::truncate(QFile::encodeName(settingsFile()).constData(), off_t(8) << 30), 0); }},
    };
    for (const auto& [name, replace] : cases) {
        SCOPED_TRACE(name);
        UD::reset();
        QFile::remove(settingsFile());
        UD::setObject(QStringLiteral("SortType"), 3);
        UD::synchronize();
        replace();
        const Kind kind = platform::RegularFile::kindOf(settingsFile());
        const qint64 size = sizeOf(settingsFile());
        UD::setObject(QStringLiteral("Filter"), 8);
        UD::synchronize();
        EXPECT_EQ(UD::integerValue(QStringLiteral("SortType"), 1), 3);
        EXPECT_EQ(UD::integerValue(QStringLiteral("Filter"), 0), 8);
        UD::reset();
        EXPECT_EQ(platform::RegularFile::kindOf(settingsFile()), kind);
        EXPECT_EQ(sizeOf(settingsFile()), size);
    }
}

} // namespace
