// A first catalogue of a folder of camera-size JPEGs (4.5 to 5.6 MB, made
// from the test photos by re-encoding them at full quality and changing a
// few bytes of each copy so that no two are alike), cold (every cache
// dropped) and warm, beside `exiv2 -pa` and `exiftool -fast2 -r -j` over the
// same files in the same run, and a scan with nothing changed after it.
// Prints seconds, photos per second, the ratios, and the bytes each photo
// brought into the page cache (its resident pages after a cold run). Not a
// Google Benchmark loop: each figure is one run over the whole folder.
//
//   LARKSPIN_CATALOGUE_BENCH_DIR   where the photos are (made when it holds
//                                  no IMG_*.JPG); default a folder in /tmp
//   LARKSPIN_CATALOGUE_BENCH_COUNT how many to make (default 2000)
//   LARKSPIN_CATALOGUE_BENCH_ONLY=cold  the cold catalogue alone (for a
//                                  count of its opens under strace);
//                                  =catalogue the catalogues without the tools
// Dropping every cache needs root; without it each photo's pages are let go
// one by one.
#include "BenchScan.h"

#include "core/QVDatabaseResultSet.h"
#include "scan/QVScanAttachOperation.h"
#include "scan/QVScanServices.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char* const kTemplateSources[] = {
    "cameras/exif-py/jpg/mobile/HMD_Nokia_8.3_5G.jpg",
    "cameras/exif-py/jpg/mobile/jolla.jpg",
    "cameras/exif-py/jpg/hdr/canon_hdr_NO.jpg",
    "cameras/exif-py/jpg/gps/DSCN0010.jpg",
};
// Width and chroma sampling that make each of them 4.5 to 5.2 MB.
const char* const kTemplateShapes[][2] = {{"5600x", "4:4:4"}, {"4608x", "4:4:4"}, {"4608x", "4:4:4"}, {"4608x", "4:2:2"}};

QStringList photosIn(const QString& folder)
{
    QStringList photos;
    QDirIterator it(folder, {QStringLiteral("IMG_*.JPG")}, QDir::Files);
    while (it.hasNext())
        photos.append(it.next());
    photos.sort();
    return photos;
}

