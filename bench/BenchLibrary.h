#pragma once
// What the benchmarks of the whole program share: generated libraries of
// small JPEG photos with camera models and capture dates (200 a folder, or
// camera folders of photos that differ in size and capture time), the
// environment of a program run in a home of its own, the figures such a
// program prints, and the questions asked of a running program (is it
// scanning, how many photos it shows).
#include "browser/QVImageBrowserView.h"
#include "controls/QVProgressIndicator.h"
#include "core/QVAppDelegate.h"
#include "mainwindow/QVMainWindowController.h"
#include "platform/OperationQueue.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QDateTime>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>

#include <exiv2/exiv2.hpp>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace benchlibrary {

constexpr int kPerFolder = 200;
constexpr int kTemplates = 16;

inline double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

// The capture time of template n, as EXIF writes it.
inline QByteArray captureTimeOf(int n) { return QStringLiteral("%1:06:15 12:00:00").arg(2008 + n).toLatin1(); }

// The JPEG with a camera model ("Camera 0" to "Camera 7") and a capture
// date in the year 2008 + n.
inline QByteArray withExif(const QByteArray& jpeg, int n)
{
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = std::string("Maker");
    exif["Exif.Image.Model"] = QStringLiteral("Camera %1").arg(n % 8).toStdString();
    exif["Exif.Photo.DateTimeOriginal"] = captureTimeOf(n).toStdString();
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    QByteArray out(qsizetype(io.size()), '\0');
    io.read(reinterpret_cast<Exiv2::byte*>(out.data()), long(out.size()));
    return out;
}

inline QList<QByteArray> templates()
{
    QList<QByteArray> made;
    for (int n = 0; n < kTemplates; ++n) {
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((n * 360) / kTemplates, 160, 200));
        QPainter painter(&image);
        painter.setBrush(QColor::fromHsv((n * 97) % 360, 200, 90));
        painter.drawEllipse(QPoint(20 + n * 3, 30), 18, 14);
        painter.end();
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        made.append(withExif(buffer.data(), n));
    }
    return made;
}

inline bool writeFile(const QString& path, const QByteArray& body)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, body.constData(), size_t(body.size())) == body.size();
    return ::close(fd) == 0 && written;
}

// Folders "NNNN" of 200 photos each; answers whether the library is whole.
// A whole library is left as it is.
inline bool makeLibrary(const QString& root, int count)
{
    const QString marker = root + QStringLiteral("/.complete-exif");
    if (QFile::exists(marker))
        return true;
    QDir(root).removeRecursively();
    const QList<QByteArray> bytes = templates();
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/%1").arg(i / kPerFolder, 4, 10, QLatin1Char('0'));
        if (i % kPerFolder == 0 && !QDir().mkpath(folder))
            return false;
        if (!writeFile(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')), bytes.at(i % kTemplates)))
            return false;
    }
    QFile complete(marker);
    return complete.open(QIODevice::WriteOnly);
}

// The JPEG with a comment segment of `length` bytes (at most 65533) after
// its application segments.
inline QByteArray withComment(const QByteArray& jpeg, int length)
{
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && uchar(jpeg.at(at)) == 0xFF && (uchar(jpeg.at(at + 1)) & 0xF0) == 0xE0)
        at += 2 + ((uchar(jpeg.at(at + 2)) << 8) | uchar(jpeg.at(at + 3)));
    QByteArray segment(4 + length, ' ');
    segment[0] = char(0xFF);
    segment[1] = char(0xFE);
    segment[2] = char((length + 2) >> 8);
    segment[3] = char((length + 2) & 0xFF);
    return jpeg.left(at) + segment + jpeg.mid(at);
}

// The name of photo `index` of a camera folder of `perFolder` photos:
// "IMG_0000.JPG" on, with more digits where four are too few.
inline QString cameraFileName(int index, int perFolder)
{
    const int digits = std::max(4, int(QString::number(perFolder - 1).size()));
    return QStringLiteral("IMG_%1.JPG").arg(index, digits, 10, QLatin1Char('0'));
}

// `folders` camera folders "100PHOTO", "101PHOTO"... of `perFolder` photos
// each (at most 60,000), as a camera writes them: each photo has a capture
// time of its own, 7 seconds after the one before, and a size of its own
// within its folder. Any earlier library at `root` is removed first;
// answers whether every photo was written.
inline bool makeCameraLibrary(const QString& root, int folders, int perFolder)
{
    if (perFolder > 60000 || !QDir(root).removeRecursively())
        return false;
    const QList<QByteArray> bytes = templates();
    qsizetype largest = 0;
    for (const QByteArray& body : bytes)
        largest = std::max(largest, body.size());
    const QDateTime firstShot(QDate(2019, 5, 1), QTime(9, 0), Qt::UTC);
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QStringLiteral("/%1PHOTO").arg(100 + f);
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < perFolder; ++i) {
            const int n = (f * perFolder + i) % kTemplates;
            QByteArray body = bytes.at(n);
            const QByteArray taken =
                firstShot.addSecs(qint64(f * perFolder + i) * 7).toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1();
            body.replace(captureTimeOf(n), taken);
            if (!writeFile(folder + QLatin1Char('/') + cameraFileName(i, perFolder),
                           withComment(body, int(largest - body.size()) + i)))
                return false;
        }
    }
    return true;
}

// The environment of a program whose settings, catalogues and caches live
// in `home`, with an offscreen window.
inline QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

// The "name value" lines of a program's output, by name.
inline QMap<QString, double> figuresOf(const QByteArray& output)
{
    QMap<QString, double> figures;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures.insert(QString::fromLatin1(parts.at(0)), parts.at(1).toDouble());
    }
    return figures;
}

// What a program run as `program` with `arguments` prints as "name value"
// lines on its standard output; its errors go to ours.
inline QMap<QString, double> runForFigures(const QString& program, const QStringList& arguments,
                                           const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return figuresOf(process.readAllStandardOutput());
}

// The application as the executable names it, kept running without a
// window; call once the application object exists.
inline void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Larkspin"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspin"));
    QApplication::setQuitOnLastWindowClosed(false);
}

// Wakes a delegate made with the composition's services, as the executable
// does before its event loop, and has it end with the application.
inline void awakeDelegate(QApplication& app, QVAppDelegate& delegate)
{
    delegate.awakeFromNib();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &QVAppDelegate::applicationWillTerminate);
}

inline qsizetype shownPhotos(QVAppDelegate& delegate)
{
    qsizetype shown = 0;
    auto* controller = delegate.mainWindowController<QVMainWindowController>();
    if (!controller || !controller->imageBrowserView())
        return 0;
    for (const QVGroupItem::Ptr& leaf : controller->imageBrowserView()->leafGroupItemArray())
        shown += leaf->imageFiles() ? leaf->imageFiles()->size() : 0;
    return shown;
}

inline bool scanning(QVAppDelegate& delegate)
{
    auto* controller = delegate.mainWindowController<QVMainWindowController>();
    return delegate.isScanning() != 0 || delegate.scanOperationQueue()->operationCount() != 0
        || (controller && controller->progressIndicatorInStatusBar()->isAnimating());
}

} // namespace benchlibrary
