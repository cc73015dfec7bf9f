// Catalogues damaged on purpose, each read back with a bound on its time
// and its memory, and told truly: trees of tables that hold no marks whose
// pages lead round in circles (read through SQLite), a header that lies
// about its pages, a damaged leaf of the orientations a turn needs, older
// copies of a leaf of photo rows on pages no tree reaches, and files of
// less than two pages, of any length.

#include "QVCataloguePagesTestSupport.h"
#include "QVDatabaseTestSupport.h"

#include "core/QVCatalogueOldRows.h"
#include "core/QVCatalogueReadBack.h"
#include "core/QVDatabaseSchema.h"
#include "core/QVLeftMarks.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using larkspin::test::be16;
using larkspin::test::be32;
using larkspin::test::CatalogueFixture;
using larkspin::test::putBe16;
using larkspin::test::putBe32;
using larkspin::test::fileBytes;
using larkspin::test::randomBytes;
using larkspin::test::writeBytes;

constexpr int kPhotos = 1200;
constexpr qsizetype kPageSize = 4096;

// What photo `i` was given.
struct Truth {
    bool flag = false;
    int orientation = 1;
    double angle = 0; // the row's, its file's orientation included
    int stars = 0;
};

Truth truthOf(int i)
{
    Truth t;
    t.flag = i % 3 == 0;
    t.orientation = i % 4 == 0 ? 6 : 1;
    const double fileAngle = t.orientation == 6 ? -90 : 0;
    // Turned by the user: a quarter, or half round.
    t.angle = i % 5 == 0 ? fileAngle + 90 : i % 7 == 0 ? fileAngle + 180 : fileAngle;
    t.stars = i % 11 == 0 ? 4 : 0;
    return t;
}

class CatalogueReadBackCraftedTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        auto db = connect(QStringLiteral("old.db"));
        larkspin::test::writePhotoCatalogue(*db, kPhotos, [&](qint64 folder, int i) {
            const Truth t = truthOf(i);
            const qint64 id = db->insertImageFileWithDictionary({{"FolderId", folder},
                                                                 {"FileName", name(i)},
                                                                 {"FileSize", 500000 + i},
                                                                 {"ModificationDate", 1700000000.5 + i},
                                                                 {"UTIType", QStringLiteral("public.jpeg")},
                                                                 {"RotateAngle", t.angle},
                                                                 {"FileFlag", t.flag ? 1 : 0},
                                                                 {"FileStars", t.stars}});
            ASSERT_GT(id, 0);
            ASSERT_TRUE(db->insertExifWithImageFileId(
                id, {{"LensModel", QStringLiteral("a lens of photo %1 ").arg(i).repeated(8)},
                     {"DateTimeOriginal", QStringLiteral("2024:05:01 10:00:00")}}));
            ASSERT_TRUE(db->insertTiffWithImageFileId(id, {{"Orientation", t.orientation},
                                                           {"Make", QStringLiteral("Maker")},
                                                           {"Model", QStringLiteral("Model %1").arg(i % 9)}}));
            ASSERT_TRUE(db->insertIPTCWithImageFileId(
                id, {{"Caption_Abstract", QStringLiteral("a caption of photo %1 ").arg(i).repeated(4)}}));
            ASSERT_TRUE(db->setFileIdentityWithFileId(id, 64769, 7000 + i, qint64(0x5000000 + i)));
        });
    }
    static QString name(int i) { return QStringLiteral("photo-%1.jpg").arg(i, 4, 10, QLatin1Char('0')); }
    QString old() const { return pathOf(QStringLiteral("old.db")); }

    QList<qint64> pagesOf(const char* table, const char* kind) const
    {
        return larkspin::test::pagesOf(*connect(QStringLiteral("old.db")), table, kind);
    }
    QByteArray page(const QByteArray& file, qint64 number) const
    {
        return file.mid((number - 1) * kPageSize, kPageSize);
    }
    void putPage(QByteArray& file, qint64 number, const QByteArray& bytes) const
    {
        file.replace((number - 1) * kPageSize, kPageSize, bytes);
    }
    // The pages added past the file's end, its header counting them.
    static void appendPages(QByteArray& file, const QList<QByteArray>& pages)
    {
        for (const QByteArray& page : pages)
            file += page;
        putBe32(file, 28, quint32(file.size() / kPageSize));
    }
    // The photo leaf as an older version of it (olderLeaf()) held it.
    QByteArray olderCopy(const QByteArray& file, qint64 leaf, const std::function<bool(qint64 id)>& flip,
                         const std::function<bool(qint64 id)>& turn) const
    {
        const QStringList columns = QVDatabaseSchema::columnNames(QStringLiteral("ImageFile"));
        return larkspin::test::olderLeaf(page(file, leaf), int(columns.indexOf(QStringLiteral("FileFlag"))),
                                         int(columns.indexOf(QStringLiteral("RotateAngle"))), flip, turn);
    }
    // The ids of the photos whose row of `table` lies on the leaf.
    QList<qint64> idsOnLeaf(const char* table, qint64 leaf) const
    {
        auto db = connect(QStringLiteral("old.db"));
        QList<qint64> ids;
        // The leaf's keys, by walking the table in order with dbstat's
        // path: the rows of a leaf are between its neighbours' keys.
        const QVariantList all =
            column(*db, QStringLiteral("select FileId from %1 order by FileId").arg(QString::fromLatin1(table)));
        const QVariantList leaves = column(
            *db, QStringLiteral("select pageno from dbstat where name = ? and pagetype = 'leaf' order by path"),
            {QString::fromLatin1(table)});
        const QVariantList cells = column(
            *db, QStringLiteral("select ncell from dbstat where name = ? and pagetype = 'leaf' order by path"),
            {QString::fromLatin1(table)});
        qsizetype at = 0;
        for (qsizetype i = 0; i < leaves.size(); ++i) {
            const qsizetype n = cells.at(i).toLongLong();
            if (leaves.at(i).toLongLong() == leaf)
                for (qsizetype j = at; j < at + n; ++j)
                    ids << all.at(j).toLongLong();
            at += n;
        }
        return ids;
    }

    struct Read {
        QVCatalogueReadBack::Result result;
        qint64 elapsedMs = 0;
        qint64 peakGrowthKiB = 0;
        bool ended = false;
    };
    // Reads the old file back into a new catalogue on a thread of its own,
    // stopped after `limitMs` when it has not ended by then.
    Read readBack(qint64 limitMs = 10000)
    {
        QFile::remove(pathOf(QStringLiteral("files.db")));
        auto db = filesDb();
        Read read;
        std::atomic<bool> stop = false;
        std::atomic<bool> done = false;
        const qint64 before = larkspin::test::peakResidentKiB(true);
        QElapsedTimer timer;
        timer.start();
        std::thread reader([&] {
            QVCatalogueReadBack::Run run;
            run.keptName = QStringLiteral("old.db");
            run.now = 1800000000;
            run.cancelled = [&] { return stop.load(); };
            read.result = QVCatalogueReadBack::giveBack(old(), *db, run);
            done = true;
        });
        while (!done && timer.elapsed() < limitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        read.ended = done;
        stop = true;
        reader.join();
        read.elapsedMs = timer.elapsed();
        read.peakGrowthKiB = larkspin::test::peakResidentKiB(false) - before;
        const auto& r = read.result;
        std::printf("[          ] %lld photos read, %lld with marks, %s lost, %lld partly; %lld ms, %lld KiB\n",
                    r.photosRead, r.photosWithMarks,
                    r.photosLost ? QByteArray::number(*r.photosLost).constData() : "some", r.photosPartly,
                    read.elapsedMs, read.peakGrowthKiB);
        entries.clear();
        QVDatabaseResultSet rows = db->executeQuery(
            QStringLiteral("select FileName,FileFlag,RotateAngle,Orientation,FileStars from LeftMarks"));
        while (rows.next())
            entries.insert(rows.value(0).toString(), {rows.value(1).toInt() != 0, rows.value(3).toInt(),
                                                      rows.value(2).toDouble(), rows.value(4).toInt()});
        rows.close();
        return read;
    }
    // Photo `i`'s entry holds its marks exactly, or it had none.
    void expectGiven(int i, QHash<QString, Truth>::const_iterator entry) const
    {
        SCOPED_TRACE(name(i).toStdString());
        const Truth t = truthOf(i);
        const bool marked = t.flag || t.stars > 0 || t.angle != (t.orientation == 6 ? -90 : 0);
        ASSERT_EQ(entry != entries.cend(), marked);
        if (!marked)
            return;
        EXPECT_EQ(entry->flag, t.flag);
        EXPECT_EQ(entry->orientation, t.orientation);
        EXPECT_EQ(entry->angle, t.angle);
        EXPECT_EQ(entry->stars, t.stars);
    }
    // Photo `i`'s orientation was lost: its entry keeps the turn its file
    // gives and holds every other mark, or it had none of them.
    void expectGivenButTheTurn(int i, QHash<QString, Truth>::const_iterator entry) const
    {
        SCOPED_TRACE(name(i).toStdString());
        const Truth t = truthOf(i);
        ASSERT_EQ(entry != entries.cend(), t.flag || t.stars > 0);
        if (entry == entries.cend())
            return;
        EXPECT_EQ(entry->orientation, 0);
        EXPECT_EQ(entry->angle, 0);
        EXPECT_EQ(entry->flag, t.flag);
        EXPECT_EQ(entry->stars, t.stars);
    }
    QHash<QString, Truth> entries;
};

