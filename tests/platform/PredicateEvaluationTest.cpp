/*
 * Checks what predicates answer when evaluated against a source of values. Format text is parsed
 * into a predicate, evaluateWithObject asks the source for the key paths it needs, and the
 * operators compare what comes back. A fake source holds the properties of one photo and logs its
 * lookups and custom selector calls, so the tests can see evaluation order and arguments as well
 * as results. Rows of format and expected answer run through expectAll; the other checks evaluate
 * single predicates directly.
 */
#include "platform/Null.h"
#include "platform/Predicate.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

using platform::KeyValueSource;
using platform::Predicate;
using platform::PredicatePtr;

namespace {

// Values by key path (a missing key answers none) and a "does not contain"
// custom operator that records how it was called.
class FakeSource : public KeyValueSource {
public:
    QVariantMap values;
    // Mutable because the lookups happen in const methods; tests also clear the logs on a const
    // source.
    mutable QStringList lookups;
    mutable QList<QVariantList> calls;

    QVariant valueForKeyPath(const QString& keyPath) const override
    {
        lookups.append(keyPath);
        return values.value(keyPath);
    }

    bool performCustomSelector(const QString& selector, const QVariant& receiver,
                               const QVariant& argument) const override
    {
        // Logged before the selector is looked at, so a call answered NO is recorded too.
        calls.append({selector, receiver, argument});
        // A selector other than isNotContain: answers NO. The search ignores case, so IMG_0001.JPG
        // contains "img" and the answer is false.
        return selector == QLatin1String("isNotContain:")
            && !receiver.toString().contains(argument.toString(), Qt::CaseInsensitive);
    }
};

// A source that knows values only.
class PlainSource : public KeyValueSource {
public:
    QVariant valueForKeyPath(const QString&) const override { return QStringLiteral("DSC_0001.JPG"); }
};

FakeSource photo()
{
    FakeSource source;
    // The values cover signed, unsigned, floating and boolean numbers, a quint64 too big for
    // qint64, and three kinds of nothing: Tag is empty text, Make is the null object, and Model,
    // which the tests ask for, has no entry.
    source.values = {
        {"FileName", QStringLiteral("IMG_0001.JPG")},
        {"QV?-FileName", QStringLiteral("IMG_0001.JPG")},
        {"FileSize", qint64(2048)},
        {"KB-1_500000", qint64(1536)},
        {"FileStars", quint64(3)},
        {"Flagged", true},
        {"ISOSpeedRatings", 200.0},
        {"Huge", std::numeric_limits<quint64>::max()},
        {"Tag", QString()},
        {"Make", platform::null()},
        {"Date Taken", QDateTime(QDate(2024, 5, 1), QTime(10, 0), QTimeZone::utc())},
        {"Keywords", QStringList{QStringLiteral("sea"), QStringLiteral("Beach")}},
    };
    return source;
}

struct Case {
    const char* format;
    bool expected;
};

void expectAll(std::initializer_list<Case> cases)
{
    const FakeSource source = photo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const PredicatePtr predicate = Predicate::predicateWithFormat(QString::fromUtf8(c.format));
        // A format that does not parse leaves the function here, so the rows after it are not run.
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate->evaluateWithObject(source), c.expected);
    }
}

} // namespace

