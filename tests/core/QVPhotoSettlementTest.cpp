// Which file of a folder is which photo, decided for the whole folder at
// once: a table of what users do to a folder while the program is closed,
// and a property test of random runs of it, on a volume whose inodes last
// and on one of made-up inodes. Each photo's file is followed by what the
// test knows of it (its lineage): no row ever takes another photo's file,
// every file keeps its photo where some evidence of its own is left, and the
// answer is the same whatever order the rows and files are given in.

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

// ---- Random runs of what users do ------------------------------------------

struct RandomRun {
    Folder folder;
    QStringList steps;
    // The photos whose files changed so that nothing of their own may be
    // left to tell them by (their rows may then get no file).
    QSet<int> untellable;
};

// A folder of 8 to 40 photos of random kinds, catalogued, then a random
// run of changes while the program is closed.
RandomRun randomRun(unsigned seed, bool inodesLast)
{
    std::mt19937 random(seed);
    RandomRun run{Folder(inodesLast, seed), {}, {}};
    Folder& f = run.folder;
    const int count = 8 + int(random() % 33);
    const QString shared = QStringLiteral("2019:07:07 07:07:07");
    for (int i = 1; i <= count; ++i) {
        const unsigned kind = random() % 10;
        const QString time = kind < 5 ? capture(i % 60) + QString::number(i) : kind < 7 ? shared : QString();
        ModelFile file = f.picture(name(i), time, kind == 9 ? 700000 : 0);
        // Pixel data shared with the photo before, the metadata other.
        if (kind == 8 && i > 1 && f.files.last().middle) {
            file.size = f.files.last().size;
            file.middle = f.files.last().middle;
        }
        f.add(file);
    }
    if (!inodesLast)
        f.numberByPlace();
    f.catalogue();
    int fresh = 1000;
    const auto freshName = [&] { return QStringLiteral("new%1.jpg").arg(++fresh); };
    // New pictures are taken at other moments than any before.
    const auto freshCapture = [&] { return QStringLiteral("2023:03:03 03:03:03.%1").arg(++fresh); };
    const auto pick = [&]() -> ModelFile* { return f.files.isEmpty() ? nullptr : &f.files[qsizetype(random() % f.files.size())]; };
    const int steps = 1 + int(random() % 4);
    for (int s = 0; s < steps; ++s) {
        QStringList names;
        for (const ModelFile& file : std::as_const(f.files))
            names << file.name;
        names.sort();
        const unsigned op = random() % 12;
        if (op == 0 && names.size() >= 2) {
            const QString a = names.at(qsizetype(random() % names.size()));
            const QString b = names.at(qsizetype(random() % names.size()));
            rename(f, {{a, b}, {b, a}});
            run.steps << QStringLiteral("swap %1 %2").arg(a, b);
        } else if (op == 1 && names.size() >= 3) {
            const qsizetype k = qsizetype(random() % (names.size() - 2));
            rename(f, {{names[k], names[k + 1]}, {names[k + 1], names[k + 2]}, {names[k + 2], names[k]}});
            run.steps << QStringLiteral("ring from %1").arg(names[k]);
        } else if (op == 2 && !names.isEmpty()) {
            const qsizetype k = qsizetype(random() % names.size());
            f.files.removeIf([&](const ModelFile& file) { return file.name == names[k]; });
            QList<std::pair<QString, QString>> moves;
            for (qsizetype i = k + 1; i < names.size(); ++i)
                moves.append({names[i], names[i - 1]});
            rename(f, moves);
            run.steps << QStringLiteral("delete %1 and renumber down").arg(names[k]);
        } else if (op == 3 && !names.isEmpty()) {
            const qsizetype k = qsizetype(random() % names.size());
            QList<std::pair<QString, QString>> moves;
            for (qsizetype i = k; i < names.size(); ++i)
                moves.append({names[i], i + 1 < names.size() ? names[i + 1] : freshName()});
            rename(f, moves);
            f.add(f.picture(names[k], freshCapture()));
            run.steps << QStringLiteral("insert at %1 and renumber up").arg(names[k]);
        } else if (op == 4) {
            QStringList shuffled = names;
            std::shuffle(shuffled.begin(), shuffled.end(), random);
            QList<std::pair<QString, QString>> moves;
            for (qsizetype i = 0; i < names.size(); ++i)
                moves.append({names[i], shuffled[i]});
            rename(f, moves);
            run.steps << QStringLiteral("re-sort");
        } else if (op == 5) {
            QList<std::pair<QString, QString>> moves;
            for (const QString& n : std::as_const(names))
                moves.append({n, QStringLiteral("trip-") + n});
            rename(f, moves);
            run.steps << QStringLiteral("new prefix");
        } else if (op == 6 && pick()) {
            ModelFile* file = pick();
            const bool inPlace = random() % 2;
            f.saveAnew(*file, inPlace);
            run.steps << QStringLiteral("save %1 %2").arg(file->name, inPlace ? "in place" : "through a temporary file");
            // Without a capture time, or of one that several share, a file
            // saved anew under another name than its own tells nothing.
            run.untellable.insert(file->photo);
        } else if (op == 7 && pick()) {
            ModelFile* file = pick();
            const bool inPlace = random() % 2;
            f.shift(*file, inPlace);
            run.steps << QStringLiteral("shift %1 in time").arg(file->name);
            run.untellable.insert(file->photo);
        } else if (op == 8 && pick()) {
            const QString gone = pick()->name;
            f.files.removeIf([&](const ModelFile& file) { return file.name == gone; });
            run.steps << QStringLiteral("delete %1").arg(gone);
        } else if (op == 9) {
            const QString n = freshName();
            f.add(f.picture(n, random() % 2 ? freshCapture() : QString()));
            run.steps << QStringLiteral("new photo %1").arg(n);
        } else if (op == 10) {
            const QStringList old = names;
            f.files.clear();
            const bool clockNeverSet = random() % 2;
            for (const QString& n : old)
                f.add(f.picture(n, clockNeverSet ? shared : QStringLiteral("2024:04:04 04:04:04.") + n));
            run.steps << QString::fromLatin1(clockNeverSet ? "formatted and shot again, the clock never set"
                                                           : "formatted and shot again");
        } else if (op == 11 && pick()) {
            ModelFile* file = pick();
            const QString to = freshName();
            run.steps << QStringLiteral("rename %1 to %2").arg(file->name, to);
            file->name = to;
        }
    }
    if (!inodesLast)
        f.numberByPlace();
    return run;
}

