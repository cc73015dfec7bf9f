/*
 * Answers the three custom filter tests on a wrapped value. A call by selector name goes through
 * performCustomSelector() to the matching instance method, which hands the agent's value, and for
 * the date tests its clock(), to the static function that does the work. Values and arguments
 * arrive as variants, and one of an unfit type gives a plain yes or no instead of an error. The
 * default clock is looked up at each call, so replacing it also reaches agents that already exist.
 */
#include "model/QVPredicateCompareAgent.h"

#include "model/QVCriterionNumberText.h"
#include "platform/Guarded.h"
#include "platform/Null.h"

#include <QLocale>

#include <algorithm>

namespace {

// nullopt means that no replacement is set and Clock::system() applies.
platform::Guarded<std::optional<QVPredicateCompareAgent::Clock>>& replacedClock()
{
    static platform::Guarded<std::optional<QVPredicateCompareAgent::Clock>> clock;
    return clock;
}

QString textOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (QVCriterionNumberText::isNumber(value))
        return QVCriterionNumberText::numberText(value);
    return value.toString();
}

// A date value, or an invalid date for anything else.
QDateTime dateOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// A default-constructed QTimeZone is invalid, so a Clock whose zone was left unset uses the
// system's.
QTimeZone zoneOf(const QVPredicateCompareAgent::Clock& clock)
{
    return clock.timeZone.isValid() ? clock.timeZone : QTimeZone::systemTimeZone();
}

// Steps back to the first day of the week. Qt numbers Monday 1 to Sunday 7, and adding 7 keeps the
// dividend positive: a Wednesday in a week starting on Sunday gives (3 - 7 + 7) % 7 = 3 days back.
QDate weekStart(const QDate& date, Qt::DayOfWeek firstDay)
{
    return date.addDays(-((date.dayOfWeek() - int(firstDay) + 7) % 7));
}

// Counts of units that reach back beyond 10,000 years bound nothing (every
// date a photo has is later); the calendar arithmetic is kept to counts
// below them.
constexpr qint64 unboundedDays = 3'660'000;

} // namespace

QVPredicateCompareAgent::Clock QVPredicateCompareAgent::Clock::system()
{
    // Looking up the system time zone and the locale is costly and date
    // groups ask for every comparison: take them once per run.
    static const Clock clock{nullptr, QTimeZone::systemTimeZone(), QLocale().firstDayOfWeek()};
    // `now` is left empty, so currentDate() still reads the running time; just the zone and the
    // first weekday stay as they were at the first call.
    return clock;
}

QVPredicateCompareAgent::Clock QVPredicateCompareAgent::Clock::fixed(const QDateTime& now, const QTimeZone& timeZone,
                                                                     Qt::DayOfWeek firstDayOfWeek)
{
    return Clock{[now] { return now; }, timeZone, firstDayOfWeek};
}

QVPredicateCompareAgent::Clock QVPredicateCompareAgent::clock() const
{
    // A flag decides, not the clock's content: a clock with an empty `now` is a valid own clock.
    return m_hasClock ? m_clock : defaultClock();
}

void QVPredicateCompareAgent::setClock(const Clock& clock)
{
    m_clock = clock;
    m_hasClock = true;
}

bool QVPredicateCompareAgent::isNotContain(const QVariant& text) const
{
    return isNotContain(m_value, text);
}

bool QVPredicateCompareAgent::isInDaysWithKey(const QVariant& name) const
{
    return isInDaysWithKey(m_value, name, clock());
}

bool QVPredicateCompareAgent::isWithinWithKey(const QVariant& text) const
{
    return isWithinWithKey(m_value, text, clock());
}

bool QVPredicateCompareAgent::performCustomSelector(const QString& selector, const QVariant& argument) const
{
    if (selector == QLatin1String("isNotContain:"))
        return isNotContain(argument);
    if (selector == QLatin1String("isInDaysWithKey:"))
        return isInDaysWithKey(argument);
    if (selector == QLatin1String("isWithinWithKey:"))
        return isWithinWithKey(argument);
    return false;
}

bool QVPredicateCompareAgent::performCustomSelector(const QString& selector, const QVariant& receiver,
                                                    const QVariant& argument)
{
    const std::optional<QVPredicateCompareAgent> agent = fromVariant(receiver);
    return agent && agent->performCustomSelector(selector, argument);
}

