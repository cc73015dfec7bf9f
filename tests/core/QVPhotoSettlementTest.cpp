// Which file of a folder is which photo, decided for the whole folder at
// once: a table of what users do to a folder while the program is closed,
// on a volume whose inodes last and on one of made-up inodes, and a table
// of changes across folders and volumes that random runs of the model
// (QVPhotoSettlementPropertyTest) found the rule wrong in.

#include "core/QVPhotoSettlement.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using Known = QVPhotoIdentity::Known;
using Evidence = QVPhotoSettlement::Evidence;

// A file as the test models it: whose photo it is (its lineage; a new
// picture is a photo of its own) and what it holds.
struct ModelFile {
    QString name;
    int photo = 0;
    quint64 inode = 0;
    qint64 size = 0;
    double time = 0;
    qint64 ends = 0;
    std::optional<qint64> middle;
    QString capture;
    QSize pixels;
};

// A folder and the catalogue's rows of it, recorded from its files when the
// program last saw them.
class Folder {
public:
    explicit Folder(bool inodesLast, unsigned seed)
        : m_inodesLast(inodesLast)
        , m_random(seed)
    {
    }

    // A new picture of its own. `capture`: "" for none.
    ModelFile picture(const QString& name, const QString& capture, qint64 size = 0)
    {
        ModelFile file;
        file.name = name;
        file.photo = ++m_photos;
        file.inode = ++m_inodes;
        file.size = size > 0 ? size : 3000 + qint64(m_random() % 400000);
        file.time = 1700000000 + double(++m_times);
        file.ends = qint64(m_random());
        if (file.size > 2 * QVFileIdentity::fingerprintSpan)
            file.middle = qint64(m_random());
        file.capture = capture;
        file.pixels = QSize(4000, 3000);
        return file;
    }
    void add(const ModelFile& file) { files.append(file); }
    // The catalogue as it is now: each file's row.
    void catalogue()
    {
        rows.clear();
        for (const ModelFile& file : std::as_const(files))
            rows.insert(file.photo, file);
    }
    // The place numbers of a volume of made-up inodes: by name.
    void numberByPlace()
    {
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        for (qsizetype i = 0; i < files.size(); ++i)
            files[i].inode = quint64(i + 1);
    }
    ModelFile* at(const QString& name)
    {
        for (ModelFile& file : files)
            if (file.name == name)
                return &file;
        return nullptr;
    }
    // Saved anew: new content (a new inode when written beside and renamed
    // over), the capture time kept.
    void saveAnew(ModelFile& file, bool inPlace)
    {
        if (!inPlace)
            file.inode = ++m_inodes;
        file.size += 1 + qint64(m_random() % 5000);
        file.time = 1700000000 + double(++m_times);
        file.ends = qint64(m_random());
        file.middle = file.size > 2 * QVFileIdentity::fingerprintSpan ? std::optional(qint64(m_random())) : std::nullopt;
    }
    // Shifted in time: the capture time and the ends of the file other, its
    // length and image data kept.
    void shift(ModelFile& file, bool inPlace)
    {
        if (!inPlace)
            file.inode = ++m_inodes;
        file.time = 1700000000 + double(++m_times);
        file.ends = qint64(m_random());
        file.capture = file.capture.isEmpty() ? file.capture : QStringLiteral("2030:01:01 00:00:%1").arg(++m_times % 60, 2, 10, QLatin1Char('0'));
    }

    QVPhotoSettlement::Answer settle(std::mt19937* shuffle = nullptr, int* reads = nullptr) const
    {
        QList<QVPhotoSettlement::Row> settlementRows;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            settlementRows.append({it.key(), false, QStringLiteral("F"), known(*it, true), false});
        QList<QVPhotoSettlement::File> settlementFiles;
        for (const ModelFile& file : files)
            settlementFiles.append({QStringLiteral("F"), known(file, false)});
        if (shuffle) {
            std::shuffle(settlementRows.begin(), settlementRows.end(), *shuffle);
            std::shuffle(settlementFiles.begin(), settlementFiles.end(), *shuffle);
        }
        QVPhotoSettlement::Reading reading;
        const auto fileNamed = [this, reads](const QString& name) -> const ModelFile& {
            if (reads)
                ++*reads;
            return *std::find_if(files.cbegin(), files.cend(), [&](const auto& f) { return f.name == name; });
        };
        reading.fingerprint = [fileNamed](const QVPhotoSettlement::File& found) {
            const ModelFile& file = fileNamed(found.found.fileName);
            return std::optional(QVFileIdentity::Fingerprint{file.ends, file.middle});
        };
        reading.capture = [fileNamed](const QVPhotoSettlement::File& found) {
            const ModelFile& file = fileNamed(found.found.fileName);
            return std::make_pair(file.capture, file.pixels);
        };
        return QVPhotoSettlement::settle(settlementRows, settlementFiles, reading);
    }

