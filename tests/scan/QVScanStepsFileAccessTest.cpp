// What a first catalogue of a folder asks of each photo's file, counted
// where the program opens and reads files (RegularFile's access observer)
// and where the kernel keeps what it read (the file's pages in the cache):
// an open for the type, one for the pixel size and metadata, one for both
// fingerprints, one for a thumbnail, and no page brought in that was not
// asked for.

#include "core/QVFileIdentity.h"
#include "platform/ImageReaderPool.h"
#include "platform/ImageSource.h"
#include "platform/RegularFile.h"
#include "scan/QVScanSteps.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using platform::RegularFile;

constexpr qint64 kPage = 4096;

// The opens of each path and the pages its reads took, while it lives.
class AccessCount {
public:
    AccessCount()
    {
        RegularFile::setAccessObserver([this](const RegularFile::Access& access) {
            const std::lock_guard lock(m_mutex);
            if (access.kind == RegularFile::Access::Kind::Open) {
                m_pathOf.insert(access.fd, access.path);
                ++m_opens[access.path];
                return;
            }
            const QString path = m_pathOf.value(access.fd);
            for (qint64 page = access.offset / kPage; page * kPage < access.offset + access.length; ++page)
                m_pages[path].insert(page);
        });
    }
    ~AccessCount() { RegularFile::setAccessObserver({}); }
    AccessCount(const AccessCount&) = delete;
    AccessCount& operator=(const AccessCount&) = delete;

    int opens(const QString& path) const
    {
        const std::lock_guard lock(m_mutex);
        return m_opens.value(path);
    }
    qsizetype pagesRead(const QString& path) const
    {
        const std::lock_guard lock(m_mutex);
        return m_pages.value(path).size();
    }

private:
    mutable std::mutex m_mutex;
    QHash<int, QString> m_pathOf;
    QHash<QString, int> m_opens;
    QHash<QString, QSet<qint64>> m_pages;
};

// Pages of the file at `path` in the page cache; -1 when it cannot tell.
qint64 residentPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    void* map = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return -1;
    std::vector<unsigned char> pages(size_t((size + kPage - 1) / kPage));
    const bool told = ::mincore(map, size_t(size), pages.data()) == 0;
    ::munmap(map, size_t(size));
    if (!told)
        return -1;
    qint64 resident = 0;
    for (unsigned char page : pages)
        resident += page & 1;
    return resident;
}

// Lets the file's clean pages go; answers whether none is left.
bool dropPages(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return residentPages(path) == 0;
}

// A folder of camera-like JPEGs (grain, so that they are large for their
// size; a comment segment standing for the metadata at their head), their
// pages out of the cache, read by the readers of this process.
class FirstCatalogueFileAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QRandomGenerator random(81);
        for (int i = 0; i < kPhotos; ++i) {
            QImage image(1600, 1200, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = 0xff000000u | (random.generate() & 0x3f3f3fu) | quint32(x * 160 / 1600) << 16;
            }
            image.setText(QStringLiteral("Description"), QString(12000, QLatin1Char('a' + i)));
            const QString path = m_dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i));
            ASSERT_TRUE(image.save(path, "JPEG", 95));
            ASSERT_GT(QFileInfo(path).size(), 8 * QVFileIdentity::fingerprintSpan) << "too small to show read-ahead";
            m_paths.append(path);
        }
        m_wasOutOfProcess = platform::ImageReaderPool::isOutOfProcess();
        platform::ImageReaderPool::setOutOfProcess(false);
    }
    void TearDown() override { platform::ImageReaderPool::setOutOfProcess(m_wasOutOfProcess); }

    // What a scan's walk does with each new file when the readers are off:
    // its type, its properties, then the conversion that takes its
    // fingerprints.
    void catalogue()
    {
        for (const QString& path : m_paths) {
            EXPECT_EQ(platform::ImageSource::typeIdentifier(path), QStringLiteral("public.jpeg"));
            const QVariantMap properties = platform::ImageSource::properties(path, 0);
            EXPECT_FALSE(properties.isEmpty()) << qPrintable(path);
            const QVScanSteps::NewFileConversion conversion = QVScanSteps::convertNewFileProperties(path, properties);
            EXPECT_TRUE(conversion.fingerprint && conversion.middleFingerprint && conversion.picture);
        }
    }

    static constexpr int kPhotos = 3;
    QTemporaryDir m_dir;
    QStringList m_paths;
    bool m_wasOutOfProcess = true;
};

} // namespace

// A reader process answers the type and the properties of a file from one
// open; in this process they are two calls, an open each.
TEST_F(FirstCatalogueFileAccessTest, OpensEachPhotoOnceForEachReadAndOnceForItsThumbnail)
{
    {
        const AccessCount count;
        catalogue();
        for (const QString& path : m_paths)
            EXPECT_EQ(count.opens(path), 3) << qPrintable(path);
    }
    const AccessCount count;
    for (const QString& path : m_paths) {
        EXPECT_FALSE(platform::ImageSource::image(path, 0, 256).isNull());
        EXPECT_EQ(count.opens(path), 1) << qPrintable(path);
    }
}

TEST_F(FirstCatalogueFileAccessTest, BringsInNoPageItDidNotRead)
{
    for (const QString& path : m_paths)
        if (!dropPages(path))
            GTEST_SKIP() << "the file system of " << qPrintable(m_dir.path()) << " keeps a file's pages";
    const AccessCount count;
    catalogue();
    for (const QString& path : m_paths) {
        const qint64 read = count.pagesRead(path);
        // The head, the fingerprints' spans and the picture's samples.
        EXPECT_GT(read, 2 * QVFileIdentity::fingerprintSpan / kPage) << qPrintable(path);
        EXPECT_LE(residentPages(path), read) << qPrintable(path);
    }
}
