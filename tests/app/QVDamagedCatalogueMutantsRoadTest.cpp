// A real catalogue of marked photos, made by the program's own scan, and
// damaged at random in each way its bytes can be: runs of bytes, page
// kinds, cell pointers, payload sizes, overflow chains, the free list, the
// header, a forged log, pages that lead to themselves or to each other,
// whole pages, a file cut short, older copies of a leaf of photo rows
// where no tree leads (appended, or on the free list, its start lost or
// not, one copy or two that differ of a leaf that is lost), each also with
// the table list lost. Every
// mutant set aside is read back within moments, gives no photo a mark it
// did not have, and says that all came back only when all did; one of each
// kind, started with its photos present, has them catalogued within
// seconds with no mark that was not theirs.
#include "QVMetadataEditRoadTestSupport.h"
#include "core/QVCataloguePagesTestSupport.h"
#include "core/QVDatabaseTestSupport.h"

#include "core/QVAppDelegateServices.h"
#include "core/QVCatalogueFileCheck.h"
#include "core/QVCatalogueReadBack.h"
#include "core/QVDatabaseResultSet.h"
#include "core/QVDatabaseSchema.h"
#include "core/QVLeftMarks.h"
#include "platform/ImageOrientation.h"
#include "platform/Localized.h"
#include "support/TestPhoto.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using larkspin::test::be16;
using larkspin::test::be32;
using larkspin::test::CatalogueFixture;
using larkspin::test::putBe32;
using larkspin::test::fileBytes;
using larkspin::test::waitUntil;
using larkspin::test::writeBytes;

constexpr int kPhotos = 200;
constexpr int kWaiting = 20;
constexpr qsizetype kPageSize = 4096;
constexpr int kMutantsOfEachKind = 24;

QString photoName(int i) { return QStringLiteral("m%1.jpg").arg(i, 3, 10, QLatin1Char('0')); }

int orientationOf(int i) { return i % 5 == 0 ? 6 : i % 7 == 0 ? 3 : 1; }

// What a photo, or a waiting mark, of the sound catalogue held.
struct Marked {
    QString name;
    qint64 size = 0;
    double modificationDate = 0;
    std::optional<qint64> fingerprint;
    bool flag = false;
    double angle = 0;
    int orientation = 1;
    int stars = 0;
    QStringList keywords;
    bool hasMarks() const
    {
        return flag || stars > 0 || !keywords.isEmpty()
            || std::fmod(angle - platform::ImageOrientation::turnAngle(orientation) + 720, 360) != 0;
    }
};

// A waiting mark of the new catalogue.
using Entry = Marked;

// The page a mutation works on: its number, its table and dbstat's kind
// ("internal", "leaf", "overflow").
struct Page {
    qint64 number = 0;
    QString table;
    QString kind;
};

struct Mutant {
    QString kind;
    QByteArray file;
    QByteArray log;
};