class SettlementPropertyTest : public ::testing::TestWithParam<bool> {};

TEST_P(SettlementPropertyTest, NoRowTakesAnotherPhotosFileAndTheOrderNeverMatters)
{
    const bool inodesLast = GetParam();
    // LARKSPIN_PROPERTY_SEEDS runs more seeds; LARKSPIN_PROPERTY_SEED one.
    const int seeds = std::getenv("LARKSPIN_PROPERTY_SEEDS") ? std::atoi(std::getenv("LARKSPIN_PROPERTY_SEEDS")) : 3000;
    const int only = std::getenv("LARKSPIN_PROPERTY_SEED") ? std::atoi(std::getenv("LARKSPIN_PROPERTY_SEED")) : 0;
    for (int seed = only ? only : 1; seed <= (only ? only : seeds); ++seed) {
        const RandomRun run = randomRun(unsigned(seed), inodesLast);
        const Folder& f = run.folder;
        const QVPhotoSettlement::Answer answer = f.settle();
        if (only)
            for (const ModelFile& file : f.files)
                std::printf("%s: photo %d inode %llu size %lld time %.0f ends %lld capture %s; row %s\n",
                            qPrintable(file.name), file.photo, file.inode, file.size, file.time, file.ends,
                            qPrintable(file.capture),
                            f.rows.contains(file.photo) ? qPrintable(f.rows.value(file.photo).name) : "none");
        const auto trace = [&] { return QStringLiteral("seed %1: %2").arg(seed).arg(run.steps.join(QStringLiteral(", "))).toStdString(); };
        QHash<QString, int> photoOf;
        for (const ModelFile& file : f.files)
            photoOf.insert(file.name, file.photo);
        QSet<int> matched;
        for (const auto& match : answer.matches) {
            matched.insert(int(match.rowId));
            // What a photo's file could have become (saved anew, shifted in
            // time) is taken for it where its own file is found nowhere: a
            // file that nothing of its own tells from it may be taken so,
            // and so may a new picture without a capture time put under the
            // name of one without a capture time that is gone.
            const bool weak = match.evidence == Evidence::SavedAnew || match.evidence == Evidence::ShiftedInTime;
            const int photo = photoOf.value(match.fileName);
            const bool untold = f.rows.value(int(match.rowId)).capture.isEmpty() && !f.rows.contains(photo);
            if (weak && (run.untellable.contains(photo) || untold))
                continue;
            ASSERT_EQ(int(match.rowId), photoOf.value(match.fileName))
                << trace() << ": " << match.fileName.toStdString() << " took photo " << match.rowId
                << "'s row by evidence " << int(match.evidence);
        }
        // A photo whose file is there and of which something is left to
        // tell it by keeps its row.
        for (const ModelFile& file : f.files) {
            if (!f.rows.contains(file.photo) || run.untellable.contains(file.photo))
                continue;
            const ModelFile& was = f.rows.value(file.photo);
            const bool sameContent = file.ends == was.ends && file.size == was.size;
            const bool sameInode = inodesLast && file.inode == was.inode;
            if (sameInode || sameContent) {
                EXPECT_TRUE(matched.contains(file.photo)) << trace() << ": " << file.name.toStdString()
                                                          << " is photo " << file.photo << " and got no row";
            }
        }
        std::mt19937 shuffle(unsigned(seed) * 7919u);
        ASSERT_EQ(rowsOfFiles(f.settle(&shuffle)), rowsOfFiles(answer)) << trace();
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, SettlementPropertyTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InodesLast" : "MadeUpInodes");
                         });

} // namespace
