// Whole scans of a generated photo library beside the tools a user would
// compare them with. Makes N JPEG photographs (3000 x 2000, about 1 MB, with
// camera EXIF, GPS, IPTC keywords and a rating; default 10,000, or
// LARKSPIN_SCAN_BENCH_COUNT) in 100 folders of a temporary tree, then times:
//   1a. a first scan until its end is announced, thumbnails off;
//   1b. a first scan into a fresh catalogue with the thumbnail queue drained;
//   2.  a re-scan with nothing changed (after 1b), until its end is
//       announced and until its thumbnail checks are done;
//   3.  exiftool -fast2 -j -r over the tree;
//   4.  exiv2 reading every file's metadata on one thread;
//   5.  vipsthumbnail making 256-pixel thumbnails of every file on all cores
//       at once (xargs -P with the core count), when it is installed;
// and prints files per second for each and the ratios. Not a Google
// Benchmark loop: one run of each is minutes long. With
// LARKSPIN_SCAN_BENCH_ONLY=metadata only 1a and 4 run.
#include "core/QVAliasManager.h"
#include "core/QVAliasObject.h"
#include "core/QVAppDelegateAttachList.h"
#include "core/QVAppDelegateGroupList.h"
#include "core/QVDatabase.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVMutableNumber.h"
#include "platform/Bookmark.h"
#include "platform/OperationQueue.h"
#include "scan/QVExifToolManager.h"
#include "scan/QVImageImporterManager.h"
#include "scan/QVScanContext.h"
#include "scan/QVScanDatabaseOperation.h"
#include "scan/QVScanAttachOperation.h"
#include "scan/QVScanEnvironment.h"
#include "scan/QVScanServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <exiv2/exiv2.hpp>

#include "BenchScan.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include <unistd.h>

namespace {

using benchscan::Library;
using benchscan::openCatalogue;
using benchscan::timeScan;

constexpr int kTemplates = 4;
constexpr int kPerFolder = 100;

// One photograph: gradient, shapes and grain, so the decoder has real work.
QImage photograph(int n)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    QLinearGradient gradient(0, 0, 3000, 2000);
    gradient.setColorAt(0, QColor::fromHsv((40 + 70 * n) % 360, 150, 230));
    gradient.setColorAt(1, QColor::fromHsv((200 + 50 * n) % 360, 190, 70));
    QPainter painter(&image);
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(11 + n);
    for (int i = 0; i < 200; ++i) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawEllipse(QPointF(random.bounded(3000), random.bounded(2000)), random.bounded(300),
                            random.bounded(300));
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(10)) - 5;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    return image;
}

bool runTool(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(QString::fromLatin1(QVExifToolManager::systemToolPath), arguments);
    if (!process.waitForStarted(10000))
        return false;
    QByteArray out;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    if (output)
        *output = out;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The template photographs, tagged as cameras would tag them.
QList<QByteArray> templates(const QString& folder)
{
    const char* cameras[kTemplates][3] = {{"Nikon", "D750", "24-70mm f/2.8"},
                                          {"Canon", "EOS 5D Mark IV", "EF24-105mm f/4L"},
                                          {"Fujifilm", "X-T3", "XF18-55mm"},
                                          {"Sony", "ILCE-7M3", "FE 35mm F1.8"}};
    QList<QByteArray> data;
    for (int n = 0; n < kTemplates; ++n) {
        const QString path = folder + QStringLiteral("/template%1.jpg").arg(n);
        QImageWriter writer(path, "jpeg");
        writer.setQuality(85);
        writer.write(photograph(n));
        runTool({QStringLiteral("-overwrite_original"), QStringLiteral("-Make=%1").arg(QLatin1String(cameras[n][0])),
                 QStringLiteral("-Model=%1").arg(QLatin1String(cameras[n][1])),
                 QStringLiteral("-LensModel=%1").arg(QLatin1String(cameras[n][2])),
                 QStringLiteral("-DateTimeOriginal=2019:05:0%1 12:00:00").arg(n + 1),
                 QStringLiteral("-ExposureTime=1/250"), QStringLiteral("-FNumber=5.6"), QStringLiteral("-ISO=200"),
                 QStringLiteral("-FocalLength=35"), QStringLiteral("-GPSLatitude=%1").arg(48.85 + n),
                 QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=%1").arg(2.35 + n),
                 QStringLiteral("-GPSLongitudeRef=E"), QStringLiteral("-IPTC:Keywords=holiday"),
                 QStringLiteral("-IPTC:Keywords=family"), QStringLiteral("-XMP:Rating=%1").arg(n + 1), path});
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        data.append(file.readAll());
    }
    return data;
}

// N photos in folders of 100; each copy gets its own date taken (patched
// in place, same length) so that the files differ.
QStringList makeLibrary(const QString& root, int count)
{
    const QList<QByteArray> data = templates(root);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/Library/Folder%1").arg(i / kPerFolder, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        QByteArray bytes = data.at(i % kTemplates);
        const QByteArray from = QByteArrayLiteral("2019:05:0") + QByteArray::number(i % kTemplates + 1);
        const QByteArray to = QStringLiteral("20%1:%2:%3")
                                  .arg(10 + i % 10)
                                  .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                  .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                  .toLatin1();
        for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 1))
            bytes.replace(at, to.size(), to);
        const QString path = folder + QStringLiteral("/IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        files.append(path);
    }
    return files;
}