    QList<ModelFile> files;
    // The rows by photo, as recorded.
    QMap<int, ModelFile> rows;

private:
    Known known(const ModelFile& file, bool recorded) const
    {
        Known k;
        k.fileName = file.name;
        k.fileSize = file.size;
        k.modificationDate = file.time;
        k.identity = std::make_pair(quint64(2049), file.inode);
        if (recorded) {
            k.fingerprint = file.ends;
            k.middleFingerprint = file.middle;
            k.captureTime = file.capture;
            k.pixelSize = file.pixels;
        }
        k.inodesLast = m_inodesLast;
        return k;
    }

    bool m_inodesLast;
    std::mt19937 m_random;
    int m_photos = 0;
    quint64 m_inodes = 1000;
    int m_times = 0;
};

// Which photo's row each file got ("new" for none), by file name.
QMap<QString, QString> rowsOfFiles(const QVPhotoSettlement::Answer& answer)
{
    QMap<QString, QString> taken;
    for (const auto& match : answer.matches)
        taken.insert(match.fileName, QString::number(match.rowId));
    for (const auto& [folder, name] : answer.newFiles)
        taken.insert(name, QStringLiteral("new"));
    return taken;
}

QString capture(int second) { return QStringLiteral("2021:05:01 10:00:%1.%2").arg(second, 2, 10, QLatin1Char('0')).arg(second * 7 + 100); }

// ---- The folder's cases by table -------------------------------------------

struct Case {
    const char* what;
    // Kinds of the photos: 'c' a capture time of its own, 's' one capture
    // time for all of its kind (a clock never set), 'n' none (a screenshot,
    // a scan, a stripped JPEG), 'z' no capture time and one size with the
    // other 'z's (uncompressed, of a fixed size).
    const char* kinds;
    std::function<void(Folder&)> change;
    // What each name holds afterwards, by the photo's number before (1 for
    // p1.jpg); 0: a new photo.
    QList<std::pair<const char*, int>> after;
};

void rename(Folder& folder, const QList<std::pair<QString, QString>>& moves)
{
    // All at once, as a series of mv through temporary names does.
    QHash<QString, QString> to;
    for (const auto& [from, target] : moves)
        to.insert(from, target);
    for (ModelFile& file : folder.files)
        if (to.contains(file.name))
            file.name = to.value(file.name);
}
QString name(int i) { return QStringLiteral("p%1.jpg").arg(i); }

const Case kCases[] = {
    {"two without capture times swapped", "nnnn",
     [](Folder& f) { rename(f, {{name(2), name(3)}, {name(3), name(2)}}); },
     {{"p1.jpg", 1}, {"p2.jpg", 3}, {"p3.jpg", 2}, {"p4.jpg", 4}}},
    {"a ring of three without capture times", "nnnn",
     [](Folder& f) { rename(f, {{name(1), name(2)}, {name(2), name(3)}, {name(3), name(1)}}); },
     {{"p1.jpg", 3}, {"p2.jpg", 1}, {"p3.jpg", 2}, {"p4.jpg", 4}}},
    {"the first without a capture time deleted, the rest renumbered down", "ncnc",
     [](Folder& f) {
         f.files.removeIf([](const ModelFile& file) { return file.name == name(1); });
         rename(f, {{name(2), name(1)}, {name(3), name(2)}, {name(4), name(3)}});
     },
     {{"p1.jpg", 2}, {"p2.jpg", 3}, {"p3.jpg", 4}}},
    {"renumbered up, a new photo of photo 1's capture time at the front", "cccccc",
     [](Folder& f) {
         const QString first = f.at(name(1))->capture;
         rename(f, {{name(1), name(2)}, {name(2), name(3)}, {name(3), name(4)}, {name(4), name(5)},
                    {name(5), name(6)}, {name(6), name(7)}});
         f.add(f.picture(name(1), first));
     },
     {{"p1.jpg", 0}, {"p2.jpg", 1}, {"p3.jpg", 2}, {"p4.jpg", 3}, {"p5.jpg", 4}, {"p6.jpg", 5}, {"p7.jpg", 6}}},
    {"a ring of three of one size and pixel size", "zzzz",
     [](Folder& f) { rename(f, {{name(1), name(2)}, {name(2), name(3)}, {name(3), name(1)}}); },
     {{"p1.jpg", 3}, {"p2.jpg", 1}, {"p3.jpg", 2}, {"p4.jpg", 4}}},
    {"formatted and shot again", "ccc",
     [](Folder& f) {
         f.files.clear();
         for (int i = 1; i <= 3; ++i)
             f.add(f.picture(name(i), QStringLiteral("2022:02:02 10:00:0%1").arg(i)));
     },
     {{"p1.jpg", 0}, {"p2.jpg", 0}, {"p3.jpg", 0}}},
    {"a clock never set, formatted and shot again", "sss",
     [](Folder& f) {
         f.files.clear();
         for (int i = 1; i <= 3; ++i)
             f.add(f.picture(name(i), QStringLiteral("2000:01:01 00:00:00")));
     },
     {{"p1.jpg", 0}, {"p2.jpg", 0}, {"p3.jpg", 0}}},
    {"two swapped, one of them saved anew by another program", "cccc",
     [](Folder& f) {
         rename(f, {{name(2), name(3)}, {name(3), name(2)}});
         f.saveAnew(*f.at(name(3)), false);
     },
     {{"p1.jpg", 1}, {"p2.jpg", 3}, {"p3.jpg", 2}, {"p4.jpg", 4}}},
    {"saved anew, shifted in time and edited in place", "cccn",
     [](Folder& f) {
         f.saveAnew(*f.at(name(1)), false);
         f.shift(*f.at(name(2)), false);
         f.saveAnew(*f.at(name(3)), true);
         f.saveAnew(*f.at(name(4)), false);
     },
     {{"p1.jpg", 1}, {"p2.jpg", 2}, {"p3.jpg", 3}, {"p4.jpg", 4}}},
};