// Copies of the templates, each with two bytes of its scan changed (never
// into or next to a marker byte).
bool makePhotos(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QList<QByteArray> templates;
    for (int n = 0; n < 4; ++n) {
        const QString made = folder + QStringLiteral("-template-%1.jpeg").arg(n);
        if (!QFile::exists(made)) {
            const int rc = QProcess::execute(
                QStringLiteral("convert"),
                {QStringLiteral(LARKSPIN_CORPUS_DIR "/") + QLatin1String(kTemplateSources[n]), QStringLiteral("-resize"),
                 QLatin1String(kTemplateShapes[n][0]), QStringLiteral("-quality"), QStringLiteral("98"),
                 QStringLiteral("-sampling-factor"), QLatin1String(kTemplateShapes[n][1]), made});
            if (rc != 0)
                return false;
        }
        QFile file(made);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        templates.append(file.readAll());
    }
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = templates.at(i % templates.size());
        for (qsizetype at : {bytes.size() - 5000, bytes.size() / 2}) {
            while (uchar(bytes.at(at)) == 0xFF || uchar(bytes.at(at - 1)) == 0xFF || uchar(bytes.at(at + 1)) == 0xFF)
                ++at;
            bytes[at] = char((i * 7 + at) & 0x7F);
        }
        QFile file(folder + QStringLiteral("/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

void dropCaches(const QStringList& photos)
{
    ::sync();
    QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
    if (drop.open(QIODevice::WriteOnly) && drop.write("3\n") == 2)
        return;
    for (const QString& path : photos) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

// Bytes of the photos in the page cache.
qint64 residentBytes(const QStringList& photos)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    qint64 resident = 0;
    for (const QString& path : photos) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const off_t size = ::lseek(fd, 0, SEEK_END);
        void* map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
        ::close(fd);
        if (map == MAP_FAILED)
            continue;
        std::vector<unsigned char> pages(size_t((size + page - 1) / page));
        if (::mincore(map, size_t(size), pages.data()) == 0)
            for (unsigned char p : pages)
                resident += (p & 1) * page;
        ::munmap(map, size_t(size));
    }
    return resident;
}

double timeTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(tool, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(-1))
        return 0;
    return double(timer.nsecsElapsed()) / 1e9;
}

// The opens of each photo in a cold first catalogue, counted by strace in a
// run of this program over hard links to the first 50 photos (its own page
// count opens each once more, taken off); 0 without strace.
double opensPerPhoto(const QString& program, const QStringList& photos)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QTemporaryDir subset;
    if (strace.isEmpty() || !subset.isValid())
        return 0;
    const QString folder = subset.filePath(QStringLiteral("photos"));
    QDir().mkpath(folder);
    const qsizetype count = std::min<qsizetype>(photos.size(), 50);
    for (qsizetype i = 0; i < count; ++i)
        if (::link(QFile::encodeName(photos.at(i)).constData(),
                   QFile::encodeName(folder + QLatin1Char('/') + QFileInfo(photos.at(i)).fileName()).constData())
            != 0)
            return 0;
    const QString trace = subset.filePath(QStringLiteral("trace"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LARKSPIN_CATALOGUE_BENCH_ONLY"), QStringLiteral("cold"));
    environment.insert(QStringLiteral("LARKSPIN_CATALOGUE_BENCH_DIR"), folder);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(strace, {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=openat"),
                           QStringLiteral("-o"), trace, program});
    if (!process.waitForFinished(-1))
        return 0;
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray opened = "openat(AT_FDCWD, \"" + QFile::encodeName(folder) + "/IMG_";
    qint64 opens = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        opens += line.contains(opened) ? 1 : 0;
    return double(opens - count) / double(count);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--help") == 0) {
            std::printf("usage: first_catalogue_bench\n"
                        "  A first catalogue of camera-size JPEGs, cold and warm, beside exiv2 -pa and\n"
                        "  exiftool -fast2 -r -j; see the source's head for its environment variables.\n"
                        "  (not a --benchmark_filter loop)\n");
            return 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = qEnvironmentVariable("LARKSPIN_CATALOGUE_BENCH_DIR", QStringLiteral("/tmp/larkspin-catalogue-bench"));
    const int count = qEnvironmentVariableIsSet("LARKSPIN_CATALOGUE_BENCH_COUNT")
        ? qEnvironmentVariableIntValue("LARKSPIN_CATALOGUE_BENCH_COUNT")
        : 2000;
    QStringList photos = photosIn(folder);
    if (photos.isEmpty()) {
        if (!makePhotos(folder, count)) {
            std::fprintf(stderr, "first_catalogue_bench: could not make the photos in %s\n", qPrintable(folder));
            return 1;
        }
        photos = photosIn(folder);
    }
    const double n = double(photos.size());
    QVScanServices::install([](const std::shared_ptr<QVScanAttachOperation>&) {});
    QTemporaryDir catalogues;
    int made = 0;
    const auto freshCatalogue = [&] {
        return benchscan::openCatalogue(catalogues.filePath(QString::number(made++)), folder);
    };

    dropCaches(photos);
    double cold = 0;
    {
        const benchscan::Library library = freshCatalogue();
        cold = benchscan::timeScan(library, false);
        // A fast catalogue that left photos out would be no figure at all.
        QVDatabaseResultSet rows = library.db->executeQuery(QStringLiteral("select count(*) from ImageFile"));
        std::printf("catalogued %lld\n", rows.next() ? rows.value(0).toLongLong() : -1);
    }
    const qint64 coldBytes = residentBytes(photos);
    std::printf("photos %d\n", int(n));
    std::printf("catalogue_cold_s %.3f\ncatalogue_cold_per_s %.0f\ncatalogue_cold_kb_per_photo %.1f\n", cold, n / cold,
                double(coldBytes) / 1024 / n);
    if (qEnvironmentVariable("LARKSPIN_CATALOGUE_BENCH_ONLY") == QLatin1String("cold"))
        return 0;
    std::printf("catalogue_opens_per_photo %.2f\n", opensPerPhoto(QCoreApplication::applicationFilePath(), photos));
    double warm = 0;
    double unchanged = 0;
    {
        const benchscan::Library library = freshCatalogue();
        warm = benchscan::timeScan(library, false);
        unchanged = benchscan::timeScan(library, false);
    }
    std::printf("catalogue_warm_s %.3f\ncatalogue_warm_per_s %.0f\nunchanged_rescan_s %.3f\n", warm, n / warm, unchanged);
    if (qEnvironmentVariable("LARKSPIN_CATALOGUE_BENCH_ONLY") == QLatin1String("catalogue"))
        return 0;

    const QString exiv2 = QStandardPaths::findExecutable(QStringLiteral("exiv2"));
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QStringList exiv2Arguments{QStringLiteral("-pa")};
    exiv2Arguments += photos;
    if (!exiv2.isEmpty()) {
        dropCaches(photos);
        const double exiv2Cold = timeTool(exiv2, exiv2Arguments);
        const qint64 exiv2Bytes = residentBytes(photos);
        const double exiv2Warm = timeTool(exiv2, exiv2Arguments);
        std::printf("exiv2_cold_s %.3f\nexiv2_warm_s %.3f\nexiv2_cold_kb_per_photo %.1f\n", exiv2Cold, exiv2Warm,
                    double(exiv2Bytes) / 1024 / n);
        std::printf("speed_of_exiv2_cold %.2f\nspeed_of_exiv2_warm %.2f\n", exiv2Cold / cold, exiv2Warm / warm);
    }
    if (!exiftool.isEmpty()) {
        const QStringList arguments{QStringLiteral("-fast2"), QStringLiteral("-r"), QStringLiteral("-j"), folder};
        dropCaches(photos);
        const double exiftoolCold = timeTool(exiftool, arguments);
        const double exiftoolWarm = timeTool(exiftool, arguments);
        std::printf("exiftool_cold_s %.3f\nexiftool_warm_s %.3f\n", exiftoolCold, exiftoolWarm);
        std::printf("time_of_exiftool_warm %.3f\n", warm / exiftoolWarm);
    }
    return 0;
}