bool QVPredicateCompareAgent::isNotContain(const QVariant& value, const QVariant& text)
{
    // The value is tested before the text, so when both are absent the answer is true.
    if (platform::isAbsent(value))
        return true;
    if (platform::isAbsent(text))
        return false;
    const QString needle = textOf(text);
    // QString::contains() finds an empty text in every string, so the empty needle is answered
    // first. "Beach.JPG" with "jpg" gives false.
    return needle.isEmpty() || !textOf(value).contains(needle, Qt::CaseInsensitive);
}

bool QVPredicateCompareAgent::isInDaysWithKey(const QVariant& value, const QVariant& name, const Clock& clock)
{
    const QDateTime date = dateOf(value);
    if (!date.isValid() || name.typeId() != QMetaType::QString)
        return false;
    const QTimeZone zone = zoneOf(clock);
    // Both moments are moved to the clock's zone before their dates are taken, since the day
    // depends on it: 23:30 UTC on 4 May is already 5 May at UTC+2.
    const QDate day = date.toTimeZone(zone).date();
    const QDate today = clock.currentDate().toTimeZone(zone).date();
    const QString key = name.toString();
    if (key == QLatin1String("today"))
        return day == today;
    if (key == QLatin1String("yesterday"))
        return day == today.addDays(-1);
    // Comparing week starts also works across New Year: with Monday first, 31 December 2024 and 2
    // January 2025 both belong to the week of 30 December.
    if (key == QLatin1String("this week"))
        return weekStart(day, clock.firstDayOfWeek) == weekStart(today, clock.firstDayOfWeek);
    if (key == QLatin1String("this month"))
        return day.year() == today.year() && day.month() == today.month();
    if (key == QLatin1String("this year"))
        return day.year() == today.year();
    return false;
}

// For "weeks-2" the start is this moment 14 days ago: a date exactly then is outside, a later one
// up to now is inside. A count of 0 puts the start at now and so matches nothing.
bool QVPredicateCompareAgent::isWithinWithKey(const QVariant& value, const QVariant& text, const Clock& clock)
{
    const QDateTime date = dateOf(value);
    if (!date.isValid() || text.typeId() != QMetaType::QString)
        return false;
    const QStringList parts = text.toString().split(u'-');
    if (parts.size() < 2)
        return false;
    QString countText = parts.at(1);
    // The lower limit of 0 keeps the start from lying after now.
    const qint64 count = std::max<qint64>(QVCriterionNumberText::leadingInteger(countText.replace(u'_', u'.')), 0);
    const QDateTime now = clock.currentDate();
    // Units are subtracted in the calendar of the clock's zone, so the time of day is kept and a
    // month step lands on a real day: 31 March less one month is the last day of February.
    const QDateTime local = now.toTimeZone(zoneOf(clock));
    const QString unit = parts.at(0);
    std::optional<QDateTime> start; // nullopt: unbounded
    if (unit == QLatin1String("days")) {
        if (count < unboundedDays)
            start = local.addDays(-count);
    } else if (unit == QLatin1String("weeks")) {
        if (count < unboundedDays / 7)
            start = local.addDays(-7 * count);
    } else if (unit == QLatin1String("months")) {
        // Dividing by 28, the shortest month, allows up to 130,713 months, so the conversion to
        // int cannot overflow.
        if (count < unboundedDays / 28)
            start = local.addMonths(-int(count));
    } else if (unit == QLatin1String("years")) {
        if (count < unboundedDays / 365)
            start = local.addYears(-int(count));
    } else {
        return false;
    }
    // QDateTime compares moments, so the operands may be in different zones. Without a start just
    // the upper limit is left, and future dates still fail.
    return (!start || date > *start) && date <= now;
}

QVPredicateCompareAgent::Clock QVPredicateCompareAgent::defaultClock()
{
    return replacedClock().get().value_or(Clock::system());
}

void QVPredicateCompareAgent::setDefaultClock(const Clock& clock)
{
    replacedClock().set(clock);
}

void QVPredicateCompareAgent::resetDefaultClock()
{
    replacedClock().set(std::nullopt);
}

std::optional<QVPredicateCompareAgent> QVPredicateCompareAgent::fromVariant(const QVariant& value)
{
    // value<>() would turn a foreign variant into a default agent, whose isNotContain() answers
    // true; the exact type test prevents that.
    if (value.metaType() != QMetaType::fromType<QVPredicateCompareAgent>())
        return std::nullopt;
    return value.value<QVPredicateCompareAgent>();
}