// The trees of tables that hold no marks lead round in circles, the file
// still opens: read through SQLite, it ends within a moment and a few
// megabytes, and every photo comes back, the count true.
TEST_F(CatalogueReadBackCraftedTest, CirclesInTablesOfNoMarksEndAndCostNothing)
{
    struct Case {
        const char* name;
        const char* table;
        bool turnsNeedIt; // the table holds what a turn needs
    };
    const QList<Case> cases{{"an interior page of the EXIF rows that names itself", "Exif", false},
                            {"interior pages of the IPTC rows that name each other", "IPTC", false},
                            {"interior pages of the orientations that name each other", "Tiff", true}};
    const QByteArray whole = fileBytes(old());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<qint64> interior = pagesOf(c.table, "internal");
        const QList<qint64> leaves = pagesOf(c.table, "leaf");
        ASSERT_EQ(interior.size(), 1);
        ASSERT_GE(leaves.size(), 4);
        QByteArray file = whole;
        const qint64 root = interior.first();
        QByteArray top = page(file, root);
        const qsizetype cells = be16(top, 3);
        // Every other child of the root but the first leads to the root
        // again, or to a leaf made an interior page whose children all
        // lead back to it: a walk in order goes back to the first leaf.
        const qint64 other = leaves.at(1);
        const bool each = QByteArray(c.name).contains("each other");
        for (qsizetype i = 2; i < cells; i += 2)
            putBe32(top, be16(top, 12 + 2 * i), quint32(each ? other : root));
        putBe32(top, 8, quint32(each ? other : root));
        putPage(file, root, top);
        if (each) {
            QByteArray back(kPageSize, '\0');
            back[0] = char(5);
            putBe16(back, 3, 8);
            putBe16(back, 5, quint32(kPageSize - 8 * 8));
            putBe32(back, 8, quint32(root));
            for (int i = 0; i < 8; ++i) {
                const qsizetype at = kPageSize - 8 * (8 - i);
                putBe16(back, 12 + 2 * i, quint32(at));
                putBe32(back, at, quint32(root));
                back[at + 4] = char(0x7f); // a key: rowid 127
            }
            putPage(file, other, back);
        }
        ASSERT_TRUE(writeBytes(old(), file));
        const Read read = readBack();
        EXPECT_TRUE(read.ended);
        EXPECT_LT(read.elapsedMs, 5000);
        EXPECT_LT(read.peakGrowthKiB, 64 * 1024);
        EXPECT_EQ(read.result.photosRead, kPhotos);
        EXPECT_EQ(read.result.photosLost, 0);
        // What the turns need was read whole, or the photos it was lost
        // for are told.
        if (c.turnsNeedIt)
            EXPECT_GT(read.result.photosPartly, 0);
        else
            EXPECT_TRUE(read.result.allMarks());
        for (int i = 0; i < kPhotos; ++i) {
            const Truth t = truthOf(i);
            const auto entry = entries.constFind(name(i));
            if (!c.turnsNeedIt || (entry != entries.cend() && entry->orientation != 0)) {
                expectGiven(i, entry);
            } else if (entry != entries.cend()) {
                EXPECT_EQ(entry->flag, t.flag);
            }
        }
    }
}