// The mutants of the file, `perKind` of each kind, the same for a seed.
QList<Mutant> mutantsOf(const QByteArray& whole, const QList<Page>& pages, int perKind, quint32 seed)
{
    QRandomGenerator random(seed);
    const auto pick = [&](const QList<Page>& from) { return from.at(qsizetype(random.bounded(quint32(from.size())))); };
    const auto pagesWhere = [&](const std::function<bool(const Page&)>& keep) {
        QList<Page> kept;
        for (const Page& page : pages)
            if (keep(page))
                kept << page;
        return kept;
    };
    const QList<Page> treePages = pagesWhere([](const Page& p) { return p.kind != QLatin1String("overflow"); });
    const QList<Page> leaves = pagesWhere([](const Page& p) { return p.kind == QLatin1String("leaf"); });
    const QList<Page> interior = pagesWhere([](const Page& p) { return p.kind == QLatin1String("internal"); });
    const QList<Page> overflow = pagesWhere([](const Page& p) { return p.kind == QLatin1String("overflow"); });
    const QList<Page> photoLeaves = pagesWhere(
        [](const Page& p) { return p.kind == QLatin1String("leaf") && p.table == QLatin1String("ImageFile"); });
    const QStringList photoColumns = QVDatabaseSchema::columnNames(QStringLiteral("ImageFile"));
    const qint64 pageCount = whole.size() / kPageSize;
    const auto start = [](qint64 page) { return (page - 1) * kPageSize + (page == 1 ? 100 : 0); };
    const auto randomRun = [&](int least, int most) {
        QByteArray run(least + int(random.bounded(quint32(most - least + 1))), Qt::Uninitialized);
        for (char& byte : run)
            byte = char(random.bounded(256));
        return run;
    };
    // The place of one of a tree page's cell pointers, at random; -1 when
    // it has none.
    const auto aPointer = [&](const QByteArray& file, qint64 page) -> qsizetype {
        const qsizetype at = start(page);
        const int kind = uchar(file[at]);
        const qsizetype cells = be16(file, at + 3);
        if (cells == 0)
            return -1;
        return at + (kind == 13 || kind == 10 ? 8 : 12) + 2 * qsizetype(random.bounded(quint32(cells)));
    };
    // Where an interior page names its children, the right-most last.
    const auto children = [&](const QByteArray& file, qint64 page) {
        const qsizetype at = start(page);
        QList<qsizetype> places;
        for (qsizetype i = 0; i < qsizetype(be16(file, at + 3)); ++i)
            places << (page - 1) * kPageSize + be16(file, at + 12 + 2 * i);
        places << at + 8;
        return places;
    };
    using Make = std::function<void(Mutant&)>;
    const QList<std::pair<const char*, Make>> kinds{
        {"byte run",
         [&](Mutant& m) {
             const QByteArray run = randomRun(1, 48);
             m.file.replace(qsizetype(random.bounded(quint32(m.file.size() - run.size()))), run.size(), run);
         }},
        {"page kind",
         [&](Mutant& m) {
             static const char bytes[] = {2, 5, 10, 13, 0, 1, 7, char(0xff)};
             m.file[start(pick(treePages).number)] = bytes[random.bounded(8)];
         }},
        {"cell pointer",
         [&](Mutant& m) {
             const qsizetype at = aPointer(m.file, pick(treePages).number);
             if (at < 0)
                 return;
             const qsizetype other = aPointer(m.file, (at / kPageSize) + 1);
             const quint32 value = random.bounded(2) ? random.bounded(quint32(kPageSize + 64)) : be16(m.file, other);
             larkspin::test::putBe16(m.file, at, value);
         }},
        {"payload size",
         [&](Mutant& m) {
             const qint64 page = pick(leaves).number;
             const qsizetype at = aPointer(m.file, page);
             if (at < 0)
                 return;
             const qsizetype cell = (page - 1) * kPageSize + be16(m.file, at);
             const QByteArray run = randomRun(1, 3);
             if (cell + run.size() < m.file.size())
                 m.file.replace(cell, run.size(), run);
         }},
        {"overflow chain",
         [&](Mutant& m) {
             const qint64 page = pick(overflow).number;
             const quint32 to = random.bounded(3) == 0 ? quint32(page)
                 : random.bounded(2)                   ? quint32(pick(overflow).number)
                                                       : random.bounded(quint32(pageCount + 8));
             putBe32(m.file, (page - 1) * kPageSize, to);
         }},
        {"free list",
         [&](Mutant& m) {
             const qint64 trunk = be32(m.file, 32);
             if (random.bounded(2) || trunk == 0)
                 putBe32(m.file, 32, random.bounded(quint32(pageCount + 8)));
             else if (random.bounded(2))
                 putBe32(m.file, (trunk - 1) * kPageSize, quint32(random.bounded(2) ? trunk : pick(pages).number));
             else
                 putBe32(m.file, (trunk - 1) * kPageSize + 4, random.bounded(2000));
         }},
        {"header",
         [&](Mutant& m) {
             switch (random.bounded(5)) {
             case 0: // a page size that is not the file's, or none
                 m.file[16] = char(random.bounded(256));
                 m.file[17] = char(random.bounded(2) ? 0 : random.bounded(256));
                 break;
             case 1: // a page count no file of this size has
                 putBe32(m.file, 28, random.bounded(2) ? 0xffffffff : quint32(pageCount + 1 + random.bounded(100)));
                 break;
             case 2: // the text encoding
                 putBe32(m.file, 56, random.bounded(5));
                 break;
             case 3: // bytes kept at the end of each page
                 m.file[20] = char(random.bounded(256));
                 break;
             default:
                 putBe32(m.file, 16 + 4 * qsizetype(random.bounded(20)), random.generate());
             }
         }},
        {"forged log",
         [&](Mutant& m) {
             QList<std::pair<quint32, QByteArray>> frames;
             const int count = 1 + int(random.bounded(3));
             for (int i = 0; i < count; ++i) {
                 const qint64 page = random.bounded(4) == 0 ? pageCount + 1 + random.bounded(4) : pick(pages).number;
                 QByteArray data = page <= pageCount ? m.file.mid((page - 1) * kPageSize, kPageSize)
                                                     : QByteArray(kPageSize, '\0');
                 const QByteArray run = randomRun(1, 64);
                 data.replace(qsizetype(random.bounded(quint32(kPageSize - run.size()))), run.size(), run);
                 frames.append({quint32(page), data});
             }
             const quint32 commit = random.bounded(4) == 0 ? 0xffffffff : quint32(pageCount + random.bounded(5));
             m.log = larkspin::test::logOf(frames, commit, quint32(kPageSize), random.generate());
         }},
        {"a page that names itself",
         [&](Mutant& m) {
             const qint64 page = pick(interior).number;
             const QList<qsizetype> places = children(m.file, page);
             for (qsizetype i = 1; i < places.size(); i += 1 + qsizetype(random.bounded(3)))
                 putBe32(m.file, places.at(i), quint32(page));
             putBe32(m.file, places.last(), quint32(page));
         }},
        {"pages that name each other",
         [&](Mutant& m) {
             const qint64 page = pick(interior).number;
             const qint64 other = pick(treePages).number;
             const QList<qsizetype> places = children(m.file, page);
             for (qsizetype i = 1; i < places.size(); i += 2)
                 putBe32(m.file, places.at(i), quint32(other));
             // The other one an interior page whose children lead back.
             QByteArray back(kPageSize, '\0');
             back[0] = char(5);
             back[4] = char(4);
             back[5] = char((kPageSize - 32) >> 8);
             putBe32(back, 8, quint32(page));
             for (int i = 0; i < 4; ++i) {
                 const qsizetype at = kPageSize - 8 * (4 - i);
                 larkspin::test::putBe16(back, 12 + 2 * i, quint32(at));
                 putBe32(back, at, quint32(page));
                 back[at + 4] = char(0x7f);
             }
             if (other > 1)
                 m.file.replace((other - 1) * kPageSize, kPageSize, back);
         }},
        {"a whole page",
         [&](Mutant& m) {
             const qint64 page = 2 + qint64(random.bounded(quint32(pageCount - 1)));
             m.file.replace((page - 1) * kPageSize, kPageSize, randomRun(kPageSize, kPageSize));
         }},
        {"cut short",
         [&](Mutant& m) { m.file.truncate(kPageSize + qsizetype(random.bounded(quint32(m.file.size() - kPageSize)))); }},
        {"older copies of a photo leaf",
         [&](Mutant& m) {
             // Older versions of a leaf: some rows flagged the other way,
             // others turned the other way round, at random. Of two, each
             // holds a row of its own where it is not as last left (two
             // that agree on it are one copy, which fills a lost row).
             const qint64 leaf = pick(photoLeaves).number;
             const QByteArray live = m.file.mid((leaf - 1) * kPageSize, kPageSize);
             QMap<qint64, int> changedIn;
             for (const larkspin::test::LeafCell& cell : larkspin::test::cellsOfLeaf(live))
                 changedIn.insert(cell.rowid, int(random.bounded(3)));
             const auto older = [&](int copy) {
                 QSet<qint64> flipped, turned;
                 for (auto it = changedIn.cbegin(); it != changedIn.cend(); ++it) {
                     if (it.value() == copy && random.bounded(2))
                         flipped.insert(it.key());
                     else if (it.value() == copy)
                         turned.insert(it.key());
                 }
                 return larkspin::test::olderLeaf(
                     live, int(photoColumns.indexOf("FileFlag")), int(photoColumns.indexOf("RotateAngle")),
                     [=](qint64 id) { return flipped.contains(id); }, [=](qint64 id) { return turned.contains(id); });
             };
             const auto append = [&](const QByteArray& page) {
                 m.file += page;
                 putBe32(m.file, 28, quint32(m.file.size() / kPageSize));
             };
             // Free pages, as the list's first trunk names them.
             const qint64 trunk = be32(m.file, 32);
             QList<qint64> free;
             for (quint32 i = 0; trunk > 1 && i < be32(m.file, (trunk - 1) * kPageSize + 4) && i < 8; ++i)
                 free << be32(m.file, (trunk - 1) * kPageSize + 8 + 4 * i);
             const auto onFreePage = [&](qsizetype i, const QByteArray& page) {
                 if (i < free.size())
                     m.file.replace((free.at(i) - 1) * kPageSize, kPageSize, page);
             };
             const auto loseTheLeaf = [&] { m.file.replace((leaf - 1) * kPageSize, kPageSize, randomRun(kPageSize, kPageSize)); };
             const auto loseTheFreeList = [&] { m.file.replace(32, 8, QByteArray(8, '\0')); };
             switch (random.bounded(5)) {
             case 0:
                 m.kind += QStringLiteral(", appended");
                 append(older(1));
                 break;
             case 1:
                 m.kind += QStringLiteral(", set free, the free list's start lost");
                 onFreePage(0, older(1));
                 loseTheFreeList();
                 break;
             case 2:
                 m.kind += QStringLiteral(", set free");
                 onFreePage(0, older(1));
                 break;
             case 3:
                 m.kind += QStringLiteral(", two that differ appended, the leaf lost");
                 append(older(1));
                 append(older(2));
                 loseTheLeaf();
                 break;
             default:
                 m.kind += QStringLiteral(", two that differ set free, the free list's start and the leaf lost");
                 onFreePage(0, older(1));
                 onFreePage(1, older(2));
                 loseTheFreeList();
                 loseTheLeaf();
             }
         }},
    };
    QList<Mutant> mutants;
    for (const auto& [name, make] : kinds) {
        for (int i = 0; i < perKind; ++i) {
            Mutant mutant{QString::fromLatin1(name), whole, {}};
            make(mutant);
            // A third of them lose the table list too: read from the pages.
            if (i % 3 == 2 && mutant.file.size() > kPageSize) {
                mutant.file.replace(100, kPageSize - 100, randomRun(kPageSize - 100, kPageSize - 100));
                mutant.kind += QStringLiteral(", and the table list");
            }
            mutants << mutant;
        }
    }
    return mutants;
}

