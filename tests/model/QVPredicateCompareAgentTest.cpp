// The custom operators of smart filters under a fixed clock and time zone,
// alone and inside predicates the criteria store.

#include "QVCriterionTestSupport.h"

#include "model/QVPredicateCompareAgent.h"
#include "platform/Null.h"
#include "platform/Predicate.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using Agent = QVPredicateCompareAgent;
using Clock = QVPredicateCompareAgent::Clock;

namespace {

// Pins down the operators that smart filters add to predicates: a text test and two date tests.
// The static forms are called first, with value, argument and clock passed in; then an agent
// holding a value is called by selector; last, rows built in the rule editor are evaluated against
// Photo, which wraps values in agents and passes the selectors on to them. The default clock is
// shared by all agents without their own, so a test that sets it does so before evaluating and
// resets it at the end.
const QTimeZone plusTwo(2 * 3600);

// Wednesday 15 May 2024, 10:00 at UTC+2.
QDateTime local(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), plusTwo);
}

// Has to stay below plusTwo, which local() reads: constants of one source file are initialised in
// the order they stand.
const Clock wednesday = Clock::fixed(local(2024, 5, 15, 10), plusTwo, Qt::Monday);

TEST(QVPredicateCompareAgentTest, IsNotContain)
{
    struct Case {
        QVariant value;
        QVariant text;
        bool expected;
    };
    // Case is ignored, for accented letters too, but ß does not match SS. A missing value is
    // settled before a missing text: with both missing the answer is true, while a present value
    // with a missing text gives false. Numbers are searched by their text, so 12345 contains 234
    // and the answer is false.
    const QList<Case> cases{
        {QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG"), false},
        {QStringLiteral("img_0001.jpg"), QStringLiteral("IMG"), false},
        {QStringLiteral("DSC_0001.JPG"), QStringLiteral("IMG"), true},
        {QStringLiteral("Straße"), QStringLiteral("STRASSE"), true},
        {QStringLiteral("ÉTÉ"), QStringLiteral("été"), false},
        {QVariant(), QStringLiteral("IMG"), true},
        {platform::null(), QStringLiteral("IMG"), true},
        {QStringLiteral("IMG"), QVariant(), false},
        {QStringLiteral("IMG"), platform::null(), false},
        {QVariant(), QVariant(), true},
        {QStringLiteral("IMG"), QString(), true}, // an empty text is contained nowhere
        {qint64(12345), QStringLiteral("234"), false},
        {2.5, QStringLiteral("2.5"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toString().toStdString() + " / " + c.text.toString().toStdString());
        EXPECT_EQ(Agent::isNotContain(c.value, c.text), c.expected);
        // The member form has to agree with the static one for each row, missing values included.
        EXPECT_EQ(Agent(c.value).isNotContain(c.text), c.expected);
    }
}

TEST(QVPredicateCompareAgentTest, IsInDays)
{
    struct Case {
        QDateTime date;
        QString name;
        bool expected;
    };
    // The names mean whole calendar periods, not the time up to now: at 10:00, 23:59:59 is still
    // today and Sunday the 19th still this week. The day is taken after conversion to the clock's
    // zone: 22:30 UTC on the 14th is 00:30 on the 15th at UTC+2, but 21:59 UTC is still 23:59 on
    // the 14th. Names match exactly, so "Today" gives false like the unknown "tomorrow".
    const QList<Case> cases{
        {local(2024, 5, 15), "today", true},
        {local(2024, 5, 15, 23, 59, 59), "today", true},
        {local(2024, 5, 14, 23, 59, 59), "today", false},
        // The day is the clock's, not UTC's.
        {QDateTime(QDate(2024, 5, 14), QTime(22, 30), QTimeZone::utc()), "today", true},
        {QDateTime(QDate(2024, 5, 14), QTime(21, 59), QTimeZone::utc()), "today", false},
        {local(2024, 5, 14), "yesterday", true},
        {local(2024, 5, 13, 23, 59), "yesterday", false},
        {local(2024, 5, 15), "yesterday", false},
        {local(2024, 5, 13), "this week", true}, // Monday
        {local(2024, 5, 19, 23, 59), "this week", true},
        {local(2024, 5, 12, 23, 59), "this week", false},
        {local(2024, 5, 20), "this week", false},
        {local(2024, 5, 1), "this month", true},
        {local(2024, 5, 31, 23, 59), "this month", true},
        {local(2024, 4, 30, 23, 59), "this month", false},
        {local(2023, 5, 15), "this month", false},
        {local(2024, 1, 1), "this year", true},
        {local(2023, 12, 31, 23, 59), "this year", false},
        {local(2024, 5, 15), "tomorrow", false},
        {local(2024, 5, 15), "Today", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString() + " " + c.name.toStdString());
        EXPECT_EQ(Agent::isInDaysWithKey(c.date, c.name, wednesday), c.expected);
    }
    // Weeks starting on Sunday.
    const Clock sunday = Clock::fixed(local(2024, 5, 15, 10), plusTwo, Qt::Sunday);
    // The week now runs from the 12th to the 18th, so both answers are the reverse of those for
    // weeks starting on Monday.
    EXPECT_TRUE(Agent::isInDaysWithKey(local(2024, 5, 12), "this week", sunday));
    EXPECT_FALSE(Agent::isInDaysWithKey(local(2024, 5, 19), "this week", sunday));
    // No date, no name: NO.
    for (const QVariant& value : {QVariant(), platform::null(), QVariant(QStringLiteral("2024-05-15")),
                                  QVariant(QDateTime())})
        EXPECT_FALSE(Agent::isInDaysWithKey(value, QStringLiteral("today"), wednesday));
    EXPECT_FALSE(Agent::isInDaysWithKey(local(2024, 5, 15), QVariant(), wednesday));
    EXPECT_FALSE(Agent::isInDaysWithKey(local(2024, 5, 15), 1, wednesday));
}

TEST(QVPredicateCompareAgentTest, IsWithin)
{
    // Sunday 31 March 2024, 12:00 at UTC+2: a month back is 29 February.
    const QDateTime now = local(2024, 3, 31, 12);
    // The zone has a fixed offset, so a day is exactly 24 hours throughout. No first weekday is
    // given, as "weeks-2" counts back 14 days instead of using calendar weeks.
    const Clock clock = Clock::fixed(now, plusTwo);
    struct Case {
        QDateTime date;
        QString text;
        bool expected;
    };
    // The window leaves out its start and includes now: for "days-7" the moment exactly seven days
    // back fails and one second later passes. Months and years go by the calendar, with 31
    // February clamped to the 29th. In "days-1_9" the underscore is the decimal point and the
    // fraction is dropped. A count too large for 64 bits, or one reaching back before year 1, must
    // leave the start open instead of wrapping round; dates after now still fail.
    const QList<Case> cases{
        {now.addSecs(-3600), "days-7", true},
        {now, "days-7", true},
        {now.addSecs(3600), "days-7", false},
        {now.addDays(-7), "days-7", false},
        {now.addDays(-7).addSecs(1), "days-7", true},
        {now.addDays(-8), "days-7", false},
        {now.addDays(-13), "weeks-2", true},
        {now.addDays(-14), "weeks-2", false},
        {local(2024, 2, 29, 12, 0, 1), "months-1", true},
        {local(2024, 2, 29, 12), "months-1", false},
        {local(2023, 3, 31, 12, 0, 1), "years-1", true},
        {local(2023, 3, 31, 12), "years-1", false},
        {now.addDays(-1).addSecs(1), "days-1_9", true}, // the count's integer
        {now.addDays(-1).addSecs(-1), "days-1_9", false},
        {now.addSecs(-1), "days-0", false},
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()), "years-99999999999999999999", true},
        {now.addSecs(3600), "years-99999999999999999999", false},
        {local(1024, 3, 31, 12, 0, 1), "years-1000", true},
        {local(1024, 3, 31, 12), "years-1000", false},
        {QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()), "days-9999999", true},
        // Malformed: NO.
        {now.addSecs(-1), "days", false},
        {now.addSecs(-1), "", false},
        {now.addSecs(-1), "fortnights-2", false},
        {now.addSecs(-1), "Days-2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString() + " " + c.text.toStdString());
        EXPECT_EQ(Agent::isWithinWithKey(c.date, c.text, clock), c.expected);
    }
    // A number is not read as a timestamp, so 0 gives false like a missing date.
    for (const QVariant& value : {QVariant(), platform::null(), QVariant(qint64(0))})
        EXPECT_FALSE(Agent::isWithinWithKey(value, QStringLiteral("days-7"), clock));
    EXPECT_FALSE(Agent::isWithinWithKey(now.addSecs(-1), QVariant(), clock));
    EXPECT_FALSE(Agent::isWithinWithKey(now.addSecs(-1), 7, clock));
}

