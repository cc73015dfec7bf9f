// The pages of a catalogue read as they are, however their bytes were made:
// counts, chains and pages that lead back to themselves cost no more than
// the file's size, and the rows on the pages that hold together still come.

#include "QVCataloguePagesTestSupport.h"
#include "QVDatabaseTestSupport.h"

#include "core/QVCataloguePageScan.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>

#include <functional>
#include <iostream>

namespace {

using larkspin::test::CatalogueFixture;
using larkspin::test::fileBytes;
using larkspin::test::logOf;
using larkspin::test::putBe16;
using larkspin::test::putBe32;
using larkspin::test::randomBytes;
using larkspin::test::writeBytes;

constexpr int kPhotos = 40;
constexpr qsizetype kPageSize = 4096;

// A page of a table's leaves of `pointers` cell pointers, all at one cell
// of a payload of `size` bytes whose overflow chain starts at `overflow`.
QByteArray leafOfOneCell(int pointers, quint64 size, quint32 overflow)
{
    QByteArray page(kPageSize, '\0');
    page[0] = char(13);
    putBe16(page, 3, quint32(pointers));
    // What of the payload a page holds, as SQLite lays it out.
    const qint64 usable = kPageSize, most = usable - 35, least = (usable - 12) * 32 / 255 - 23;
    const qint64 k = least + qint64((size - quint64(least)) % quint64(usable - 4));
    const qint64 local = k <= most ? k : least;
    const QByteArray cell = larkspin::test::sqliteVarint(size) + larkspin::test::sqliteVarint(1) + QByteArray(local, '\x01');
    // At the end of the page.
    const qsizetype cellAt = kPageSize - 4 - cell.size();
    for (int i = 0; i < pointers; ++i)
        putBe16(page, 8 + 2 * i, quint32(cellAt));
    page.replace(cellAt, cell.size(), cell);
    putBe32(page, cellAt + cell.size(), overflow);
    return page;
}

class CataloguePageScanTest : public CatalogueFixture {
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        auto db = connect(QStringLiteral("old.db"));
        larkspin::test::writePhotoCatalogue(*db, kPhotos, [&](qint64 folder, int i) {
            ASSERT_GT(db->insertImageFileWithDictionary({{"FolderId", folder},
                                                         {"FileName", QStringLiteral("photo-%1.jpg").arg(i)},
                                                         {"FileSize", 1000 + i},
                                                         {"FileFlag", 1}}),
                      0);
        });
    }
    QString old() const { return pathOf(QStringLiteral("old.db")); }
    // The file with `pages` added past its end, its header counting them.
    void append(const QList<QByteArray>& pages) const
    {
        QByteArray bytes = fileBytes(old());
        ASSERT_EQ(bytes.size() % kPageSize, 0);
        for (const QByteArray& page : pages)
            bytes += page;
        putBe32(bytes, 28, quint32(bytes.size() / kPageSize));
        ASSERT_TRUE(writeBytes(old(), bytes));
    }
    qint64 nextPage() const { return QFileInfo(old()).size() / kPageSize + 1; }
    void writeLog(quint32 commit) const
    {
        const QByteArray second = fileBytes(old()).mid(kPageSize, kPageSize);
        ASSERT_TRUE(writeBytes(old() + QStringLiteral("-wal"), logOf({{2, second}}, commit, quint32(kPageSize))));
    }
    // The photos read.
    int photosRead(QVCataloguePageScan::Outcome& outcome) const
    {
        int photos = 0;
        outcome = QVCataloguePageScan::eachRow(old(), {}, [&](const QString&, qint64, const QVariantList& values) {
            photos += values.value(2).toString().startsWith(QLatin1String("photo-")) ? 1 : 0;
        });
        return photos;
    }
};

