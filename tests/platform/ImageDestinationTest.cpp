// Writing image files: the pixels in the chosen type, the source's
// metadata carried over with orientation 1, or nothing but the pixels.
#include "platform/ImageDestination.h"
#include "platform/ImageSource.h"
#include "support/TestPhoto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::ImageDestination;

// What exiftool reads of a file, as numbers where it can.
QJsonObject exifTool(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/exiftool"),
                  {QStringLiteral("-j"), QStringLiteral("-n"), QStringLiteral("-G"), path});
    if (!process.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array().first().toObject();
}

// A value of any group ("EXIF:Make", "IFD0:Make", ...) whose tag is `tag`;
// the groups of what the tool works out itself only when asked.
QJsonValue tagValue(const QJsonObject& tags, const QString& tag, bool derived = false)
{
    for (auto it = tags.begin(); it != tags.end(); ++it)
        if (it.key().section(QLatin1Char(':'), -1) == tag
            && (derived || (!it.key().startsWith(QLatin1String("File:"))
                            && !it.key().startsWith(QLatin1String("Composite:")))))
            return it.value();
    return QJsonValue::Undefined;
}

class ImageDestinationTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString source = folder.filePath(QStringLiteral("source.jpg"));
    // Stored turned, orientation 6: upright it is 30 x 40 with its red
    // quarter at the top left.
    QImage upright = larkspin::test::TestPhoto::pixels({30, 40});
    bool written = larkspin::test::TestPhoto{"Maker", "Model X", 6, "2011:02:03 04:05:06"}.write(
        source, upright.transformed(QTransform().rotate(-90)));
};

TEST_F(ImageDestinationTest, WritesJpegPngAndTiffWithTheMetadataKeptOrLeftOut)
{
    ASSERT_TRUE(written);
    const QStringList types = ImageDestination::typeIdentifiers();
    for (const char* type : {"public.jpeg", "public.png", "public.tiff"}) {
        ASSERT_TRUE(types.contains(QLatin1String(type))) << type;
        for (const bool keep : {true, false}) {
            const QString name = QStringLiteral("out-%1-%2").arg(QLatin1String(type)).arg(keep);
            const QString path = folder.filePath(name);
            ImageDestination::Options options;
            if (keep)
                options.metadataSourcePath = source;
            QString error;
            ASSERT_TRUE(ImageDestination::write(upright, path, QLatin1String(type), options, &error))
                << type << error.toStdString();

            const QJsonObject tags = exifTool(path);
            EXPECT_EQ(tagValue(tags, QStringLiteral("ImageWidth"), true).toInt(), 30) << name.toStdString();
            EXPECT_EQ(tagValue(tags, QStringLiteral("ImageHeight"), true).toInt(), 40) << name.toStdString();
            if (keep) {
                EXPECT_EQ(tagValue(tags, QStringLiteral("Make")).toString(), QStringLiteral("Maker")) << name.toStdString();
                EXPECT_EQ(tagValue(tags, QStringLiteral("DateTimeOriginal")).toString(),
                          QStringLiteral("2011:02:03 04:05:06")) << name.toStdString();
                EXPECT_EQ(tagValue(tags, QStringLiteral("Orientation")).toInt(), 1) << name.toStdString();
            } else {
                EXPECT_TRUE(tagValue(tags, QStringLiteral("Make")).isUndefined()) << name.toStdString();
                EXPECT_TRUE(tagValue(tags, QStringLiteral("DateTimeOriginal")).isUndefined()) << name.toStdString();
                const QJsonValue orientation = tagValue(tags, QStringLiteral("Orientation"));
                EXPECT_TRUE(orientation.isUndefined() || orientation.toInt() == 1) << name.toStdString();
            }
            // The pixels as handed in, upright: the red quarter at the top left.
            const QImage read = platform::ImageSource::image(path, 0, 0);
            ASSERT_EQ(read.size(), QSize(30, 40)) << name.toStdString();
            EXPECT_GT(qRed(read.pixel(3, 3)), 200) << name.toStdString();
            EXPECT_GT(qBlue(read.pixel(26, 36)), 200) << name.toStdString();
        }
    }
}

TEST_F(ImageDestinationTest, TiffCompressionAndAFailedWriteThatKeepsWhatWasThere)
{
    ASSERT_TRUE(written);
    for (const auto& [compression, expected] : {std::pair<qint64, int>{5, 5}, {1, 1}, {0, 1}, {32773, 1}}) {
        const QString path = folder.filePath(QStringLiteral("c%1.tif").arg(compression));
        ImageDestination::Options options;
        options.tiffCompression = compression;
        options.metadataSourcePath = source;
        ASSERT_TRUE(ImageDestination::write(upright, path, QStringLiteral("public.tiff"), options));
        EXPECT_EQ(tagValue(exifTool(path), QStringLiteral("Compression")).toInt(), expected) << compression;
    }

    // A TIFF source's own layout (size, strips, compression) does not
    // replace that of the new file; its description comes along.
    const QString smaller = folder.filePath(QStringLiteral("from-tiff.tif"));
    ImageDestination::Options fromTiff;
    fromTiff.metadataSourcePath = folder.filePath(QStringLiteral("c5.tif"));
    const QImage half = upright.scaled(15, 20);
    ASSERT_TRUE(ImageDestination::write(half, smaller, QStringLiteral("public.tiff"), fromTiff));
    const QJsonObject tags = exifTool(smaller);
    EXPECT_EQ(tagValue(tags, QStringLiteral("Compression")).toInt(), 1);
    EXPECT_EQ(tagValue(tags, QStringLiteral("Make")).toString(), QStringLiteral("Maker"));
    EXPECT_EQ(platform::ImageSource::image(smaller, 0, 0).size(), QSize(15, 20));

    // A type without a writer, and a folder that cannot take the file.
    const QString existing = folder.filePath(QStringLiteral("c5.tif"));
    const QByteArray before = [&] { QFile f(existing); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QString error;
    EXPECT_FALSE(ImageDestination::write(upright, existing, QStringLiteral("com.adobe.pdf"), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(ImageDestination::write(upright, folder.filePath(QStringLiteral("missing/x.png")),
                                         QStringLiteral("public.png"), {}, &error));
    QFile after(existing);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    // A new file gets the usual mode, not the temporary file's.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(existing).constData(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    // Nothing but the written files is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".c")).size(), 0);
}

} // namespace
