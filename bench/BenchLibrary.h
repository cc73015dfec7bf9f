#pragma once
// What the benchmarks of the whole program share: a generated library of
// small JPEG photos with camera models and capture dates, 200 a folder, the
// environment of a program run in a home of its own, and the questions
// asked of a running program (is it scanning, how many photos it shows).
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
#include <QPainter>
#include <QProcessEnvironment>

#include <exiv2/exiv2.hpp>

#include <fcntl.h>
#include <unistd.h>

namespace benchlibrary {

constexpr int kPerFolder = 200;
constexpr int kTemplates = 16;

inline double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e9; }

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
    exif["Exif.Photo.DateTimeOriginal"] = QStringLiteral("%1:06:15 12:00:00").arg(2008 + n).toStdString();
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
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 6, 10, QLatin1Char('0')));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray& body = bytes.at(i % kTemplates);
        const bool written = ::write(fd, body.constData(), size_t(body.size())) == body.size();
        ::close(fd);
        if (!written)
            return false;
    }
    QFile complete(marker);
    return complete.open(QIODevice::WriteOnly);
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