// Each crafted file is read in step with its size (under a second here;
// the bound leaves room for a busy machine), without an exception, and the
// photo rows on its sound pages come back.
TEST_F(CataloguePageScanTest, CraftedPagesCostNoMoreThanTheFilesSize)
{
    struct Case {
        const char* name;
        std::function<void()> craft;
    };
    // Leaves up to `size` bytes of the file, each of 1,400 pointers at one
    // cell whose chain loops at a page that names itself as the next.
    const auto loopingCells = [this](qint64 size) {
        const qint64 first = nextPage();
        const qint64 pages = size / kPageSize - (first - 1);
        QList<QByteArray> added{QByteArray(kPageSize, '\0')};
        putBe32(added[0], 0, quint32(first));
        // As long a payload as the pages could hold: the chain is followed
        // round its loop for as long as the file has pages.
        const quint64 payload = 489 + 4092 * quint64(first + pages - 2);
        while (added.size() < pages)
            added << leafOfOneCell(1400, payload, quint32(first));
        append(added);
        ASSERT_EQ(QFileInfo(old()).size(), size);
    };
    const QList<Case> cases{
        // Page 1 damaged: the count is the log's, of one frame, saying
        // 4,294,967,295 pages.
        {"a log whose commit says 2^32 - 1 pages",
         [&] {
             writeLog(0xffffffff);
             ASSERT_TRUE(writeBytes(old(), randomBytes(kPageSize, 7), 0));
         }},
        {"an overflow page that names itself under a cell of 2^40 bytes",
         [&] {
             const qint64 leaf = nextPage();
             QByteArray overflow(kPageSize, '\0');
             putBe32(overflow, 0, quint32(leaf + 1));
             append({leafOfOneCell(1, quint64(1) << 40, quint32(leaf + 1)), overflow});
             writeLog(0xffffffff);
         }},
        {"leaves of 1,400 pointers at one looping cell, 256 KiB", [&] { loopingCells(256 * 1024); }},
        {"leaves of 1,400 pointers at one looping cell, 1 MiB", [&] { loopingCells(1024 * 1024); }},
        {"a page that names itself as its child",
         [&] {
             const qint64 self = nextPage();
             QByteArray interior(kPageSize, '\0');
             interior[0] = char(5);
             putBe16(interior, 3, 1);
             putBe32(interior, 8, quint32(self));
             putBe16(interior, 12, 4000);
             putBe32(interior, 4000, quint32(self));
             interior[4004] = char(9);
             append({interior});
         }},
    };
    const QByteArray whole = fileBytes(old());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(old(), whole));
        QFile::remove(old() + QStringLiteral("-wal"));
        c.craft();
        QElapsedTimer timer;
        timer.start();
        QVCataloguePageScan::Outcome outcome;
        int photos = 0;
        EXPECT_NO_THROW(photos = photosRead(outcome));
        const qint64 elapsed = timer.elapsed();
        std::cout << "[          ] " << c.name << ": " << elapsed << " ms" << std::endl;
        EXPECT_LT(elapsed, 5000);
        EXPECT_TRUE(outcome.opened);
        EXPECT_EQ(photos, kPhotos);
        // What was crafted is not whole.
        EXPECT_FALSE(outcome.isWhole());
    }
}

// A scan asked to stop ends within a few hundred pages of the ask, though
// the file has many more: a start asked to end does not wait for it.
TEST_F(CataloguePageScanTest, AScanAskedToStopEndsThere)
{
    {
        auto db = connect(QStringLiteral("old.db"));
        ASSERT_TRUE(db->beginTransaction());
        // Three photos a page: about a thousand pages.
        for (int i = 0; i < 3000; ++i)
            ASSERT_GT(db->insertImageFileWithDictionary({{"FolderId", 1},
                                                         {"FileName", QStringLiteral("photo-%1-").arg(i)
                                                                          + QString(1000, QLatin1Char('x'))}}),
                      0);
        ASSERT_TRUE(db->commit());
    }
    QVCataloguePageScan::Outcome outcome;
    const int all = photosRead(outcome);
    ASSERT_GT(all, 3000);
    int asked = 0;
    int photos = 0;
    QVCataloguePageScan::eachRow(
        old(), {},
        [&](const QString&, qint64, const QVariantList& values) {
            photos += values.value(2).toString().startsWith("photo-");
        },
        [&] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
    EXPECT_LT(photos, all / 2);
}

} // namespace
