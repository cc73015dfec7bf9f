// The file manager's view of folders: a mount point shows its volume's
// label; revealing asks the file manager over the session bus and opens
// the folders when it is not there.

#include "platform/FileManager.h"
#include "platform/VolumeInfo.h"
#include "support/TestSupport.h"
#include "support/UrlCatcher.h"
#include "VolumeInfoTestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using larkspin::test::UrlCatcher;
using larkspin::test::waitUntil;

namespace {


// The file manager's service on a private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // The URIs of all calls, one after another, so a repeated call would show as extra entries.
    QStringList shown;
public Q_SLOTS:
    // Q_SCRIPTABLE is needed because the object is registered with ExportScriptableSlots; without
    // it the slot would not be reachable over the bus. The unused second parameter has to stay,
    // since it is part of the call's D-Bus signature.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { shown.append(uris); }
};

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder may be reached through a link. The canonical form keeps the paths
        // built here equal to ones that have been resolved.
        base = QFileInfo(dir.path()).canonicalFilePath();
        for (const char* folder : {"usb/sub", "one", "two"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
        QFile file(path(QStringLiteral("two/photo.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        // A bus is started by some tests only. Waiting after the kill lets the process end before
        // its QProcess is destroyed.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished();
        }
    }
    QString path(const QString& relative) const { return base + QLatin1Char('/') + relative; }
    // One case of each kind: a folder, a file, the folder that holds this file, and an empty path.
    // As folders to open they come down to two, "one" and "two".
    QStringList paths() const { return {path("one"), path("two/photo.jpg"), path("two"), QString()}; }

    // A private session bus; empty when there is none to start.
    QString startBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return {};
        // With --nofork the daemon stays the direct child of the QProcess, so TearDown can kill
        // it. The address is printed to descriptor 1, the output that is read below.
        daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(5000))
            return {};
        // The address ends with a newline, which would otherwise become part of it.
        return QString::fromUtf8(daemon.readLine()).trimmed();
    }

    QTemporaryDir dir;
    QString base;
    QProcess daemon;
};

TEST_F(FileManagerTest, AMountPointShowsItsVolumesLabel)
{
    larkspin::test::FakeVolumeTable table;
    table.mount({path("usb"), QStringLiteral("vfat"), QStringLiteral("/dev/fake-card"), QStringLiteral("12AB-34CD"),
                 QStringLiteral("HOLIDAYS")});
    const platform::VolumeInfo volumes = platform::VolumeInfo::current();
    // The label replaces the folder's name at the mount point itself; the folder below it keeps
    // its own name.
    EXPECT_EQ(platform::FileManager::displayNameAtPath(path("usb"), volumes), QStringLiteral("HOLIDAYS"));
    EXPECT_EQ(platform::FileManager::displayNameAtPath(path("usb/sub"), volumes), QStringLiteral("sub"));
    // The trailing slash must not lead to an empty name.
    EXPECT_EQ(platform::FileManager::displayNameAtPath(path("one/"), volumes), QStringLiteral("one"));
    // A folder that is no mount point is never looked up.
    EXPECT_EQ(platform::FileManager::displayNameAtPath(path("usb")), QStringLiteral("usb"));
}

TEST_F(FileManagerTest, WithoutTheServiceTheFoldersAreOpened)
{
    UrlCatcher catcher;
    // The photo stands for its folder, which is also asked for by itself, so "two" appears once;
    // the empty path is dropped.
    EXPECT_EQ(platform::FileManager::foldersToOpen(paths()), (QStringList{path("one"), path("two")}));
    // No connection was ever made under this name, so the object is a disconnected one. The
    // folders are checked right after the call, without waiting, so this fallback must run before
    // revealPaths returns.
    platform::FileManager::revealPaths(paths(), QDBusConnection(QStringLiteral("not connected")));
    EXPECT_EQ(catcher.opened, (QStringList{path("one"), path("two")}));

    // A bus without the file manager: the call fails, the folders open.
    const QString address = startBus();
    if (address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // Emptied so that the wait below ends on the new opening and not on the earlier ones.
    catcher.opened.clear();
    const QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("reveal-empty"));
    ASSERT_TRUE(bus.isConnected());
    platform::FileManager::revealPaths({path("one")}, bus);
    // Here the failure arrives as a reply from the bus, so the fallback comes later and has to be
    // waited for.
    EXPECT_TRUE(waitUntil([&] { return !catcher.opened.isEmpty(); }));
    EXPECT_EQ(catcher.opened, QStringList{path("one")});
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-empty"));
}

// Neither a file manager nor an application for folders: the items whose
// folder nothing opened are reported, once, in the order asked.
TEST_F(FileManagerTest, ItemsNothingCouldShowAreReported)
{
    QStringList reported;
    int reports = 0;
    // No UrlCatcher exists yet, so nothing takes the folders that the fallback tries to open.
    platform::FileManager::revealPaths(paths(), QDBusConnection(QStringLiteral("not connected")),
                                       [&](const QStringList& unshown) {
                                           reported = unshown;
                                           ++reports;
                                       });
    EXPECT_EQ(reports, 1);
    // The report names the items as they were asked for, not their folders: the folder "two" could
    // not be opened, so both the photo in it and the folder itself are listed. The empty path is
    // left out.
    EXPECT_EQ(reported, (QStringList{path("one"), path("two/photo.jpg"), path("two")}));

    // Where the folders open, nothing is reported.
    UrlCatcher catcher;
    reports = 0;
    platform::FileManager::revealPaths(paths(), QDBusConnection(QStringLiteral("not connected")),
                                       [&](const QStringList&) { ++reports; });
    // Success means that the callback is not called at all, not that it is called with an empty
    // list.
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(catcher.opened.size(), 2);
}

TEST_F(FileManagerTest, TheFileManagerShowsTheItems)
{
    const QString address = startBus();
    if (address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("reveal-service"));
    FakeFileManager manager;
    // The object is registered before the service name is claimed, so whoever finds the name also
    // finds the object behind it.
    ASSERT_TRUE(service.registerObject(QString::fromLatin1(platform::FileManager::objectPath), &manager,
                                       QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(service.registerService(QString::fromLatin1(platform::FileManager::serviceName)));

    UrlCatcher catcher;
    // A second connection, so that the call really travels over the bus to the service's one.
    const QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("reveal-client"));
    platform::FileManager::revealPaths(paths(), client);
    EXPECT_TRUE(waitUntil([&] { return !manager.shown.isEmpty(); }));
    // The service gets all the items as file URIs, the photo included. They are not reduced to
    // folders as in the fallback; just the empty path is dropped.
    EXPECT_EQ(manager.shown, (QStringList{QUrl::fromLocalFile(path("one")).toString(),
                                          QUrl::fromLocalFile(path("two/photo.jpg")).toString(),
                                          QUrl::fromLocalFile(path("two")).toString()}));
    // The condition never holds, so this simply waits 200 ms, which gives a fallback started by
    // mistake time to open something before the check.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(catcher.opened.isEmpty());
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-service"));
}

} // namespace

#include "FileManagerTest.moc"