double timeExifTool(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    runTool({QStringLiteral("-fast2"), QStringLiteral("-j"), QStringLiteral("-r"), root}, &output);
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Seconds, or 0 when vipsthumbnail is not there.
double timeVipsThumbnail(const QStringList& files, const QString& outputFolder)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    if (tool.isEmpty())
        return 0;
    QDir().mkpath(outputFolder);
    QByteArray list;
    for (const QString& file : files)
        list += QFile::encodeName(file) + '\0';
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("xargs"), {QStringLiteral("-0"), QStringLiteral("-P"),
                                            QString::number(QThread::idealThreadCount()), QStringLiteral("-n"),
                                            QStringLiteral("16"), tool, QStringLiteral("-s"), QStringLiteral("256"),
                                            QStringLiteral("-o"), outputFolder + QStringLiteral("/%s.jpg")});
    process.write(list);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? seconds : 0;
}

double timeExiv2(const QStringList& files)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString& file : files) {
        try {
            Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
            image->readMetadata();
        } catch (const Exiv2::Error&) {
        }
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

// What the program takes: no argument, only the environment.
const char kUsage[] =
    "usage: scan_bench\n"
    "Times whole scans of a generated library of about 1 MB JPEG photos (a\n"
    "10,000-photo library is about 10 GB of temporary files and minutes of\n"
    "work) beside exiftool, exiv2 and vipsthumbnail.\n"
    "  LARKSPIN_SCAN_BENCH_COUNT=N      photos in the library (default 10000)\n"
    "  LARKSPIN_SCAN_BENCH_ONLY=metadata only the first scan without thumbnails\n"
    "                                   and exiv2\n";

int main(int argc, char** argv)
{
    // Asking for help, or a mistyped option, never starts the long run.
    if (argc > 1) {
        const bool help = qstrcmp(argv[1], "--help") == 0 || qstrcmp(argv[1], "-h") == 0;
        std::fputs(kUsage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = qEnvironmentVariableIsSet("LARKSPIN_SCAN_BENCH_COUNT")
        ? qEnvironmentVariableIntValue("LARKSPIN_SCAN_BENCH_COUNT")
        : 10000;
    QTemporaryDir dir;
    const QString root = dir.path();
    QElapsedTimer made;
    made.start();
    const QStringList files = makeLibrary(root, count);
    // The library's pages reach the disk before anything is timed, so that
    // their write-back holds up none of the runs (the catalogue writes
    // would wait for it).
    ::sync();
    qint64 bytes = 0;
    for (const QString& file : files)
        bytes += QFileInfo(file).size();
    std::printf("library: %d files, %.0f MB, made in %.1f s\n", count, double(bytes) / 1e6,
                double(made.elapsed()) / 1000.0);
    QVScanServices::install([](const std::shared_ptr<QVScanAttachOperation>&) {});
    const QString library = root + QStringLiteral("/Library");

    const Library firstLibrary = openCatalogue(root + QStringLiteral("/cat1"), library);
    const double first = timeScan(firstLibrary, false);
    // A fast scan that left photos out would be no figure at all.
    const auto rows = [&](const char* table) {
        QVDatabaseResultSet result =
            firstLibrary.db->executeQuery(QStringLiteral("select count(*) from ") + QLatin1String(table));
        return result.next() ? result.value(0).toLongLong() : -1;
    };
    std::printf("first scan catalogued %lld photos, %lld with Exif, %lld with GPS\n", rows("ImageFile"),
                rows("Exif"), rows("GPS"));
    const auto rate = [&](double seconds) { return seconds > 0 ? count / seconds : 0.0; };
    if (qgetenv("LARKSPIN_SCAN_BENCH_ONLY") == "metadata") {
        const double exiv2 = timeExiv2(files);
        std::printf("%-44s %9s %10s\n", "run", "seconds", "files/s");
        std::printf("%-44s %9.2f %10.0f\n", "first scan, thumbnails off", first, rate(first));
        std::printf("%-44s %9.2f %10.0f\n", "exiv2, every file, one thread", exiv2, rate(exiv2));
        std::printf("first scan (thumbnails off) / exiv2 alone: %.2f of its speed\n", exiv2 / first);
        return 0;
    }
    const Library withThumbnails = openCatalogue(root + QStringLiteral("/cat2"), library);
    const double firstThumbs = timeScan(withThumbnails, true);
    double rescan = 0;
    const double rescanDrained = timeScan(withThumbnails, true, &rescan);
    const double exiftool = timeExifTool(library);
    const double exiv2 = timeExiv2(files);
    const double vips = timeVipsThumbnail(files, root + QStringLiteral("/vips"));

    std::printf("%-44s %9s %10s %12s\n", "run", "seconds", "files/s", "vs exiftool");
    const auto line = [&](const char* name, double seconds) {
        std::printf("%-44s %9.2f %10.0f %12.2f\n", name, seconds, rate(seconds), exiftool / seconds);
    };
    line("first scan, thumbnails off", first);
    line("first scan, thumbnail queue drained", firstThumbs);
    line("re-scan, nothing changed (end announced)", rescan);
    line("re-scan, nothing changed (queue drained)", rescanDrained);
    line("exiftool -fast2 -j -r", exiftool);
    line("exiv2, every file, one thread", exiv2);
    if (vips > 0)
        line("vipsthumbnail -s 256, xargs -P cores", vips);
    std::printf("first scan (thumbnails off) / exiv2 alone: %.2f of its speed\n", exiv2 / first);
    std::printf("first scan (thumbnails built) / exiftool: %.2f of its time\n", firstThumbs / exiftool);
    if (vips > 0)
        std::printf("first scan (thumbnails built) / vipsthumbnail: %.2f of its time\n", firstThumbs / vips);
    return 0;
}
