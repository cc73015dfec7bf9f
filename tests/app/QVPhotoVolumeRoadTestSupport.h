#pragma once

// The fixture of the tests of marks that follow their photos' files on a
// root of its own volume: the home's (inodes that last), a tmpfs listed as
// a FAT card (inodes the program takes for made up), a real FAT image
// mounted through fusefat (inodes by place) or a real exFAT image mounted
// through exfat-fuse on a loop device (inodes counted anew at each mount),
// each skipped with its reason where the machine cannot have it. Photos of
// their own pictures written there, the program started and quit over them,
// and a card formatted anew.

#include "QVMovedPhotoRoadTestSupport.h"

#include "platform/Bookmark.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <sys/stat.h>

namespace larkspin::test {

// Where the photos' root lies.
enum class Volume {
    Home,     // vol/A on the home's volume (ext4)
    MadeUp,   // a tmpfs under /dev/shm listed as a FAT card
    FuseFat,  // a FAT image mounted through fusefat (inodes by place)
    ExFat,    // an exFAT image mounted through exfat-fuse (inodes by mount)
};

inline const char* nameOf(Volume volume)
{
    switch (volume) {
    case Volume::Home:
        return "Home";
    case Volume::MadeUp:
        return "MadeUpInodes";
    case Volume::FuseFat:
        return "FuseFat";
    case Volume::ExFat:
        return "ExFat";
    }
    return "";
}
inline void PrintTo(Volume volume, std::ostream* os) { *os << nameOf(volume); }

inline QString systemTool(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}
inline QString mkfsPath(Volume volume = Volume::FuseFat)
{
    return systemTool(volume == Volume::ExFat ? "mkfs.exfat" : "mkfs.vfat");
}
// Why no FAT image can be mounted here; empty when one can.
inline QString whyNoFuseFat()
{
    if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty() || mkfsPath().isEmpty()
        || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("fusefat or mkfs.vfat or /dev/fuse is missing: no FAT card to test on");
    return {};
}
// Why no exFAT image can be mounted here; empty when one can. (exfat-fuse
// mounts a block device only: the image goes on a loop device, which takes
// root.)
inline QString whyNoExFat()
{
    if (systemTool("mount.exfat-fuse").isEmpty() || mkfsPath(Volume::ExFat).isEmpty() || systemTool("losetup").isEmpty()
        || !QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("exfat-fuse, exfatprogs, losetup or /dev/fuse is missing: no exFAT card to test on");
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("no loop device to put an exFAT image on (it takes root)");
    return {};
}
// Why the volume cannot be had here; empty when it can.
inline QString whyNo(Volume volume)
{
    return volume == Volume::FuseFat ? whyNoFuseFat() : volume == Volume::ExFat ? whyNoExFat() : QString();
}
// Whether the volume is an image mounted through FUSE.
inline bool isImage(Volume volume)
{
    return volume == Volume::FuseFat || volume == Volume::ExFat;
}

class PhotoVolumeRoadFixture : public MovedPhotoRoadFixture {
protected:
    void TearDown() override
    {
        MovedPhotoRoadFixture::TearDown();
        unmountFat();
    }

    // The root on `volume`, stored in the catalogue.
    void useRoot(Volume volume)
    {
        if (volume == Volume::Home) {
            root = path(QStringLiteral("vol/A"));
            addStoredRoot(QStringLiteral("vol/A"));
            return;
        }
        ASSERT_TRUE(card.isValid());
        const QString base = QFileInfo(card.path()).canonicalFilePath();
        root = base + QStringLiteral("/CARD");
        ASSERT_TRUE(QDir().mkpath(root));
        cardVolume = volume;
        if (isImage(volume)) {
            mkfs = mkfsPath(volume);
            if (const QString missing = whyNo(volume); !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
            image = base + QStringLiteral("/card.img");
            if (!formatFat() || !mountFat())
                GTEST_SKIP() << (volume == Volume::ExFat ? "exfat-fuse could not mount an exFAT image here"
                                                         : "fusefat could not mount a FAT image here");
        }
        table.mount(cardMount());
        QVDatabase db(QVDatabase::databasePathWithFileName(QStringLiteral("files.db")));
        ASSERT_TRUE(db.open());
        db.checkTables_FilesDb();
        ASSERT_GT(db.insertFolderAliasWithData(platform::Bookmark::create(root), QVAliasTypeRemovable, root, 0), 0);
    }

    QString at(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // Photos of their own pictures, sizes and capture times (with
    // sub-seconds): `seed` makes them other pictures than those of another
    // seed under the same names. `large`: of a camera's size (more than the
    // two ends a fingerprint reads), grainy as a camera's pictures are.
    static void writePhotos(const QStringList& paths, int seed = 0, bool large = false)
    {
        QStringList arguments;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString& filePath = paths.at(i);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(filePath).path()));
            const QByteArray hash = QCryptographicHash::hash(
                (QFileInfo(filePath).fileName() + QString::number(seed)).toUtf8(), QCryptographicHash::Md5);
            QImage image(64 + int(i) * 4 + seed * 40 + (large ? 900 : 0), large ? 700 : 48, QImage::Format_RGB32);
            image.fill(QColor::fromRgb(quint8(hash.at(1)), quint8(hash.at(2)), quint8(hash.at(3))));
            QPainter painter(&image);
            for (int k = 4; k < 16; ++k)
                painter.fillRect(quint8(hash.at(k)) % 60, k * 3, 4, 3, QColor::fromRgb(quint32(hash.at(k)) * 0x10101u));
            painter.end();
            if (large) {
                quint32 grain = quint32(quint8(hash.at(0))) + 1;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x) {
                        grain = grain * 1664525u + 1013904223u;
                        image.setPixel(x, y, image.pixel(x, y) ^ (grain >> 8 & 0x3f3f3f));
                    }
            }
            ASSERT_TRUE(image.save(filePath, "JPEG", 90));
            arguments << QStringLiteral("-DateTimeOriginal=20%1:05:01 10:%2:%3")
                             .arg(21 + seed)
                             .arg(i / 60, 2, 10, QLatin1Char('0'))
                             .arg(i % 60, 2, 10, QLatin1Char('0'))
                      << QStringLiteral("-SubSecTimeOriginal=%1").arg(100 + i * 7 + seed)
                      << QStringLiteral("-overwrite_original") << filePath << QStringLiteral("-execute");
        }
        ASSERT_TRUE(runTool(arguments));
    }
    // Runs the tool with `arguments` read from a file (one a line).
    static bool runTool(const QStringList& arguments)
    {
        QTemporaryFile list;
        if (!list.open())
            return false;
        list.write(arguments.join(QLatin1Char('\n')).toUtf8() + '\n');
        list.close();
        QProcess process;
        process.start(QString::fromLatin1(QVExifToolManager::systemToolPath),
                      {QStringLiteral("-q"), QStringLiteral("-@"), list.fileName()});
        return process.waitForFinished(120000) && process.exitCode() == 0;
    }
    static void shell(const QString& command, const QString& folder = QString())
    {
        QProcess process;
        if (!folder.isEmpty())
            process.setWorkingDirectory(folder);
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitCode(), 0) << command.toStdString() << ": " << process.readAllStandardError().toStdString();
    }
    static QString quoted(const QString& path) { return QLatin1Char('\'') + path + QLatin1Char('\''); }

    void showFolders(const QStringList& folders)
    {
        fixedSourceList->select(folders);
        delegate->scan(false);
        EXPECT_TRUE(waitUntil([&] { return settled(); }, 60000));
    }
    // Starts the program and its scan of `folders`, without waiting for it.
    // (It notes when its watcher hands over what it saw on the disk.)
    void launchShowing(const QStringList& folders)
    {
        QVAppDelegateServices services = withFixedSourceList(QVAppComposition::services());
        services.fileSystemEventsOccurred = [this, handle = services.fileSystemEventsOccurred](
                                                QVAppDelegate& d, const QList<platform::FileSystemEvent>& events) {
            lastDelivery.start();
            ++deliveries;
            if (handle)
                handle(d, events);
        };
        start(services);
        controller()->showWindow();
        controller()->window()->resize(1000, 700);
        fixedSourceList->select(folders);
        delegate->scan(false);
    }
    void startShowing(const QStringList& folders)
    {
        launchShowing(folders);
        EXPECT_TRUE(waitUntil([&] { return settled(); }, 60000));
    }
    void quit()
    {
        delegate->applicationWillTerminate();
        delegate.reset();
    }

    // Marks the shown photo at `filePath` as mark() does, once its
    // thumbnail is there.
    void markAt(const QString& filePath)
    {
        ASSERT_TRUE(waitUntil([&] { return settled() && marksAt(filePath).endsWith("thumbnail"); }, 60000))
            << filePath.toStdString();
        select({QFileInfo(filePath).fileName()});
        trigger(1);
        trigger(3);
        trigger(13);
        controller()->tagChanged({QStringLiteral("sea")});
        ASSERT_EQ(marksAt(filePath).section(' ', 1), "1 -90 3 sea thumbnail") << filePath.toStdString();
    }
    // "id flag angle stars keywords" of the photo at `filePath`.
    QString idAndMarks(const QString& filePath) const { return marksAt(filePath).section(' ', 0, 4); }
    // The same without the id.
    QString marksOnly(const QString& filePath) const { return marksAt(filePath).section(' ', 1, 4); }

    // The card's line of the mount table, as the volume is mounted.
    FakeVolumeTable::Volume cardMount() const
    {
        const QString type = cardVolume == Volume::FuseFat ? QStringLiteral("fuse.fusefat")
            : cardVolume == Volume::ExFat                  ? QStringLiteral("fuseblk")
                                                           : QStringLiteral("vfat");
        return {root, type, QStringLiteral("/dev/fake-card"), "CA4D-0001"};
    }

    // The card's image formatted anew (the card formatted in the camera).
    bool formatFat() const
    {
        QFile::remove(image);
        if (cardVolume == Volume::ExFat) {
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(64 << 20))
                return false;
            file.close();
            QProcess format;
            format.start(mkfs, {QStringLiteral("-L"), QStringLiteral("CARD"), image});
            return format.waitForFinished(30000) && format.exitStatus() == QProcess::NormalExit
                && format.exitCode() == 0;
        }
        return QProcess::execute(mkfs,
                                 {QStringLiteral("-C"), QStringLiteral("-n"), QStringLiteral("CARD"), image,
                                  QStringLiteral("16384")})
            == 0;
    }
    // The FAT image mounted at the root (or at `at`).
    bool mountFat(const QString& at = QString())
    {
        mountedAt = at.isEmpty() ? root : at;
        if (cardVolume == Volume::ExFat) {
            QProcess losetup;
            losetup.start(systemTool("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
            if (!losetup.waitForFinished(30000) || losetup.exitCode() != 0)
                return false;
            loopDevice = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
            mounted = QProcess::execute(systemTool("mount.exfat-fuse"), {loopDevice, mountedAt}) == 0;
            if (!mounted)
                detachLoop();
        } else {
            mounted = QProcess::execute(QStringLiteral("fusefat"),
                                        {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountedAt})
                == 0;
        }
        return mounted && waitUntil([&] {
                   struct stat there {};
                   struct stat below {};
                   return ::stat(QFile::encodeName(mountedAt).constData(), &there) == 0
                       && ::stat(QFile::encodeName(QFileInfo(mountedAt).path()).constData(), &below) == 0
                       && there.st_dev != below.st_dev;
               });
    }
    void unmountFat()
    {
        if (!mounted)
            return;
        QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountedAt});
        mounted = false;
        detachLoop();
    }
    void detachLoop()
    {
        if (loopDevice.isEmpty())
            return;
        // (The daemon lets go of the device a moment after the unmount.)
        waitUntil([&] { return QProcess::execute(systemTool("losetup"), {QStringLiteral("-d"), loopDevice}) == 0; },
                  10000);
        loopDevice.clear();
    }

    // When the watcher last handed over what it saw (invalid: never), and
    // how many times it did.
    QElapsedTimer lastDelivery;
    int deliveries = 0;
    QTemporaryDir card{QStringLiteral("/dev/shm/larkspin-card-XXXXXX")};
    QString root;
    QString image;
    QString mkfs;
    QString loopDevice;
    Volume cardVolume = Volume::Home;
    bool mounted = false;
    QString mountedAt;
};

} // namespace larkspin::test