// Older copies of a leaf of photo rows, with other flags and turns, where
// SQLite leaves them (a page set free, or one past what the file used) and
// where damage leaves them (the free list's start lost with page 1's
// bytes): no photo gets a mark it did not last have. Where the live leaf
// holds the rows, they come back as it holds them, and the alert says
// some marks may not be as last left; two copies of a lost leaf that
// differ give none of a row's marks, and the photo is told among those
// whose marks were not all read. A copy still on the free list is passed
// over, and all come back.
TEST_F(CatalogueReadBackCraftedTest, OlderCopiesOfAPhotoLeafGiveNoMarkOfThem)
{
    {
        // Pages set free, for copies to lie on.
        auto db = connect(QStringLiteral("old.db"));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("create table Scratch (x)")));
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(db->executeUpdate(QStringLiteral("insert into Scratch values (?)"), {QString(3000, 'x')}));
        ASSERT_TRUE(db->executeUpdate(QStringLiteral("drop table Scratch")));
    }
    const QList<qint64> leaves = pagesOf("ImageFile", "leaf");
    ASSERT_GE(leaves.size(), 8);
    const qint64 leaf = leaves.at(leaves.size() / 2);
    const QByteArray whole = fileBytes(old());
    QList<qint64> onLeaf;
    for (const larkspin::test::LeafCell& cell : larkspin::test::cellsOfLeaf(page(whole, leaf)))
        onLeaf << cell.rowid;
    ASSERT_GT(onLeaf.size(), 10);
    const qint64 trunk = be32(whole, 32);
    ASSERT_GT(trunk, 1);
    ASSERT_GT(be32(page(whole, trunk), 4), 0u);
    const qint64 freePage = be32(page(whole, trunk), 8);
    const auto every = [](qint64) { return true; };
    const auto none = [](qint64) { return false; };
    const auto even = [](qint64 id) { return id % 2 == 0; };
    const auto odd = [](qint64 id) { return id % 2 != 0; };
    // Of the two copies that differ: the one holds the flags of the even
    // rows the other way, the other the turns of the odd ones.
    QSet<qint64> differing;
    for (const qint64 id : onLeaf)
        if (id % 2 == 0 || truthOf(int(id - 1)).angle != 0)
            differing.insert(id);

    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
        QSet<qint64> differing; // photos whose two copies differ
        bool told;              // the alert says some may not be as last left
    };
    const QList<Case> cases{
        {"appended where nothing leads to it",
         [&](QByteArray& file) { appendPages(file, {olderCopy(file, leaf, every, every)}); }, {}, true},
        {"on the free list, page 1's pointer to the list lost",
         [&](QByteArray& file) {
             putPage(file, freePage, olderCopy(file, leaf, every, every));
             putBe32(file, 32, 0);
             putBe32(file, 36, 0);
         },
         {}, true},
        {"on the free list", [&](QByteArray& file) { putPage(file, freePage, olderCopy(file, leaf, every, every)); }, {},
         false},
        {"two that differ, appended, of a leaf that is lost",
         [&](QByteArray& file) {
             appendPages(file, {olderCopy(file, leaf, even, none), olderCopy(file, leaf, none, odd)});
             putPage(file, leaf, randomBytes(kPageSize, 23));
         },
         differing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = whole;
        c.damage(file);
        ASSERT_TRUE(writeBytes(old(), file));
        const Read read = readBack();
        EXPECT_TRUE(read.ended);
        EXPECT_EQ(read.result.photosRead, kPhotos);
        EXPECT_EQ(read.result.photosLost, 0);
        EXPECT_EQ(read.result.photosPartly, c.differing.size());
        EXPECT_EQ(read.result.olderCopiesDiffer, c.told);
        EXPECT_EQ(read.result.allMarks(), !c.told);
        for (int i = 0; i < kPhotos; ++i) {
            const auto entry = entries.constFind(name(i));
            // Ids count from 1.
            if (c.differing.contains(i + 1)) {
                EXPECT_EQ(entry, entries.cend()) << qPrintable(name(i));
                continue;
            }
            expectGiven(i, entry);
        }
    }
}

