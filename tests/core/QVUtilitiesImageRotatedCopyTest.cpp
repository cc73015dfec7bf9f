// Rotated JPEG copies for sharing, in the private temporary folder.
#include "core/QVUtilities.h"
#include "platform/ImageSource.h"
#include "support/TestPhoto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// A photo stored turned, with orientation 6, and what it shows upright.
struct TurnedPhoto {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("landscape_6.jpg"));
    QImage upright = larkspin::test::TestPhoto::pixels({400, 300});
    // Members are built in the order they are declared, so the folder exists before the path and
    // the pixels before this write. The 400 x 300 picture is stored as 300 x 400, turned
    // counter-clockwise; orientation 6 tells a viewer to turn it back clockwise.
    bool written = larkspin::test::TestPhoto{"Maker", "Model", 6, "2010:01:01 10:00:00"}.write(
        path, upright.transformed(QTransform().rotate(-90)));
};

// The mask keeps the nine permission bits and drops the file type. A failed stat gives -1, which
// no real mode equals.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Mean difference of two same-sized images per channel (JPEG noise is small).
double meanDifference(const QImage& a, const QImage& b)
{
    // Both images get one pixel format without alpha, so the format a decoder chose does not count
    // as a difference.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    // The loops take their bounds from the first image and read the second at the same places, so
    // a caller has to check for equal sizes first.
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return total / (3.0 * x.width() * x.height());
}

TEST(QVUtilitiesImageRotatedCopyTest, WritesAnUprightCopyWithTheMetadata)
{
    // Stored turned, with orientation 6: its photo rotation is -90.
    const TurnedPhoto photo;
    ASSERT_TRUE(photo.written);
    const QString source = photo.path;
    const double rotation = QVUtilities::orientationToAngle(6);
    const QString copy = QVUtilities::convertRotateFile(source, rotation, QStringLiteral("share"));
    ASSERT_FALSE(copy.isEmpty());
    const QString root = QVUtilities::privateTemporaryFolder();
    // This holds while XDG_RUNTIME_DIR names a folder closed to other users; the last test covers
    // the other case.
    EXPECT_TRUE(copy.startsWith(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) + QLatin1Char('/')));
    EXPECT_EQ(copy, root + QStringLiteral("/SharingService/share/landscape_6.jpg"));
    EXPECT_EQ(modeOf(root), 0700);

    const QImage upright = platform::ImageSource::image(copy, 0, 0);
    ASSERT_EQ(upright.size(), photo.upright.size());
    // A copy turned by 180 degrees would also be 400 x 300, so the size check needs this pixel
    // check beside it. The limit of 8, on a scale of 0 to 255, leaves room for JPEG loss.
    EXPECT_LT(meanDifference(upright, photo.upright), 8.0);

    const QVariantMap properties = platform::ImageSource::properties(copy, 0);
    const QVariantMap original = platform::ImageSource::properties(source, 0);
    // The pixels are upright now, so a copied 6 would make viewers turn them once more.
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Orientation").toInt(), 1);
    EXPECT_EQ(properties.value("{TIFF}").toMap().value("Make"), original.value("{TIFF}").toMap().value("Make"));

    // The same name again goes into the subfolders "1", "2", ...
    EXPECT_EQ(QVUtilities::convertRotateFile(source, rotation, QStringLiteral("share")),
              root + QStringLiteral("/SharingService/share/1/landscape_6.jpg"));
    // A copy without any turn takes its place in the same numbering: share and share/1 hold the
    // name already, so it lands in share/2.
    EXPECT_EQ(QVUtilities::convertRotateFile(source, 0, QStringLiteral("share")),
              root + QStringLiteral("/SharingService/share/2/landscape_6.jpg"));
}

TEST(QVUtilitiesImageRotatedCopyTest, RefusesWhatItCannotReadOrPlace)
{
    QTemporaryDir dir;
    // The name ends in .jpg but the content is text, so the refusal has to come from reading the
    // file.
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    EXPECT_TRUE(QVUtilities::convertRotateFile(text, 90, QStringLiteral("share")).isEmpty());
    EXPECT_TRUE(QVUtilities::convertRotateFile(dir.filePath(QStringLiteral("missing.jpg")), 0, QStringLiteral("s")).isEmpty());
    // This photo is readable, which leaves the folder name as the reason for each refusal below.
    const TurnedPhoto photo;
    ASSERT_TRUE(photo.written);
    for (const char* name : {"../escape", "a/b", "..", "."})
        EXPECT_TRUE(QVUtilities::convertRotateFile(photo.path, 0, QLatin1String(name)).isEmpty()) << name;
}

TEST(QVUtilitiesImageRotatedCopyTest, WithoutAPrivateRuntimeFolderUsesTheCacheFolder)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 0755); // others may enter
    // Mode 0755 lets others enter, so the folder is passed over although it is set, and the result
    // must equal the one for an unset variable.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared.path()));
    const QString fallback = QVUtilities::privateTemporaryFolder();
    qunsetenv("XDG_RUNTIME_DIR");
    const QString unset = QVUtilities::privateTemporaryFolder();
    // The environment belongs to the whole process, so the old value returns before the checks,
    // whatever their outcome.
    qputenv("XDG_RUNTIME_DIR", saved);

    const QString appName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(fallback, QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME")) + QLatin1Char('/') + appName);
    EXPECT_EQ(modeOf(fallback), 0700);
    EXPECT_EQ(unset, fallback); // found again by every run
    // The fallback has a fixed path outside the temporary folder, so nothing else here would
    // remove it.
    QDir(fallback).removeRecursively();
}

} // namespace