// What the read-back of one mutant gave, and what was wrong with it.
struct Outcome {
    bool setAside = false;
    qint64 elapsedMs = 0;
    QVCatalogueReadBack::Result result;
    QStringList faults;
};

class DamagedCatalogueMutantsRoadTest : public larkspin::test::MetadataEditRoadFixture {
protected:
    void SetUp() override
    {
        MetadataEditRoadFixture::SetUp();
        adjustServices = [this](QVAppDelegateServices& services) {
            services.showAlert = [this](QVAppDelegate&, const QString&, const QString& text) { alertTexts << text; };
        };
        QStringList names;
        for (int i = 0; i < kPhotos; ++i)
            names << photoName(i);
        startWithPhotos(names, {5}, [](const QString& file) {
            const int i = QFileInfo(file).completeBaseName().mid(1).toInt();
            // Each of its own content, as a camera's are.
            const QByteArray taken = QStringLiteral("2021:06:07 %1:%2:10").arg(8 + i / 60, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1();
            const larkspin::test::TestPhoto camera{"Maker", "Model", orientationOf(i), taken};
            ASSERT_TRUE(camera.write(file, QSize(48, 32)));
        });
        ASSERT_TRUE(waitUntil([&] { return idle(); }, 30000));
        delegate.reset();
        markLibrary();
        whole = fileBytes(files());
        ASSERT_EQ(whole.size() % kPageSize, 0);
    }
    QString files() const { return QVDatabase::databasePathWithFileName(QStringLiteral("files.db")); }

    // Flags, turns, ratings and keywords of the photos, waiting marks (some
    // of a path long enough to need overflow pages), long EXIF notes (more
    // overflow pages) and a free list; the truth read back from it.
    void markLibrary()
    {
        QVDatabase db(files());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.beginTransaction());
        for (const char* tag : {"Sea", "Sky", "Hill"})
            ASSERT_GT(db.insertTag(QString::fromLatin1(tag)), 0);
        for (int i = 0; i < kPhotos; ++i) {
            const QString name = photoName(i);
            const qint64 id = CatalogueFixture::scalar(db, QStringLiteral("select Id from ImageFile where FileName = ?"),
                                                       {name})
                                  .toLongLong();
            ASSERT_GT(id, 0);
            const double fileAngle = platform::ImageOrientation::turnAngle(orientationOf(i));
            ASSERT_TRUE(db.updateImageFileWithId(
                id, {{"FileFlag", i % 2 == 0 ? 1 : 0},
                     {"RotateAngle", i % 3 == 0 ? fileAngle + 90 : fileAngle},
                     {"FileStars", i % 4 == 0 ? 3 : 0},
                     {"Tag", i % 5 == 0 ? QVariant(QStringLiteral("1,3")) : platform::null()}}));
            if (i % 10 == 0) {
                ASSERT_TRUE(db.executeUpdate(QStringLiteral("update Exif set MakerNote = ? where FileId = ?"),
                                             {QString(5000, QLatin1Char('a' + i % 26)), id}));
            }
        }
        for (int i = 0; i < kWaiting; ++i) {
            QVLeftMarks::Entry entry;
            entry.aliasId = 1;
            entry.relativePath = i % 7 == 0 ? QString(3000, QLatin1Char('d')) : QString();
            entry.fileName = QStringLiteral("w%1.jpg").arg(i);
            entry.fileSize = 9000 + i;
            entry.modificationDate = 1700000000 + i;
            entry.flag = true;
            entry.leftDate = double(QDateTime::currentSecsSinceEpoch());
            ASSERT_TRUE(QVLeftMarks::store(db, entry));
        }
        ASSERT_TRUE(db.commit());
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("create table Scratch (x)")));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(db.executeUpdate(QStringLiteral("insert into Scratch values (?)"), {QString(3000, 'x')}));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("drop table Scratch")));
        ASSERT_GT(CatalogueFixture::scalar(db, QStringLiteral("PRAGMA freelist_count")).toLongLong(), 10);
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        QVDatabaseResultSet rows = db.executeQuery(QStringLiteral(
            "select a.FileName, a.FileSize, a.ModificationDate, i.Fingerprint, a.FileFlag, a.RotateAngle, "
            "ifnull(t.Orientation, 1), a.FileStars, a.Tag from ImageFile a left join FileIdentity i on i.FileId = "
            "a.Id left join Tiff t on t.FileId = a.Id"));
        while (rows.next()) {
            Marked photo = markedOf(rows, db);
            truth.insert(photo.name, photo);
        }
        rows.close();
        ASSERT_EQ(truth.size(), kPhotos);
        QVDatabaseResultSet dbstat = db.executeQuery(QStringLiteral("select pageno, name, pagetype from dbstat"));
        while (dbstat.next())
            pages << Page{dbstat.value(0).toLongLong(), dbstat.value(1).toString(), dbstat.value(2).toString()};
        dbstat.close();
        ASSERT_FALSE(std::none_of(pages.cbegin(), pages.cend(), [](const Page& p) { return p.kind == "overflow"; }));
    }
    // A row of FileName, FileSize, ModificationDate, Fingerprint, FileFlag,
    // RotateAngle, Orientation, FileStars, Tag, its keywords' texts from
    // `db`'s keywords.
    static Marked markedOf(const QVDatabaseResultSet& rows, QVDatabase& db)
    {
        Marked m;
        m.name = rows.value(0).toString();
        m.size = rows.value(1).toLongLong();
        m.modificationDate = rows.value(2).toDouble();
        if (!platform::isAbsent(rows.value(3)))
            m.fingerprint = rows.value(3).toLongLong();
        m.flag = rows.value(4).toLongLong() != 0;
        m.angle = rows.value(5).toDouble();
        m.orientation = rows.value(6).toInt();
        m.stars = rows.value(7).toInt();
        for (const QString& id : rows.value(8).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            m.keywords << db.tagWithTagId(id.toLongLong());
        return m;
    }

    // Sets the mutant aside as the start does, reads it back into a new
    // catalogue (in `folder`, made for it) and checks what it gave.
    Outcome readBack(const Mutant& mutant, const QString& folder) const
    {
        Outcome outcome;
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/files.db");
        writeBytes(file, mutant.file);
        if (!mutant.log.isEmpty())
            writeBytes(file + QStringLiteral("-wal"), mutant.log);
        QElapsedTimer timer;
        timer.start();
        const auto found = QVCatalogueFileCheck::inspect(file, QVDatabaseSchema::filesDbTables());
        if (found.outcome != QVCatalogueFileCheck::Outcome::Unusable)
            return outcome;
        outcome.setAside = true;
        QVDatabase db(folder + QStringLiteral("/new.db"));
        if (!db.open()) {
            outcome.faults << QStringLiteral("no new catalogue");
            return outcome;
        }
        db.checkTables_FilesDb();
        QVCatalogueReadBack::Run run;
        run.keptName = QStringLiteral("files.db");
        run.now = 1800000000;
        run.cancelled = [&timer] { return timer.elapsed() > 20000; };
        outcome.result = QVCatalogueReadBack::giveBack(file, db, run);
        outcome.elapsedMs = timer.elapsed();
        if (!outcome.result.given)
            outcome.faults << QStringLiteral("not given");
        QVDatabaseResultSet rows = db.executeQuery(QStringLiteral(
            "select FileName, FileSize, ModificationDate, Fingerprint, FileFlag, RotateAngle, Orientation, FileStars, "
            "Tag from LeftMarks"));
        QList<Entry> entries;
        while (rows.next())
            entries << markedOf(rows, db);
        rows.close();
        outcome.faults << faultsOf(entries, outcome.result);
        return outcome;
    }

    // What the entries would give a photo that did not have it, and, when
    // the read-back says all came back, what did not.
    QStringList faultsOf(const QList<Entry>& entries, const QVCatalogueReadBack::Result& result) const
    {
        QStringList faults;
        QSet<QString> given;
        int waiting = 0;
        for (const Entry& e : entries) {
            if (e.name.startsWith(QLatin1Char('w'))) {
                waiting += e.flag && e.size == 9000 + e.name.mid(1).section('.', 0, 0).toInt() ? 1 : 0;
                continue;
            }
            // The photo the scan would give the entry to: by its name, size
            // and time, or by its size and content.
            const Marked* photo = nullptr;
            if (const auto named = truth.constFind(e.name);
                named != truth.cend() && named->size == e.size && named->modificationDate == e.modificationDate)
                photo = &*named;
            for (auto m = truth.cbegin(); !photo && m != truth.cend(); ++m)
                if (m->size == e.size && m->fingerprint && m->fingerprint == e.fingerprint)
                    photo = &*m;
            if (!photo)
                continue;
            const QString name = photo->name;
            if (e.flag && !photo->flag)
                faults << name + QStringLiteral(": a flag it did not have");
            if (e.stars != 0 && e.stars != photo->stars)
                faults << name + QStringLiteral(": a rating it did not have");
            for (const QString& keyword : e.keywords)
                if (!photo->keywords.contains(keyword))
                    faults << name + QStringLiteral(": a keyword it did not have");
            // (A turn of another orientation is not given to the file.)
            if (e.orientation == photo->orientation && std::fmod(e.angle - photo->angle + 720, 360) != 0)
                faults << name + QStringLiteral(": a turn it did not have");
            if (e.flag == photo->flag && e.stars == photo->stars && e.keywords == photo->keywords
                && e.orientation == photo->orientation && e.angle == photo->angle)
                given.insert(name);
        }
        // The waiting marks lost are told as many as did not come back.
        if (result.waitingLost && result.waitingRead + *result.waitingLost != kWaiting)
            faults << QStringLiteral("%1 waiting marks read and %2 told lost, of %3")
                          .arg(result.waitingRead)
                          .arg(*result.waitingLost)
                          .arg(kWaiting);
        if (result.allMarks()) {
            for (const Marked& m : truth)
                if (m.hasMarks() && !given.contains(m.name))
                    faults << m.name + QStringLiteral(": said all, and its marks did not all come back");
            if (waiting != kWaiting)
                faults << QStringLiteral("said all, and %1 of %2 waiting marks came back").arg(waiting).arg(kWaiting);
        }
        return faults;
    }

    QByteArray whole;
    QHash<QString, Marked> truth;
    QList<Page> pages;
    QStringList alertTexts;
};

