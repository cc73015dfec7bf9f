#pragma once

#include "platform/ImageReaderLostFiles.h"
#include "platform/ImageReaderPool.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace larkspin::test {

// Puts the image-source calls in or out of process for one test and then
// restores the pool's settings; the list of files the readers were lost
// on starts and ends empty.
class ReaderModeGuard {
public:
    explicit ReaderModeGuard(bool outOfProcess)
        : m_outOfProcess(platform::ImageReaderPool::isOutOfProcess()),
          m_maxReaders(platform::ImageReaderPool::maxReaders()),
          m_metadataTimeoutMs(platform::ImageReaderPool::metadataTimeoutMs()),
          m_imageTimeoutMs(platform::ImageReaderPool::imageTimeoutMs())
    {
        platform::ImageReaderPool::setOutOfProcess(outOfProcess);
        // The files another test's readers were lost on answer no call here.
        platform::ImageReaderLostFiles::setStorePath({});
    }
    ~ReaderModeGuard()
    {
        platform::ImageReaderLostFiles::setStorePath({});
        platform::ImageReaderPool::setOutOfProcess(m_outOfProcess);
        platform::ImageReaderPool::setMaxReaders(m_maxReaders);
        platform::ImageReaderPool::setMetadataTimeoutMs(m_metadataTimeoutMs);
        platform::ImageReaderPool::setImageTimeoutMs(m_imageTimeoutMs);
    }
    ReaderModeGuard(const ReaderModeGuard&) = delete;
    ReaderModeGuard& operator=(const ReaderModeGuard&) = delete;

private:
    bool m_outOfProcess;
    int m_maxReaders;
    int m_metadataTimeoutMs;
    int m_imageTimeoutMs;
};

// Every file under `folder`, sorted.
inline QStringList filesUnder(const QString& folder)
{
    QStringList paths;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    return paths;
}

// Whether two answered images are the same: pixels, format and colour space.
inline bool sameImage(const QImage& a, const QImage& b)
{
    return a == b && a.format() == b.format() && a.colorSpace() == b.colorSpace();
}

// Whether the process `pid` has ended (gone, or a zombie left unreaped).
inline bool hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

} // namespace larkspin::test
