/*
 * Checks the text archive of a predicate: a header line with a version, then one line holding the
 * predicate's format, each ended by a newline. archivedData writes it and unarchivedPredicate
 * reads it back, answering no predicate when the data departs from that shape. The tests go from
 * well-formed predicates that must come back equal, over a list of malformed archives, to cut and
 * randomly altered bytes, where a predicate that can still be read must survive another round
 * trip.
 */
#include "platform/Predicate.h"
#include "platform/PredicateArchive.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using platform::Predicate;
using platform::PredicatePtr;
namespace PredicateArchive = platform::PredicateArchive;

namespace {

PredicatePtr parse(const char* format) { return Predicate::predicateWithFormat(QString::fromUtf8(format)); }

} // namespace

TEST(PredicateArchiveTest, ArchivesReadBackEqual)
{
    const PredicatePtr simple = parse(R"(FileName CONTAINS[c] "a")");
    EXPECT_EQ(PredicateArchive::archivedData(simple), QByteArray("LarkspinPredicate 1\nFileName CONTAINS[c] \"a\"\n"));

    const char* formats[] = {
        R"(NOT (QV?-FileName isNotContain: "IMG" OR `QV?-Date Taken` isWithinWithKey: "weeks-2"))",
        R"(FileSize >[c] KB-1_500000 AND ImageSize <[c] M-0_500000 AND Tag ==[c] nil)",
        R"(`Date Taken` BETWEEN {DATE("2024-01-01T00:00:00.000Z"), DATE("2024-12-31T23:59:59.999Z")})",
        R"(FileName == "line\nbreak \"quoted\" \\ tab\t 日本語 😀")",
        "AND (Flagged == YES)",
        "TRUEPREDICATE",
    };
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const PredicatePtr predicate = parse(format);
        ASSERT_TRUE(predicate);
        const QByteArray data = PredicateArchive::archivedData(predicate);
        // Newlines inside constants are written as escapes, so even the text with a line break
        // leaves just two: one after the header and one after the format.
        EXPECT_EQ(data.count('\n'), 2);
        const PredicatePtr restored = PredicateArchive::unarchivedPredicate(data);
        ASSERT_TRUE(restored);
        EXPECT_TRUE(*restored == *predicate);
        EXPECT_EQ(PredicateArchive::archivedData(restored), data);
    }

    // A lone surrogate is escaped, so it survives the UTF-8 of the archive.
    const PredicatePtr lone = Predicate::comparisonPredicate(
        platform::PredicateExpression::expressionForKeyPath("FileName"), Predicate::Operator::EqualTo,
        platform::PredicateExpression::expressionForConstantValue(QString(QChar(0xd800)) + u'x'));
    ASSERT_TRUE(lone);
    const PredicatePtr restored = PredicateArchive::unarchivedPredicate(PredicateArchive::archivedData(lone));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(*restored == *lone);

    EXPECT_TRUE(PredicateArchive::archivedData(nullptr).isEmpty());
}

TEST(PredicateArchiveTest, MalformedArchivesAreNoPredicate)
{
    const QByteArray body = "FileName == 1\n";
    // The header has to match exactly: another version, other case, an added space, a carriage
    // return or a byte order mark all refuse the archive. The 35 given with the NUL case is the
    // full length: 20 for the header line, 13 for FileName == 1, then the NUL and the newline.
    // Without it the text would stop at the NUL. The runs of 100000 parentheses have to be refused
    // before they use up the stack.
    const QByteArray archives[] = {
        QByteArray(),
        "LarkspinPredicate 1",
        "LarkspinPredicate 1\n",
        "LarkspinPredicate 1\n\n",
        "LarkspinPredicate 1\nFileName == 1",
        "LarkspinPredicate 1\nFileName == 1\n\n",
        "LarkspinPredicate 1\nFileName == 1\nAND a == 2\n",
        "LarkspinPredicate 2\n" + body,
        "LarkspinPredicate 0\n" + body,
        "LarkspinPredicate 10\n" + body,
        "larkspinpredicate 1\n" + body,
        "LarkspinPredicate 1 \n" + body,
        "LarkspinPredicate 1\r\n" + body,
        " LarkspinPredicate 1\n" + body,
        "\xef\xbb\xbfLarkspinPredicate 1\n" + body,
        "LarkspinPredicate 1\n\xef\xbb\xbf" + body,
        "LarkspinPredicate 1\nFileName == \"\xff\"\n",
        "LarkspinPredicate 1\nFileName == \"\xc3\"\n",
        QByteArray("LarkspinPredicate 1\nFileName == 1\0\n", 35),
        "LarkspinPredicate 1\nFileName LIKES \"a\"\n",
        "LarkspinPredicate 1\nFileName isSubstring: \"a\"\n",
        "LarkspinPredicate 1\nFileName == FUNCTION(FileName, \"uppercaseString\")\n",
        "bplist00\xd4\x01\x02\x03\x04\x05\x06\x07\x0aX$versionY$archiverT$topX$objects",
        "LarkspinPredicate 1\n" + QByteArray(100000, '(') + "\n",
        "LarkspinPredicate 1\n" + QByteArray(100000, '(') + body,
    };
    for (const QByteArray& data : archives) {
        // Shortened because the last two archives hold 100000 parentheses.
        SCOPED_TRACE(data.left(60).toStdString());
        EXPECT_FALSE(PredicateArchive::unarchivedPredicate(data));
    }
}

// Cut or damaged archives never crash: each answers no predicate or a
// predicate that archives again to a readable archive.
TEST(PredicateArchiveTest, DamagedArchivesNeverCrash)
{
    const QByteArray data = PredicateArchive::archivedData(parse(
        R"(NOT (FileName BEGINSWITH[c] "I\"M\\G" OR `Date Taken` > DATE("2024-05-01T10:30:00.250Z")) AND FileStars BETWEEN {1, 3.5} AND QV?-Tag isNotContain: "x")"));
    ASSERT_FALSE(data.isEmpty());
    auto check = [](const QByteArray& damaged) {
        // Refusing the data is a valid outcome. Altered data can also still be well formed, for
        // instance when one digit turns into another.
        if (const PredicatePtr predicate = PredicateArchive::unarchivedPredicate(damaged)) {
            const PredicatePtr again = PredicateArchive::unarchivedPredicate(PredicateArchive::archivedData(predicate));
            ASSERT_TRUE(again);
            EXPECT_TRUE(*again == *predicate);
        }
    };
    // Stops one short of the full size, so every cut loses at least the final newline.
    for (qsizetype length = 0; length < data.size(); ++length)
        check(data.left(length));
    // The fixed seed repeats the same 3000 rounds on each run, so a failure can be reproduced.
    QRandomGenerator random(9);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = data;
        // The upper bound is exclusive, giving one to three writes. Positions may repeat and a
        // byte may be replaced by itself, so a round can leave the data unchanged.
        for (int flips = random.bounded(1, 4); flips > 0; --flips)
            damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
        check(damaged);
    }
}