class SettlementTableTest : public ::testing::TestWithParam<bool> {};

TEST_P(SettlementTableTest, EachFileIsThePhotoItsEvidenceSinglesOut)
{
    const bool inodesLast = GetParam();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Folder folder(inodesLast, 7);
        for (int i = 0; c.kinds[i]; ++i) {
            const char kind = c.kinds[i];
            const QString time = kind == 'c' ? capture(i) : kind == 's' ? QStringLiteral("2000:01:01 00:00:00") : QString();
            folder.add(folder.picture(name(i + 1), time, kind == 'z' ? 600000 : 0));
        }
        if (!inodesLast)
            folder.numberByPlace();
        folder.catalogue();
        c.change(folder);
        if (!inodesLast)
            folder.numberByPlace();
        const QVPhotoSettlement::Answer answer = folder.settle();
        const QMap<QString, QString> taken = rowsOfFiles(answer);
        for (const auto& [file, photo] : c.after)
            EXPECT_EQ(taken.value(QLatin1String(file)).toStdString(),
                      photo == 0 ? std::string("new") : std::to_string(photo))
                << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, SettlementTableTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InodesLast" : "MadeUpInodes");
                         });

// Nothing is read of a folder whose files kept their inodes, sizes and
// times, whatever their names now.
TEST(QVPhotoSettlementTest, AFolderOfRenamedFilesIsSettledWithoutReadingOne)
{
    Folder folder(true, 3);
    for (int i = 1; i <= 50; ++i)
        folder.add(folder.picture(name(i), i % 3 ? capture(i % 60) : QString()));
    folder.catalogue();
    QList<std::pair<QString, QString>> moves;
    for (int i = 1; i <= 50; ++i)
        moves.append({name(i), QStringLiteral("trip-%1.jpg").arg(51 - i)});
    rename(folder, moves);
    int reads = 0;
    const QVPhotoSettlement::Answer answer = folder.settle(nullptr, &reads);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(answer.matches.size(), 50);
    EXPECT_TRUE(answer.newFiles.isEmpty());
    for (const auto& match : answer.matches)
        EXPECT_EQ(match.evidence, Evidence::SameFile);
}

// ---- Changes across folders and volumes, by table --------------------------

// What a look at a file and reading it tell, as one Known (and so what the
// catalogue recorded of a photo's file).
Known jpeg(const char* name, qint64 size, double time, quint64 inode, qint64 ends, const char* capture,
           std::optional<qint64> picture)
{
    return Known{.fileName = QLatin1String(name),
                 .fileSize = size,
                 .modificationDate = time,
                 .identity = std::make_pair(quint64(2049), inode),
                 .fingerprint = ends,
                 .middleFingerprint = ends + 1,
                 .captureTime = QLatin1String(capture),
                 .pixelSize = QSize(4000, 3000),
                 .picture = picture};
}
Known bornAt(Known known, double birthTime)
{
    known.birthTime = birthTime;
    return known;
}
// On a FAT card: made-up inodes, no birth times, times to two seconds.
Known onCard(Known known)
{
    known.identity->first = 64769;
    known.inodesLast = false;
    return known;
}
// What an older row did not record.
enum Unrecorded { Content = 1, Middle = 2, Picture = 4 };
Known without(Known known, int unrecorded)
{
    if (unrecorded & Content)
        known.fingerprint.reset();
    if (unrecorded & (Content | Middle))
        known.middleFingerprint.reset();
    if (unrecorded & Picture)
        known.picture.reset();
    return known;
}

