#pragma once

// A fake mount table for tests: volumes are real temporary folders listed as
// mount points in a mountinfo file of our own, with their UUIDs, labels and
// removable flags in fake /dev/disk and /sys/class/block folders. While it
// lives, VolumeInfo reads it instead of the system's files.

#include "platform/FileAttributes.h"
#include "platform/VolumeInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace larkspin::test {

class FakeVolumeTable {
public:
    struct Volume {
        QString mountPoint; // an existing folder
        QString fsType = QStringLiteral("ext4");
        QString source;     // "/dev/<name>" for block devices
        QString uuid;
        QString label;
        QString root = QStringLiteral("/");
    };

    FakeVolumeTable()
        : m_saved(platform::VolumeInfo::sources())
    {
        EXPECT_TRUE(m_dir.isValid());
        for (const char* folder : {"by-uuid", "by-label", "block"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(folder));
        platform::VolumeInfo::Sources sources;
        sources.mountInfo = m_dir.filePath(QStringLiteral("mountinfo"));
        sources.diskByUuid = m_dir.filePath(QStringLiteral("by-uuid"));
        sources.diskByLabel = m_dir.filePath(QStringLiteral("by-label"));
        sources.sysClassBlock = m_dir.filePath(QStringLiteral("block"));
        platform::VolumeInfo::setSources(sources);
        // The system volume, so that every other path has a mount.
        m_lines << line(1, QStringLiteral("/"), {QStringLiteral("/"), QStringLiteral("ext4"),
                                                 QStringLiteral("/dev/fakeroot"), {}, {}, QStringLiteral("/")});
        write();
    }
    ~FakeVolumeTable() { platform::VolumeInfo::setSources(m_saved); }
    FakeVolumeTable(const FakeVolumeTable&) = delete;
    FakeVolumeTable& operator=(const FakeVolumeTable&) = delete;

    QString mountInfoPath() const { return m_dir.filePath(QStringLiteral("mountinfo")); }

    // Lists the volume (its device number is the folder's) and answers its
    // mount id.
    int mount(const Volume& volume)
    {
        const int id = m_nextId++;
        m_lines << line(id, volume.mountPoint, volume);
        linkDevice(QStringLiteral("by-uuid"), volume.uuid, volume.source);
        linkDevice(QStringLiteral("by-label"), volume.label, volume.source);
        write();
        return id;
    }
    void unmount(const QString& mountPoint)
    {
        m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(),
                                     [&](const Line& l) { return l.mountPoint == mountPoint; }),
                      m_lines.end());
        write();
    }
    // Marks the block device "/dev/<name>" removable in the fake sysfs.
    void setRemovable(const QString& name)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("block/") + name);
        QFile flag(m_dir.filePath(QStringLiteral("block/%1/removable").arg(name)));
        EXPECT_TRUE(flag.open(QIODevice::WriteOnly));
        flag.write("1\n");
    }
    // Makes the table unreadable.
    void removeTable() { QFile::remove(mountInfoPath()); }

private:
    struct Line {
        QString mountPoint;
        QByteArray text;
    };

    static Line line(int id, const QString& mountPoint, const Volume& volume)
    {
        const auto attributes = platform::FileAttributes::of(mountPoint);
        const quint64 device = attributes ? attributes->device : 0;
        const QByteArray text = QStringLiteral("%1 1 %2:%3 %4 %5 rw,relatime shared:1 - %6 %7 rw")
                                    .arg(id)
                                    .arg(major(device))
                                    .arg(minor(device))
                                    .arg(escaped(volume.root), escaped(mountPoint), volume.fsType,
                                         escaped(volume.source))
                                    .toUtf8();
        return {mountPoint, text};
    }
    static QString escaped(QString name) { return name.replace(QLatin1Char(' '), QLatin1String("\\040")); }

    void linkDevice(const QString& folder, const QString& name, const QString& device)
    {
        if (name.isEmpty())
            return;
        const QString link = m_dir.filePath(folder + QLatin1Char('/') + name);
        QFile::remove(link);
        EXPECT_TRUE(QFile::link(device, link));
    }

    void write()
    {
        QFile file(mountInfoPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const Line& l : m_lines)
            file.write(l.text + '\n');
    }

    QTemporaryDir m_dir;
    platform::VolumeInfo::Sources m_saved;
    QList<Line> m_lines;
    int m_nextId = 100;
};

} // namespace larkspin::test
