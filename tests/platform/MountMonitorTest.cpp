// The mount monitor on a fake mount table that the test rewrites, and on the
// kernel's own table inside a private mount namespace where one is allowed.

#include "platform/MountMonitor.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

namespace {

using platform::MountMonitor;

QStringList reported(const QSignalSpy& spy)
{
    QStringList points;
    for (const QList<QVariant>& arguments : spy)
        points << arguments.value(0).toString();
    return points;
}

class MountMonitorFakeTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString tablePath() const { return dir.filePath(QStringLiteral("mountinfo")); }
    void writeTable(const QStringList& lines)
    {
        QFile file(tablePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    QTemporaryDir dir;
};

const QString rootLine = QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw");
const QString procLine = QStringLiteral("2 1 0:20 / /proc rw - proc proc rw");
const QString diskLine = QStringLiteral("40 1 8:17 / /media/u/DISK rw - vfat /dev/sdb1 rw");
const QString nasLine = QStringLiteral("41 1 0:50 / /mnt/my\\040nas rw - nfs4 nas:/export rw");
const QString movedDiskLine = QStringLiteral("40 1 8:17 / /media/u/DISK1 rw - vfat /dev/sdb1 rw");

TEST_F(MountMonitorFakeTableTest, ReportsMountsThatCameAndWentSinceTheLastCheck)
{
    writeTable({rootLine, procLine, diskLine});
    MountMonitor monitor(tablePath());
    EXPECT_EQ(monitor.mountPoints(), (QStringList{QStringLiteral("/"), QStringLiteral("/media/u/DISK")}));
    QSignalSpy mounted(&monitor, &MountMonitor::volumeDidMount);
    QSignalSpy unmounted(&monitor, &MountMonitor::volumeDidUnmount);

    monitor.checkNow(); // nothing changed
    EXPECT_TRUE(mounted.isEmpty());
    EXPECT_TRUE(unmounted.isEmpty());

    // The disk goes, a share and another pseudo file system come.
    writeTable({rootLine, procLine, nasLine, QStringLiteral("3 1 0:21 / /sys rw - sysfs sysfs rw")});
    monitor.checkNow();
    EXPECT_EQ(reported(unmounted), QStringList{QStringLiteral("/media/u/DISK")});
    EXPECT_EQ(reported(mounted), QStringList{QStringLiteral("/mnt/my nas")});

    // A mount moved to another mount point left the old one and came to the new.
    writeTable({rootLine, diskLine, nasLine});
    monitor.checkNow();
    mounted.clear();
    unmounted.clear();
    writeTable({rootLine, movedDiskLine, nasLine});
    monitor.checkNow();
    EXPECT_EQ(reported(unmounted), QStringList{QStringLiteral("/media/u/DISK")});
    EXPECT_EQ(reported(mounted), QStringList{QStringLiteral("/media/u/DISK1")});
}

TEST_F(MountMonitorFakeTableTest, AMissingTableHoldsNoMounts)
{
    MountMonitor monitor(tablePath());
    EXPECT_TRUE(monitor.mountPoints().isEmpty());
    QSignalSpy mounted(&monitor, &MountMonitor::volumeDidMount);
    writeTable({rootLine});
    monitor.checkNow();
    EXPECT_EQ(reported(mounted), QStringList{QStringLiteral("/")});
}

// The kernel marks changes of /proc/self/mountinfo with POLLPRI. The mounts
// are made in a mount namespace of this process's own, so nothing outside
// the test sees them; where namespaces are not allowed the test is skipped.
TEST(MountMonitorKernelTest, HearsAMountAndAnUnmountWithoutBeingAsked)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString point = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/volume");
    ASSERT_TRUE(QDir().mkpath(point));

    MountMonitor monitor;
    QSignalSpy mounted(&monitor, &MountMonitor::volumeDidMount);
    QSignalSpy unmounted(&monitor, &MountMonitor::volumeDidUnmount);
    const QByteArray native = QFile::encodeName(point);
    ASSERT_EQ(::mount("larkspin-test", native.constData(), "tmpfs", 0, "size=64k"), 0);
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return reported(mounted).contains(point); }));

    ASSERT_EQ(::umount(native.constData()), 0);
    EXPECT_TRUE(larkspin::test::waitUntil([&] { return reported(unmounted).contains(point); }));
}

} // namespace