// A catalogue of each length below two pages, its own bytes cut there or
// bytes at random, and one whose header says its pages are larger than the
// file or that there are none: each is read within its bytes (the
// sanitizer build tells otherwise), gives no photo, and does not say that
// all came back; one shorter than a page is no catalogue that was read.
TEST_F(CatalogueReadBackCraftedTest, FilesOfLessThanTwoPagesAreReadWithinTheirBytes)
{
    const QByteArray whole = fileBytes(old());
    ASSERT_GT(whole.size(), 4 * kPageSize);
    const auto readRows = [&](const QByteArray& bytes) {
        EXPECT_TRUE(writeBytes(old(), bytes));
        return QVCatalogueOldRows::read(old(), {});
    };
    const auto expectNothing = [](const QVCatalogueOldRows& rows, qsizetype length) {
        EXPECT_TRUE(rows.photos.empty());
        EXPECT_TRUE(rows.waiting.empty());
        EXPECT_FALSE(rows.photosFound() && rows.photosLost() == 0);
        if (length < kPageSize) {
            EXPECT_FALSE(rows.photosFound());
        }
    };
    for (qsizetype length = 0; length < 2 * kPageSize; ++length) {
        SCOPED_TRACE(length);
        expectNothing(readRows(whole.left(length)), length);
        expectNothing(readRows(randomBytes(length, quint32(length))), length);
        if (HasFailure())
            break;
    }
    struct Lie {
        const char* name;
        qsizetype length;
        std::function<void(QByteArray&)> lie;
    };
    const QList<Lie> lies{
        {"pages of 65,536 bytes in a file of one page", kPageSize, [](QByteArray& b) { putBe16(b, 16, 1); }},
        {"pages of 65,536 bytes in a file of two", 2 * kPageSize - 1, [](QByteArray& b) { putBe16(b, 16, 1); }},
        {"pages of 32,768 bytes in a file of 100 bytes", 100, [](QByteArray& b) { putBe16(b, 16, 32768); }},
        {"no pages at all", kPageSize, [](QByteArray& b) { putBe32(b, 28, 0); }},
        {"4,294,967,295 pages", kPageSize + 1, [](QByteArray& b) { putBe32(b, 28, 0xffffffff); }},
    };
    for (const Lie& l : lies) {
        SCOPED_TRACE(l.name);
        QByteArray bytes = whole.left(l.length);
        l.lie(bytes);
        expectNothing(readRows(bytes), l.length);
    }
    // Given to a new catalogue, the shortest say that the marks were lost.
    for (const qsizetype length : {0, 50, 100, 512, 1024, 4095}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(writeBytes(old(), whole.left(length)));
        const Read read = readBack();
        EXPECT_TRUE(read.result.given);
        EXPECT_FALSE(read.result.photosFound);
        EXPECT_FALSE(read.result.allMarks());
        EXPECT_TRUE(entries.isEmpty());
    }
}

// A header that says its pages are of 65,536 bytes and that there are
// 4,294,967,295 of them, beside a table list that cannot be read: what is
// read is right, and the alert does not say that all came back.
TEST_F(CatalogueReadBackCraftedTest, AHeaderThatLiesAboutItsPagesLosesSome)
{
    QByteArray file = fileBytes(old());
    file.replace(100, kPageSize - 100, randomBytes(kPageSize - 100, 21));
    putBe16(file, 16, 1);
    putBe32(file, 28, 0xffffffff);
    ASSERT_TRUE(writeBytes(old(), file));
    const Read read = readBack();
    EXPECT_TRUE(read.ended);
    EXPECT_LT(read.elapsedMs, 5000);
    EXPECT_LT(read.peakGrowthKiB, 64 * 1024);
    EXPECT_FALSE(read.result.allMarks());
    EXPECT_EQ(read.result.photosLost, std::nullopt);
    EXPECT_GT(read.result.photosRead, 0);
    // Which pages a lying header leaves readable depends on where SQLite
    // put them; the photos whose orientation went with the rest are told.
    qint64 withoutOrientation = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const int i = it.key().mid(6, 4).toInt();
        if (it->orientation != 0) {
            expectGiven(i, it);
        } else {
            ++withoutOrientation;
            expectGivenButTheTurn(i, it);
        }
    }
    EXPECT_LE(withoutOrientation, read.result.photosPartly);
}

// A damaged leaf of the orientations: the photos whose orientation was on
// it keep the turn their files give, are told, and get every other mark.
TEST_F(CatalogueReadBackCraftedTest, ADamagedLeafOfOrientationsKeepsTheFilesTurn)
{
    const QList<qint64> leaves = pagesOf("Tiff", "leaf");
    ASSERT_GE(leaves.size(), 4);
    const QList<qint64> onLeaf = idsOnLeaf("Tiff", leaves.at(2));
    ASSERT_GT(onLeaf.size(), 10);
    ASSERT_TRUE(writeBytes(old(), randomBytes(kPageSize, 22), (leaves.at(2) - 1) * kPageSize));
    const Read read = readBack();
    EXPECT_TRUE(read.ended);
    EXPECT_EQ(read.result.photosRead, kPhotos);
    EXPECT_EQ(read.result.photosLost, 0);
    EXPECT_EQ(read.result.photosPartly, onLeaf.size());
    EXPECT_FALSE(read.result.allMarks());
    for (int i = 0; i < kPhotos; ++i) {
        SCOPED_TRACE(i);
        const auto entry = entries.constFind(name(i));
        // Ids count from 1.
        if (!onLeaf.contains(i + 1)) {
            expectGiven(i, entry);
            continue;
        }
        expectGivenButTheTurn(i, entry);
    }
}

} // namespace