// Each of the mutants, read back on as many threads as there are cores.
TEST_F(DamagedCatalogueMutantsRoadTest, EveryMutantIsReadBackBoundedAndTrue)
{
    const QList<Mutant> mutants = mutantsOf(whole, pages, kMutantsOfEachKind, 75);
    QList<Outcome> outcomes(mutants.size());
    std::atomic<qsizetype> next = 0;
    const qint64 before = larkspin::test::peakResidentKiB(true);
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(2, QThread::idealThreadCount()); ++i)
        workers.emplace_back([&] {
            for (qsizetype m = next++; m < mutants.size(); m = next++)
                outcomes[m] = readBack(mutants.at(m), path(QStringLiteral("mutants/%1").arg(m)));
        });
    for (std::thread& worker : workers)
        worker.join();
    const qint64 grown = larkspin::test::peakResidentKiB(false) - before;

    int setAside = 0;
    int all = 0;
    qint64 slowest = 0;
    for (qsizetype m = 0; m < mutants.size(); ++m) {
        const Outcome& o = outcomes.at(m);
        SCOPED_TRACE(QStringLiteral("mutant %1 (%2)").arg(m).arg(mutants.at(m).kind).toStdString());
        setAside += o.setAside ? 1 : 0;
        all += o.result.allMarks() ? 1 : 0;
        slowest = std::max(slowest, o.elapsedMs);
        // The scan waits for the read-back: the photos come within seconds.
        EXPECT_LT(o.elapsedMs, 4000);
        EXPECT_TRUE(o.faults.isEmpty()) << o.faults.mid(0, 5).join(QLatin1Char('\n')).toStdString();
    }
    std::printf("[          ] %lld mutants, %d set aside, %d of them all back; slowest %lld ms; memory grew %lld KiB\n",
                qint64(mutants.size()), setAside, all, slowest, grown);
    EXPECT_GT(setAside, mutants.size() / 2);
    EXPECT_LT(grown, 512 * 1024);
}

