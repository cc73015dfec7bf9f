// Cases of the settlement that once went wrong, each with the smallest
// rows and files that show it.

#include "core/QVPhotoSettlement.h"

#include <gtest/gtest.h>

namespace {

using Known = QVPhotoIdentity::Known;
using Row = QVPhotoSettlement::Row;
using File = QVPhotoSettlement::File;

Known file(const QString& name, qint64 size, double time)
{
    Known known;
    known.fileName = name;
    known.fileSize = size;
    known.modificationDate = time;
    known.inodesLast = false;
    return known;
}

// Of a size, the one row with a fingerprint and the one file at its place,
// of its time: the content needs no reading, and a row of that size and
// time without a fingerprint elsewhere does not keep the file from being
// the photo's own (not only what its file could have become).
TEST(QVPhotoSettlementCasesTest, ARowWithoutAFingerprintOfTheSameSizeAndTimeKeepsNoFileFromItsRow)
{
    Known recorded = file(QStringLiteral("a.jpg"), 5000, 100);
    recorded.fingerprint = 7;
    const Known older = file(QStringLiteral("b.jpg"), 5000, 100);
    const QList<Row> rows{{1, false, QStringLiteral("F"), recorded, false}, {2, false, QStringLiteral("G"), older, true}};
    const QList<File> files{{QStringLiteral("F"), file(QStringLiteral("a.jpg"), 5000, 100)}};
    QVPhotoSettlement::Reading reading;
    reading.fingerprint = [](const File&) { return std::optional(QVFileIdentity::Fingerprint{7, std::nullopt}); };
    const QVPhotoSettlement::Answer answer = QVPhotoSettlement::settle(rows, files, reading);
    ASSERT_EQ(answer.matches.size(), 1);
    EXPECT_EQ(answer.matches.first().rowId, 1);
    EXPECT_FALSE(QVPhotoSettlement::isWeak(answer.matches.first().evidence));
    EXPECT_EQ(answer.unsettled, QList<qint64>{2});
}

} // namespace