TEST(PredicateEvaluationTest, TextOperators)
{
    // An empty operand of BEGINSWITH or CONTAINS answers NO. LIKE has the wildcards * and ? and
    // takes a dot literally, so "IMG.0001.JPG" fails. MATCHES has to cover the whole text, so
    // "IMG" alone fails, and a pattern that is no valid expression answers NO. Numbers and dates
    // are not turned into text: 2048 does not begin with "20". On the Keywords list CONTAINS looks
    // among the elements, where "beach" finds "Beach" with [c] and not without.
    expectAll({
        {R"(FileName BEGINSWITH "IMG")", true},
        {R"(FileName BEGINSWITH "img")", false},
        {R"(FileName BEGINSWITH[c] "img")", true},
        {R"(FileName ENDSWITH[c] ".jpg")", true},
        {R"(FileName ENDSWITH ".jpg")", false},
        {R"(FileName CONTAINS "_00")", true},
        {R"(FileName CONTAINS "")", false},
        {R"(FileName BEGINSWITH "")", false},
        {R"(FileName ==[c] "img_0001.jpg")", true},
        {R"(FileName == "img_0001.jpg")", false},
        {R"(FileName != "img_0001.jpg")", true},
        {R"(FileName < "J" AND FileName > "A" AND FileName <[c] "j")", true},
        {R"(FileName LIKE "IMG_*.JP?")", true},
        {R"(FileName LIKE "*0001")", false},
        {R"(FileName LIKE[c] "img?0001.*")", true},
        {R"(FileName LIKE "IMG.0001.JPG")", false},
        {R"(FileName LIKE "IMG_0001.JPG")", true},
        {R"(FileName MATCHES "IMG_[0-9]+\\.JPG")", true},
        {R"(FileName MATCHES "IMG")", false},
        {R"(FileName MATCHES "IMG_0001.JPG|x")", true},
        {R"(FileName MATCHES[c] "img_.*")", true},
        {R"(FileName MATCHES "(")", false},
        {R"(FileName IN {"a", "IMG_0001.JPG"})", true},
        {R"(FileName IN {"img_0001.jpg"})", false},
        {R"(FileName IN[c] {"img_0001.jpg"})", true},
        {R"(FileName IN "xxIMG_0001.JPGxx")", true},
        {R"(FileSize BEGINSWITH "20")", false},
        {R"(FileSize CONTAINS "0")", false},
        {R"(`Date Taken` LIKE "*")", false},
        {R"(Keywords CONTAINS "sea")", true},
        {R"(Keywords CONTAINS "beach")", false},
        {R"(Keywords CONTAINS[c] "beach")", true},
        {R"(Tag == "")", true},
    });
}

TEST(PredicateEvaluationTest, NumbersCompareNumerically)
{
    // Numbers compare by value across their types, and a boolean counts as 0 or 1. A number and a
    // text are unequal and unordered, so != answers YES and < answers NO. BETWEEN includes its
    // ends: 200 lies in {100, 200}. Huge is 18446744073709551615; as a double it could not be told
    // from 18446744073709551614, so the last rows need integers compared without that conversion.
    expectAll({
        {"FileSize == 2048", true},
        {"FileSize == 2048.0", true},
        {"FileSize > 2047.5", true},
        {"FileSize > -1", true},
        {"FileStars >= 3 AND FileStars <= 3", true},
        {"FileStars < 3", false},
        {"FileStars == 3.0", true},
        {"FileStars ==[c] 3", true},
        {"Flagged == YES", true},
        {"Flagged == 1", true},
        {"Flagged == NO", false},
        {"Flagged > 0", true},
        {R"(FileSize == "2048")", false},
        {R"(FileSize != "2048")", true},
        {R"(FileSize < "3000")", false},
        {"FileSize > KB-1_500000", true},
        {"FileSize <= KB-1_500000", false},
        {"FileSize > FileStars", true},
        {"ISOSpeedRatings BETWEEN {100, 200}", true},
        {"ISOSpeedRatings BETWEEN {200.5, 400}", false},
        {"FileStars IN {1, 3}", true},
        {"FileStars IN {1, 2}", false},
        {"Huge == 18446744073709551615", true},
        {"Huge > 9223372036854775807", true},
        {"Huge > 18446744073709551614", true},
        {"Huge == 18446744073709551614", false},
    });
}

// none and the null object are both nil: equal to nil, unequal to values,
// and every other operator answers NO.
TEST(PredicateEvaluationTest, MissingAndNullValues)
{
    // IN answers NO for a nil left side even when the list holds nil. Two missing keys are equal,
    // as in Model == Nope, and NOT Model > 5 is YES because the inner comparison answers a plain
    // NO that is then reversed.
    expectAll({
        {"Model == nil", true},
        {"Make == nil", true},
        {"Make ==[c] nil", true},
        {"Tag == nil", false},
        {"Model != nil", false},
        {"Make != nil", false},
        {"FileName != nil", true},
        {"FileName == nil", false},
        {"Model == 5", false},
        {"Model != 5", true},
        {"Model < 5", false},
        {"Model >= 5", false},
        {"Make <= 5", false},
        {R"(Model CONTAINS "a")", false},
        {R"(Make BEGINSWITH "a")", false},
        {R"(Model LIKE "*")", false},
        {R"(Model MATCHES ".*")", false},
        {"Model IN {nil, 1}", false},
        {"Model BETWEEN {1, 2}", false},
        {"FileStars > nil", false},
        {"FileSize > Nope", false},
        {"FileSize != Nope", true},
        {"Model == Nope", true},
        {"FileStars BETWEEN {nil, 5}", false},
        {"NOT Model > 5", true},
    });
}

TEST(PredicateEvaluationTest, DatesCompareAsInstants)
{
    // Milliseconds count, so 10:00:00.001Z is not equal to the photo's 10:00:00. Both ends of
    // BETWEEN are included, even when they are the same instant. A list that mixes a date with a
    // number answers NO, as does ordering a date against a number or a text.
    expectAll({
        {R"(`Date Taken` > DATE("2024-04-30T23:59:59.999Z"))", true},
        {R"(`Date Taken` == DATE("2024-05-01T10:00:00.000Z"))", true},
        {R"(`Date Taken` == DATE("2024-05-01T10:00:00.001Z"))", false},
        {R"(`Date Taken` <= DATE("2024-05-01T10:00:00Z"))", true},
        {R"(`Date Taken` BETWEEN {DATE("2024-05-01T00:00:00Z"), DATE("2024-05-02T00:00:00Z")})", true},
        {R"(`Date Taken` BETWEEN {DATE("2024-05-01T10:00:00Z"), DATE("2024-05-01T10:00:00Z")})", true},
        {R"(`Date Taken` BETWEEN {DATE("2024-05-02T00:00:00Z"), DATE("2024-05-03T00:00:00Z")})", false},
        {R"(`Date Taken` BETWEEN {DATE("2024-05-01T00:00:00Z"), 5})", false},
        {"`Date Taken` < 5", false},
        {R"(`Date Taken` > "2024")", false},
        {"`Date Taken` != nil", true},
    });

    // A constant made in another time zone names the same instant.
    FakeSource source = photo();
    // 12:00 at two hours ahead of UTC is 10:00 UTC, the photo's own time.
    const QDateTime sameInstant(QDate(2024, 5, 1), QTime(12, 0), QTimeZone(2 * 3600));
    const PredicatePtr exactly = Predicate::comparisonPredicate(
        platform::PredicateExpression::expressionForKeyPath("Date Taken"), Predicate::Operator::EqualTo,
        platform::PredicateExpression::expressionForConstantValue(sameInstant));
    ASSERT_TRUE(exactly);
    EXPECT_TRUE(exactly->evaluateWithObject(source));
}

TEST(PredicateEvaluationTest, CompoundsCombineAndStopEarly)
{
    expectAll({
        {R"(FileName BEGINSWITH[c] "IMG" AND (FileStars >= 3 OR Flagged == NO))", true},
        {R"(FileName BEGINSWITH[c] "IMG" AND FileStars > 3)", false},
        {"NOT (Model == nil OR FileStars > 4)", false},
        {"NOT (Model != nil OR FileStars > 4)", true},
        {"TRUEPREDICATE", true},
        {"FALSEPREDICATE", false},
        {"NOT FALSEPREDICATE", true},
        {"AND (FALSEPREDICATE)", false},
        {"OR (TRUEPREDICATE)", true},
    });

    const FakeSource source = photo();
    // FileStars is 3, so the first part fails and the other two keys are not fetched.
    ASSERT_FALSE(Predicate::predicateWithFormat("FileStars > 4 AND FileName == 1 AND Flagged == YES")
                     ->evaluateWithObject(source));
    EXPECT_EQ(source.lookups, QStringList{"FileStars"});
    source.lookups.clear();
    // The first part already holds, so FileName is not fetched.
    ASSERT_TRUE(Predicate::predicateWithFormat("FileStars == 3 OR FileName == 1")->evaluateWithObject(source));
    EXPECT_EQ(source.lookups, QStringList{"FileStars"});
    // Without members, AND has nothing that fails and OR has nothing that holds.
    EXPECT_TRUE(Predicate::andPredicate({})->evaluateWithObject(source));
    EXPECT_FALSE(Predicate::orPredicate({})->evaluateWithObject(source));
}

// A custom-selector comparison hands the selector, the left value and the
// right value (constant or key path) to the source, whose answer is the result.
TEST(PredicateEvaluationTest, CustomSelectorsGoToTheSource)
{
    expectAll({
        {R"(QV?-FileName isNotContain: "img")", false},
        {R"(QV?-FileName isNotContain: "DSC")", true},
        {R"(NOT QV?-FileName isNotContain: "img")", true},
    });

    const FakeSource source = photo();
    const PredicatePtr withKeyPath = Predicate::predicateWithFormat("QV?-FileName isWithinWithKey: FileName");
    ASSERT_TRUE(withKeyPath);
    // The fake source answers NO to this selector; what matters is the logged call, where the
    // right key path has already been replaced by its value.
    EXPECT_FALSE(withKeyPath->evaluateWithObject(source));
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_EQ(source.calls.front(),
              (QVariantList{QStringLiteral("isWithinWithKey:"), QStringLiteral("IMG_0001.JPG"),
                            QStringLiteral("IMG_0001.JPG")}));

    source.calls.clear();
    // A missing left value does not stop the call: the source is still asked and gets an invalid
    // variant as receiver.
    ASSERT_TRUE(Predicate::predicateWithFormat(R"(QV?-Missing isInDaysWithKey: "today")")->evaluateWithObject(source)
                == false);
    ASSERT_EQ(source.calls.size(), 1);
    EXPECT_FALSE(source.calls.front().at(1).isValid());

    // A source without custom operators answers NO.
    const PlainSource plain;
    EXPECT_FALSE(Predicate::predicateWithFormat(R"(QV?-FileName isNotContain: "IMG")")->evaluateWithObject(plain));
}