// One mutant of each kind (the first of it a start sets aside), started
// with its photos present, as when the folder is named at the start: the
// photos are catalogued within seconds, none shows a mark that was not its
// own, and where the alert says all came back, every photo shows its flag
// and turn.
TEST_F(DamagedCatalogueMutantsRoadTest, OneOfEachKindCataloguesItsPhotosWithTheirOwnMarks)
{
    const QList<Mutant> mutants = mutantsOf(whole, pages, 6, 76);
    const QString folder = path(QStringLiteral("vol/A"));
    QStringList names;
    for (int i = 0; i < kPhotos; ++i)
        names << photoName(i);
    const QDir data = QFileInfo(files()).dir();
    QSet<QString> kinds;
    int started = 0;
    for (qsizetype m = 0; m < mutants.size(); ++m) {
        const Mutant& mutant = mutants.at(m);
        const QString kind = mutant.kind.section(QLatin1Char(','), 0, 0);
        if (kinds.contains(kind))
            continue;
        // Set aside at the start.
        const QString probe = path(QStringLiteral("probe/files.db"));
        QDir().mkpath(QFileInfo(probe).path());
        QFile::remove(probe + QStringLiteral("-wal"));
        ASSERT_TRUE(writeBytes(probe, mutant.file));
        if (!mutant.log.isEmpty()) {
            ASSERT_TRUE(writeBytes(probe + QStringLiteral("-wal"), mutant.log));
        }
        if (QVCatalogueFileCheck::inspect(probe, QVDatabaseSchema::filesDbTables()).outcome
            != QVCatalogueFileCheck::Outcome::Unusable)
            continue;
        kinds.insert(kind);
        ++started;
        SCOPED_TRACE(mutant.kind.toStdString());
        // The program quit (its record of a clean quit gone, as after a
        // crash), and the mutant in the catalogue's place.
        delegate.reset();
        for (const QString& name : data.entryList(QDir::Files))
            if (name.startsWith(QLatin1String("files.db")) || name == QLatin1String("closed-cleanly")
                || name == QLatin1String("read-back-owed"))
                QFile::remove(data.filePath(name));
        ASSERT_TRUE(writeBytes(files(), mutant.file));
        if (!mutant.log.isEmpty()) {
            ASSERT_TRUE(writeBytes(files() + QStringLiteral("-wal"), mutant.log));
        }
        alertTexts.clear();
        QElapsedTimer timer;
        timer.start();
        startAgain();
        // The folder named at the start: one that did not come back is added.
        if (!delegate->aliasManager()->findAliasObjectByPath(folder))
            delegate->services().doAddFolder(*delegate, folder);
        fixedSourceList->select({folder});
        delegate->scan(false);
        EXPECT_TRUE(waitUntil([&] { return listedPhotos() == names; }, 5000 - int(timer.elapsed())))
            << listedPhotos().size() << " photos after " << timer.elapsed() << " ms";
        std::printf("[          ] %s: %lld photos in %lld ms\n", qUtf8Printable(mutant.kind),
                    qint64(listedPhotos().size()), timer.elapsed());
        ASSERT_TRUE(waitUntil([&] { return idle() && !alertTexts.isEmpty(); }, 30000));
        const bool toldAll = std::any_of(alertTexts.cbegin(), alertTexts.cend(), [](const QString& text) {
            return text.contains(QStringLiteral("keep their marks"));
        });
        // Waiting marks that did not come back are told.
        QVDatabaseResultSet waiting =
            db().executeQuery(QStringLiteral("select count(*) from LeftMarks where FileName like 'w%'"));
        const qint64 waitingBack = waiting.next() ? waiting.value(0).toLongLong() : -1;
        waiting.close();
        const QString joined = alertTexts.join(QLatin1Char(' '));
        if (waitingBack < kWaiting && !joined.contains(platform::localized("CatalogueSetAsideMarksLost"))) {
            EXPECT_TRUE(joined.contains(QStringLiteral("marks waiting for")))
                << waitingBack << " waiting marks back: " << joined.toStdString();
        }
        // Older copies that differ from the rows read are told.
        if (kind == QLatin1String("older copies of a photo leaf")) {
            EXPECT_FALSE(toldAll);
            EXPECT_TRUE(joined.contains(platform::localized("CatalogueSetAsideMarksOlderCopies"))) << joined.toStdString();
        }
        for (const QString& name : names) {
            const Marked& t = truth.value(name);
            const auto shown = photo(name);
            ASSERT_TRUE(shown) << name.toStdString();
            const double fileAngle = platform::ImageOrientation::turnAngle(t.orientation);
            EXPECT_TRUE(!shown->flagged() || t.flag) << name.toStdString() << " flagged";
            EXPECT_TRUE(shown->rotateAngle() == t.angle || shown->rotateAngle() == fileAngle)
                << name.toStdString() << " turned " << shown->rotateAngle();
            if (toldAll) {
                EXPECT_EQ(shown->flagged(), t.flag) << name.toStdString();
                EXPECT_EQ(shown->rotateAngle(), t.angle) << name.toStdString();
            }
        }
    }
    EXPECT_GE(started, 10);
}

} // namespace