TEST(QVPredicateCompareAgentTest, DispatchAndClocks)
{
    Agent agent(local(2024, 5, 15, 9));
    agent.setClock(wednesday);
    EXPECT_TRUE(agent.performCustomSelector("isInDaysWithKey:", QStringLiteral("today")));
    EXPECT_TRUE(agent.performCustomSelector("isWithinWithKey:", QStringLiteral("days-1")));
    EXPECT_TRUE(agent.performCustomSelector("isNotContain:", QStringLiteral("x")));
    // An unknown selector answers false instead of failing.
    EXPECT_FALSE(agent.performCustomSelector("isToday:", QStringLiteral("today")));
    // Carried in a variant, as key-value sources hand it on.
    EXPECT_TRUE(Agent::performCustomSelector("isInDaysWithKey:", agent.toVariant(), QStringLiteral("this week")));
    EXPECT_FALSE(Agent::performCustomSelector("isNotContain:", QStringLiteral("plain text"), QStringLiteral("x")));
    EXPECT_FALSE(Agent::fromVariant(QVariant()));

    // Agents without a clock of their own use the default one.
    Agent plain(local(2024, 5, 14, 9));
    // Set after the agent was made, so the default must be looked up at each call and not copied
    // at construction.
    Agent::setDefaultClock(wednesday);
    EXPECT_TRUE(plain.isInDaysWithKey(QStringLiteral("yesterday")));
    EXPECT_FALSE(plain.isInDaysWithKey(QStringLiteral("today")));
    Agent::resetDefaultClock();
    // Using the default must not have stored it in the agent.
    EXPECT_FALSE(plain.hasClock());
}