struct Change {
    const char* what;
    // The rows (and waiting marks) in folders "A" to "C", and the files.
    QList<QVPhotoSettlement::Row> rows;
    QList<std::pair<const char*, Known>> files;
    // Which row each file is ("A/IMG_0001.jpg", 1), 0 for none.
    QList<std::pair<const char*, qint64>> after;
};

QVPhotoSettlement::Row row(qint64 id, const char* folder, const Known& recorded, bool waiting = false)
{
    return {id, waiting, QLatin1String(folder), recorded, false};
}

const Change kChanges[] = {
    {"renamed, then its tags written by a tool that kept its old file as a backup",
     {row(1, "A", bornAt(jpeg("IMG_0001.jpg", 2000000, 10, 12, 1, "2021:05:01 10:00:00", 100), 5))},
     {{"A/IMG_0002.jpg_original", bornAt(jpeg("IMG_0002.jpg_original", 2000000, 10, 12, 1, "2021:05:01 10:00:00", 100), 5)},
      {"A/IMG_0002.jpg", bornAt(jpeg("IMG_0002.jpg", 2000700, 20, 13, 3, "2021:05:01 10:00:00", 100), 20)}},
     {{"A/IMG_0002.jpg", 1}, {"A/IMG_0002.jpg_original", 0}}},
    {"the same on a card",
     {row(1, "A", onCard(jpeg("IMG_0001.jpg", 2000000, 10, 12, 1, "2021:05:01 10:00:00", 100)))},
     {{"A/IMG_0002.jpg_original", onCard(jpeg("IMG_0002.jpg_original", 2000000, 10, 13, 1, "2021:05:01 10:00:00", 100))},
      {"A/IMG_0002.jpg", onCard(jpeg("IMG_0002.jpg", 2000700, 20, 14, 3, "2021:05:01 10:00:00", 100))}},
     {{"A/IMG_0002.jpg", 1}, {"A/IMG_0002.jpg_original", 0}}},
    {"raws of one size written in one tick on a card: one renamed over another, then its tags written with a backup",
     {row(7, "A", onCard(jpeg("IMG_0001.jpg", 12000000, 10, 12, 70, "2021:05:01 10:00:00", std::nullopt))),
      row(8, "A", onCard(jpeg("IMG_0002.jpg", 12000000, 10, 13, 80, "2021:05:01 10:00:01", 800)))},
     {{"A/IMG_0001.jpg_original", onCard(jpeg("IMG_0001.jpg_original", 12000000, 10, 12, 80, "2021:05:01 10:00:01", 800))},
      {"A/IMG_0001.jpg", onCard(jpeg("IMG_0001.jpg", 12000300, 20, 14, 83, "2021:05:01 10:00:01", 800))}},
     {{"A/IMG_0001.jpg", 8}, {"A/IMG_0001.jpg_original", 0}}},
    {"moved onto a card beside a waiting mark of its size, time and ends, then its tags written with a backup",
     {row(16, "C", without(onCard(jpeg("scan0001.tif", 25000000, 10, 12, 5, "", std::nullopt)), Middle), true),
      row(13, "B", onCard(jpeg("scan0001.tif", 25000000, 10, 12, 5, "", 130)))},
     {{"C/scan0001.tif_original", onCard(jpeg("scan0001.tif_original", 25000000, 10, 13, 5, "", 130))},
      {"C/scan0001.tif", onCard(jpeg("scan0001.tif", 25000100, 20, 14, 9, "", 130))}},
     {{"C/scan0001.tif", 13}}},
    // A volume that records no birth times (or rows recorded before they
    // were): each file written through a temporary file takes the inode the
    // one before freed.
    {"a burst renamed, then every file's tags written through temporary files",
     {row(1, "A", jpeg("IMG_0001.jpg", 2000000, 10, 12, 10, "2021:05:01 10:00:00", 100)),
      row(2, "A", jpeg("IMG_0002.jpg", 3000000, 11, 13, 20, "2021:05:01 10:00:00", 200))},
     {{"A/trip-IMG_0001.jpg", jpeg("trip-IMG_0001.jpg", 2000050, 20, 14, 11, "2021:05:01 10:00:00", 100)},
      {"A/trip-IMG_0002.jpg", jpeg("trip-IMG_0002.jpg", 3000050, 21, 12, 21, "2021:05:01 10:00:00", 200)}},
     {{"A/trip-IMG_0001.jpg", 1}, {"A/trip-IMG_0002.jpg", 2}}},
    {"a burst's tags written through temporary files, then the first deleted and the rest renumbered down",
     {row(1, "A", jpeg("IMG_0001.jpg", 2000000, 10, 12, 10, "2021:05:01 10:00:00", 100)),
      row(2, "A", jpeg("IMG_0002.jpg", 3000000, 11, 13, 20, "2021:05:01 10:00:00", 200))},
     {{"A/IMG_0001.jpg", jpeg("IMG_0001.jpg", 3000050, 21, 12, 21, "2021:05:01 10:00:00", 200)}},
     {{"A/IMG_0001.jpg", 2}}},
    {"on a card, a copy that kept its time and whose row recorded no content deleted",
     {row(1, "A", onCard(jpeg("IMG_0001.jpg", 2000000, 10, 12, 10, "2021:05:01 10:00:00", std::nullopt))),
      row(2, "A", without(onCard(jpeg("IMG_0004.jpg", 2000000, 10, 15, 10, "2021:05:01 10:00:00", std::nullopt)), Content))},
     {{"A/IMG_0001.jpg", onCard(jpeg("IMG_0001.jpg", 2000000, 10, 12, 10, "2021:05:01 10:00:00", std::nullopt))}},
     {{"A/IMG_0001.jpg", 1}}},
    {"two photos of one picture, both tagged and their dates shifted in place",
     {row(1, "A", bornAt(jpeg("IMG_0001.jpg", 2000000, 10, 12, 10, "2021:05:01 10:00:00", 100), 1)),
      row(2, "A", bornAt(jpeg("IMG_0002.jpg", 2000400, 11, 13, 20, "2021:05:01 10:00:07", 100), 2))},
     {{"A/IMG_0001.jpg", bornAt(jpeg("IMG_0001.jpg", 2000040, 20, 12, 11, "2021:05:01 11:00:00", 100), 1)},
      {"A/IMG_0002.jpg", bornAt(jpeg("IMG_0002.jpg", 2000440, 21, 13, 21, "2021:05:01 11:00:07", 100), 2)}},
     {{"A/IMG_0001.jpg", 1}, {"A/IMG_0002.jpg", 2}}},
};

