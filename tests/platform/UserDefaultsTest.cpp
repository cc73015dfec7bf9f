// The settings file is read and written only while it is a regular file
// of the size such a file has: a named pipe, a link, a folder or a file of
// gigabytes in its place (or in place of the lock beside it) is logged once
// and left as it is, never holds up a read, and the settings of the run are
// then kept in memory. A stored value is read within its bytes: one whose
// counts lie is dropped.

#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <iterator>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Runs `read` in a child process that is ended (SIGSYS) at the first
// mapping of more than `most` bytes it asks for: every allocation that
// large, in any build, is one. Answers its exit status (0 when `read`
// answered YES), or minus the signal that ended it.
int withoutLargeAllocations(const std::function<bool()>& read, quint32 most)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // mmap's length and mremap's new length, as two 32-bit halves.
        const auto half = [](int arg, bool high) {
            return quint32(offsetof(seccomp_data, args) + 8 * arg + (high ? 4 : 0));
        };
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mremap, 6, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, half(1, true)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 8),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, half(1, false)),
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, most, 6, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, half(2, true)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, half(2, false)),
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, most, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        };
        const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            ::_exit(2);
        ::_exit(read() ? 0 : 1);
    }
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -SIGKILL;
}

// Lists and dictionaries stored in the settings whose counts say more than
// their bytes hold (as a damaged disk or another program leaves them), cut
// short, with bytes past their end, nested past all measure or holding a
// type the program never stores, are dropped as damaged values are: the
// read answers the fallback at once, and allocates no 64 MB on the way.
// Values of every type the program stores come back as they were.
TEST_F(UserDefaultsTest, StoredValuesWhoseCountsLieAreDropped)
{
    const QVariant kept = QVariantList{
        QVariantList{qint64(3), 5, qulonglong(7), 1.5, true},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("Trip")},
                    {QStringLiteral("archive"), QByteArray("\0\1", 2)},
                    {QStringLiteral("none"), QString()}},
        QStringList{QStringLiteral("1, 2, 3, 4, NO")},
        QVariantHash{{QStringLiteral("k"), QVariantList{}}}};
    UD::setObject(QStringLiteral("Kept"), kept);
    UD::synchronize();
    UD::reset();
    EXPECT_EQ(UD::object(QStringLiteral("Kept")), kept);

    const auto word = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(value >> (24 - 8 * i));
        return bytes;
    };
    // A value's type and its null flag.
    const auto typed = [&](QMetaType::Type type) { return word(type) + QByteArray(1, '\0'); };
    QByteArray sound;
    {
        QDataStream stream(&sound, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_4);
        stream << QVariant(QVariantList{1, QStringLiteral("two"), QVariantList{3}});
    }
    const QByteArray list = typed(QMetaType::QVariantList);
    const QList<std::pair<const char*, QByteArray>> cases{
        {"a list of 2,147,483,647 lists", list + word(0x7fffffff) + list + word(0)},
        {"a list of 67,108,864 lists", list + word(0x4000000) + list + word(0)},
        {"a list of 4,294,967,294 values", list + word(0xfffffffe)},
        {"a list in a list that lies", list + word(1) + list + word(0x7fffffff)},
        {"a list of 2,147,483,647 texts", typed(QMetaType::QStringList) + word(0x7fffffff)},
        {"a dictionary of 2,147,483,647 keys", typed(QMetaType::QVariantMap) + word(0x7fffffff)},
        {"a text longer than its bytes", list + word(1) + typed(QMetaType::QString) + word(0x7ffffffe)},
        {"a value cut short", sound.left(sound.size() - 3)},
        {"bytes past the value", sound + "xx"},
        {"lists nested 10,000 deep", (list + word(1)).repeated(10000) + list + word(0)},
        {"a type never stored", list + word(1) + typed(QMetaType::QUrl) + word(0)},
    };
    const QString key = QStringLiteral("FavoriteGroupArrayArray");
    const QVariantList fallback{QStringLiteral("fallback")};
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        UD::reset();
        {
            QSettings file(settingsFile(), QSettings::IniFormat);
            file.setValue(key, QByteArray("LKV1") + bytes);
        }
        EXPECT_EQ(withoutLargeAllocations(
                      [&] {
                          UD::reset();
                          return !UD::object(key).isValid() && UD::arrayValue(key, fallback) == fallback
                              && UD::object(QStringLiteral("Kept")) == kept;
                      },
                      64u << 20),
                  0);
    }
}

} // namespace