// A photo as the evaluator sees it: values by key, "QV?-" keys wrapped in
// a compare agent that answers the custom selectors.
class Photo : public platform::KeyValueSource {
public:
    explicit Photo(QVariantMap values)
        : m_values(std::move(values))
    {
    }
    QVariant valueForKeyPath(const QString& keyPath) const override
    {
        // The prefix is four characters, so "QV?-Date Taken" reads "Date Taken". Without it the
        // raw value is returned, which the built-in operators compare directly. A missing key
        // gives an invalid value, still wrapped in an agent when prefixed.
        if (keyPath.startsWith(QLatin1String("QV?-")))
            return Agent(m_values.value(keyPath.mid(4))).toVariant();
        return m_values.value(keyPath);
    }
    bool performCustomSelector(const QString& selector, const QVariant& receiver,
                               const QVariant& argument) const override
    {
        return Agent::performCustomSelector(selector, receiver, argument);
    }

private:
    QVariantMap m_values;
};

// Rows built through the criteria, evaluated against photos.
TEST(QVPredicateCompareAgentTest, StoredRowsEvaluateAsMeant)
{
    // The agents Photo creates have no clock of their own, so the date rows depend on this
    // default.
    Agent::setDefaultClock(wednesday);
    const Photo img({{"FileName", "IMG_0001.JPG"}, {"ModificationDate", local(2024, 5, 15, 9)},
                     {"Date Taken", local(2024, 5, 14, 20)}, {"Tag", QVariant()}});
    const Photo dsc({{"FileName", "dsc_0002.jpg"}, {"ModificationDate", local(2024, 4, 1)},
                     {"Date Taken", local(2024, 5, 13, 8)}, {"Tag", "Family"}});
    struct Row {
        QStringList path;
        QString text;
        bool img;
        bool dsc;
    };
    // Counted from 15 May, 10:00: two weeks back is 1 May, which leaves out dsc's 1 April, while
    // two months back is 15 March, which lets it in. One day back is 14 May, 10:00, so img's 20:00
    // that evening counts. A missing Tag passes both "is empty" and "does not contain".
    const QList<Row> rows{
        {{"FileName", "does not contain", "#"}, "img", false, true},
        {{"FileName", "contains", "#"}, "DSC", false, true},
        {{"FileName", "begins with", "#"}, "IMG", true, false},
        {{"Tag", "is empty"}, "", true, false},
        {{"Tag", "is not empty"}, "", false, true},
        {{"Tag", "does not contain", "#"}, "fam", true, false},
        {{"ModificationDate", "#", "today"}, "", true, false},
        {{"ModificationDate", "#", "this year"}, "", true, true},
        {{"Date Taken", "#", "yesterday"}, "", true, false},
        {{"Date Taken", "#", "this week"}, "", true, true},
        {{"ModificationDate", "#", "within last", "#", "weeks"}, "2", true, false},
        {{"ModificationDate", "#", "within last", "#", "months"}, "2", true, true},
        {{"Date Taken", "#", "within last", "#", "days"}, "1", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.join(u'/').toStdString());
        // The editor is a temporary that is gone after this line, so the predicate must evaluate
        // without it.
        const platform::PredicatePtr predicate = criteriatest::OneRowEditor(row.path, row.text).editor.predicate();
        ASSERT_TRUE(predicate);
        EXPECT_EQ(predicate->evaluateWithObject(img), row.img);
        EXPECT_EQ(predicate->evaluateWithObject(dsc), row.dsc);
    }
    Agent::resetDefaultClock();
}

} // namespace