TEST(QVPhotoSettlementTest, EachFileOfAChangeIsThePhotoItsEvidenceTells)
{
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.what);
        QHash<QString, Known> read;
        QList<QVPhotoSettlement::File> files;
        for (const auto& [place, known] : change.files) {
            read.insert(QLatin1String(place), known);
            const QString folder = QString(QLatin1String(place)).section(QLatin1Char('/'), 0, 0);
            files.append({folder, QVPhotoIdentity::Known{.fileName = known.fileName,
                                                         .fileSize = known.fileSize,
                                                         .modificationDate = known.modificationDate,
                                                         .identity = known.identity,
                                                         .birthTime = known.birthTime,
                                                         .inodesLast = known.inodesLast}});
        }
        QList<QVPhotoSettlement::Row> rows = change.rows;
        for (QVPhotoSettlement::Row& row : rows)
            row.placeEmpty = !read.contains(row.folder + QLatin1Char('/') + row.recorded.fileName);
        const auto of = [&](const QVPhotoSettlement::File& file) {
            return read.value(file.folder + QLatin1Char('/') + file.found.fileName);
        };
        QVPhotoSettlement::Reading reading;
        reading.fingerprint = [&](const QVPhotoSettlement::File& file) {
            const Known known = of(file);
            return std::optional(QVFileIdentity::Fingerprint{*known.fingerprint, known.middleFingerprint});
        };
        reading.capture = [&](const QVPhotoSettlement::File& file) {
            return std::make_pair(of(file).captureTime, of(file).pixelSize);
        };
        reading.picture = [&](const QVPhotoSettlement::File& file) { return of(file).picture; };
        const QVPhotoSettlement::Answer answer = QVPhotoSettlement::settle(rows, files, reading);
        QHash<QString, qint64> rowOf;
        for (const auto& match : answer.matches)
            rowOf.insert(match.folder + QLatin1Char('/') + match.fileName, match.rowId);
        for (const auto& [place, id] : change.after)
            EXPECT_EQ(rowOf.value(QLatin1String(place)), id) << place;
    }
}

} // namespace
